/*
 * Checks how the program ends for different command lines and windows, and how a window with its
 * frame is fitted into a screen. main has two roles: with the window variable set, the executable
 * runs the application on that window, otherwise it runs the tests. runChild starts the first role
 * and brings back the exit status and both output streams for comparison. The geometry cases need
 * no child and call clientGeometryInside directly.
 */
#include "app/application_main.h"
#include "app/window_placement.h"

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
    // Kept when the child gives no result: -1000 lies outside the 0 to 255 of a normal exit, and
    // CrashExit fails each check for a normal end.
    int exitCode = -1000;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString output;
    QString errors;
};

// Without a display the child sees neither a display server nor a platform plugin choice, as
// in a plain terminal or over ssh.
ChildRun runChild(const QString& windowUrl, const QStringList& arguments, bool display = true,
                  const QString& locale = QStringLiteral("en_US.UTF-8"))
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildWindowVariable), windowUrl);
    if (display) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    } else {
        for (const char* name : {"QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
    }
    // LC_ALL overrides LANG and the single LC_ variables. LANGUAGE is emptied too, because an
    // inherited list there could outrank the locale when a translation is picked.
    environment.insert(QStringLiteral("LANG"), locale);
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("LANGUAGE"), QString());
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    ChildRun run;
    // False after 60 seconds, but also when the child could not be started. In both cases the
    // caller gets the untouched defaults.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Reaps the killed child before QProcess is destroyed.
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
    void framedWindowKeptInsideTheScreen_data();
    void framedWindowKeptInsideTheScreen();
};

void ProgramEntryTest::versionAndHelp_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("display");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("expected");
    const QString english = QStringLiteral("en_US.UTF-8");
    // Matched as a piece of the output, so it must follow every change of the version or build
    // number.
    const QStringList version{QStringLiteral("vexo-motion 0.3.37 build 74")};
    // Each piece must lie within one line of the help text, as a line break inside it would defeat
    // the search.
    const QStringList help{QStringLiteral("Video motion amplification for technical equipment."),
                           QStringLiteral("--mcp-debug"),
                           QStringLiteral("Enable the local MCP diagnostics interface in read-only mode."),
                           QStringLiteral("--mcp-control"),
                           QStringLiteral("Allow the local MCP diagnostics interface to change")};
    QTest::addRow("version") << QStringLiteral("--version") << true << english << version;
    QTest::addRow("help") << QStringLiteral("--help") << true << english << help;
    QTest::addRow("version without display") << QStringLiteral("--version") << false << english << version;
    QTest::addRow("short version without display") << QStringLiteral("-v") << false << english << version;
    QTest::addRow("help without display") << QStringLiteral("--help") << false << english << help;
    QTest::addRow("short help without display") << QStringLiteral("-h") << false << english << help;
    // Qt's own "Options:" heading and the program's description, both in Russian.
    QTest::addRow("Russian help without display")
        << QStringLiteral("--help") << false << QStringLiteral("ru_RU.UTF-8")
        << QStringList{QStringLiteral("Параметры:"), QStringLiteral("--mcp-debug")};
}

void ProgramEntryTest::versionAndHelp()
{
    QFETCH(QString, option);
    QFETCH(bool, display);
    QFETCH(QString, locale);
    QFETCH(QStringList, expected);
    const ChildRun run = runChild(QStringLiteral("qrc:/ui/qml/Main.qml"), {option}, display, locale);
    // Checked ahead of the equal comparison below so that a crash shows what the child wrote to
    // its error stream.
    QVERIFY2(run.exitStatus == QProcess::NormalExit, qPrintable(run.errors));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // Only standard output is searched; text that went to the error stream does not count.
    for (const QString& text : expected)
        QVERIFY2(run.output.contains(text), qPrintable(run.output));
}

void ProgramEntryTest::unknownOptionIsRefused()
{
    const ChildRun run = runChild(QStringLiteral("qrc:/ui/qml/Main.qml"), {QStringLiteral("--window")});
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // The exact status is left open; the message below shows that the parser was the one to
    // refuse. It names the option without its dashes.
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.errors.contains(QStringLiteral("Unknown option 'window'")), qPrintable(run.errors));
}

