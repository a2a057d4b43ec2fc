/*
 * Drives LibavVideoSink through whole exports in a temporary folder that is new for each test and
 * row, and judges it by what is left there: the folder's entries, the bytes of files and the
 * decoded pictures. Small generated frames carry their own index, go in through open or
 * openReserved and writeFrame, and come out again through the analyzer and an independent probe
 * after finish. Other tests stop the same sequence by refusal, cancellation, abort, destruction or
 * a failing file remover. They then check the message, the open state and that no file stays
 * behind unreported.
 */
#include "media/cleanup_warning.h"
#include "media/h264_encoder_settings.h"
#include "media/libav_video_analyzer.h"
#include "media/libav_video_sink.h"

#include "tests/support/frame_index_code.h"
#include "tests/support/libav_probe.h"
#include "tests/support/moving_texture.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <unistd.h>

using vexo::VideoInfo;
using vexo::media::VideoFrame;
using vexo::media::libav::H264EncoderSettings;
using vexo::media::libav::LibavVideoSink;
using vexo::project_data::VideoExportSettings;
namespace support = vexo::test_support;

namespace {

// Both sides are even, as H.264 with yuv420p requires, and small enough to encode quickly.
// pictureOf places its patches for exactly this size.
const QSize kFrameSize(64, 48);

// The file path is only a label: no test creates source.mp4, and the sink gets its pictures from
// writeFrame. Frame count and duration keep their defaults unless a test sets them.
VideoInfo sourceOf(const QSize& size, double nominalRate)
{
    VideoInfo info;
    info.filePath = QStringLiteral("source.mp4");
    info.frameSize = size;
    info.nominalFrameRate = nominalRate;
    return info;
}

// The picture of frame index: a drifting texture that carries its own index.
QImage pictureOf(int index, QImage::Format format = QImage::Format_RGBA8888)
{
    // Built at the first call and reused, so every frame of every test comes from one texture and
    // pictureOf(i) gives the same picture when writing and when comparing.
    static const support::FramePainter painter = [] {
        support::MovingTexture texture;
        texture.displacement = support::linearDisplacement(QPointF(0.5, 0.25));
        return support::movingTexturePainter(texture);
    }();
    // Painted in one format first and converted last, so the same index has the same colours
    // whichever format the caller asks for.
    QImage image(kFrameSize, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    painter(image, index);
    // Coloured patches: a swapped channel order shows, which the grey texture would hide.
    QPainter patches(&image);
    // The red and blue patches fill the left and right 16 columns of the bottom 16 rows, one sixth
    // of the picture. Swapping red and blue changes them by 320 / 3 per sample on average, so the
    // mean over the picture rises by about 17.8, far above the limit of 4 used when comparing.
    patches.fillRect(QRect(0, 32, 16, 16), QColor(200, 40, 40));
    patches.fillRect(QRect(48, 32, 16, 16), QColor(40, 40, 200));
    // Ends painting before the image is handed on: with an unchanged format convertToFormat may
    // return an image sharing these very pixels.
    patches.end();
    return image.convertToFormat(format);
}

VideoFrame frameOf(int index, QImage::Format format = QImage::Format_RGBA8888)
{
    VideoFrame frame;
    frame.image = pictureOf(index, format);
    // Deliberately uneven: the sink numbers the frames itself.
    frame.timestampUs = qint64(index) * 33'000 + (index % 3) * 7'919;
    // Neither number matches the output. Timestamps for frames 0 to 3 are 0, 40,919, 81,838 and
    // 99,000 µs, so the last gap is only 17,162, and the index starts at 1000. A sink that copied
    // either would fail the even spacing checked later.
    frame.frameIndex = 1000 + index;
    return frame;
}

// What FFmpeg logs while a test runs, through the process-wide log callback.
struct CapturedLog {
    // Pairs of FFmpeg log level and formatted text, in the order they were logged.
    std::vector<std::pair<int, QString>> lines;
};
// FFmpeg's log callback has no parameter for user data, so the target is reached through a global.
// It does not own the log and is null while no LogCapture lives.
CapturedLog* g_capturedLog = nullptr;

// Runs for messages of every level, since FFmpeg applies its level limit inside the default
// callback, which this one replaces.
void captureLogLine(void* object, int level, const char* format, va_list arguments)
{
    if (g_capturedLog == nullptr)
        return;
    // Longer messages are cut to fit; av_log_format_line still ends them with a zero byte.
    char line[1024];
    // Asks for the "[name @ address]" prefix by which the test recognises the encoder. Being local
    // it is 1 again for each message, so a continued line gets the prefix too.
    int prefix = 1;
    va_list copy;
    // Formatting uses up an argument list, so it works on a copy and leaves the caller's list as
    // it was.
    va_copy(copy, arguments);
    av_log_format_line(object, level, format, copy, line, sizeof line, &prefix);
    va_end(copy);
    g_capturedLog->lines.emplace_back(level, QString::fromUtf8(line));
}

// Redirects FFmpeg's log for as long as the object lives. The callback and the pointer are
// process-wide, so only one capture may exist at a time.
class LogCapture {
public:
    LogCapture()
    {
        // The target is set before the callback is installed; the destructor goes the other way
        // round, so the callback is not left installed without a target.
        g_capturedLog = &m_log;
        av_log_set_callback(captureLogLine);
    }
    ~LogCapture()
    {
        av_log_set_callback(av_log_default_callback);
        g_capturedLog = nullptr;
    }
    // A copy would have its own log while the global still points at the first one, and its
    // destructor would end the capture early.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // The reference points into this object, so it must not be kept beyond the capture's life.
    const std::vector<std::pair<int, QString>>& lines() const { return m_log.lines; }

private:
    CapturedLog m_log;
};

// Stops at the first refused frame and leaves that frame's message in error. Each call starts
// again at picture 0, so two calls in a row repeat the pictures while the sink goes on counting.
bool writeFrames(LibavVideoSink& sink, int count, QString* error)
{
    for (int i = 0; i < count; ++i) {
        // Stored results arrive as ARGB32, decoded files as RGBA8888: both must work.
        const auto format = i % 2 == 0 ? QImage::Format_RGBA8888 : QImage::Format_ARGB32;
        if (!sink.writeFrame(frameOf(i, format), error))
            return false;
    }
    return true;
}

// Top-level MP4 box types in file order.
QStringList topLevelBoxes(const QString& path)
{
    // Walks from box to box by the stored sizes without looking inside, so a moov nested in
    // another box would not be listed. A file that cannot be opened gives an empty list, which the
    // callers' contains checks turn into a failure.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringList boxes;
    qint64 offset = 0;
    while (offset + 8 <= bytes.size()) {
        // The size counts the 8-byte header too, so a box of 32 bytes at offset 0 puts the next
        // one at 32.
        quint64 size = qFromBigEndian<quint32>(bytes.constData() + offset);
        const QString type = QString::fromLatin1(bytes.mid(offset + 4, 4));
        // Two sizes are special in MP4: 1 means the real size follows as a 64-bit number after the
        // type, as large media data needs, and 0 means the box reaches to the end of the file.
        if (size == 1 && offset + 16 <= bytes.size())
            size = qFromBigEndian<quint64>(bytes.constData() + offset + 8);
        else if (size == 0)
            size = quint64(bytes.size() - offset);
        // A smaller size cannot even cover the header. Stopping here also keeps the walk from
        // standing still on a size of 0 or creeping through damaged data.
        if (size < 8)
            break;
        boxes << type;
        offset += qint64(size);
    }
    return boxes;
}

// Hidden entries must be listed because the partial file's name begins with a dot; without them a
// leftover would go unnoticed and the "folder is empty" checks would pass. Sorting by name makes
// two listings comparable.
QStringList folderEntries(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

// The average per colour sample on a scale of 0 to 255. It suits lossy video, where single pixels
// may be well off while the picture is right.
double meanAbsoluteDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888);
    double sum = 0.0;
    qint64 count = 0;
    // The loops use the first image's size for both, so the second must be at least as large; the
    // caller checks the decoded width and height beforehand.
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        // Steps over whole pixels and reads three of the four bytes: H.264 output carries no alpha
        // worth comparing.
        for (int i = 0; i < x.width() * 4; i += 4) {
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(p[i + c]) - int(q[i + c]));
            count += 3;
        }
    }
    // Nothing to compare counts as a huge difference, so an empty picture fails the limit instead
    // of passing with 0.
    return count > 0 ? sum / double(count) : 1e9;
}

