// The real program, headless with its diagnostic service, ended by a signal while it exports:
// it must go through its orderly teardown, leaving neither its descriptor, its socket nor any
// staging or temporary result behind.

#include "app/termination_signals.h"
#include "tests/support/desktop_program_client.h"
#include "tests/support/moving_texture.h"
#include "tests/support/synthetic_video_writer.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/types.h>

using vexo::test_support::DesktopProgramClient;

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 640;
// At the 60 frames per second set in initTestCase this makes a clip of four seconds.
constexpr int kFrames = 240;

// Every entry below folder, the folders themselves included, as paths relative to it.
QStringList entriesBelow(const QString& folder)
{
    QStringList entries;
    // Hidden is needed because staging entries start with a dot, and System because sockets are
    // left out of a listing without it.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order; sorting gives stable lists for messages and comparisons.
    entries.sort();
    return entries;
}

// Only its presence matters: main asks whether it is set and ignores the value.
const char* const kChildVariable = "VEXO_TEST_SIGNAL_CHILD";

// The child: catches the signals, says so when the first one reaches its event loop, and then
// stands for a teardown that never ends.
int runSignalChild(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    vexo::ui::TerminationSignals caught;
    // The parent notices this exit by the missing "ready" line.
    if (!caught.installed())
        return 3;
    // Turns a readable descriptor into a call from the event loop, so the lambda runs as ordinary
    // code and may use stdio, unlike a signal handler.
    QSocketNotifier notifier(caught.readDescriptor(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [] {
        // Standard output is a pipe here and therefore buffered; without the flush the parent
        // would wait in vain for the line. pause returns after each handled signal, hence the
        // endless loop around it.
        std::fputs("caught\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    // Printed only once the signals are caught and the notifier exists, so a parent that waits for
    // this line cannot send its signal too early.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return application.exec();
}

// Reads one full line and compares it with its newline. The 30 seconds apply to each wait for
// data, not to the whole line, and a child that ends without completing a line gives false.
bool waitForLine(QProcess& process, const QByteArray& line)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return false;
    }
    return process.readLine() == line + '\n';
}

} // namespace

class ProgramSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signalDuringExportTearsDown_data();
    void signalDuringExportTearsDown();
    void secondSignalEndsAtOnce();
    void nextStartRemovesWhatAKilledProgramLeft();

private:
    QTemporaryDir m_clips{QStringLiteral("/tmp/vxs-XXXXXX")};
    QString m_clip;
};

void ProgramSignalsTest::initTestCase()
{
    QVERIFY(m_clips.isValid());
    m_clip = m_clips.filePath(QStringLiteral("portrait.mp4"));
    vexo::test_support::MovingTexture texture;
    texture.displacement = vexo::test_support::sinusoidalDisplacement(0.25, 11.0, 60.0);
    vexo::test_support::SyntheticVideoSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frameRate = {60, 1};
    settings.frameCount = kFrames;
    settings.painter = vexo::test_support::movingTexturePainter(texture);
    QString error;
    QVERIFY2(vexo::test_support::writeSyntheticVideo(m_clip, settings, nullptr, &error), qPrintable(error));
}

void ProgramSignalsTest::signalDuringExportTearsDown_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addRow("SIGTERM") << SIGTERM;
    QTest::addRow("SIGINT") << SIGINT;
    QTest::addRow("SIGHUP") << SIGHUP;
    QTest::addRow("SIGQUIT") << SIGQUIT;
}

