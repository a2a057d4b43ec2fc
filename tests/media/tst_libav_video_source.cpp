/*
 * Runs the libav video source against small clips that are written on demand into a temporary
 * directory. A test opens a clip either with open(), which analyses it first, or with
 * openPrepared(), which takes a VideoInfo from an earlier analysis that the test may have altered.
 * It then reads, skips or seeks, and compares the reported index with the number drawn into the
 * picture, so a wrong frame under a right index is noticed. Clips and reference images are shared
 * between tests and created at first use, so a test can also run alone. CancelSwitch drives
 * cancellation and counts how often the source asks for it.
 */
#include "tests/support/corner_markers.h"
#include "tests/support/frame_index_code.h"
#include "media/libav_video_source.h"
#include "tests/support/synthetic_video_writer.h"
#include "media/libav_video_source_factory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <stdexcept>

using vexo::VideoInfo;
using vexo::media::IVideoSource;
using vexo::media::ReadStatus;
using vexo::media::VideoFrame;
using vexo::media::libav::createVideoSource;
using namespace vexo::test_support;

// Lets RotationForm be stored in a QVariant, which is how addColumn and QFETCH carry it through
// the rotation table. The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(RotationForm)

namespace {

// Forty frames with a key frame interval of ten put key frames at 0, 10, 20 and 30. The seek
// targets, the literal frame numbers 12, 25, 30 and 39 and the times in the tables below depend on
// these two values, so change them together.
constexpr int kClipFrames = 40;
constexpr int kClipGop = 10;

// Gives the time of a frame at a constant rate, rounded to the nearest microsecond. At 30 frames
// per second, frame 1 is at 33333 us, frame 2 at 66667 us (rounded up from 66666.67) and frame 39
// at 1300000 us. Exact comparisons with the source's timestamps need the same rounding on both
// sides.
qint64 nominalUs(qint64 index, double rate)
{
    return std::llround(static_cast<double>(index) * 1000000.0 / rate);
}

// Reads how often the source had to fall back to decoding from the beginning of the file. The
// count is taken from the concrete class, and the cast to a reference throws std::bad_cast if the
// factory ever returns another type, instead of yielding a null pointer.
int decodesFromStart(const std::unique_ptr<IVideoSource>& source)
{
    return dynamic_cast<const vexo::media::libav::LibavVideoSource&>(*source).decodesFromStart();
}

SyntheticVideoSettings gopClipSettings(const QString& container)
{
    SyntheticVideoSettings settings;
    settings.container = container;
    settings.width = 64;
    settings.height = 48;
    settings.frameCount = kClipFrames;
    settings.gopSize = kClipGop;
    // B-frames make the decoding order differ from the presentation order, so a source that handed
    // out frames as packets arrive, or landed one frame off after a seek, would show the wrong
    // number.
    settings.maxBFrames = 2;
    return settings;
}

// Cancellation under the test's control: answers `cancel` once `calls` reaches `after`.
struct CancelSwitch {
    bool cancel = false;
    // The number of calls that are still answered with false, counted from the creation of the
    // switch. With 1, the first call passes (1 <= 1) and the second one cancels (2 > 1); with 0,
    // the first call cancels.
    int after = 0;
    int calls = 0;
    // Makes the callback throw at the point where it would otherwise answer true, to show that the
    // source treats an exception as a cancellation.
    bool throwInstead = false;

    // The returned function holds a pointer to this switch, so the switch must stay in place and
    // outlive the source. The tests declare it before the source, which is therefore destroyed
    // first.
    vexo::project_data::CancellationCallback callback()
    {
        return [this] {
            // Counting comes before the test of the flag, so calls are also recorded while
            // cancellation is off. readPastEndDoesNotDecode relies on that.
            ++calls;
            if (!cancel || calls <= after)
                return false;
            if (throwInstead)
                throw std::runtime_error("cancel");
            return true;
        };
    }
};

} // namespace

class LibavVideoSourceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sequentialReadDeliversEveryFrame_data();
    void sequentialReadDeliversEveryFrame();
    void seekToFrameLandsOnThatFrame_data();
    void seekToFrameLandsOnThatFrame();
    void seekToTimeMapsToFrame_data();
    void seekToTimeMapsToFrame();
    void skipFramePassesOverFrames();
    void closedAndOutOfRangeRequests();
    void readPastEndDoesNotDecode();
    void openPreparedRefusals_data();
    void openPreparedRefusals();
    void nonRightAngleRotationRefused();
    void cancellationDuringOpen_data();
    void cancellationDuringOpen();
    void cancellationWhileReadingIsLatched();
    void uprightFramesForEveryRotation_data();
    void uprightFramesForEveryRotation();
    void damagedIntraPacketIsReportedAndSkipped();
    void truncatedFileEnds();
    void frameUnlikeTheAnalysisIsNeverDelivered_data();
    void frameUnlikeTheAnalysisIsNeverDelivered();