// Replaces whatever the file held. With empty bytes it creates an empty file and still returns
// true, which is how the tests make a reserved staging file.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An unreadable or missing file gives the same empty result as an empty one, so a test that cares
// about the difference also has to check that the file exists.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kRemovalRefused = QStringLiteral("Operation not permitted");

// Stands in for a folder that does not allow deletion. It removes nothing and always writes a
// reason, so it needs a valid errorText; that reason reappears at the end of the sink's cleanup
// warning.
LibavVideoSink::FileRemover refusingRemover()
{
    return [](const QString&, QString* errorText) {
        *errorText = kRemovalRefused;
        return false;
    };
}

} // namespace

class LibavVideoSinkTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so each row
    // starts with an empty folder and can reuse names such as clip.mp4.
    void init();

    void encoderSettings_data();
    void encoderSettings();
    void appendCleanupWarning_data();
    void appendCleanupWarning();

    void openRefused_data();
    void openRefused();
    void openAcceptsCapitalsAndLibx264();

    void writtenFileMatchesSource_data();
    void writtenFileMatchesSource();
    void encoderLogsOnlyWarningsAndErrors();
    void partialFileNamedBesideTarget_data();
    void partialFileNamedBesideTarget();
    void appearedTargetIsKept();
    void partialNameSwappedForLink_data();
    void partialNameSwappedForLink();
    void reservedFileFilledInPlace();

    void abandonedOutputDeleted_data();
    void abandonedOutputDeleted();
    void cancellation_data();
    void cancellation();
    void writeRefusals();

    void failedDeletionReported();
    void failedDeletionAppendedToFinishMessage();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }

    // Held by pointer because a QTemporaryDir cannot be reassigned: init replaces the object, and
    // the old folder is deleted with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void LibavVideoSinkTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void LibavVideoSinkTest::encoderSettings_data()
{
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<double>("frameRate");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("crf");
    QTest::addColumn<qint64>("bitRate");
    QTest::addColumn<int>("rateNum");
    QTest::addColumn<int>("rateDen");
    QTest::addColumn<int>("gopSize");

    // The expected bit rates fit width * height * rate * 0.12: 1920 * 1080 * 30 is 62,208,000, and
    // 0.12 of that is 7,464,960. The key frame distance is two seconds' worth of frames, here 60.
    QTest::addRow("1080p30 at the default quality") << QSize(1920, 1080) << 30.0 << 75 << 19
                                                    << qint64(7'464'960) << 30 << 1 << 60;
    // A higher crf means stronger compression, so quality and crf run in opposite directions: 0
    // gives 35 and 100 gives 14. On a straight line between them 75 lies at 19.25, which fits the
    // 19 expected above.
    QTest::addRow("quality 0") << QSize(1920, 1080) << 30.0 << 0 << 35 << qint64(7'464'960) << 30 << 1 << 60;
    QTest::addRow("quality 100") << QSize(1920, 1080) << 30.0 << 100 << 14 << qint64(7'464'960) << 30 << 1 << 60;
    // The product would be 92,160 bits per second, so the lower limit of 1,000,000 applies.
    QTest::addRow("bit rate floor") << QSize(320, 240) << 10.0 << 75 << 19 << qint64(1'000'000) << 10 << 1 << 20;
    // The product would be 238,878,720, so the upper limit of 100,000,000 applies.
    QTest::addRow("bit rate cap") << QSize(7680, 4320) << 60.0 << 75 << 19 << qint64(100'000'000) << 60 << 1 << 120;
    // The rate becomes 2997/100 exactly, not the broadcast rate 30000/1001. Two seconds are 59.94
    // frames, rounded to 60, and the bit rate of 3,314,442.24 loses its fraction.
    QTest::addRow("29.97 as a rational") << QSize(1280, 720) << 29.97 << 75 << 19
                                         << qint64(3'314'442) << 2997 << 100 << 60;
    // Two seconds hold only 0.4 of a frame here; the distance must not drop to 0, so it is 1. The
    // rate 0.2 is written as 1/5.
    QTest::addRow("slow rate keeps one key frame per picture") << QSize(640, 480) << 0.2 << 75 << 19
                                                              << qint64(1'000'000) << 1 << 5 << 1;
}