void ProgramSignalsTest::signalDuringExportTearsDown()
{
    QFETCH(int, signalNumber);

    // Each row has a root of its own, so leftovers of one signal cannot affect the checks of the
    // next.
    QTemporaryDir root(QStringLiteral("/tmp/vxs-XXXXXX"));
    QVERIFY(root.isValid());
    // Kept apart from the program's other files, so that whatever appears in it comes from the
    // export.
    const QString exportFolder = root.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(exportFolder));
    DesktopProgramClient program(QStringLiteral(VEXO_DESKTOP_PROGRAM), root.path());
    QString error;
    QVERIFY2(program.start(&error), qPrintable(error));
    const QString descriptor = program.descriptorPath();
    const QString socket = program.socketPath();
    QVERIFY(QFileInfo::exists(descriptor));
    QVERIFY(QFileInfo::exists(socket));

    const auto section = &DesktopProgramClient::section;
    // Logs the error code of a refused command, since QVERIFY alone would show only the failed
    // expression.
    const auto succeed = [&](const QString& method, const QJsonObject& params = {}) {
        const QJsonObject answer = program.act(method, params);
        if (!answer.value(QStringLiteral("ok")).toBool())
            qWarning("%s refused: %s", qPrintable(method), qPrintable(DesktopProgramClient::errorCode(answer)));
        return answer.value(QStringLiteral("ok")).toBool();
    };

    QJsonObject last;
    // An accepted command is not yet a finished one. Each stage therefore waits for a snapshot
    // showing that the next command is possible: source and playback first, then valid settings,
    // then the finished preview.
    QVERIFY(succeed(QStringLiteral("diagnostics.openVideo"), {{"path", m_clip}}));
    QVERIFY2(program.waitForSnapshot(
                 [&](const QJsonObject& s) {
                     return section(s, "source").value("ready").toBool()
                         && section(s, "playback").value("canNavigate").toBool();
                 },
                 &last),
             QJsonDocument(last).toJson(QJsonDocument::Compact).left(2000).constData());
    // A small region keeps the preview short; the export still encodes whole frames.
    QVERIFY(succeed(QStringLiteral("diagnostics.setRoi"), {{"x", 0.3}, {"y", 0.3}, {"width", 0.2}, {"height", 0.1}}));
    // Equal to the clip's own rate, so one second of the clip stands for one second of capture.
    QVERIFY(succeed(QStringLiteral("diagnostics.setCaptureFrameRate"), {{"framesPerSecond", 60}}));
    // The band encloses the 11.0 given to sinusoidalDisplacement in initTestCase and stays below
    // 30 Hz, half the frame rate.
    QVERIFY(succeed(QStringLiteral("diagnostics.setProcessingParameters"),
                    {{"lowerFrequencyHz", 9}, {"upperFrequencyHz", 14}, {"rotationSpeedRpm", 0}}));
    QVERIFY2(program.waitForSnapshot(
                 [&](const QJsonObject& s) {
                     return section(s, "settings").value("valid").toBool()
                         && section(s, "preview").value("available").toBool();
                 },
                 &last),
             QJsonDocument(last).toJson(QJsonDocument::Compact).left(2000).constData());
    QVERIFY(succeed(QStringLiteral("diagnostics.startPreview")));
    QVERIFY2(program.waitForSnapshot(
                 [&](const QJsonObject& s) {
                     return section(s, "preview").value("state").toString() == QLatin1String("ready")
                         && section(s, "export").value("available").toBool();
                 },
                 &last),
             QJsonDocument(last).toJson(QJsonDocument::Compact).left(2000).constData());
    // Taken while the preview's result exists. Without something in the folder now, finding it
    // cleared after the signal would prove nothing.
    const QStringList temporaryBefore = entriesBelow(program.temporaryFolder());
    QVERIFY2(temporaryBefore.size() > 1, qPrintable(temporaryBefore.join(' '))); // socket and result store

    QVERIFY(succeed(QStringLiteral("diagnostics.setExportDestination"),
                    {{"path", exportFolder + QStringLiteral("/amplified.mp4")}}));
    QVERIFY(succeed(QStringLiteral("diagnostics.startExport")));
    // The signal comes once the export has its staging files on disk.
    const QDeadlineTimer stagingDeadline(30000);
    // Looks every 2 ms so that the signal follows soon after the first staging entry, while the
    // export is still at work.
    while (entriesBelow(exportFolder).isEmpty() && !stagingDeadline.hasExpired())
        QThread::msleep(2);
    const QStringList staging = entriesBelow(exportFolder);
    QVERIFY(!staging.isEmpty());
    // Paths are relative, so the dot belongs to the topmost name. A visible amplified.mp4 would
    // mean the export was already over and there was nothing left to cancel.
    for (const QString& entry : staging)
        QVERIFY2(entry.startsWith(QLatin1Char('.')), qPrintable(staging.join(' '))); // nothing published yet
    QCOMPARE(::kill(pid_t(program.process.processId()), signalNumber), 0);

    QVERIFY2(program.process.waitForFinished(10000), "the program did not end within 10 s");
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    // The shell's convention for an end by signal, but returned as a normal exit: SIGTERM (15)
    // gives 143, SIGINT (2) 130, SIGHUP (1) 129 and SIGQUIT (3) 131. With the signal's default
    // action Qt would report CrashExit instead.
    QCOMPARE(program.process.exitCode(), 128 + signalNumber);
    QVERIFY(!QFileInfo::exists(descriptor));
    QVERIFY(!QFileInfo::exists(socket));
    QCOMPARE(QDir(program.descriptorFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    // The export was cancelled: neither its staging files nor a result are left.
    QCOMPARE(entriesBelow(exportFolder), QStringList());
    // The preview's temporary result went with its holders; only the store's own folder and
    // lock files may stay.
    const QStringList temporaryAfter = entriesBelow(program.temporaryFolder());
    for (const QString& entry : temporaryAfter) {
        // Only a directory directly in the temporary folder passes: "a" does, "a/b" does not,
        // unless it ends in ".lock".
        const bool storeFolder = !entry.contains(QLatin1Char('/'))
            && QFileInfo(program.temporaryFolder() + QLatin1Char('/') + entry).isDir();
        QVERIFY2(storeFolder || entry.endsWith(QLatin1String(".lock")), qPrintable(temporaryAfter.join(' ')));
    }
}

// Uses this executable as the child, because runSignalChild never returns to its event loop after
// the first signal. An orderly end is thus impossible, and only the signal handling itself can
// finish the process.
void ProgramSignalsTest::secondSignalEndsAtOnce()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QVERIFY(waitForLine(child, "ready"));

    QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
    // Makes sure the first signal has been dealt with before the second is sent; otherwise the two
    // could arrive together and the order would be unknown.
    QVERIFY(waitForLine(child, "caught"));
    QCOMPARE(child.state(), QProcess::Running); // the first signal only starts the teardown
    QCOMPARE(::kill(pid_t(child.processId()), SIGINT), 0);
    QVERIFY2(child.waitForFinished(10000), "the second signal did not end the process");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // The status names the second signal: 128 + 2 = 130, where the first would have given 143.
    QCOMPARE(child.exitCode(), 128 + SIGINT);
}

