/*
 * Checks how a user's choice becomes a local file path, either from the URL a file dialog returns
 * or from a name typed beside a folder. The first two tests run once per row of their tables, with
 * an empty expected path standing for a refused input. The typed-name table works in a fresh
 * temporary folder for each row, and the last test covers names and folders that do not fit that
 * setup.
 */
#include "media/local_file_path.h"

#include <QtTest>

using vexo::media::localPathFromSelection;
using vexo::media::typedFileTarget;

class LocalFilePathTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds a table by the test's name plus _data, so the two slots of a pair must be
    // renamed together.
    void dialogSelections_data();
    void dialogSelections();
    void typedNames_data();
    void typedNames();
    void typedNamesOutsideTheFolder();
};

void LocalFilePathTest::dialogSelections_data()
{
    QTest::addColumn<QUrl>("selection");
    QTest::addColumn<QString>("path");

    QTest::newRow("file url") << QUrl(QStringLiteral("file:///home/u/out/clip.mp4"))
                              << QStringLiteral("/home/u/out/clip.mp4");
    QTest::newRow("file url with encoded space")
        << QUrl(QStringLiteral("file:///home/u/my%20out/clip.mp4"))
        << QStringLiteral("/home/u/my out/clip.mp4");
    // fromLocalFile encodes '#' and '?', which keeps them in the path part of the URL.
    QTest::newRow("file url from local file")
        << QUrl::fromLocalFile(QStringLiteral("/home/u/pump #2?.mp4"))
        << QStringLiteral("/home/u/pump #2?.mp4");
    // Qt's own Quick file dialog hands a typed name back without a scheme.
    QTest::newRow("bare absolute path") << QUrl(QStringLiteral("/home/u/out/typed.mp4"))
                                        << QStringLiteral("/home/u/out/typed.mp4");
    QTest::newRow("bare path with space and cyrillic")
        << QUrl(QStringLiteral("/home/u/замер 1/typed.mp4"))
        << QStringLiteral("/home/u/замер 1/typed.mp4");
    // Parsed from plain text, the '#' starts a fragment: QUrl holds the path "/home/u/pump " and
    // the fragment "2/run?.csv". The expected result needs both parts, as path() alone would cut
    // the name short.
    QTest::newRow("bare path with hash and question mark")
        << QUrl(QStringLiteral("/home/u/pump #2/run?.csv"))
        << QStringLiteral("/home/u/pump #2/run?.csv");

    QTest::newRow("empty") << QUrl() << QString();
    QTest::newRow("bare relative path") << QUrl(QStringLiteral("out/typed.mp4")) << QString();
    QTest::newRow("bare file name") << QUrl(QStringLiteral("typed.mp4")) << QString();
    // The scheme is file but the path is relative, so checking the scheme is not enough.
    QTest::newRow("relative file url") << QUrl(QStringLiteral("file:typed.mp4")) << QString();
    QTest::newRow("http") << QUrl(QStringLiteral("http://127.0.0.1/clip.mp4")) << QString();
    QTest::newRow("qrc") << QUrl(QStringLiteral("qrc:/ui/qml/Main.qml")) << QString();
    // QUrl reads "server" as the host. Using only its path would name the unrelated local file
    // /share/clip.mp4.
    QTest::newRow("scheme-less with host") << QUrl(QStringLiteral("//server/share/clip.mp4"))
                                           << QString();
    // A QString can carry a NUL, but C file functions stop at it and would open /tmp/out.mp4
    // instead.
    QTest::newRow("nul in file url")
        << QUrl::fromLocalFile(QStringLiteral("/tmp/out.mp4") + QChar(0) + QStringLiteral(".txt"))
        << QString();
    // The NUL appears only once %00 is decoded, so the check has to look at the decoded path.
    QTest::newRow("encoded nul in bare path") << QUrl(QStringLiteral("/tmp/out%00.mp4"))
                                              << QString();
    QTest::newRow("newline in file url")
        << QUrl::fromLocalFile(QStringLiteral("/tmp/out\n.mp4")) << QString();
    QTest::newRow("escape in bare path") << QUrl(QStringLiteral("/tmp/out%1B.mp4")) << QString();
    // A lone surrogate is no character: the file system would get U+FFFD in its place.
    QTest::newRow("lone high surrogate in file url")
        << QUrl::fromLocalFile(QStringLiteral("/tmp/out") + QChar(0xD800) + QStringLiteral(".mp4"))
        << QString();
    QTest::newRow("lone low surrogate in bare path")
        << QUrl(QStringLiteral("/tmp/out") + QChar(0xDC00) + QStringLiteral(".mp4")) << QString();
    // Both halves of a pair are present, but the low one comes first, so order matters as well as
    // count.
    QTest::newRow("surrogates in reverse order in bare path")
        << QUrl(QStringLiteral("/tmp/") + QChar(0xDE00) + QChar(0xD83D) + QStringLiteral(".mp4"))
        << QString();
    QTest::newRow("surrogate pair in bare path")
        << QUrl(QStringLiteral("/tmp/pump \U0001F600.mp4")) << QStringLiteral("/tmp/pump \U0001F600.mp4");
}