void LibavVideoSinkTest::encoderSettings()
{
    QFETCH(QSize, frameSize);
    QFETCH(double, frameRate);
    QFETCH(int, quality);
    QFETCH(int, crf);
    QFETCH(qint64, bitRate);
    QFETCH(int, rateNum);
    QFETCH(int, rateDen);
    QFETCH(int, gopSize);

    H264EncoderSettings settings;
    // The settings are calculated without opening an encoder, so sizes such as 7680x4320 cost
    // nothing here.
    QVERIFY(H264EncoderSettings::fromSource(frameSize, frameRate, quality, &settings));
    QCOMPARE(settings.crf, crf);
    QCOMPARE(settings.bitRate, bitRate);
    QCOMPARE(settings.frameRateNumerator, rateNum);
    QCOMPARE(settings.frameRateDenominator, rateDen);
    QCOMPARE(settings.gopSize, gopSize);
}

void LibavVideoSinkTest::appendCleanupWarning_data()
{
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("expected");

    QTest::addRow("no warning") << QString() << QStringLiteral("Export failed.");
    QTest::addRow("warning after one space") << QStringLiteral("A temporary file may remain at x: y")
                                             << QStringLiteral("Export failed. A temporary file may remain at x: y");
}

void LibavVideoSinkTest::appendCleanupWarning()
{
    QFETCH(QString, warning);
    QFETCH(QString, expected);
    // Without a warning the message must come back unchanged, with no trailing space. The finish
    // test at the end relies on the same joining.
    QCOMPARE(vexo::media::appendCleanupWarning(QStringLiteral("Export failed."), warning), expected);
}

void LibavVideoSinkTest::openRefused_data()
{
    QTest::addColumn<QString>("target");   // relative to the test folder; "" for an empty path
    QTest::addColumn<bool>("reserved");
    QTest::addColumn<QByteArray>("existing"); // bytes of a file created at the target first
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<double>("frameRate");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("flags"); // a = audio, s = size not kept, r = rate not kept
    QTest::addColumn<QString>("message");

    const QString unsupported = QStringLiteral("The requested video output format is unsupported.");
    const QString clip = QStringLiteral("clip.mp4");
    // Deliberately null, not merely empty: the test creates a file for an empty array but none for
    // a null one. QByteArray("") in the last row is empty without being null.
    const QByteArray none; // no file at the target
    // Takes the values in column order and turns plain C strings into QString, so each row must
    // only name what differs from a valid request.
    const auto row = [&](const char* name, const QString& target, bool reserved, const QByteArray& existing,
                         QSize size, double rate, const char* container, const char* codec, int quality,
                         const char* flags, const QString& message) {
        // The name goes through "%s" because addRow reads its first argument as a printf format.
        QTest::addRow("%s", name) << target << reserved << existing << size << rate << QString::fromLatin1(container)
                                  << QString::fromLatin1(codec) << quality << QString::fromLatin1(flags) << message;
    };

    // yuv420p stores one chroma sample for each 2x2 block, so an odd width or height has no whole
    // number of blocks.
    row("odd width refused", clip, false, none, QSize(1919, 1080), 30.0, "mp4", "h264", 75, "",
        QStringLiteral("H.264/yuv420p export requires an even frame width and height."));
    row("odd height refused", clip, false, none, QSize(64, 47), 30.0, "mp4", "h264", 75, "",
        QStringLiteral("H.264/yuv420p export requires an even frame width and height."));
    row("container other than mp4 refused", clip, false, none, kFrameSize, 30.0, "matroska", "h264", 75, "",
        unsupported);
    row("codec other than h264 refused", clip, false, none, kFrameSize, 30.0, "mp4", "hevc", 75, "", unsupported);
    row("audio refused", clip, false, none, kFrameSize, 30.0, "mp4", "h264", 75, "a", unsupported);
    row("resizing refused", clip, false, none, kFrameSize, 30.0, "mp4", "h264", 75, "s", unsupported);
    row("rate change refused", clip, false, none, kFrameSize, 30.0, "mp4", "h264", 75, "r", unsupported);
    row("quality 101 refused", clip, false, none, kFrameSize, 30.0, "mp4", "h264", 101, "",
        QStringLiteral("Export quality must be between 0 and 100."));
    row("quality -1 refused", clip, false, none, kFrameSize, 30.0, "mp4", "h264", -1, "",
        QStringLiteral("Export quality must be between 0 and 100."));
    // A rate of 0 stands for unknown. It must be refused before anything divides by it or derives
    // a time base from it.
    row("unknown frame rate refused", clip, false, none, kFrameSize, 0.0, "mp4", "h264", 75, "",
        QStringLiteral("The frame size or frame rate is unknown for export."));
    row("infinite frame rate refused", clip, false, none, kFrameSize, qInf(), "mp4", "h264", 75, "",
        QStringLiteral("The frame size or frame rate is unknown for export."));
    // Finite and positive, but beyond what FFmpeg's double-to-rational can express.
    row("unrepresentable frame rate refused", clip, false, none, kFrameSize, 3e9, "mp4", "h264", 75, "",
        QStringLiteral("Could not represent the output frame rate."));
    // A default QSize is -1 x -1, which is odd too, so the expected text also fixes that the check
    // for a known size comes before the one for even sides.
    row("unknown frame size refused", clip, false, none, QSize(), 30.0, "mp4", "h264", 75, "",
        QStringLiteral("The frame size or frame rate is unknown for export."));
    // The bytes are compared after the refusal, so an open that truncated the file before
    // complaining would fail.
    row("existing target refused", clip, false, QByteArray("keep"), kFrameSize, 30.0, "mp4", "h264", 75, "",
        QStringLiteral("The output file was not specified or already exists."));
    row("empty path refused", QString(), false, none, kFrameSize, 30.0, "mp4", "h264", 75, "",
        QStringLiteral("The output file was not specified or already exists."));
    row("missing folder refused", QStringLiteral("missing/clip.mp4"), false, none, kFrameSize, 30.0, "mp4", "h264",
        75, "", QStringLiteral("The output directory does not exist."));
    // A reserved file must be empty: one byte is enough to show that it is not the fresh
    // placeholder the caller promised.
    row("non-empty reserved file refused", clip, true, QByteArray("x"), kFrameSize, 30.0, "mp4", "h264", 75, "",
        QStringLiteral("The reserved staging file is missing or is not empty."));
    row("missing reserved file refused", clip, true, none, kFrameSize, 30.0, "mp4", "h264", 75, "",
        QStringLiteral("The reserved staging file is missing or is not empty."));
    // openRefused creates this folder before calling the sink. Existing under the right name is
    // not enough; it has to be a regular file.
    row("reserved folder refused", QStringLiteral("folder"), true, none, kFrameSize, 30.0, "mp4", "h264", 75, "",
        QStringLiteral("The reserved staging file is missing or is not empty."));
    // The link leads to an empty file, which would qualify if the link were followed, so it is the
    // link itself that must be refused.
    row("reserved symbolic link refused", QStringLiteral("link.mp4"), true, none, kFrameSize, 30.0, "mp4", "h264",
        75, "", QStringLiteral("The reserved staging file is missing or is not empty."));
    // Refusals before the output is started leave the caller's staging file alone.
    row("reserved mode keeps staging on an early refusal", clip, true, QByteArray(""), QSize(63, 48), 30.0, "mp4",
        "h264", 75, "", QStringLiteral("H.264/yuv420p export requires an even frame width and height."));
}

