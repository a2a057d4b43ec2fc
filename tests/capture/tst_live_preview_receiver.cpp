#include "capture/live_preview_receiver.h"

#include "tests/capture/preview_stream.h"
#include "tests/capture/private_network.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>
#include <memory>

using vexo::media::live::kPreviewPort;
using vexo::media::live::LivePreviewLimits;
using vexo::media::live::LivePreviewReceiver;
namespace support = vexo::test_support;

namespace {

// The computer's side and the camera's side of the USB link, inside the test's own network
// namespace: a source of 127.0.0.1 would be foreign to the receiver.
const QHostAddress kLocal(QStringLiteral("127.20.145.53"));
const QHostAddress kCamera(QStringLiteral("127.20.145.51"));
const QHostAddress kForeign(QStringLiteral("127.0.0.1"));

const QString kStale = QStringLiteral("Preview frames are stale");
const QString kUnidentified = QStringLiteral("Could not identify USB preview stream");
const QString kFirstFrameTimeout = QStringLiteral("Preview first frame timeout");
const QString kDimensions = QStringLiteral("Unexpected preview dimensions");
const QString kCodecUnavailable = QStringLiteral("Preview codec is unavailable");
const QString kNotStopped = QStringLiteral("Previous preview receiver has not stopped");
const QString kEnded = QStringLiteral("USB preview stream ended");

// Every signal of a receiver in arrival order. Runs of frames collapse into one "frame" entry
// in the outline, so the order of reports can be compared as a short list.
struct Event {
    QString kind;
    quint64 generation = 0;
    bool success = false;
    QString text;
    QImage image;
};

class EventLog : public QObject {
public:
    explicit EventLog(LivePreviewReceiver* receiver)
    {
        connect(receiver, &LivePreviewReceiver::ready, this,
                [this](qulonglong generation, bool success, const QString& error) {
                    events.append({QStringLiteral("ready"), generation, success, error, {}});
                });
        connect(receiver, &LivePreviewReceiver::stopped, this, [this](qulonglong generation) {
            events.append({QStringLiteral("stopped"), generation, false, {}, {}});
        });
        connect(receiver, &LivePreviewReceiver::frameReady, this,
                [this](qulonglong generation, const QImage& image) {
                    events.append({QStringLiteral("frame"), generation, false, {}, image});
                });
        connect(receiver, &LivePreviewReceiver::streamFailed, this,
                [this](qulonglong generation, const QString& error) {
                    events.append({QStringLiteral("failed"), generation, false, error, {}});
                });
    }

    int count(const QString& kind) const
    {
        int n = 0;
        for (const Event& event : events)
            n += event.kind == kind ? 1 : 0;
        return n;
    }
    QList<Event> of(const QString& kind) const
    {
        QList<Event> found;
        for (const Event& event : events) {
            if (event.kind == kind)
                found.append(event);
        }
        return found;
    }
    // "ready:1", "frame", "failed:<text>", "stopped"; consecutive frames once.
    QStringList outline() const
    {
        QStringList lines;
        for (const Event& event : events) {
            QString line = event.kind;
            if (event.kind == QLatin1String("ready"))
                line += event.success ? QStringLiteral(":ok") : QStringLiteral(":refused");
            else if (event.kind == QLatin1String("failed"))
                line += QLatin1Char(':') + event.text;
            if (lines.isEmpty() || lines.last() != line || event.kind != QLatin1String("frame"))
                lines.append(line);
        }
        return lines;
    }
    bool allOfGeneration(quint64 generation) const
    {
        for (const Event& event : events) {
            if (event.generation != generation)
                return false;
        }
        return true;
    }

