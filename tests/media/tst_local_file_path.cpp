#include "media/local_file_path.h"

#include <QtTest>

using vexo::media::localPathFromSelection;

class LocalFilePathTest : public QObject {
    Q_OBJECT

private slots:
    void dialogSelections_data();
    void dialogSelections();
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
    QTest::newRow("file url from local file")
        << QUrl::fromLocalFile(QStringLiteral("/home/u/pump #2?.mp4"))
        << QStringLiteral("/home/u/pump #2?.mp4");
    // Qt's own Quick file dialog hands a typed name back without a scheme.
    QTest::newRow("bare absolute path") << QUrl(QStringLiteral("/home/u/out/typed.mp4"))
                                        << QStringLiteral("/home/u/out/typed.mp4");
    QTest::newRow("bare path with space and cyrillic")
        << QUrl(QStringLiteral("/home/u/замер 1/typed.mp4"))
        << QStringLiteral("/home/u/замер 1/typed.mp4");
    QTest::newRow("bare path with hash and question mark")
        << QUrl(QStringLiteral("/home/u/pump #2/run?.csv"))
        << QStringLiteral("/home/u/pump #2/run?.csv");

    QTest::newRow("empty") << QUrl() << QString();
    QTest::newRow("bare relative path") << QUrl(QStringLiteral("out/typed.mp4")) << QString();
    QTest::newRow("bare file name") << QUrl(QStringLiteral("typed.mp4")) << QString();
    QTest::newRow("relative file url") << QUrl(QStringLiteral("file:typed.mp4")) << QString();
    QTest::newRow("http") << QUrl(QStringLiteral("http://127.0.0.1/clip.mp4")) << QString();
    QTest::newRow("qrc") << QUrl(QStringLiteral("qrc:/ui/qml/Main.qml")) << QString();
    QTest::newRow("scheme-less with host") << QUrl(QStringLiteral("//server/share/clip.mp4"))
                                           << QString();
    QTest::newRow("nul in file url")
        << QUrl::fromLocalFile(QStringLiteral("/tmp/out.mp4") + QChar(0) + QStringLiteral(".txt"))
        << QString();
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
    QCOMPARE(localPathFromSelection(selection), path);
}

QTEST_GUILESS_MAIN(LocalFilePathTest)
#include "tst_local_file_path.moc"