// SIGKILL leaves no chance to clean up: the descriptor and the socket stay. The next start of
// the program removes them, and leaves those of an instance that still runs.
void ProgramSignalsTest::nextStartRemovesWhatAKilledProgramLeft()
{
    QTemporaryDir root(QStringLiteral("/tmp/vxs-XXXXXX"));
    QVERIFY(root.isValid());
    QString error;
    // All three clients share one root and so one descriptor folder, which is what lets a later
    // start find the files of an earlier one.
    DesktopProgramClient running(QStringLiteral(VEXO_DESKTOP_PROGRAM), root.path());
    QVERIFY2(running.start(&error), qPrintable(error));
    DesktopProgramClient killed(QStringLiteral(VEXO_DESKTOP_PROGRAM), root.path());
    QVERIFY2(killed.start(&error), qPrintable(error));
    QVERIFY(killed.descriptorPath() != running.descriptorPath());
    // Starting beside a running instance leaves it alone.
    QVERIFY(QFileInfo::exists(running.descriptorPath()));
    QVERIFY(QFileInfo::exists(running.socketPath()));

    QCOMPARE(::kill(pid_t(killed.process.processId()), SIGKILL), 0);
    QVERIFY(killed.process.waitForFinished(10000));
    // SIGKILL cannot be caught, so Qt reports a crash, in contrast to the signals tested above.
    QCOMPARE(killed.process.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(killed.descriptorPath()));
    QVERIFY(QFileInfo::exists(killed.socketPath()));

    DesktopProgramClient next(QStringLiteral(VEXO_DESKTOP_PROGRAM), root.path());
    QVERIFY2(next.start(&error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(killed.descriptorPath()));
    QVERIFY(!QFileInfo::exists(killed.socketPath()));
    QVERIFY(QFileInfo::exists(running.descriptorPath()));
    QVERIFY(QFileInfo::exists(running.socketPath()));
    // One descriptor each for the running and the new instance.
    QCOMPARE(QDir(next.descriptorFolder()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), 2);
    // The running instance still answers.
    QVERIFY(running.call(QStringLiteral("diagnostics.getCapabilities")).value(QStringLiteral("ok")).toBool());

    // Ends both in turn with SIGTERM, expecting status 143. Each must remove its own files for the
    // folder to be empty below.
    for (DesktopProgramClient* program : {&running, &next}) {
        program->process.terminate();
        QVERIFY(program->process.waitForFinished(30000));
        QCOMPARE(program->process.exitCode(), 128 + SIGTERM);
    }
    QCOMPARE(QDir(next.descriptorFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

int main(int argc, char** argv)
{
    // Comes before the QCoreApplication below, since runSignalChild makes its own and two may not
    // exist together.
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runSignalChild(argc, argv);
    QCoreApplication application(argc, argv);
    ProgramSignalsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_program_signals.moc"