    QList<Event> events;
};

support::PreviewStream makeStream(const support::PreviewStreamSettings& settings)
{
    support::PreviewStream stream;
    QString error;
    if (!support::makePreviewStream(settings, &stream, &error))
        qFatal("preview stream: %s", qPrintable(error));
    return stream;
}

// Runs one preview in a child process (this executable again, see main) and reports its outline
// and the child's peak resident size (VmHWM), so that each case is measured on its own, without
// what the test itself allocated for making the streams.
struct ChildPreview {
    QStringList outline;
    qint64 peakKiB = -1;
    QString error;
};

const char* const kChildStreamVariable = "VEXO_PREVIEW_CHILD_STREAM";
const char* const kChildModeVariable = "VEXO_PREVIEW_CHILD_MODE";
const QString kModeFrames = QStringLiteral("frames");   // ten frames arrive, then the receiver stops
const QString kModeRefused = QStringLiteral("refused"); // the receiver ends by itself

ChildPreview runPreviewInChild(const support::PreviewStream& stream, const QString& mode)
{
    ChildPreview result;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("stream.bin"));
    if (!folder.isValid() || !support::savePreviewStream(stream, path, &result.error))
        return result;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildStreamVariable), path);
    environment.insert(QString::fromLatin1(kChildModeVariable), mode);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished();
        result.error = QStringLiteral("child preview did not end normally");
        return result;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("outline="))
            result.outline = QString::fromUtf8(line.mid(8)).split(QLatin1Char('|'));
        else if (line.startsWith("peak-kib="))
            result.peakKiB = line.mid(9).toLongLong();
    }
    if (result.peakKiB < 0)
        result.error = QStringLiteral("child preview reported no peak");
    return result;
}

// Plays `stream` to a new receiver of `generation`, which must refuse it with `failure` and stop
// within `timeoutMs`.
void expectStreamRefused(const support::PreviewStream& stream, quint64 generation, const QString& failure,
                         int timeoutMs)
{
    LivePreviewReceiver receiver;
    EventLog log(&receiver);
    receiver.start(kLocal, kCamera, generation);
    QTRY_COMPARE(log.count(QStringLiteral("ready")), 1);
    support::PreviewSender sender;
    QString error;
    QVERIFY2(sender.start(stream, kCamera, kLocal, kPreviewPort, {}, &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("stopped")), 1, timeoutMs);
    const QStringList expected{QStringLiteral("ready:ok"), QLatin1String("failed:") + failure,
                               QStringLiteral("stopped")};
    QCOMPARE(log.outline(), expected);
}

bool isSaturatedRed(const QImage& image)
{
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    return centre.red() > 200 && centre.green() < 70 && centre.blue() < 70;
}

} // namespace

class TestLivePreviewReceiver : public QObject {
    Q_OBJECT

private slots:
    void init();

    void liveFramesArrive_data();
    void liveFramesArrive();
    void pauseReportsStaleOnceAndResumes();
    void nothingFromTheCameraIsUnidentified_data();
    void nothingFromTheCameraIsUnidentified();
    void undecodableStreamTimesOutAtFirstFrame();
    void oversizedFramesEndThePreview_data();
    void oversizedFramesEndThePreview();
    void hostileStreamsAreRefusedBeforeDecoding_data();
    void hostileStreamsAreRefusedBeforeDecoding();
    void portInUseFailsOnce();
    void startWhileRunningIsRefused();
    void stopWithoutTaskAnswersAtOnce();
    void stopWhileRunningAnswersOnceAfterTheTask();
};

void TestLivePreviewReceiver::init()
{
    if (!support::privateNetworkError().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no private network namespace: %1")
                             .arg(support::privateNetworkError())));
}

void TestLivePreviewReceiver::liveFramesArrive_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("framesPerSecond");
    QTest::addRow("landscape 320x240") << 320 << 240 << 25;
    QTest::addRow("portrait 360x640") << 360 << 640 << 25;
    QTest::addRow("largest accepted 4096x2160") << 4096 << 2160 << 10;
}

