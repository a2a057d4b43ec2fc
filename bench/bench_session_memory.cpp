// Resident memory of the desktop program over a long session driven through its diagnostic
// service: every cycle opens a clip, runs a preview, exports the video, runs the spectrum
// analysis and exports it as a PDF report. Prints the resident set after each cycle; asserts
// nothing.
//
//   bench_session_memory [cycles=50] [frames=120]
//
// VEXO_BENCH_LAUNCHER (space-separated) runs the program under another one, for example
// "heaptrack -o /tmp/session"; the resident set is then that of the launcher's process.

#include "tests/support/desktop_program_client.h"
#include "tests/support/moving_texture.h"
#include "tests/support/synthetic_video_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using vexo::test_support::DesktopProgramClient;

namespace {

// VmRSS of the process in MiB, or -1.
double residentMiB(qint64 pid)
{
    // This file exists on Linux; where it can't be opened, the table shows -1.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the content is read in one go and split, not read
    // by length.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The value is given in kB: "VmRSS:   204800 kB" loses its label, is trimmed to "204800
        // kB", and the first word divided by 1024 gives 200.0 MiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Returns false in every case so that a step can report and leave with one return statement. The
// JSON is cut to 1500 bytes because a full snapshot could flood the terminal.
bool fail(const char* step, const QJsonObject& detail = {})
{
    std::fprintf(stderr, "%s failed: %s\n", step,
                 QJsonDocument(detail).toJson(QJsonDocument::Compact).left(1500).constData());
    return false;
}

// The work runs in another process, so a successful answer says that an action was accepted, not
// that it is done. The steps therefore wait for a snapshot showing the new state before the next
// action. The first failure ends the cycle, and the last snapshot goes into the message.
bool runCycle(DesktopProgramClient& program, const QString& clip, const QString& outFolder, int cycle)
{
    const auto section = &DesktopProgramClient::section;
    const auto ok = [](const QJsonObject& answer) { return answer.value(QStringLiteral("ok")).toBool(); };
    QJsonObject answer = program.act(QStringLiteral("diagnostics.openVideo"), {{"path", clip}});
    if (!ok(answer))
        return fail("openVideo", answer);
    QJsonObject last;
    // Needs both conditions: a source that is ready and a playback that can navigate.
    if (!program.waitForSnapshot(
            [&](const QJsonObject& s) {
                return section(s, "source").value("ready").toBool()
                    && section(s, "playback").value("canNavigate").toBool();
            },
            &last))
        return fail("open wait", last);
    // The answers to these two actions are not read; the wait below, for valid settings and an
    // available preview, decides whether the cycle goes on.
    program.act(QStringLiteral("diagnostics.setCaptureFrameRate"), {{"framesPerSecond", 60}});
    // The band of 9 to 14 Hz encloses the 11 Hz motion painted into the clip, so the processing
    // has real movement to work on. Both limits lie well below 30 Hz, half the capture rate.
    program.act(QStringLiteral("diagnostics.setProcessingParameters"),
                {{"lowerFrequencyHz", 9}, {"upperFrequencyHz", 14}, {"rotationSpeedRpm", 0}});
    if (!program.waitForSnapshot(
            [&](const QJsonObject& s) {
                return section(s, "settings").value("valid").toBool() && section(s, "preview").value("available").toBool();
            },
            &last))
        return fail("settings wait", last);
    answer = program.act(QStringLiteral("diagnostics.startPreview"));
    if (!ok(answer))
        return fail("startPreview", answer);
    // The export depends on this step: besides the finished preview, the snapshot must show that
    // exporting has become available.
    if (!program.waitForSnapshot(
            [&](const QJsonObject& s) {
                return section(s, "preview").value("state").toString() == QLatin1String("ready")
                    && section(s, "export").value("available").toBool();
            },
            &last))
        return fail("preview wait", last);

    const QString video = QStringLiteral("%1/cycle-%2.mp4").arg(outFolder).arg(cycle);
    answer = program.act(QStringLiteral("diagnostics.setExportDestination"), {{"path", video}});
    if (!ok(answer))
        return fail("setExportDestination", answer);
    answer = program.act(QStringLiteral("diagnostics.startExport"));
    if (!ok(answer))
        return fail("startExport", answer);
    // The condition accepts an error as well as completion, so a failed export ends the wait at
    // once. That makes the second check necessary, as it tells the two outcomes apart.
    if (!program.waitForSnapshot(
            [&](const QJsonObject& s) {
                const QJsonObject exported = section(s, "export");
                return exported.value("completed").toBool() || exported.value("hasError").toBool();
            },
            &last)
        || !section(last, "export").value("completed").toBool())
        return fail("export wait", last);

    answer = program.act(QStringLiteral("diagnostics.spectrum"), {{"action", "start"}});
    if (!ok(answer))
        return fail("spectrum start", answer);
    // Not being busy does not prove that there is a result, so a ready spectrum or an error text
    // is required too. As with the export, the check after the wait separates success from
    // failure.
    if (!program.waitForSnapshot(
            [&](const QJsonObject& s) {
                const QJsonObject spectrum = section(s, "spectrum");
                return !spectrum.value("busy").toBool()
                    && (spectrum.value("ready").toBool() || !spectrum.value("error").toString().isEmpty());
            },
            &last)
        || !section(last, "spectrum").value("ready").toBool())
        return fail("spectrum wait", last);

    // The cycle number keeps the name unique. The wait below takes the existence of this file as a
    // sign of progress, and a leftover report would satisfy it too early.
    const QString report = QStringLiteral("%1/cycle-%2.pdf").arg(outFolder).arg(cycle);
    answer = program.act(QStringLiteral("diagnostics.spectrum"), {{"action", "export"}, {"format", 0}, {"path", report}});
    if (!ok(answer))
        return fail("spectrum export", answer);
    // The file can exist while it is still being written, so the service must also have stopped
    // being busy.
    if (!program.waitForSnapshot(
            [&](const QJsonObject& s) { return QFile::exists(report) && !section(s, "spectrum").value("busy").toBool(); },
            &last))
        return fail("spectrum export wait", last);

    // Removing the outputs keeps disk use level over a long session; where the temporary folder is
    // held in memory, it also keeps memory pressure from building up. A missing file does no harm,
    // since remove() then just returns false.
    QFile::remove(video);
    QFile::remove(video + QStringLiteral(".json"));
    QFile::remove(report);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 50;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 120;

    QTemporaryDir root(QStringLiteral("/tmp/vxm-XXXXXX"));
    const QString clip = root.filePath(QStringLiteral("clip.mp4"));
    const QString outFolder = root.filePath(QStringLiteral("out"));
    QDir().mkpath(outFolder);
    vexo::test_support::MovingTexture texture;
    // 11 Hz at 60 frames per second; with the default of 120 frames the clip lasts 2 s and holds
    // 22 periods. Changing the frequency means changing the band in runCycle as well.
    texture.displacement = vexo::test_support::sinusoidalDisplacement(0.25, 11.0, 60.0);
    vexo::test_support::SyntheticVideoSettings settings;
    settings.width = 360;
    settings.height = 640;
    settings.frameRate = {60, 1};
    settings.frameCount = frames;
    settings.painter = vexo::test_support::movingTexturePainter(texture);
    QString error;
    if (!vexo::test_support::writeSyntheticVideo(clip, settings, nullptr, &error)) {
        std::fprintf(stderr, "clip: %s\n", qPrintable(error));
        return 1;
    }

    DesktopProgramClient program(QStringLiteral(VEXO_DESKTOP_PROGRAM), root.path());
    // Must be set before start(). The text is split at spaces and empty parts are dropped, so the
    // example above gives three parts; an argument that itself contains a space can't be
    // expressed.
    const QString launcher = qEnvironmentVariable("VEXO_BENCH_LAUNCHER");
    if (!launcher.isEmpty())
        program.launcher = launcher.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!program.start(&error)) {
        std::fprintf(stderr, "start: %s\n", qPrintable(error));
        return 1;
    }
    // The process id is valid once the program has started. The same process serves all cycles,
    // which is what makes the memory figures comparable.
    const qint64 pid = program.process.processId();
    std::printf("clip 360x640, %d frames; cycle: open, preview, export MP4, spectrum, PDF report\n", frames);
    std::printf("%6s %10s %10s\n", "cycle", "RSS MiB", "seconds");
    // Row 0 is the baseline, taken before the first clip is opened.
    std::printf("%6d %10.1f %10s\n", 0, residentMiB(pid), "-");
    std::fflush(stdout);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        QElapsedTimer clock;
        clock.start();
        // runCycle has already printed the reason, and a failed cycle ends the benchmark because
        // the program may be left in a state the next cycle doesn't expect.
        if (!runCycle(program, clip, outFolder, cycle))
            return 1;
        // Memory is read after the cycle's files are gone and its last wait is over. The seconds
        // include the waiting between steps, so they are a rough guide to speed.
        std::printf("%6d %10.1f %10.2f\n", cycle, residentMiB(pid), clock.elapsed() / 1000.0);
        std::fflush(stdout);
    }
    // Asks the program to quit and gives it up to 30 s, which also lets a launcher such as
    // heaptrack finish writing its data.
    program.process.terminate();
    program.process.waitForFinished(30000);
    return 0;
}