private:
    QString clip(const QString& name, const SyntheticVideoSettings& settings);
    QString gopClip(const QString& container);
    VideoInfo analysed(const QString& path);
    QList<QImage> sequentialImages(const QString& path);

    // Holds the clips and the altered copies for the whole run, and deletes them when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // Reference images by clip path, filled by sequentialImages(). Several table rows seek in the
    // same clip, which then needs to be decoded in order just once.
    QHash<QString, QList<QImage>> m_sequential;
};

void LibavVideoSourceTest::initTestCase()
{
    // The clips are written into this directory, so a failure here stops the run before the other
    // tests report misleading errors.
    QVERIFY(m_dir.isValid());
}

// Writes the clip unless a file of that name is already there. The name alone decides about reuse,
// so different settings need different names, or the second caller silently gets the first one's
// clip.
QString LibavVideoSourceTest::clip(const QString& name, const SyntheticVideoSettings& settings)
{
    const QString path = m_dir.filePath(name);
    if (QFile::exists(path))
        return path;
    QString error;
    SyntheticVideoOutput output;
    if (!writeSyntheticVideo(path, settings, &output, &error)) {
        // qFail records the failure but does not leave the function, and the calling test goes on
        // too. The empty path returned here then makes its next open fail.
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return {};
    }
    return path;
}

// Maps a container name from the test tables to a shared clip. Most names serve both as the muxer
// name and as the file suffix; "matroska" needs the suffix "mkv", and "mp4 offset" is an mp4 clip
// with shifted timestamps under a name of its own.
QString LibavVideoSourceTest::gopClip(const QString& container)
{
    if (container == QLatin1String("mp4 offset")) {
        // Presentation starts at 10 s: the demuxer's stream start time and the edit list
        // have to be honoured by seeks without a timestamp list.
        SyntheticVideoSettings settings = gopClipSettings(QStringLiteral("mp4"));
        // The timestamps count frame intervals: 300 at 30 frames per second is 10 s. The source
        // still has to report frame 0 at 0 us for this clip, as the sequential test checks.
        for (int i = 0; i < kClipFrames; ++i)
            settings.timestamps.append(300 + i);
        return clip(QStringLiteral("gop_offset.mp4"), settings);
    }
    const QString suffix = container == QLatin1String("matroska") ? QStringLiteral("mkv")
                                                                   : container;
    return clip(QStringLiteral("gop.%1").arg(suffix), gopClipSettings(container));
}

// Runs the full analysis with a temporary source and returns its result by value, because the
// source is gone once the function returns. Tests use the copy as a prepared record and can alter
// it freely.
VideoInfo LibavVideoSourceTest::analysed(const QString& path)
{
    auto source = createVideoSource({}, 1);
    QString error;
    if (!source->open(path, &error)) {
        QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return {};
    }
    return source->videoInfo();
}

// Decodes the clip once from start to end and keeps the images as the reference for seeks. Reading
// stops at the first status other than Frame, so an error or a failed open gives a short or empty
// list, which is cached as well. The caller has to check the size before indexing it.
QList<QImage> LibavVideoSourceTest::sequentialImages(const QString& path)
{
    auto found = m_sequential.constFind(path);
    if (found != m_sequential.constEnd())
        return *found;
    auto source = createVideoSource({}, 1);
    QString error;
    QList<QImage> images;
    if (source->open(path, &error)) {
        VideoFrame frame;
        while (source->readFrame(&frame, &error) == ReadStatus::Frame)
            images.append(frame.image);
    }
    m_sequential.insert(path, images);
    return images;
}

void LibavVideoSourceTest::sequentialReadDeliversEveryFrame_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<int>("threads");
    QTest::addRow("mp4 with B-frames") << "mp4" << 1;
    QTest::addRow("matroska with B-frames") << "matroska" << 1;
    QTest::addRow("mp4 starting at 10 s") << "mp4 offset" << 1;
    // The thread count goes straight to the factory. These two rows repeat the first clip with 0
    // and 2 threads, since threaded decoding can hold frames back longer but must not change their
    // order or number.
    QTest::addRow("mp4, library default threads") << "mp4" << 0;
    QTest::addRow("mp4, two decoder threads") << "mp4" << 2;
}

void LibavVideoSourceTest::sequentialReadDeliversEveryFrame()
{
    QFETCH(QString, container);
    QFETCH(int, threads);
    const QString path = gopClip(container);
    auto source = createVideoSource({}, threads);
    QVERIFY(!source->isOpen());
    // Preset with text so that the check after open() proves that a successful open clears the
    // message, rather than just leaving an empty string alone.
    QString error = QStringLiteral("stale");
    QVERIFY2(source->open(path, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QVERIFY(source->isOpen());
    const VideoInfo& info = source->videoInfo();
    QCOMPARE(info.filePath, path);
    QCOMPARE(info.frameCount, kClipFrames);
    QCOMPARE(info.frameSize, QSize(64, 48));

    for (int k = 0; k < kClipFrames; ++k) {
        VideoFrame frame;
        QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
        QCOMPARE(frame.frameIndex, k);
        // Timestamps are relative to the first frame, so the same expectation holds for the clip
        // whose presentation starts at 10 s.
        QCOMPARE(frame.timestampUs, nominalUs(k, 30.0));
        QCOMPARE(frame.image.format(), QImage::Format_RGBA8888);
        QCOMPARE(frame.image.size(), QSize(64, 48));
        QCOMPARE(decodeFrameIndex(frame.image), k);
    }
    VideoFrame frame;
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::EndOfVideo);
    // Asked a second time, the end has to be reported again, without turning into an error or
    // closing the source.
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::EndOfVideo);
    QVERIFY(source->isOpen());
    // Every frame is the one the analysis (with its own decoder threads) met: nothing is read twice.
    QCOMPARE(decodesFromStart(source), 0);
}