void TestLivePreviewReceiver::liveFramesArrive()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, framesPerSecond);
    support::PreviewStreamSettings settings;
    settings.width = width;
    settings.height = height;
    settings.framesPerSecond = framesPerSecond;
    settings.frameCount = framesPerSecond * 4;
    const support::PreviewStream stream = makeStream(settings);

    LivePreviewReceiver receiver;
    EventLog log(&receiver);
    receiver.start(kLocal, kCamera, 7);
    QTRY_COMPARE(log.count(QStringLiteral("ready")), 1);
    QVERIFY(log.events.first().success);
    QVERIFY(log.events.first().text.isEmpty());

    support::PreviewSender sender;
    QString error;
    QVERIFY2(sender.start(stream, kCamera, kLocal, kPreviewPort, {}, &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("frame")) >= 3, 15000);
    for (const Event& frame : log.of(QStringLiteral("frame"))) {
        QCOMPARE(frame.image.size(), QSize(width, height));
        QCOMPARE(frame.image.format(), QImage::Format_RGB888);
        QVERIFY(isSaturatedRed(frame.image));
    }
    receiver.stop();
    QTRY_COMPARE(log.count(QStringLiteral("stopped")), 1);
    QCOMPARE(log.count(QStringLiteral("failed")), 0);
    QVERIFY(log.allOfGeneration(7));
}

void TestLivePreviewReceiver::pauseReportsStaleOnceAndResumes()
{
    support::PreviewStreamSettings settings;
    settings.frameCount = 120;                       // 4.8 s of stream at 25 fps
    const support::PreviewStream stream = makeStream(settings);

    LivePreviewReceiver receiver;
    EventLog log(&receiver);
    receiver.start(kLocal, kCamera, 3);
    QTRY_COMPARE(log.count(QStringLiteral("ready")), 1);
    support::PreviewSender sender;
    QString error;
    // Past the probe window first, then 2.5 s of nothing: more than the 1 s a frame stays
    // fresh, less than the 10 s after which the input counts as ended.
    QVERIFY2(sender.start(stream, kCamera, kLocal, kPreviewPort, {{70, 2500}}, &error),
             qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(sender.finished(), 20000);
    // The stream ended: the last frame goes stale as well, the second report after re-arming.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("failed")), 2, 5000);
    receiver.stop();
    QTRY_COMPARE(log.count(QStringLiteral("stopped")), 1);

    const QStringList expected{QStringLiteral("ready:ok"), QStringLiteral("frame"),
                               QLatin1String("failed:") + kStale, QStringLiteral("frame"),
                               QLatin1String("failed:") + kStale, QStringLiteral("stopped")};
    QCOMPARE(log.outline(), expected);
    QVERIFY(log.allOfGeneration(3));
}

void TestLivePreviewReceiver::nothingFromTheCameraIsUnidentified_data()
{
    QTest::addColumn<bool>("foreignStream");
    QTest::addColumn<bool>("emptyFromCamera");
    QTest::addRow("silence") << false << false;
    QTest::addRow("a stream from another address") << true << false;
    QTest::addRow("empty datagrams from the camera beside a foreign stream") << true << true;
}

void TestLivePreviewReceiver::nothingFromTheCameraIsUnidentified()
{
    QFETCH(bool, foreignStream);
    QFETCH(bool, emptyFromCamera);
    LivePreviewLimits limits;
    limits.silenceTimeoutMs = 2000;
    LivePreviewReceiver receiver(limits);
    EventLog log(&receiver);
    receiver.start(kLocal, kCamera, 11);
    QTRY_COMPARE(log.count(QStringLiteral("ready")), 1);

    support::PreviewSender foreign;
    support::PreviewSender empty;
    QString error;
    if (foreignStream) {
        support::PreviewStreamSettings settings;
        settings.frameCount = 100;
        QVERIFY2(foreign.start(makeStream(settings), kForeign, kLocal, kPreviewPort, {}, &error),
                 qPrintable(error));
    }
    if (emptyFromCamera)
        QVERIFY2(empty.startEmpty(kCamera, kLocal, kPreviewPort, &error), qPrintable(error));

    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("stopped")), 1, 10000);
    const QStringList expected{QStringLiteral("ready:ok"), QLatin1String("failed:") + kUnidentified,
                               QStringLiteral("stopped")};
    QCOMPARE(log.outline(), expected);
    QVERIFY(log.allOfGeneration(11));
}