void LocalFilePathTest::dialogSelections()
{
    QFETCH(QUrl, selection);
    QFETCH(QString, path);
    // QCOMPARE treats a null and an empty QString as equal, so either passes for a refused row.
    QCOMPARE(localPathFromSelection(selection), path);
}

void LocalFilePathTest::typedNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("suffix");
    // Relative to the folder shown; "" when no file is named.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("namesFolder");
    QTest::addColumn<QString>("missingFolder");

    QTest::newRow("hash") << "pump #3" << "mp4" << "pump #3.mp4" << false << "";
    QTest::newRow("question mark") << "a?b" << "mp4" << "a?b.mp4" << false << "";
    // A typed name is not a URL, so %20 stays as three literal characters.
    QTest::newRow("percent sequence") << "x%20y" << "mp4" << "x%20y.mp4" << false << "";
    QTest::newRow("cyrillic with spaces") << "насос 3 вход" << "csv" << "насос 3 вход.csv" << false << "";
    // The dot that opens a hidden name does not count as the start of a suffix, so the default is
    // still added.
    QTest::newRow("leading dot") << ".notes" << "csv" << ".notes.csv" << false << "";
    // A suffix already present blocks the default one even when the two differ.
    QTest::newRow("own suffix kept") << "notes.v2" << "csv" << "notes.v2" << false << "";
    QTest::newRow("suffix given with its dot") << "notes" << ".csv" << "notes.csv" << false << "";
    QTest::newRow("no default suffix") << "notes" << "" << "notes" << false << "";
    QTest::newRow("spaces kept") << " pump 3 " << "mp4" << " pump 3 .mp4" << false << "";
    QTest::newRow("below an existing folder") << "sub/dir name" << "mp4" << "sub/dir name.mp4" << false << "";
    // A missing parent gives no path and is reported by itself, so the caller can tell it from an
    // empty name.
    QTest::newRow("below a missing folder") << "nosuch/dir name" << "mp4" << "" << false << "nosuch";
    // An existing folder wins over the suffix rule: the result is "sub", not "sub.mp4".
    QTest::newRow("existing folder") << "sub" << "mp4" << "sub" << true << "";
    QTest::newRow("existing folder with slash") << "sub/" << "mp4" << "sub/" << true << "";
    QTest::newRow("missing folder with slash") << "nosuch/" << "mp4" << "" << false << "nosuch";
    QTest::newRow("empty") << "" << "mp4" << "" << false << "";
}

void LocalFilePathTest::typedNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, suffix);
    QFETCH(QString, path);
    QFETCH(bool, namesFolder);
    QFETCH(QString, missingFolder);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The rows rely on "sub" being the only entry here, which makes "nosuch" missing.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    const auto target = typedFileTarget(folder.path(), typed, suffix);
    // The temporary folder's name is known only at run time, so it is put in front here. An empty
    // expectation must stay empty, or it would turn into the folder plus a slash.
    QCOMPARE(target.path, path.isEmpty() ? QString() : folder.path() + QLatin1Char('/') + path);
    QCOMPARE(target.namesFolder, namesFolder);
    QCOMPARE(target.missingFolder,
             missingFolder.isEmpty() ? QString() : folder.path() + QLatin1Char('/') + missingFolder);
}

void LocalFilePathTest::typedNamesOutsideTheFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString elsewhere = folder.path() + QStringLiteral("/elsewhere #1");
    // The parent has to exist, since a name below a missing folder yields an empty path.
    QVERIFY(QDir().mkpath(elsewhere));
    // A whole path typed into the name field is taken as it stands.
    QCOMPARE(typedFileTarget(QStringLiteral("/nonexistent"), elsewhere + QStringLiteral("/a?b"),
                             QStringLiteral("mp4")).path,
             elsewhere + QStringLiteral("/a?b.mp4"));
    // A relative name needs the absolute folder it is typed in.
    QCOMPARE(typedFileTarget(QString(), QStringLiteral("a"), QStringLiteral("mp4")).path, QString());
    // A relative folder is refused too, as the result would depend on the process's working
    // directory.
    QCOMPARE(typedFileTarget(QStringLiteral("relative"), QStringLiteral("a"), QStringLiteral("mp4")).path,
             QString());
}

QTEST_GUILESS_MAIN(LocalFilePathTest)
#include "tst_local_file_path.moc"