void LibavVideoSinkTest::openRefused()
{
    QFETCH(QString, target);
    QFETCH(bool, reserved);
    QFETCH(QByteArray, existing);
    QFETCH(QSize, frameSize);
    QFETCH(double, frameRate);
    QFETCH(QString, container);
    QFETCH(QString, codec);
    QFETCH(int, quality);
    QFETCH(QString, flags);
    QFETCH(QString, message);

    // An empty target has to stay empty: joined to the folder it would become the folder's own
    // path and test something else.
    const QString outputPath = target.isEmpty() ? QString() : path(target);
    if (target == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).mkdir(target));
    if (target == QLatin1String("link.mp4")) {
        QVERIFY(writeBytes(path(QStringLiteral("empty.mp4")), QByteArray()));
        QVERIFY(QFile::link(path(QStringLiteral("empty.mp4")), outputPath));
    }
    // A null QByteArray means no file; an empty one an empty file.
    if (!existing.isNull())
        QVERIFY(writeBytes(outputPath, existing));
    // Taken after the row's own files are in place and before the sink runs, so any difference
    // later is the sink's doing.
    const QStringList before = folderEntries(m_dir->path());

    VideoExportSettings settings;
    settings.container = container;
    settings.codec = codec;
    settings.qualityPercent = quality;
    settings.includeAudio = flags.contains(QLatin1Char('a'));
    // The letters s and r switch a preserve setting off, while a switches audio on, so an empty
    // string is the request the sink supports.
    settings.preserveFrameSize = !flags.contains(QLatin1Char('s'));
    settings.preserveFrameRate = !flags.contains(QLatin1Char('r'));

    LibavVideoSink sink;
    QString error;
    const VideoInfo source = sourceOf(frameSize, frameRate);
    const bool opened = reserved ? sink.openReserved(outputPath, source, settings, &error)
                                 : sink.open(outputPath, source, settings, &error);
    QVERIFY(!opened);
    QCOMPARE(error, message);
    QVERIFY(!sink.isOpen());
    // A refusal is not a cancellation; a caller that treats the two differently depends on this
    // flag staying false.
    QVERIFY(!sink.wasCancelled());
    QVERIFY(sink.cleanupWarning().isEmpty());
    // No partial file may remain and nothing the row prepared may be gone, whichever check refused
    // the request.
    QCOMPARE(folderEntries(m_dir->path()), before);
    if (!existing.isNull())
        QCOMPARE(readBytes(outputPath), existing);
}

void LibavVideoSinkTest::openAcceptsCapitalsAndLibx264()
{
    const QStringList codecs{QStringLiteral("H264"), QStringLiteral("LibX264")};
    // Both rounds use the same target name. That works because abort deletes the partial file and
    // clip.mp4 itself is not created before finish.
    for (const QString& codec : codecs) {
        VideoExportSettings settings;
        settings.container = QStringLiteral("MP4");
        settings.codec = codec;
        LibavVideoSink sink;
        QString error;
        QVERIFY2(sink.open(path(QStringLiteral("clip.mp4")), sourceOf(kFrameSize, 30.0), settings, &error),
                 qPrintable(codec + QLatin1String(": ") + error));
        QVERIFY(sink.isOpen());
        sink.abort();
        QVERIFY(!sink.isOpen());
        QVERIFY(folderEntries(m_dir->path()).isEmpty());
    }
}

void LibavVideoSinkTest::writtenFileMatchesSource_data()
{
    QTest::addColumn<double>("nominalRate");
    QTest::addColumn<double>("captureRate");
    QTest::addColumn<qint64>("sourceFrames");
    QTest::addColumn<qint64>("sourceDurationUs");
    QTest::addColumn<double>("outputRate");

    // Without a frame count and duration there is no average, so the nominal rate of 30 is
    // expected. In the row for the average, 250 frames in 10,000,000 µs give 25, which beats the
    // nominal 30.
    QTest::addRow("30 fps source") << 30.0 << 30.0 << qint64(0) << qint64(0) << 30.0;
    // The output plays at the file's rate; the camera's rate only matters to frequency work.
    QTest::addRow("slow-motion source keeps its playback rate") << 30.0 << 240.0 << qint64(0) << qint64(0) << 30.0;
    // The average rate of the whole source (frames over duration) wins over the declared one.
    QTest::addRow("average rate from frames and duration") << 30.0 << 0.0 << qint64(250) << qint64(10'000'000)
                                                           << 25.0;
    QTest::addRow("29.97 fps source") << 29.97 << 29.97 << qint64(0) << qint64(0) << 29.97;
}

// A whole export, open to finish, leaves nothing from the encoder in FFmpeg's log below warning
// level: no banner and no statistics on standard error.
void LibavVideoSinkTest::encoderLogsOnlyWarningsAndErrors()
{
    // Declared before the sink and therefore destroyed after it, so the default log callback
    // returns only once the encoder is gone.
    LogCapture capture;
    const QString target = path(QStringLiteral("quiet.mp4"));
    LibavVideoSink sink;
    QString error;
    QVERIFY2(sink.open(target, sourceOf(kFrameSize, 30.0), VideoExportSettings(), &error), qPrintable(error));
    QVERIFY2(writeFrames(sink, 12, &error), qPrintable(error));
    QVERIFY2(sink.finish(&error), qPrintable(error));
    QVERIFY(QFile::exists(target));
    QStringList chatty;
    for (const auto& [level, text] : capture.lines()) {
        // FFmpeg's level numbers grow as messages get less important: warnings are 24, information
        // 32. Only 25 to 32 counts as chatter; the verbose and debug lines above that also reach
        // the capture but are not shown at FFmpeg's default level.
        if (level > AV_LOG_WARNING && level <= AV_LOG_INFO && text.startsWith(QLatin1String("[libx264")))
            chatty << text.trimmed();
    }
    QVERIFY2(chatty.isEmpty(), qPrintable(chatty.join(QLatin1Char('\n'))));
}