void TestLivePreviewReceiver::undecodableStreamTimesOutAtFirstFrame()
{
    support::PreviewStreamSettings settings;
    settings.stripParameterSets = true;
    settings.frameCount = 150;
    const support::PreviewStream stream = makeStream(settings);

    LivePreviewLimits limits;
    limits.firstFrameTimeoutMs = 3000;               // past the 1 s probe window
    LivePreviewReceiver receiver(limits);
    EventLog log(&receiver);
    receiver.start(kLocal, kCamera, 5);
    QTRY_COMPARE(log.count(QStringLiteral("ready")), 1);
    support::PreviewSender sender;
    QString error;
    QVERIFY2(sender.start(stream, kCamera, kLocal, kPreviewPort, {}, &error), qPrintable(error));

    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("stopped")), 1, 10000);
    const QStringList expected{QStringLiteral("ready:ok"),
                               QLatin1String("failed:") + kFirstFrameTimeout,
                               QStringLiteral("stopped")};
    QCOMPARE(log.outline(), expected);
    // The stream was still coming: the receiver stopped it, not the end of the input.
    QVERIFY(!sender.finished());
}

void TestLivePreviewReceiver::oversizedFramesEndThePreview_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("wider than 4096") << 4098 << 32;
    QTest::addRow("higher than 2160") << 32 << 2162;
}

void TestLivePreviewReceiver::oversizedFramesEndThePreview()
{
    QFETCH(int, width);
    QFETCH(int, height);
    support::PreviewStreamSettings settings;
    settings.width = width;
    settings.height = height;
    settings.frameCount = 100;
    expectStreamRefused(makeStream(settings), 9, kDimensions, 10000);
}

// A stream that declares a huge picture, or one of another codec, ends before a decoder holds
// memory for it, whatever comes before its stream table: the peak resident size stays near that
// of an ordinary 720p preview. A stream table that the probe does not reach leaves the stream
// unidentified, so no decoder ever sees a stream that the limits were not set for.
void TestLivePreviewReceiver::hostileStreamsAreRefusedBeforeDecoding_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("nullPackets");
    QTest::addColumn<int>("framesBefore");   // of a 320x240 stream on another PID, first
    QTest::addColumn<QStringList>("outline");
    const auto refusedWith = [](const QString& failure) {
        return QStringList{QStringLiteral("ready:ok"), QLatin1String("failed:") + failure, QStringLiteral("stopped")};
    };
    QTest::addRow("H.264 8192x8192") << 8192 << 8192 << "libx264" << 0 << 0 << refusedWith(kDimensions);
    QTest::addRow("H.264 12000x12000") << 12000 << 12000 << "libx264" << 0 << 0 << refusedWith(kDimensions);
    QTest::addRow("MPEG-2 1280x720") << 1280 << 720 << "mpeg2video" << 0 << 0 << refusedWith(kCodecUnavailable);
    QTest::addRow("H.264 8192x8192, table after 2 000 null packets")
        << 8192 << 8192 << "libx264" << 2000 << 0 << refusedWith(kUnidentified);
    QTest::addRow("H.264 12000x12000, table after 2 000 null packets")
        << 12000 << 12000 << "libx264" << 2000 << 0 << refusedWith(kUnidentified);
    QTest::addRow("H.264 1280x720, table after 2 000 null packets")
        << 1280 << 720 << "libx264" << 2000 << 0 << refusedWith(kUnidentified);
    // Three frames of a small stream, then the big one under another PID: the stream analysis
    // still waits for more of the first when the second one's table comes. That table adds no
    // stream, so nothing of the big picture is decoded, and the input ends in silence.
    QTest::addRow("H.264 8192x8192 added by a later table")
        << 8192 << 8192 << "libx264" << 0 << 3 << refusedWith(kEnded);
}

