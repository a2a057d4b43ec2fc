// A recording start on a card that already holds many files: the capture coordinator runs
// against the fake camera (with the short waits of the tests) from the start until the shutter
// is pressed. Prints, per card size, the time that took, the bytes written to the capture
// journal files and the peak resident size of a process of its own; asserts nothing.
//
//   bench_capture_start [files ...]      (default: 20000 99999)
//
// The peak includes the fake camera, which builds each media list answer in the same process;
// "before" is the peak once the card is filled, before the start.

#include "capture/capture_journal.h"
#include "capture/gopro_capture_coordinator.h"
#include "tests/capture/coordinator_rig.h"
#include "tests/capture/session_feed.h"
#include "tests/support/fake_gopro_camera.h"
#include "tests/support/fake_usb_camera_enumerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace vexo::camera;
using namespace vexo::camera::gopro;
using vexo::test_support::SessionFeed;
using vexo::testing::FakeGoProCamera;
using vexo::testing::FakeMediaFile;
using vexo::testing::FakeUsbCameraEnumerator;

namespace {

const char* const kChildVariable = "VEXO_BENCH_CAPTURE_START_FILES";

// VmHWM of this process in KiB, or -1.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// One start in this process; prints one table row.
int runOneStart(int files)
{
    QStandardPaths::setTestModeEnabled(true);
    registerCameraMetaTypes();
    QDir(captureJournalFolder()).removeRecursively();

    FakeGoProCamera camera(160);
    QString error;
    if (!vexo::test_support::startControlledCamera(camera, &error)) {
        std::fprintf(stderr, "fake camera: %s\n", qPrintable(error));
        return 1;
    }
    camera.setSetting(180, 101);
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1GOPRO").arg(100 + i / 9000);
        const QString name = QStringLiteral("GX01%1.MP4").arg(1 + i % 9000, 4, 10, QLatin1Char('0'));
        camera.addMediaFile(FakeMediaFile{folder, name, 5000 + i, 1000 + i, 2000 + i, {}});
    }
    camera.setStatus(37, files);

    auto enumerator = std::make_shared<FakeUsbCameraEnumerator>();
    CaptureTimeLimits limits = vexo::test_support::quickCaptureLimits();
    limits.requestTimeoutMs = 30000;
    GoProCaptureCoordinator coordinator(enumerator, nullptr, limits);
    coordinator.setControlRenewalHandler([&coordinator](GoProCaptureCoordinator::ErrorCallback completion) {
        QTimer::singleShot(0, &coordinator, [completion] { completion({}); });
    });
    qint64 journalBytes = 0;
    coordinator.setJournalWriteFunction([&journalBytes](QIODevice& file, const QByteArray& text) {
        journalBytes += text.size();
        return file.write(text);
    });
    SessionFeed feed(&coordinator, camera.endpoint(), camera.serial());
    feed.start();
    if (!QTest::qWaitFor([&] { return coordinator.snapshot().canStartRecording; }, 10000)) {
        std::fprintf(stderr, "the coordinator never offered a start\n");
        return 1;
    }
    const qint64 beforeKiB = peakResidentKiB();
    const QString shutter = QStringLiteral("/gopro/camera/shutter/start");
    QElapsedTimer clock;
    clock.start();
    coordinator.startRecording(QUuid::createUuid(), 15);
    const bool pressed = QTest::qWaitFor(
        [&] {
            return camera.requestCount(shutter) == 1
                   || (coordinator.snapshot().phase == QLatin1String("Failed"));
        },
        600000);
    const qint64 elapsedMs = clock.elapsed();
    const QString outcome = pressed && camera.requestCount(shutter) == 1
                                ? QStringLiteral("shutter")
                                : QStringLiteral("failed: ") + coordinator.snapshot().error;
    std::printf("%8d  %9.1f  %12.1f  %10.1f  %10.1f  %s\n", files, elapsedMs / 1000.0,
                journalBytes / 1048576.0, beforeKiB / 1024.0, peakResidentKiB() / 1024.0,
                qPrintable(outcome));
    std::fflush(stdout);
    feed.stop();
    QDir(captureJournalFolder()).removeRecursively();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runOneStart(qEnvironmentVariableIntValue(kChildVariable));

    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {20000, 99999};
    std::printf("   files  start (s)  journal (MiB)  before (MiB)  peak (MiB)  outcome\n");
    std::fflush(stdout);
    for (const int files : sizes) {
        // Each card size in a process of its own, so that each peak is its own.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), QString::number(files));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        child.waitForFinished(-1);
    }
    return 0;
}