void LibavVideoSinkTest::writtenFileMatchesSource()
{
    QFETCH(double, nominalRate);
    QFETCH(double, captureRate);
    QFETCH(qint64, sourceFrames);
    QFETCH(qint64, sourceDurationUs);
    QFETCH(double, outputRate);

    VideoInfo source = sourceOf(kFrameSize, nominalRate);
    source.captureFrameRate = captureRate;
    source.frameCount = sourceFrames;
    source.durationUs = sourceDurationUs;

    const int frameCount = 12;
    const QString target = path(QStringLiteral("clip.mp4"));
    LibavVideoSink sink;
    // Filled beforehand, here and before finish, to prove that a successful call clears an old
    // message.
    QString error = QStringLiteral("stale");
    QVERIFY2(sink.open(target, source, VideoExportSettings(), &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QVERIFY2(writeFrames(sink, frameCount, &error), qPrintable(error));
    error = QStringLiteral("stale");
    QVERIFY2(sink.finish(&error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QVERIFY(!sink.isOpen());
    // Once the file has its final name there is no partial file left to report.
    QVERIFY(sink.partialPath().isEmpty());
    // Exactly one entry: the partial file was renamed to the target, not copied beside it.
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("clip.mp4")});

    // The index (moov) precedes the media data: playable while still downloading.
    const QStringList boxes = topLevelBoxes(target);
    // Checked before the order, because indexOf gives -1 for a missing box and a missing moov
    // would then seem to come first.
    QVERIFY2(boxes.contains(QStringLiteral("moov")) && boxes.contains(QStringLiteral("mdat")),
             qPrintable(boxes.join(QLatin1Char(' '))));
    QVERIFY2(boxes.indexOf(QStringLiteral("moov")) < boxes.indexOf(QStringLiteral("mdat")),
             qPrintable(boxes.join(QLatin1Char(' '))));

    // What the program itself will see when the export is opened again.
    vexo::LibavVideoAnalyzer analyzer({});
    VideoInfo analysed;
    QVERIFY2(analyzer.analyze(target, &analysed, &error, {}, {}), qPrintable(error));
    QCOMPARE(analysed.codecName, QStringLiteral("h264"));
    QCOMPARE(analysed.frameSize, kFrameSize);
    QCOMPARE(analysed.frameCount, qint64(frameCount));
    // The tolerance is tight on purpose: 30000/1001 differs from 29.97 by about 0.00003 and would
    // fail, so the rate must have been stored as the exact fraction.
    QVERIFY2(std::abs(analysed.nominalFrameRate - outputRate) < 1e-9, qPrintable(QString::number(analysed.nominalFrameRate)));
    QVERIFY(!analysed.variableFrameRate);
    QCOMPARE(analysed.uniformStartFrame, qint64(0));
    QVERIFY(std::abs(analysed.playbackFrameRate() - outputRate) < 1e-3 * outputRate);
    QCOMPARE(analysed.frameTimestamps.size(), frameCount);
    // The first gap sets the grid and each timestamp must be exactly i times it. This also forces
    // the first one to be 0 and allows no rounding drift over the twelve frames.
    const qint64 tick = analysed.frameTimestamps.at(1) - analysed.frameTimestamps.at(0);
    // Turns the gap into seconds: at 25 frames per second it must come to 0.04, whatever time base
    // the container chose.
    QVERIFY(std::abs(tick * analysed.timeBaseSeconds - 1.0 / outputRate) < 1e-9);
    for (int i = 0; i < frameCount; ++i)
        QCOMPARE(analysed.frameTimestamps.at(i), i * tick);

    // A second look through the test's own reader, so a mistake shared by the sink and the
    // analyzer does not cancel out.
    support::ProbedVideo probed;
    QVERIFY2(support::probeVideo(target, &probed, support::ProbeImages::Decode, &error), qPrintable(error));
    QCOMPARE(probed.codecName, QStringLiteral("h264"));
    // The only stream is the video: no audio or data track was added.
    QCOMPARE(probed.streamCount, 1);
    QCOMPARE(probed.width, kFrameSize.width());
    QCOMPARE(probed.height, kFrameSize.height());
    QVERIFY2(std::abs(probed.averageFrameRate - outputRate) < 1e-9, qPrintable(QString::number(probed.averageFrameRate)));

    // Evenly spaced: frame i at i / rate whatever the written frames said.
    QCOMPARE(probed.bestEffortTimestamps.size(), frameCount);
    // The cast comes before the division; dividing the two integers would give 0 for any time base
    // below one second.
    const double tickSeconds = double(probed.timeBaseNum) / probed.timeBaseDen;
    QCOMPARE(probed.bestEffortTimestamps.first(), qint64(0));
    const qint64 step = probed.bestEffortTimestamps.at(1);
    QVERIFY(std::abs(step * tickSeconds - 1.0 / outputRate) < 1e-9);
    for (int i = 0; i < frameCount; ++i)
        QCOMPARE(probed.bestEffortTimestamps.at(i), i * step);

    QCOMPARE(probed.images.size(), frameCount);
    for (int i = 0; i < frameCount; ++i) {
        // The index is read back from the pixels, so a lost, repeated or reordered picture shows
        // even when the timestamps are perfect.
        QCOMPARE(support::decodeFrameIndex(probed.images.at(i)), qint64(i));
        // Even pictures were written as RGBA8888 and odd ones as ARGB32, so a wrong channel order
        // in either path fails at every second picture.
        const double difference = meanAbsoluteDifference(probed.images.at(i), pictureOf(i));
        QVERIFY2(difference < 4.0, qPrintable(QStringLiteral("frame %1 differs by %2").arg(i).arg(difference)));
    }
}

void LibavVideoSinkTest::partialFileNamedBesideTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("pattern");

    // Hidden and of fixed length, whatever the target's name.
    const QString pattern = QStringLiteral("^\\.vexo-export-[A-Za-z0-9]{6}\\.mp4$");
    // The name is always 23 characters long: 13 for the prefix, 6 random ones and 4 for the
    // suffix. The .mp4 is there even when the target has no suffix.
    QTest::addRow("with suffix") << QStringLiteral("clip.mp4") << pattern;
    QTest::addRow("without suffix") << QStringLiteral("clip") << pattern;
    // 251 letters and the suffix make 255 bytes, the longest name common Linux file systems take.
    // A partial name built by adding to the target's name would not fit.
    QTest::addRow("name of 255 bytes") << QString(251, QLatin1Char('n')) + QStringLiteral(".mp4") << pattern;
}

void LibavVideoSinkTest::partialFileNamedBesideTarget()
{
    QFETCH(QString, target);
    QFETCH(QString, pattern);

    LibavVideoSink sink;
    QString error;
    QVERIFY2(sink.open(path(target), sourceOf(kFrameSize, 30.0), VideoExportSettings(), &error), qPrintable(error));
    QVERIFY2(writeFrames(sink, 3, &error), qPrintable(error));

    const QStringList during = folderEntries(m_dir->path());
    // While encoding runs, the partial file is alone in the folder; the target's name does not
    // appear until finish.
    QCOMPARE(during.size(), 1);
    QVERIFY2(QRegularExpression(pattern).match(during.first()).hasMatch(), qPrintable(during.first()));
    // The path the sink reports has to be the file really on disk, since it is what a cleanup
    // warning would name.
    QCOMPARE(sink.partialPath(), path(during.first()));

    QVERIFY2(sink.finish(&error), qPrintable(error));
    QCOMPARE(folderEntries(m_dir->path()), QStringList{target});
}

void LibavVideoSinkTest::appearedTargetIsKept()
{
    const QString target = path(QStringLiteral("clip.mp4"));
    LibavVideoSink sink;
    QString error;
    QVERIFY2(sink.open(target, sourceOf(kFrameSize, 30.0), VideoExportSettings(), &error), qPrintable(error));
    QVERIFY2(writeFrames(sink, 3, &error), qPrintable(error));

    // The name was free at open, so the check made there cannot catch this file; finish has to
    // notice it itself and must not replace it.
    QVERIFY(writeBytes(target, QByteArray("someone else's file")));
    QVERIFY(!sink.finish(&error));
    QCOMPARE(error, QStringLiteral("The output file appeared during processing; the existing file was not overwritten."));
    QCOMPARE(readBytes(target), QByteArray("someone else's file"));
    // Only the other file is left: the failed finish also deleted the partial video, and the empty
    // warning below confirms that nothing stayed behind.
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("clip.mp4")});
    QVERIFY(sink.cleanupWarning().isEmpty());
    QVERIFY(!sink.isOpen());
}