void TestLivePreviewReceiver::hostileStreamsAreRefusedBeforeDecoding()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, encoder);
    QFETCH(int, nullPackets);
    QFETCH(int, framesBefore);
    QFETCH(QStringList, outline);

    // The 720p preview's peak is what a preview may take; measured once for all rows.
    static qint64 ordinaryPeakKiB = -1;
    if (ordinaryPeakKiB < 0) {
        support::PreviewStreamSettings ordinary;
        ordinary.width = 1280;
        ordinary.height = 720;
        ordinary.frameCount = 50;
        const ChildPreview reference = runPreviewInChild(makeStream(ordinary), kModeFrames);
        QVERIFY2(reference.error.isEmpty(), qPrintable(reference.error));
        QCOMPARE(reference.outline, (QStringList{QStringLiteral("ready:ok"), QStringLiteral("frame"),
                                                 QStringLiteral("stopped")}));
        ordinaryPeakKiB = reference.peakKiB;
        qInfo("720p preview: peak resident size %lld KiB", ordinaryPeakKiB);
    }

    support::PreviewStream stream;
    if (framesBefore > 0) {
        support::PreviewStreamSettings first;
        first.framesPerSecond = 10;
        first.frameCount = framesBefore;
        stream = makeStream(first);
    }
    support::PreviewStreamSettings settings;
    settings.width = width;
    settings.height = height;
    settings.encoder = encoder;
    settings.framesPerSecond = 10;
    settings.frameCount = 20;
    settings.leadingNullPackets = nullPackets;
    settings.videoPid = framesBefore > 0 ? 0x200 : 0;
    stream.append(makeStream(settings));
    stream.framesPerSecond = settings.framesPerSecond;
    const ChildPreview refused = runPreviewInChild(stream, kModeRefused);
    QVERIFY2(refused.error.isEmpty(), qPrintable(refused.error));
    qInfo("%s: peak resident size %lld KiB, %s", QTest::currentDataTag(), refused.peakKiB,
          qPrintable(refused.outline.join(QLatin1Char(' '))));
    QCOMPARE(refused.outline, outline);
    QVERIFY2(refused.peakKiB <= ordinaryPeakKiB + 100 * 1024,
             qPrintable(QStringLiteral("peak %1 KiB, a 720p preview %2 KiB").arg(refused.peakKiB).arg(ordinaryPeakKiB)));
}

void TestLivePreviewReceiver::portInUseFailsOnce()
{
    QUdpSocket blocker;
    QVERIFY2(blocker.bind(kLocal, kPreviewPort, QAbstractSocket::DontShareAddress),
             qPrintable(blocker.errorString()));

    LivePreviewReceiver receiver;
    EventLog log(&receiver);
    receiver.start(kLocal, kCamera, 21);
    QTRY_COMPARE(log.count(QStringLiteral("stopped")), 1);
    // A few more watchdog periods: nothing is reported twice.
    QTest::qWait(200);

    QCOMPARE(log.events.size(), 3);
    const Event ready = log.events.at(0);
    QCOMPARE(ready.kind, QStringLiteral("ready"));
    QVERIFY(!ready.success);
    QVERIFY(!ready.text.isEmpty());
    QCOMPARE(log.events.at(1).kind, QStringLiteral("failed"));
    QCOMPARE(log.events.at(1).text, ready.text);
    QCOMPARE(log.events.at(2).kind, QStringLiteral("stopped"));
    QVERIFY(log.allOfGeneration(21));
}

void TestLivePreviewReceiver::startWhileRunningIsRefused()
{
    LivePreviewReceiver receiver;
    EventLog log(&receiver);
    receiver.start(kLocal, kCamera, 1);
    receiver.start(kLocal, kCamera, 2);
    // The refusal answers at once, with the refused generation.
    QCOMPARE(log.events.size(), 1);
    QCOMPARE(log.events.at(0).kind, QStringLiteral("ready"));
    QCOMPARE(log.events.at(0).generation, quint64(2));
    QVERIFY(!log.events.at(0).success);
    QCOMPARE(log.events.at(0).text, kNotStopped);

    // The first start goes on untouched.
    QTRY_COMPARE(log.count(QStringLiteral("ready")), 2);
    QCOMPARE(log.events.at(1).generation, quint64(1));
    QVERIFY(log.events.at(1).success);
    receiver.stop();
    QTRY_COMPARE(log.count(QStringLiteral("stopped")), 1);
    QCOMPARE(log.of(QStringLiteral("stopped")).first().generation, quint64(1));

    // Once the task has ended, a new start is accepted and binds the port again.
    receiver.start(kLocal, kCamera, 3);
    QTRY_COMPARE(log.count(QStringLiteral("ready")), 3);
    QCOMPARE(log.events.last().generation, quint64(3));
    QVERIFY(log.events.last().success);
    receiver.stop();
    QTRY_COMPARE(log.count(QStringLiteral("stopped")), 2);
}