void LibavVideoSourceTest::seekToFrameLandsOnThatFrame_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<bool>("withTimestamps");
    QTest::addRow("mp4 B-frames, stored timestamps") << "mp4" << true;
    QTest::addRow("mp4 B-frames, nominal targets") << "mp4" << false;
    QTest::addRow("matroska B-frames, stored timestamps") << "matroska" << true;
    QTest::addRow("matroska B-frames, nominal targets") << "matroska" << false;
    QTest::addRow("nut B-frames, stored timestamps") << "nut" << true;
    QTest::addRow("flv B-frames, stored timestamps") << "flv" << true;
    QTest::addRow("mpegts B-frames, stored timestamps") << "mpegts" << true;
    QTest::addRow("mp4 starting at 10 s, stored timestamps") << "mp4 offset" << true;
    QTest::addRow("mp4 starting at 10 s, nominal targets") << "mp4 offset" << false;
}

void LibavVideoSourceTest::seekToFrameLandsOnThatFrame()
{
    QFETCH(QString, container);
    QFETCH(bool, withTimestamps);
    const QString path = gopClip(container);
    const QList<QImage> sequential = sequentialImages(path);
    QCOMPARE(sequential.size(), kClipFrames);

    VideoInfo info = analysed(path);
    QVERIFY(info.hasFrameTimestamps());
    if (!withTimestamps) {
        // A constant-rate record without a timestamp list: targets come from the nominal rate.
        info.frameTimestamps.clear();
        // The flag has to go together with the list: openPrepared() refuses a variable-rate record
        // without timestamps, as the "vfr" refusal row shows.
        info.variableFrameRate = false;
    }

    auto source = createVideoSource({}, 1);
    QString error;
    QVERIFY2(source->openPrepared(info, &error), qPrintable(error));
    // On and around every key frame (GOP 10), forwards and backwards, and the last frame.
    const int targets[] = {0, 9, 10, 11, 19, 20, 21, 29, 30, 39, 5, 38, 10, 9, 1, 0, 31};
    // One source serves all targets, so a seek starts from wherever the reads before it ended.
    // After target 9, frames 9 and 10 have been read and the position is 11; the next target, 10,
    // is therefore a step back onto a key frame.
    for (int k : targets) {
        QVERIFY2(source->seekToFrame(k, &error), qPrintable(error));
        VideoFrame frame;
        QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
        QCOMPARE(frame.frameIndex, k);
        QCOMPARE(frame.timestampUs, nominalUs(k, info.nominalFrameRate));
        QCOMPARE(decodeFrameIndex(frame.image), k);
        // Comparing whole images is stricter than reading the number: a picture decoded from wrong
        // reference frames may still show a legible number but differs in its pixels.
        QVERIFY2(frame.image == sequential.at(k), qPrintable(QStringLiteral("frame %1").arg(k)));
        // A second read checks that the position after a seek carries on normally. For target 39
        // there is no next frame, so the end is expected.
        if (k + 1 < kClipFrames) {
            QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
            QCOMPARE(frame.frameIndex, k + 1);
            QCOMPARE(decodeFrameIndex(frame.image), k + 1);
        } else {
            QCOMPARE(source->readFrame(&frame, &error), ReadStatus::EndOfVideo);
        }
    }
    // An undamaged file: every landing is trusted, none needs a decode from the start.
    QCOMPARE(decodesFromStart(source), 0);
}

void LibavVideoSourceTest::seekToTimeMapsToFrame_data()
{
    QTest::addColumn<qint64>("timeUs");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QString>("expectedError");
    QTest::addRow("0 us gives frame 0") << qint64(0) << 0 << QString();
    QTest::addRow("33333 us gives frame 1") << qint64(33333) << 1 << QString();
    // A time maps to the first frame at or after it. Frame 1 is at 33333 us, so one microsecond
    // later already belongs to frame 2 at 66667 us.
    QTest::addRow("33334 us gives frame 2") << qint64(33334) << 2 << QString();
    QTest::addRow("1 s gives frame 30") << qint64(1000000) << 30 << QString();
    QTest::addRow("1 s + 1 us gives frame 31") << qint64(1000001) << 31 << QString();
    QTest::addRow("last frame's time") << nominalUs(39, 30.0) << 39 << QString();
    // 1300001 us still lies within the duration, but no frame starts at or after it. The refusal
    // therefore names the frame index, unlike the two rows below, which fail on the position
    // itself.
    QTest::addRow("after the last frame's time")
        << nominalUs(39, 30.0) + 1 << -1 << "The frame index is outside the video.";
    QTest::addRow("negative time") << qint64(-1) << -1 << "The seek position is outside the video.";
    // -2 is a marker that the test replaces with the real duration, which is known only once the
    // clip is open. The duration itself already counts as outside the video.
    QTest::addRow("duration") << qint64(-2) << -1 << "The seek position is outside the video.";
}