void LibavVideoSinkTest::partialNameSwappedForLink_data()
{
    QTest::addColumn<bool>("symbolic");
    QTest::addColumn<QByteArray>("victimBytes");
    QTest::addRow("symbolic link to a file with content") << true << QByteArray("someone else's file");
    // A hard link is an ordinary file, so a test for symbolic links does not catch it, and being
    // empty it looks like a fresh staging file. Only its identity tells it apart.
    QTest::addRow("hard link to an empty file") << false << QByteArray();
}

// Someone who may write the folder swaps the partial file's name for a link while the video is
// encoded: the sink goes on writing its own file, writes nothing through the link, and does
// not publish the link under the target name.
void LibavVideoSinkTest::partialNameSwappedForLink()
{
    QFETCH(bool, symbolic);
    QFETCH(QByteArray, victimBytes);
    // The file behind the link lives in a folder of its own, so it cannot be confused with
    // anything the sink creates or deletes.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    QVERIFY(writeBytes(victim, victimBytes));
    const QString target = path(QStringLiteral("clip.mp4"));

    LibavVideoSink sink;
    QString error;
    QVERIFY2(sink.open(target, sourceOf(kFrameSize, 30.0), VideoExportSettings(), &error), qPrintable(error));
    // Read while the sink is open, because the test needs the name for the swap and again for the
    // expected message.
    const QString partial = sink.partialPath();
    QVERIFY2(writeFrames(sink, 3, &error), qPrintable(error));
    // On Unix an open file follows its descriptor, not its name, so the sink's output simply goes
    // on under moved-aside.
    QVERIFY(QFile::rename(partial, path(QStringLiteral("moved-aside"))));
    // The comparison with 0 belongs to the hard-link branch alone: ::link returns 0 on success,
    // while QFile::link already returns a bool.
    QVERIFY(symbolic ? QFile::link(victim, partial)
                     : ::link(QFile::encodeName(victim).constData(),
                              QFile::encodeName(partial).constData()) == 0);
    // Writing must still succeed after the swap; the mismatch is reported by finish, when the name
    // is needed again.
    QVERIFY2(writeFrames(sink, 3, &error), qPrintable(error));

    QVERIFY(!sink.finish(&error));
    QVERIFY2(error.startsWith(QStringLiteral("Could not safely assign the final video file name: ")),
             qPrintable(error));
    // The sink's own file stays under a name it no longer knows, and the message says so.
    QVERIFY2(error.endsWith(QStringLiteral(" A temporary file may remain at %1: The program's own staging entry "
                                           "was moved away under another name.")
                                .arg(partial)),
             qPrintable(error));
    // Holds for both rows: the content is unchanged in one, and the empty file is still empty in
    // the other.
    QCOMPARE(readBytes(victim), victimBytes);
    // Both questions are needed: exists follows a link and says no when its destination is
    // missing, so a dangling link under the target's name would slip past it alone.
    QVERIFY(!QFileInfo::exists(target) && !QFileInfo(target).isSymLink());
    // The planted entry is not the sink's to delete; its own file went on under the other name.
    QVERIFY(QFileInfo(partial).isSymLink() || QFileInfo(partial).isFile());
    QVERIFY(QFileInfo(path(QStringLiteral("moved-aside"))).size() > 0);
}