void TestLivePreviewReceiver::stopWithoutTaskAnswersAtOnce()
{
    LivePreviewReceiver receiver;
    EventLog log(&receiver);
    receiver.stop();
    QCOMPARE(log.outline(), QStringList{QStringLiteral("stopped")});
    QCOMPARE(log.events.at(0).generation, quint64(0));

    receiver.start(kLocal, kCamera, 4);
    QTRY_COMPARE(log.count(QStringLiteral("ready")), 1);
    receiver.stop();
    QTRY_COMPARE(log.count(QStringLiteral("stopped")), 2);
    // No task any more: the next stop answers at once, with the last generation.
    receiver.stop();
    QCOMPARE(log.count(QStringLiteral("stopped")), 3);
    QCOMPARE(log.events.last().generation, quint64(4));
}

void TestLivePreviewReceiver::stopWhileRunningAnswersOnceAfterTheTask()
{
    support::PreviewStreamSettings settings;
    settings.frameCount = 250;
    const support::PreviewStream stream = makeStream(settings);

    auto receiver = std::make_unique<LivePreviewReceiver>();
    EventLog log(receiver.get());
    receiver->start(kLocal, kCamera, 6);
    QTRY_COMPARE(log.count(QStringLiteral("ready")), 1);
    support::PreviewSender sender;
    QString error;
    QVERIFY2(sender.start(stream, kCamera, kLocal, kPreviewPort, {}, &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("frame")) >= 1, 10000);

    receiver->stop();
    QCOMPARE(log.count(QStringLiteral("stopped")), 0);
    QTRY_COMPARE(log.count(QStringLiteral("stopped")), 1);
    // A stopped receiver reports no failure: neither the end of its input nor staleness.
    QTest::qWait(1300);
    receiver.reset();
    QCOMPARE(log.count(QStringLiteral("failed")), 0);
    QCOMPARE(log.outline().last(), QStringLiteral("stopped"));
}

namespace {

// The child of runPreviewInChild: plays the stream to one receiver in the network namespace of
// its parent, then prints the receiver's outline and this process's peak resident size.
int previewChildMain(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    support::PreviewStream stream;
    QString error;
    if (!support::loadPreviewStream(qEnvironmentVariable(kChildStreamVariable), &stream, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const bool untilFrames = qEnvironmentVariable(kChildModeVariable) == kModeFrames;
    LivePreviewLimits limits;
    limits.silenceTimeoutMs = 3000;
    LivePreviewReceiver receiver(limits);
    EventLog log(&receiver);
    receiver.start(kLocal, kCamera, 1);
    if (!QTest::qWaitFor([&] { return log.count(QStringLiteral("ready")) == 1; }, 10000))
        return 3;
    support::PreviewSender sender;
    if (!sender.start(stream, kCamera, kLocal, kPreviewPort, {}, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    if (untilFrames) {
        if (!QTest::qWaitFor([&] { return log.count(QStringLiteral("frame")) >= 10; }, 20000))
            return 4;
        receiver.stop();
    }
    if (!QTest::qWaitFor([&] { return log.count(QStringLiteral("stopped")) == 1; }, 30000))
        return 5;
    sender.stop();
    // VmHWM belongs to this program's own memory map: getrusage's ru_maxrss would carry the
    // parent's peak over from before the exec.
    qint64 peakKiB = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peakKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    std::printf("outline=%s\npeak-kib=%lld\n", qPrintable(log.outline().join(QLatin1Char('|'))),
                peakKiB);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildStreamVariable))
        return previewChildMain(argc, argv);
    // Before any thread exists: every thread started later lives in the namespace too.
    support::privateNetworkError() = support::enterPrivateNetwork();
    QCoreApplication application(argc, argv);
    TestLivePreviewReceiver test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_preview_receiver.moc"