void LibavVideoSourceTest::seekToTimeMapsToFrame()
{
    QFETCH(qint64, timeUs);
    QFETCH(int, expectedIndex);
    QFETCH(QString, expectedError);
    const QString path = gopClip(QStringLiteral("mp4"));
    auto source = createVideoSource({}, 1);
    QString error;
    QVERIFY2(source->open(path, &error), qPrintable(error));
    QCOMPARE(source->videoInfo().nominalFrameRate, 30.0);
    // The duration has to reach beyond the last frame's start, or the row one microsecond after it
    // could be refused for its position instead of its frame index.
    QVERIFY(source->videoInfo().durationUs > nominalUs(39, 30.0));
    if (timeUs == -2)
        timeUs = source->videoInfo().durationUs;

    VideoFrame frame;
    // Reading frame 0 first moves the position to 1. A refused seek that wrongly rewound the
    // source would then show up as frame 0 instead of frame 1.
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    const bool sought = source->seekToTimeUs(timeUs, &error);
    if (expectedIndex < 0) {
        QVERIFY(!sought);
        QCOMPARE(error, expectedError);
        // A refused seek leaves the position alone.
        QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
        QCOMPARE(frame.frameIndex, 1);
        QCOMPARE(decodeFrameIndex(frame.image), 1);
        return;
    }
    QVERIFY2(sought, qPrintable(error));
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(frame.frameIndex, expectedIndex);
    QCOMPARE(decodeFrameIndex(frame.image), expectedIndex);
}

void LibavVideoSourceTest::skipFramePassesOverFrames()
{
    const QString path = gopClip(QStringLiteral("mp4"));
    auto source = createVideoSource({}, 1);
    QString error;
    QVERIFY2(source->open(path, &error), qPrintable(error));
    for (qint64 k = 0; k < 3; ++k) {
        qint64 index = -1;
        qint64 timeUs = -1;
        QCOMPARE(source->skipFrame(&index, &timeUs, &error), ReadStatus::Frame);
        QCOMPARE(index, k);
        QCOMPARE(timeUs, nominalUs(k, 30.0));
    }
    // Both outputs are optional. This fourth skip passes over frame 3, so the read below has to
    // deliver frame 4.
    QCOMPARE(source->skipFrame(nullptr, nullptr, &error), ReadStatus::Frame);
    VideoFrame frame;
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(frame.frameIndex, 4);
    QCOMPARE(decodeFrameIndex(frame.image), 4);

    // Skipping uses up the last frame just as reading does: the first skip passes frame 39 and the
    // second one meets the end.
    QVERIFY(source->seekToFrame(kClipFrames - 1, &error));
    QCOMPARE(source->skipFrame(nullptr, nullptr, &error), ReadStatus::Frame);
    QCOMPARE(source->skipFrame(nullptr, nullptr, &error), ReadStatus::EndOfVideo);
}

void LibavVideoSourceTest::closedAndOutOfRangeRequests()
{
    auto source = createVideoSource({}, 1);
    QString error;
    VideoFrame frame;
    QVERIFY(!source->seekToFrame(0, &error));
    QCOMPARE(error, QStringLiteral("The video file is not open."));
    // Cleared between requests that expect the same text, so that a message left over from the
    // previous call cannot satisfy the comparison.
    error.clear();
    QVERIFY(!source->seekToTimeUs(0, &error));
    QCOMPARE(error, QStringLiteral("The video file is not open."));
    const QString notOpen =
        QStringLiteral("The video source is not open or no frame output was provided.");
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Error);
    QCOMPARE(error, notOpen);
    QCOMPARE(source->skipFrame(nullptr, nullptr, nullptr), ReadStatus::Error);
    QVERIFY(source->videoInfo().filePath.isEmpty());
    // Closing a source that was never opened must do no harm; the open below shows that it is
    // still usable. The same goes for the second close at the end.
    source->close();

    QVERIFY2(source->open(gopClip(QStringLiteral("mp4")), &error), qPrintable(error));
    error.clear();
    // A missing output frame gives the same message as a closed source, even though the source is
    // open here.
    QCOMPARE(source->readFrame(nullptr, &error), ReadStatus::Error);
    QCOMPARE(error, notOpen);
    // The values just outside the valid range of 0 to 39, one on either side.
    for (qint64 index : {qint64(-1), qint64(kClipFrames)}) {
        error.clear();
        QVERIFY(!source->seekToFrame(index, &error));
        QCOMPARE(error, QStringLiteral("The frame index is outside the video."));
    }
    // Neither the read without an output nor the refused seeks may have moved the position, so the
    // first frame still comes next.
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(frame.frameIndex, 0);

    source->close();
    QVERIFY(!source->isOpen());
    QCOMPARE(source->videoInfo().frameCount, 0);
    QVERIFY(!source->videoInfo().hasValidFrameSize());
    source->close();
}