void LibavVideoSinkTest::reservedFileFilledInPlace()
{
    const QString staging = path(QStringLiteral(".clip.mp4.staging.mp4"));
    // openReserved expects the caller to have created the file already, and empty; a missing one
    // is refused.
    QVERIFY(writeBytes(staging, QByteArray()));

    LibavVideoSink sink;
    QString error;
    QVERIFY2(sink.openReserved(staging, sourceOf(kFrameSize, 30.0), VideoExportSettings(), &error), qPrintable(error));
    // In this mode the partial file is the caller's file. No second file is made beside it, as the
    // listing below confirms.
    QCOMPARE(sink.partialPath(), staging);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral(".clip.mp4.staging.mp4")});
    QVERIFY2(writeFrames(sink, 5, &error), qPrintable(error));
    QVERIFY2(sink.finish(&error), qPrintable(error));
    // After finish the sink no longer counts the file as its own, so the abort further down has
    // nothing to delete.
    QVERIFY(sink.partialPath().isEmpty());

    // Publishing is the caller's step: the staging file holds the finished video under its name.
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral(".clip.mp4.staging.mp4")});
    support::ProbedVideo probed;
    QVERIFY2(support::probeVideo(staging, &probed, support::ProbeImages::Decode, &error), qPrintable(error));
    QCOMPARE(probed.images.size(), 5);
    QCOMPARE(support::decodeFrameIndex(probed.images.at(4)), qint64(4));

    // Destroying the finished sink leaves the file alone.
    sink.abort();
    QVERIFY(QFileInfo::exists(staging));
}

void LibavVideoSinkTest::abandonedOutputDeleted_data()
{
    // Both ways of reserving the output are crossed with both ways of giving it up, because each
    // pair must end with an empty folder.
    QTest::addColumn<bool>("reserved");
    QTest::addColumn<bool>("destroy"); // else abort()

    QTest::addRow("partial file aborted") << false << false;
    QTest::addRow("partial file destroyed") << false << true;
    QTest::addRow("reserved file aborted") << true << false;
    QTest::addRow("reserved file destroyed") << true << true;
}

void LibavVideoSinkTest::abandonedOutputDeleted()
{
    QFETCH(bool, reserved);
    QFETCH(bool, destroy);

    const QString target = path(QStringLiteral("clip.mp4"));
    if (reserved)
        QVERIFY(writeBytes(target, QByteArray()));

    // Held by pointer so that the row for destruction can end the sink's life at a chosen moment
    // and look at the folder afterwards.
    auto sink = std::make_unique<LibavVideoSink>();
    QString error;
    const VideoInfo source = sourceOf(kFrameSize, 30.0);
    QVERIFY2(reserved ? sink->openReserved(target, source, VideoExportSettings(), &error)
                      : sink->open(target, source, VideoExportSettings(), &error),
             qPrintable(error));
    QVERIFY2(writeFrames(*sink, 4, &error), qPrintable(error));
    // One entry in either mode: the hidden partial file, or the reserved file under its own name.
    QCOMPARE(folderEntries(m_dir->path()).size(), 1);

    if (destroy) {
        sink.reset();
    } else {
        sink->abort();
        QVERIFY(!sink->isOpen());
        QVERIFY(sink->cleanupWarning().isEmpty());
        // An aborted export cannot be finished later; the message is the same as for a sink that
        // was never opened.
        QVERIFY(!sink->finish(&error));
        QCOMPARE(error, QStringLiteral("The video sink is not open."));
    }
    // The reserved file goes too, although the caller created it: once an open has succeeded, the
    // sink answers for the file until finish. A refusal before that leaves it in place, as
    // openRefused checks.
    QVERIFY(folderEntries(m_dir->path()).isEmpty());
}

void LibavVideoSinkTest::cancellation_data()
{
    QTest::addColumn<bool>("reserved");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("stage");     // open, write, finish
    QTest::addColumn<QString>("message");

    // Each stage has its own message, so the text tells the user how far the export had come.
    const QString starting = QStringLiteral("Starting video encoding was cancelled.");
    const QString encoding = QStringLiteral("Video encoding was cancelled.");
    const QString finalizing = QStringLiteral("Finalizing the video was cancelled.");
    QTest::addRow("cancelled before encoding starts") << false << false << "open" << starting;
    // Unlike an early refusal, this cancellation arrives after the request was accepted, so the
    // reserved file is deleted.
    QTest::addRow("reserved file deleted when cancelled at start") << true << false << "open" << starting;
    QTest::addRow("cancelled while writing") << false << false << "write" << encoding;
    QTest::addRow("reserved file deleted when cancelled while writing") << true << false << "write" << encoding;
    QTest::addRow("throwing callback counts as cancelled") << false << true << "write" << encoding;
    QTest::addRow("cancelled at finish") << false << false << "finish" << finalizing;
}

void LibavVideoSinkTest::cancellation()
{
    QFETCH(bool, reserved);
    QFETCH(bool, throws);
    QFETCH(QString, stage);
    QFETCH(QString, message);

    const QString target = path(QStringLiteral("clip.mp4"));
    if (reserved)
        QVERIFY(writeBytes(target, QByteArray()));

    // Both are declared before the sink, whose callback refers to them, so they are still there
    // when its destructor runs. Being atomic, they stay valid if the callback is asked from
    // another thread.
    std::atomic<int> queries{0};
    // Already set for the open stage; the other stages need an open and three writes to succeed
    // first and switch it on afterwards.
    std::atomic<bool> cancelNow{stage == QLatin1String("open")};
    LibavVideoSink sink([&] {
        ++queries;
        if (cancelNow) {
            if (throws)
                throw std::runtime_error("callback failed");
            return true;
        }
        return false;
    });

    QString error;
    const VideoInfo source = sourceOf(kFrameSize, 30.0);
    // Used twice: for the attempt that may be cancelled and for the fresh start at the end.
    const auto openSink = [&] {
        return reserved ? sink.openReserved(target, source, VideoExportSettings(), &error)
                        : sink.open(target, source, VideoExportSettings(), &error);
    };

    bool failed = false;
    if (stage == QLatin1String("open")) {
        failed = !openSink();
    } else {
        QVERIFY2(openSink(), qPrintable(error));
        QVERIFY2(writeFrames(sink, 3, &error), qPrintable(error));
        // From here on the callback says stop or throws, so the very next call on the sink must
        // fail, without needing a second one to notice.
        cancelNow = true;
        failed = stage == QLatin1String("finish") ? !sink.finish(&error) : !sink.writeFrame(frameOf(3), &error);
    }
    QVERIFY(failed);
    QCOMPARE(error, message);
    QVERIFY(sink.wasCancelled());
    QVERIFY(!sink.isOpen());
    // The cancelled call has cleaned up by itself: the folder is empty without abort or
    // destruction.
    QVERIFY(folderEntries(m_dir->path()).isEmpty());

    // The latch stays until the next open, which starts afresh.
    const int asked = queries;
    QVERIFY(!sink.writeFrame(frameOf(0), &error));
    // A write after the cancellation is refused without asking the callback again, so the count
    // stays the same.
    QCOMPARE(queries.load(), asked);
    // The callback has to agree again before the new open, since it is asked afresh and a "stop"
    // would cancel that one too.
    cancelNow = false;
    // The cancelled attempt deleted the reserved file, and openReserved needs an existing empty
    // one.
    if (reserved)
        QVERIFY(writeBytes(target, QByteArray()));
    QVERIFY2(openSink(), qPrintable(error));
    QVERIFY(!sink.wasCancelled());
}

