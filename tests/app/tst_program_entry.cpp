#include "app/application_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

// The program runs in a child process (this executable again, told by the environment which
// window to load), so that Qt's parser may end it and its exit status can be read.
namespace {

const char* const kChildWindowVariable = "VEXO_TEST_PROGRAM_WINDOW";

struct ChildRun {
    int exitCode = -1000;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString output;
    QString errors;
};

ChildRun runChild(const QString& windowUrl, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildWindowVariable), windowUrl);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    ChildRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

class ProgramEntryTest : public QObject {
    Q_OBJECT

private slots:
    void versionAndHelp_data();
    void versionAndHelp();
    void unknownOptionIsRefused();
    void windowThatCannotBeCreatedReturnsMinusOne_data();
    void windowThatCannotBeCreatedReturnsMinusOne();
};

void ProgramEntryTest::versionAndHelp_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("version") << QStringLiteral("--version")
                             << QStringList{QStringLiteral("vexo-motion 0.3.37 build 74")};
    QTest::addRow("help") << QStringLiteral("--help")
                          << QStringList{
                                 QStringLiteral("Video motion amplification for technical equipment."),
                                 QStringLiteral("--mcp-debug"),
                                 QStringLiteral("Enable the local MCP diagnostics interface in read-only mode."),
                                 QStringLiteral("--mcp-control"),
                                 QStringLiteral("Allow the local MCP diagnostics interface to change")};
}

void ProgramEntryTest::versionAndHelp()
{
    QFETCH(QString, option);
    QFETCH(QStringList, expected);
    const ChildRun run = runChild(QStringLiteral("qrc:/ui/qml/Main.qml"), {option});
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    for (const QString& text : expected)
        QVERIFY2(run.output.contains(text), qPrintable(run.output));
}

void ProgramEntryTest::unknownOptionIsRefused()
{
    const ChildRun run = runChild(QStringLiteral("qrc:/ui/qml/Main.qml"), {QStringLiteral("--window")});
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.errors.contains(QStringLiteral("Unknown option 'window'")), qPrintable(run.errors));
}

void ProgramEntryTest::windowThatCannotBeCreatedReturnsMinusOne_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("missing file") << QStringLiteral("missing.qml") << QByteArray();
    QTest::addRow("syntax error") << QStringLiteral("broken.qml") << QByteArray("import QtQuick\nWindow {");
    QTest::addRow("unknown type") << QStringLiteral("unknown.qml")
                                  << QByteArray("import QtQuick\nNoSuchWindow { }\n");
}

void ProgramEntryTest::windowThatCannotBeCreatedReturnsMinusOne()
{
    QFETCH(QString, window);
    QFETCH(QByteArray, content);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(window);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Exit status 255 is -1: main returned it after the controllers had joined every thread
    // (a thread destroyed while running would abort the process instead).
    const ChildRun run = runChild(QUrl::fromLocalFile(path).toString(), {});
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 255);
    QVERIFY2(!run.errors.contains(QStringLiteral("Destroyed while thread")), qPrintable(run.errors));
}

int main(int argc, char** argv)
{
    const QByteArray window = qgetenv(kChildWindowVariable);
    if (!window.isEmpty())
        return vexo::ui::runApplication(argc, argv, QUrl(QString::fromUtf8(window)));
    QCoreApplication application(argc, argv);
    ProgramEntryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program_entry.moc"