void LibavVideoSourceTest::readPastEndDoesNotDecode()
{
    CancelSwitch cancel;
    auto source = createVideoSource(cancel.callback(), 1);
    QString error;
    QVERIFY2(source->open(gopClip(QStringLiteral("mp4")), &error), qPrintable(error));
    VideoFrame frame;
    while (source->readFrame(&frame, &error) == ReadStatus::Frame) {
    }
    // The read that met the end left the output untouched, so it still holds the last frame
    // delivered.
    QCOMPARE(frame.frameIndex, kClipFrames - 1);
    // Every decoding step asks the cancellation callback first, so an unchanged count shows
    // that the decoder was left alone.
    const int calls = cancel.calls;
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::EndOfVideo);
    QCOMPARE(source->skipFrame(nullptr, nullptr, &error), ReadStatus::EndOfVideo);
    QCOMPARE(cancel.calls, calls);

    // Reaching the end is not final: a seek makes the source decode again.
    QVERIFY(source->seekToFrame(12, &error));
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(decodeFrameIndex(frame.image), 12);
}

void LibavVideoSourceTest::openPreparedRefusals_data()
{
    const QString incomplete =
        QStringLiteral("The prepared video metadata is incomplete or unsupported.");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expectedError");
    QTest::addRow("variable rate without timestamps") << "vfr" << incomplete;
    QTest::addRow("no path") << "path" << incomplete;
    QTest::addRow("no frame size") << "size" << incomplete;
    QTest::addRow("no nominal rate") << "rate" << incomplete;
    QTest::addRow("no duration or frame count") << "timing" << incomplete;
    // Swapping width and height gives a size that is plausible in itself, so the record passes the
    // completeness check and is refused only when compared with what the file decodes to.
    QTest::addRow("decoded size differs")
        << "other size" << "Decoded video dimensions do not match the analyzed metadata.";
    // The trailing colon and space mark a prefix. FFmpeg's own text follows it and may vary, so
    // the test compares the beginning and requires that something comes after it.
    QTest::addRow("missing file") << "missing" << "Could not open the video through FFmpeg libraries: ";
}

void LibavVideoSourceTest::openPreparedRefusals()
{
    QFETCH(QString, change);
    QFETCH(QString, expectedError);
    const VideoInfo good = analysed(gopClip(QStringLiteral("mp4")));
    VideoInfo info = good;
    if (change == QLatin1String("vfr")) {
        info.variableFrameRate = true;
        info.frameTimestamps.clear();
    } else if (change == QLatin1String("path")) {
        info.filePath.clear();
    } else if (change == QLatin1String("size")) {
        info.frameSize = QSize();
    } else if (change == QLatin1String("rate")) {
        info.nominalFrameRate = 0.0;
    } else if (change == QLatin1String("timing")) {
        info.durationUs = 0;
        info.frameCount = 0;
    } else if (change == QLatin1String("other size")) {
        info.frameSize = QSize(48, 64);
    } else if (change == QLatin1String("missing")) {
        info.filePath = m_dir.filePath(QStringLiteral("missing.mp4"));
    }

    auto source = createVideoSource({}, 1);
    QString error;
    // The source is opened successfully first, so the refusal that follows also has to drop the
    // video that was open. The checks below then expect a closed source with no metadata left.
    QVERIFY2(source->openPrepared(good, &error), qPrintable(error));
    QVERIFY(!source->openPrepared(info, &error));
    if (expectedError.endsWith(QLatin1String(": "))) {
        QVERIFY2(error.startsWith(expectedError), qPrintable(error));
        QVERIFY2(error.size() > expectedError.size(), "FFmpeg's error text is missing");
    } else {
        QCOMPARE(error, expectedError);
    }
    QVERIFY(!source->isOpen());
    QVERIFY(source->videoInfo().filePath.isEmpty());
    // A refusal must not be mistaken for a cancellation, since callers tell the two apart by this
    // flag.
    QVERIFY(!source->isCancelled());
    VideoFrame frame;
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Error);

    // The same source opens again afterwards.
    QVERIFY2(source->openPrepared(good, &error), qPrintable(error));
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
}

void LibavVideoSourceTest::nonRightAngleRotationRefused()
{
    SyntheticVideoSettings settings = gopClipSettings(QStringLiteral("mp4"));
    settings.frameCount = 4;
    // An angle that cannot be undone by swapping or mirroring rows and columns. The source has to
    // refuse it at open() rather than deliver tilted frames.
    settings.displayMatrixDegrees = 45.0;
    const QString path = clip(QStringLiteral("rotated45.mp4"), settings);
    auto source = createVideoSource({}, 1);
    QString error;
    QVERIFY(!source->open(path, &error));
    QCOMPARE(error, QStringLiteral("This video uses an unsupported non-right-angle display rotation."));
    QVERIFY(!source->isOpen());
    QVERIFY(source->videoInfo().filePath.isEmpty());
}