void LibavVideoSinkTest::writeRefusals()
{
    LibavVideoSink sink;
    QString error;
    // Called before any open: the sink must refuse with a message rather than touch an encoder it
    // does not have yet.
    QVERIFY(!sink.writeFrame(frameOf(0), &error));
    QCOMPARE(error, QStringLiteral("The video sink is not open or the frame is invalid."));
    QVERIFY(!sink.finish(&error));
    QCOMPARE(error, QStringLiteral("The video sink is not open."));

    QVERIFY2(sink.open(path(QStringLiteral("clip.mp4")), sourceOf(kFrameSize, 30.0), VideoExportSettings(), &error),
             qPrintable(error));

    VideoFrame untimed = frameOf(0);
    // A negative time marks the frame as invalid even though the sink would not use the value for
    // its own numbering.
    untimed.timestampUs = -1;
    QVERIFY(!sink.writeFrame(untimed, &error));
    QCOMPARE(error, QStringLiteral("The video sink is not open or the frame is invalid."));
    QVERIFY(!sink.writeFrame(VideoFrame(), &error));
    QCOMPARE(error, QStringLiteral("The video sink is not open or the frame is invalid."));

    VideoFrame larger = frameOf(0);
    // 128x96 is even on both sides, so only the difference from the opened size can be the reason
    // for the refusal.
    larger.image = larger.image.scaled(kFrameSize * 2);
    QVERIFY(!sink.writeFrame(larger, &error));
    QCOMPARE(error, QStringLiteral("The exported frame size differs from the source frame size."));

    // Refused frames leave the sink open: the caller decides whether to go on.
    QVERIFY(sink.isOpen());
    QVERIFY2(writeFrames(sink, 2, &error), qPrintable(error));
    QVERIFY2(sink.finish(&error), qPrintable(error));
    support::ProbedVideo probed;
    QVERIFY2(support::probeVideo(path(QStringLiteral("clip.mp4")), &probed, support::ProbeImages::Skip, &error),
             qPrintable(error));
    // Three frames were refused and two accepted. Exactly two in the file shows that a refused
    // frame takes up no place in the numbering.
    QCOMPARE(probed.bestEffortTimestamps.size(), 2);
}

void LibavVideoSinkTest::failedDeletionReported()
{
    LibavVideoSink sink;
    // Set before open, so every deletion this sink attempts is refused until the remover is
    // changed.
    sink.setFileRemover(refusingRemover());
    QString error;
    const VideoInfo source = sourceOf(kFrameSize, 30.0);
    QVERIFY2(sink.open(path(QStringLiteral("clip.mp4")), source, VideoExportSettings(), &error), qPrintable(error));
    QVERIFY2(writeFrames(sink, 2, &error), qPrintable(error));
    // Kept from before the abort, because the test needs the name afterwards for the warning and
    // the file check.
    const QString partial = sink.partialPath();

    sink.abort();
    const QString warning = QStringLiteral("A temporary file may remain at %1: %2").arg(partial, kRemovalRefused);
    // abort returns nothing, so this warning is the only way the caller learns that a file was
    // left behind.
    QCOMPARE(sink.cleanupWarning(), warning);
    QVERIFY(QFileInfo::exists(partial));

    // The leftover is retried at the next open; while it stays, the open fails with the warning.
    QVERIFY(!sink.open(path(QStringLiteral("other.mp4")), source, VideoExportSettings(), &error));
    // The message names the old partial file, not other.mp4: the sink deals with its leftover
    // before it starts anything new, so leftovers cannot pile up.
    QCOMPARE(error, warning);
    QVERIFY(!sink.isOpen());

    // An empty function brings back the sink's own way of deleting, as the removal below shows.
    sink.setFileRemover({});
    QVERIFY2(sink.open(path(QStringLiteral("other.mp4")), source, VideoExportSettings(), &error), qPrintable(error));
    QVERIFY(sink.cleanupWarning().isEmpty());
    // The successful open has also deleted the old file, which is why the warning is empty again.
    QVERIFY(!QFileInfo::exists(partial));
}

void LibavVideoSinkTest::failedDeletionAppendedToFinishMessage()
{
    const QString target = path(QStringLiteral("clip.mp4"));
    LibavVideoSink sink;
    sink.setFileRemover(refusingRemover());
    QString error;
    QVERIFY2(sink.open(target, sourceOf(kFrameSize, 30.0), VideoExportSettings(), &error), qPrintable(error));
    QVERIFY2(writeFrames(sink, 2, &error), qPrintable(error));
    const QString partial = sink.partialPath();

    // Makes finish fail for a reason of its own; the cleanup that follows then fails as well
    // because of the refusing remover.
    QVERIFY(writeBytes(target, QByteArray("keep")));
    QVERIFY(!sink.finish(&error));
    const QString warning = QStringLiteral("A temporary file may remain at %1: %2").arg(partial, kRemovalRefused);
    // The cause comes first and the leftover second, joined by one space, so the second failure
    // does not hide the first.
    QCOMPARE(error, QStringLiteral("The output file appeared during processing; the existing file was not "
                                   "overwritten. ") + warning);
    QCOMPARE(sink.cleanupWarning(), warning);
    // Neither failure may touch the file that took the name.
    QCOMPARE(readBytes(target), QByteArray("keep"));

    // Destruction retries the removal, here with the real remover.
    sink.setFileRemover({});
    // The retry goes through abort here, so the result can be checked while the sink still exists.
    // It must work although the failed finish already closed the output.
    sink.abort();
    QVERIFY(!QFileInfo::exists(partial));
}

// Runs without a display: filling rectangles on a QImage needs no QGuiApplication, whereas drawing
// text in pictureOf would.
QTEST_GUILESS_MAIN(LibavVideoSinkTest)
#include "tst_libav_video_sink.moc"
