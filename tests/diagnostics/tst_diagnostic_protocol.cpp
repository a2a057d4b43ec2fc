/*
 * Checks how an instance id becomes a local server name and a descriptor file path, and how the
 * folder for that file is chosen. The table-driven tests feed ids and base folders as plain
 * strings, so the folder rule is exercised through a lookup passed in by the test and needs no
 * real directories. The last test goes through the real environment instead: it points
 * XDG_RUNTIME_DIR at a temporary directory, asks for the folder and puts the variable back before
 * comparing anything.
 */
#include "diagnostics/protocol/diagnostic_protocol.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexo::diagnostics;

// Qt Test runs a slot once per row of the slot with the same name plus _data; a row's columns are
// fetched by name inside the test.
class TestDiagnosticProtocol : public QObject {
    Q_OBJECT

private slots:
    void sanitizer_data();
    void sanitizer();
    void namesCarryTheSanitisedId_data();
    void namesCarryTheSanitisedId();
    void folderRule_data();
    void folderRule();
    void folderFollowsTheRuntimeLocation();
};

void TestDiagnosticProtocol::sanitizer_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");

    QTest::addRow("32 hex digits unchanged")
        << "0123456789abcdef0123456789abcdef" << "0123456789abcdef0123456789abcdef";
    QTest::addRow("dots, slash and space dropped") << "a.b/c d" << "abcd";
    QTest::addRow("parent step cannot escape") << "../x" << "x";
    QTest::addRow("backslash and percent dropped") << "a\\b%1c" << "ab1c";
    QTest::addRow("hyphen and underscore kept") << "a-b_c" << "a-b_c";
    QTest::addRow("empty becomes unknown") << "" << "unknown";
    // The fallback depends on what is left after dropping characters, not on the input's length:
    // three dots go in, nothing remains, so the result is the same as for an empty id.
    QTest::addRow("only dots becomes unknown") << "..." << "unknown";
    QTest::addRow("cyrillic letters kept") << QString::fromUtf8("ид-1") << QString::fromUtf8("ид-1");
    // The nul is appended as a QChar because inside the C string literal it would end the text
    // early, and the "c" after it would never reach the sanitizer.
    QTest::addRow("colon and nul dropped") << QString::fromUtf8("a:b") + QChar(0) + "c" << "abc";
}

void TestDiagnosticProtocol::sanitizer()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    QCOMPARE(protocol::sanitizedInstanceId(id), expected);
}

void TestDiagnosticProtocol::namesCarryTheSanitisedId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("sanitised");

    QTest::addRow("plain id") << "0123456789abcdef0123456789abcdef"
                              << "0123456789abcdef0123456789abcdef";
    QTest::addRow("path tricks") << "../../etc/passwd" << "etcpasswd";
    // Dropping the percent signs leaves "12", so an id cannot bring a QString::arg placeholder
    // into a name.
    QTest::addRow("placeholder arg") << "%1%2" << "12";
    QTest::addRow("empty") << "" << "unknown";
}

void TestDiagnosticProtocol::namesCarryTheSanitisedId()
{
    QFETCH(QString, id);
    QFETCH(QString, sanitised);

    QCOMPARE(protocol::apiVersion(), 1);
    QCOMPARE(protocol::localServerName(id), "vexo-motion-diagnostics-" + sanitised);
    const QString file = protocol::descriptorFilePath(id);
    QCOMPARE(file, protocol::descriptorDirectory() + "/instance-" + sanitised + ".json");
    // Taking the directory back out of the finished path shows that the id added no folder level
    // of its own, as "../../etc/passwd" would if its slashes survived.
    QCOMPARE(QFileInfo(file).dir().path(), protocol::descriptorDirectory());
}

void TestDiagnosticProtocol::folderRule_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("genericData");
    QTest::addColumn<QString>("temp");
    QTest::addColumn<QString>("tempPath");
    QTest::addColumn<QString>("expected");

    const QString sub = "VEXO/VEXO Vidizi/runtime/diagnostics";
    QTest::addRow("runtime first") << "/run/user/7" << "/home/u/.local/share" << "/tmp" << "/tmp"
                                   << "/run/user/7/" + sub;
    QTest::addRow("generic data when runtime empty")
        << "" << "/home/u/.local/share" << "/tmp" << "/tmp" << "/home/u/.local/share/" + sub;
    // The temp location and the temporary path differ here, so the expected folder shows which of
    // the two was used.
    QTest::addRow("temp location when both empty") << "" << "" << "/var/tmp" << "/tmp"
                                                   << "/var/tmp/" + sub;
    QTest::addRow("temporary path last") << "" << "" << "" << "/scratch" << "/scratch/" + sub;
    QTest::addRow("trailing slash cleaned") << "/run/user/7/" << "" << "" << "/tmp"
                                            << "/run/user/7/" + sub;
    // Cleaning resolves "/run/./user//7/../8" to "/run/user/8": the single dot and the doubled
    // slash vanish, and ".." cancels the 7.
    QTest::addRow("dot segments cleaned") << "/run/./user//7/../8" << "" << "" << "/tmp"
                                          << "/run/user/8/" + sub;
    // Without any base the subpath stays relative; the service refuses such a folder.
    QTest::addRow("no base at all stays relative") << "" << "" << "" << "" << sub;
}

void TestDiagnosticProtocol::folderRule()
{
    QFETCH(QString, runtime);
    QFETCH(QString, genericData);
    QFETCH(QString, temp);
    QFETCH(QString, tempPath);
    QFETCH(QString, expected);

    const QHash<int, QString> locations{{QStandardPaths::RuntimeLocation, runtime},
                                        {QStandardPaths::GenericDataLocation, genericData},
                                        {QStandardPaths::TempLocation, temp}};
    QList<int> asked;
    // Stands in for the system lookup and records each request. A location absent from the hash
    // yields an empty string, the same as a base that is not available.
    const auto lookup = [&](QStandardPaths::StandardLocation location) {
        asked.append(location);
        return locations.value(location);
    };
    QCOMPARE(protocol::detail::descriptorDirectoryFrom(lookup, tempPath), expected);
    // Only generic locations are consulted, in their order.
    for (int location : asked) {
        QVERIFY(location == QStandardPaths::RuntimeLocation
                || location == QStandardPaths::GenericDataLocation
                || location == QStandardPaths::TempLocation);
    }
    // On an empty list value(0) gives 0, which is not RuntimeLocation, so this also fails if the
    // lookup was never called.
    QCOMPARE(asked.value(0), int(QStandardPaths::RuntimeLocation));
}

void TestDiagnosticProtocol::folderFollowsTheRuntimeLocation()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // Qt expects the runtime directory to be accessible to its owner alone, hence mode 0700.
    QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString expected =
        QDir::cleanPath(runtime.path() + "/VEXO/VEXO Vidizi/runtime/diagnostics");
    const QString below = protocol::locationDirectory(QStandardPaths::RuntimeLocation);
    const QString folder = protocol::descriptorDirectory();
    // The variable is restored before the first comparison because a failing QCOMPARE returns from
    // the function at once and would leave the changed value to later code. A null array means the
    // variable was not set, which differs from set but empty.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);

    // The location's directory is cleaned here before comparing, while the descriptor folder on
    // the next line has to come back clean already.
    QCOMPARE(QDir::cleanPath(below), expected);
    QCOMPARE(folder, expected);
    // Asking creates nothing.
    QVERIFY(!QFileInfo::exists(runtime.path() + "/VEXO"));
}

QTEST_GUILESS_MAIN(TestDiagnosticProtocol)
#include "tst_diagnostic_protocol.moc"