void LibavVideoSourceTest::cancellationDuringOpen_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("throwInstead");
    QTest::addColumn<QString>("expectedError");
    // The "after" column picks the callback call that cancels. For a prepared open, 0 stops before
    // FFmpeg is entered, while 1 lets that first check pass and cancels at the next call, from
    // within the library. The last row lets three calls pass so that the analysis is already under
    // way.
    QTest::addRow("before decoding starts") << true << 0 << false
                                            << "Starting video decoding was cancelled.";
    QTest::addRow("throwing callback") << true << 0 << true
                                       << "Starting video decoding was cancelled.";
    QTest::addRow("inside FFmpeg's open") << true << 1 << false << "";
    QTest::addRow("while analysing") << false << 0 << false << "Video analysis was cancelled.";
    QTest::addRow("during the analysis pass") << false << 3 << false << "Video analysis was cancelled.";
}

void LibavVideoSourceTest::cancellationDuringOpen()
{
    QFETCH(bool, prepared);
    QFETCH(int, after);
    QFETCH(bool, throwInstead);
    QFETCH(QString, expectedError);
    const QString path = gopClip(QStringLiteral("mp4"));
    // This analysis uses a source without a callback, so it neither gets cancelled nor adds to the
    // call count of the switch below.
    const VideoInfo info = analysed(path);

    CancelSwitch cancel;
    cancel.cancel = true;
    cancel.after = after;
    cancel.throwInstead = throwInstead;
    auto source = createVideoSource(cancel.callback(), 1);
    QString error;
    const bool opened = prepared ? source->openPrepared(info, &error) : source->open(path, &error);
    QVERIFY(!opened);
    // Rows with a fixed text are compared exactly. When the cancellation strikes inside FFmpeg, it
    // surfaces as a failure of the call in progress, either opening the file or reading its stream
    // information, so either beginning is accepted and isCancelled() tells the cause.
    if (!expectedError.isEmpty())
        QCOMPARE(error, expectedError);
    else
        QVERIFY2(error.startsWith(QLatin1String("Could not open the video through FFmpeg libraries: "))
                     || error.startsWith(QLatin1String("Could not read video stream information: ")),
                 qPrintable(error));
    QVERIFY(!source->isOpen());
    QVERIFY(source->isCancelled());
    QVERIFY(source->videoInfo().filePath.isEmpty());

    // The next open starts afresh.
    cancel.cancel = false;
    QVERIFY2(source->openPrepared(info, &error), qPrintable(error));
    QVERIFY(!source->isCancelled());
}

void LibavVideoSourceTest::cancellationWhileReadingIsLatched()
{
    CancelSwitch cancel;
    auto source = createVideoSource(cancel.callback(), 1);
    QString error;
    QVERIFY2(source->open(gopClip(QStringLiteral("mp4")), &error), qPrintable(error));
    VideoFrame frame;
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);

    // The switch keeps its default of letting no call pass, so the next question from the source
    // is answered with a cancellation.
    cancel.cancel = true;
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Error);
    QCOMPARE(error, QStringLiteral("Video decoding was cancelled."));
    QVERIFY(source->isCancelled());
    // Cancelling a read differs from cancelling an open: the video stays open, but requests fail
    // from now on.
    QVERIFY(source->isOpen());

    // The latch holds until the next open, whatever the callback says now.
    cancel.cancel = false;
    error.clear();
    QVERIFY(!source->seekToFrame(3, &error));
    QCOMPARE(error, QStringLiteral("Video decoding was cancelled."));
    QCOMPARE(source->skipFrame(nullptr, nullptr, &error), ReadStatus::Error);
    QVERIFY(source->isCancelled());

    // Reopening without a close() in between is allowed, and it is what releases the latch.
    QVERIFY2(source->open(gopClip(QStringLiteral("mp4")), &error), qPrintable(error));
    QVERIFY(!source->isCancelled());
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
}

void LibavVideoSourceTest::uprightFramesForEveryRotation_data()
{
    QTest::addColumn<RotationForm>("form");
    QTest::addColumn<int>("clockwiseDegrees");
    // Eight rows: four right angles, each stored in two ways. Zero degrees is included to check
    // that an unrotated clip is left as it is.
    for (int degrees : {0, 90, 180, 270}) {
        QTest::addRow("display matrix %d", degrees) << RotationForm::DisplayMatrix << degrees;
        QTest::addRow("rotate tag %d", degrees) << RotationForm::RotateTag << degrees;
    }
}