void ProgramEntryTest::windowThatCannotBeCreatedReturnsMinusOne_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QByteArray>("content");
    // Empty content means that no file is written, which is how this row gets its missing window.
    QTest::addRow("missing file") << QStringLiteral("missing.qml") << QByteArray();
    QTest::addRow("syntax error") << QStringLiteral("broken.qml") << QByteArray("import QtQuick\nWindow {");
    QTest::addRow("unknown type") << QStringLiteral("unknown.qml")
                                  << QByteArray("import QtQuick\nNoSuchWindow { }\n");
}

void ProgramEntryTest::windowThatCannotBeCreatedReturnsMinusOne()
{
    QFETCH(QString, window);
    QFETCH(QByteArray, content);
    // Must live until the child has ended, since its destructor deletes the QML file.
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

void ProgramEntryTest::framedWindowKeptInsideTheScreen_data()
{
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    // The frame spans x 79 to 1521 and y 30 to 951, inside the screen on each side, so the client
    // area stays as it was.
    QTest::addRow("fits on 1600 x 1000") << QRect(80, 50, 1440, 900) << QMargins(1, 20, 1, 1)
                                         << QRect(0, 0, 1600, 1000) << QRect(80, 50, 1440, 900);
    // The whole 1280 x 720 screen was taken before the title bar came.
    QTest::addRow("title bar on 1280 x 720") << QRect(0, 0, 1280, 720) << QMargins(1, 19, 1, 1)
                                             << QRect(0, 0, 1280, 720) << QRect(1, 19, 1278, 700);
    // The free area starts at y 32, so the client starts at 32 + 24 = 56. Its size is 1280 - 8 =
    // 1272 by 688 - 28 = 660.
    QTest::addRow("panel above the free area") << QRect(0, 0, 1280, 720) << QMargins(4, 24, 4, 4)
                                               << QRect(0, 32, 1280, 688) << QRect(4, 56, 1272, 660);
    // The screen's own left edge counts, not zero: x is 1920 + 1 = 1921, and the width 1280 - 2 =
    // 1278.
    QTest::addRow("second screen to the right") << QRect(1920, 0, 1280, 720) << QMargins(1, 19, 1, 1)
                                                << QRect(1920, 0, 1280, 720) << QRect(1921, 19, 1278, 700);
    // Never below the minimum size, even where the screen is smaller.
    QTest::addRow("screen below the minimum") << QRect(0, 0, 960, 600) << QMargins(1, 19, 1, 1)
                                              << QRect(0, 0, 800, 600) << QRect(1, 19, 960, 600);
}

void ProgramEntryTest::framedWindowKeptInsideTheScreen()
{
    QFETCH(QRect, client);
    QFETCH(QMargins, frame);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    // 960 x 600 is the minimum size that the last data row relies on.
    const QRect fitted = vexo::ui::clientGeometryInside(client, frame, QSize(960, 600), available);
    QCOMPARE(fitted, expected);
    // The framed window must lie inside the area whenever it can. 1278 x 700 grows to 1280 x 720
    // and is checked; 960 x 600 grows to 962 x 620, which does not fit 800 x 600, so that row only
    // compares the rectangle.
    if (expected.size().grownBy(frame).width() <= available.width()
        && expected.size().grownBy(frame).height() <= available.height())
        QVERIFY(available.contains(fitted.marginsAdded(frame)));
}

int main(int argc, char** argv)
{
    // Decided before the QCoreApplication below is made, because Qt allows one application object
    // at a time. An empty value counts as unset and leads to the tests.
    const QByteArray window = qgetenv(kChildWindowVariable);
    if (!window.isEmpty())
        return vexo::ui::runApplication(argc, argv, QUrl(QString::fromUtf8(window)));
    QCoreApplication application(argc, argv);
    ProgramEntryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program_entry.moc"