void LibavVideoSourceTest::uprightFramesForEveryRotation()
{
    QFETCH(RotationForm, form);
    QFETCH(int, clockwiseDegrees);
    const QSize upright(64, 48);
    SyntheticVideoSettings settings;
    settings.frameCount = 6;
    // The display matrix is tested in mp4 and the rotate tag in matroska. The file name below
    // contains both form and angle, because clip() would otherwise hand one row the clip of
    // another.
    settings.container = form == RotationForm::DisplayMatrix ? QStringLiteral("mp4")
                                                             : QStringLiteral("matroska");
    applyCornerMarkerRotation(settings, upright, form, clockwiseDegrees);
    const QString path = clip(QStringLiteral("corners_%1_%2.%3")
                                  .arg(int(form))
                                  .arg(clockwiseDegrees)
                                  .arg(form == RotationForm::DisplayMatrix ? "mp4" : "mkv"),
                              settings);

    auto source = createVideoSource({}, 1);
    QString error;
    QVERIFY2(source->open(path, &error), qPrintable(error));
    // The reported size is that of the upright picture, 64 x 48 for all angles, including those
    // that swap width and height.
    QCOMPARE(source->videoInfo().frameSize, upright);
    VideoFrame frame;
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(frame.image.format(), QImage::Format_RGBA8888);
    QCOMPARE(frame.image.size(), upright);
    QString failure;
    QVERIFY2(checkCornerMarkers(frame.image, &failure), qPrintable(failure));

    // Checks the last of the six frames after a seek, so that the rotation is known to be applied
    // on this path too and not just to the first frame.
    QVERIFY(source->seekToFrame(5, &error));
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QVERIFY2(checkCornerMarkers(frame.image, &failure), qPrintable(failure));
}

void LibavVideoSourceTest::damagedIntraPacketIsReportedAndSkipped()
{
    SyntheticVideoSettings settings;
    settings.container = QStringLiteral("matroska");
    // In Motion JPEG each frame is coded by itself, so damage to one packet cannot spread to its
    // neighbours and exactly one frame is lost.
    settings.codec = SyntheticCodec::Mjpeg;
    settings.frameCount = 12;
    const QString intact = clip(QStringLiteral("intra.mkv"), settings);
    VideoInfo info = analysed(intact);
    QCOMPARE(info.frameCount, 12);

    // Blank out frame 6's whole JPEG (SOI to EOI) inside the container, leaving the container
    // itself intact, so only the decoder sees the damage.
    QFile file(intact);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The length is passed explicitly so that exactly these three bytes, the start of a JPEG
    // image, are searched for.
    const QByteArray soi("\xff\xd8\xff", 3);
    qsizetype start = -1;
    // Seven finds lead to frame 6, counting from 0. Searching from start + 1 moves past the
    // previous find, and the initial -1 makes the first search begin at byte 0.
    for (int k = 0; k <= 6; ++k) {
        start = bytes.indexOf(soi, start + 1);
        QVERIFY(start >= 0);
    }
    const qsizetype end = bytes.indexOf(QByteArray("\xff\xd9", 2), start);
    QVERIFY(end > start);
    // The two extra bytes cover the end marker itself. The data keeps its length, so sizes and
    // offsets stored in the container still hold.
    for (qsizetype i = start; i < end + 2; ++i)
        bytes[i] = 0;
    const QString damaged = m_dir.filePath(QStringLiteral("intra_damaged.mkv"));
    QFile out(damaged);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(bytes), bytes.size());
    out.close();
    // The record still comes from the intact clip and lists 12 frames. Analysing the damaged copy
    // instead would hide the loss from the comparison below.
    info.filePath = damaged;

    auto source = createVideoSource({}, 1);
    QString error;
    QVERIFY2(source->openPrepared(info, &error), qPrintable(error));
    int errors = 0;
    int delivered = 0;
    QList<qint64> contents;
    QList<qint64> indexes;
    // The limit of 36 attempts turns an error that is repeated forever into a failed test instead
    // of an endless loop.
    for (int attempt = 0; attempt < 3 * 12; ++attempt) {
        VideoFrame frame;
        error.clear();
        const ReadStatus status = source->readFrame(&frame, &error);
        if (status == ReadStatus::EndOfVideo)
            break;
        if (status == ReadStatus::Error) {
            ++errors;
            QVERIFY2(error.startsWith(QLatin1String(
                         "FFmpeg could not submit a video packet to the decoder: "))
                         || error.startsWith(QLatin1String("FFmpeg could not return a decoded frame: ")),
                     qPrintable(error));
            // A damaged packet is an error of one read only: the source stays open and
            // uncancelled, and the next attempt moves on to frame 7.
            QVERIFY(source->isOpen());
            QVERIFY(!source->isCancelled());
            continue;
        }
        ++delivered;
        QVERIFY(frame.isValid());
        contents.append(decodeFrameIndex(frame.image));
        indexes.append(frame.frameIndex);
    }
    QCOMPARE(errors, 1);
    QCOMPARE(contents, (QList<qint64>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
    // The frames after the lost one go out under their own indexes, not one too early.
    QCOMPARE(indexes, contents);
    QVERIFY(source->isOpen());
}

void LibavVideoSourceTest::truncatedFileEnds()
{
    const QString intact = gopClip(QStringLiteral("matroska"));
    VideoInfo info = analysed(intact);
    const QString cut = m_dir.filePath(QStringLiteral("cut.mkv"));
    // QFile::copy does not overwrite an existing file, so an earlier copy has to go first.
    QFile::remove(cut);
    QVERIFY(QFile::copy(intact, cut));
    QFile file(cut);
    // Keeps the first 60 percent. The record from the intact clip still promises 40 frames, so the
    // source has to notice by itself that the data runs out.
    QVERIFY(file.resize(file.size() * 6 / 10));
    info.filePath = cut;

    auto source = createVideoSource({}, 1);
    QString error;
    QVERIFY2(source->openPrepared(info, &error), qPrintable(error));
    int reads = 0;
    ReadStatus status = ReadStatus::Frame;
    // Errors on the way are accepted as long as the end is reached within 120 reads. The read that
    // reports the end is counted too, so fewer than 40 reads in total prove that frames are
    // missing.
    while (status != ReadStatus::EndOfVideo && reads < 3 * kClipFrames) {
        VideoFrame frame;
        status = source->readFrame(&frame, &error);
        ++reads;
    }
    QCOMPARE(status, ReadStatus::EndOfVideo);
    QVERIFY(reads < kClipFrames);
    // Seeking into the missing part fails or ends, but never hangs.
    if (source->seekToFrame(kClipFrames - 1, &error)) {
        VideoFrame frame;
        QVERIFY(source->readFrame(&frame, &error) != ReadStatus::Frame);
    }
}

void LibavVideoSourceTest::frameUnlikeTheAnalysisIsNeverDelivered_data()
{
    QTest::addColumn<bool>("otherPacket"); // else another picture digest
    QTest::addColumn<bool>("bySeek");      // else by reading in order
    QTest::addRow("another packet, reached by a seek") << true << true;
    QTest::addRow("another packet, reached in order") << true << false;
    QTest::addRow("another picture, reached by a seek") << false << true;
    QTest::addRow("another picture, reached in order") << false << false;
}

// The record says that frame 25 was decoded from another packet, or to another picture, than the
// file gives: as if the file had changed since its analysis, or a seek had gone astray.
void LibavVideoSourceTest::frameUnlikeTheAnalysisIsNeverDelivered()
{
    QFETCH(bool, otherPacket);
    QFETCH(bool, bySeek);
    // A frame in the middle of the group from 20 to 29, so a seek to it has to decode forward from
    // a key frame.
    constexpr int kAltered = 25;
    VideoInfo info = analysed(gopClip(QStringLiteral("mp4")));
    QCOMPARE(info.frameSignatures.size(), kClipFrames);
    // A reference into the record, so the changes below reach info and have to be made before
    // openPrepared() takes it.
    vexo::FrameSignature& signature = info.frameSignatures[kAltered];
    QVERIFY(signature.packetPosition >= 0);
    QVERIFY(signature.pictureDigest != 0);
    if (otherPacket)
        signature.packetPosition += 1;
    else
        signature.pictureDigest ^= 1;

    auto source = createVideoSource({}, 1);
    QString error;
    QVERIFY2(source->openPrepared(info, &error), qPrintable(error));
    VideoFrame frame;
    if (bySeek) {
        const bool sought = source->seekToFrame(kAltered, &error);
        // A picture is compared after a seek only: decoding from the start, as the analysis
        // did, gives the frame of that packet, which then goes out.
        QCOMPARE(sought, !otherPacket);
    } else {
        // Reads frames 0 to 24 so that the altered frame is the next one, without any seek.
        for (int k = 0; k < kAltered; ++k)
            QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    }
    const QString lost =
        QStringLiteral("Frame 25 could not be found in the video: its index or frame times are damaged.");
    if (otherPacket) {
        // Read twice to show that the failure does not move the position: frame 25 is asked for
        // again and not passed over. This also holds after the failed seek, where the read must
        // not deliver some other frame instead.
        for (int read = 0; read < 2; ++read) {
            error.clear();
            QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Error);
            QCOMPARE(error, lost);
        }
        QVERIFY(source->isOpen());
        // Any other frame is still reachable.
        QVERIFY2(source->seekToFrame(kAltered - 1, &error), qPrintable(error));
        QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
        QCOMPARE(decodeFrameIndex(frame.image), kAltered - 1);
        // Reading on from frame 24 comes back to frame 25, which is still refused, so the seek in
        // between has not made the source forget the mismatch.
        QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Error);
        QCOMPARE(error, lost);
        return;
    }
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(frame.frameIndex, kAltered);
    QCOMPARE(decodeFrameIndex(frame.image), kAltered);
    // After a seek, the differing digest leads to one decode from the start, which confirms the
    // packet and delivers the frame. Reading in order does not compare the digest, so no such pass
    // is needed.
    QCOMPARE(decodesFromStart(source), bySeek ? 1 : 0);
}

// Supplies main(), which creates the application object and runs the private slots. The include
// below it is needed because a class with Q_OBJECT is defined in a source file, so its generated
// code has to be compiled here.
QTEST_MAIN(LibavVideoSourceTest)

#include "tst_libav_video_source.moc"
