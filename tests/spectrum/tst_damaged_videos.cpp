// Damaged video files, made here from small generated clips by patching a few bytes: the
// analysis either refuses them with a clear message or accepts them, and then every frame the
// file source delivers (after any seek) is the frame that an uninterrupted decode from the start
// gives for that index, a seek fails only with the message of a damaged index (never when the
// file reads through to the end), and a spectrum analysis of the whole file fails only for a
// real cause.

#include "media/libav_video_analyzer.h"
#include "media/libav_video_source_factory.h"
#include "media/video_source.h"
#include "spectrum/spectrum_analysis_job.h"
#include "tests/support/libav_probe.h"
#include "tests/support/synthetic_video_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <array>
#include <functional>

using namespace vexo;
using vexo::media::ReadStatus;
using vexo::media::VideoFrame;
using vexo::project_data::SpectrumAnalysisRequest;
using vexo::project_data::SpectrumResult;
using vexo::test_support::ProbedVideo;
using vexo::test_support::SyntheticCodec;
using vexo::test_support::SyntheticVideoSettings;

namespace {

constexpr int kFrames = 72;
// As the spectrum job decodes; a concealed damaged frame looks the same only under the same
// decoder configuration.
constexpr int kDecoderThreads = 2;

// Damages the bytes of a file; intact describes the undamaged file as plain libav reads it.
using Patch = std::function<bool(QByteArray& bytes, const ProbedVideo& intact)>;
// How a row's clip differs from the plain one (empty: not at all).
using Shape = std::function<void(SyntheticVideoSettings& settings)>;

} // namespace

Q_DECLARE_METATYPE(Patch)
Q_DECLARE_METATYPE(Shape)

namespace {

void putLittle32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// The first "strh" chunk of an AVI file: its rate becomes rate / scale frames per second.
Patch aviRate(quint32 rate, quint32 scale)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        const qsizetype header = bytes.indexOf("strh");
        if (header < 0 || bytes.mid(header + 8, 4) != "vids")
            return false;
        putLittle32(bytes, header + 8 + 20, scale);
        putLittle32(bytes, header + 8 + 24, rate);
        return true;
    };
}

// Where entry `entry` (16 bytes: chunk id, flags, offset, size) of an AVI file's "idx1" index
// starts; -1 when the file has no index.
qsizetype aviIndexEntry(const QByteArray& bytes, int entry)
{
    const qsizetype index = bytes.lastIndexOf("idx1");
    return index < 0 ? -1 : index + 8 + 16 * entry;
}

// The size field of the first entry of an AVI file's "idx1" index.
Patch aviIndexEntrySize(quint32 size)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        const qsizetype at = aviIndexEntry(bytes, 0);
        if (at < 0)
            return false;
        putLittle32(bytes, at + 12, size);
        return true;
    };
}

// Flips bits in the value of the n-th element with the one-byte id `id` inside the Cues of a
// Matroska file (the element's size must be coded in one byte).
Patch matroskaCueBits(quint8 id, int n, quint8 mask)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        // The last occurrence: the first one is the seek head's entry pointing at the Cues.
        qsizetype at = bytes.lastIndexOf(QByteArray("\x1c\x53\xbb\x6b", 4));
        if (at < 0)
            return false;
        for (int k = 0; k <= n; ++k) {
            at = bytes.indexOf(char(id), at + 1);
            if (at < 0)
                return false;
        }
        const quint8 size = quint8(bytes.at(at + 1));
        if ((size & 0x80) == 0 || (size & 0x7f) == 0)
            return false;
        bytes[at + 2] = char(quint8(bytes.at(at + 2)) ^ mask);
        return true;
    };
}

// Where the chunk of video frame `frame` starts in an AVI file (its "00dc" id); -1 when absent.
qsizetype aviFrameChunk(const QByteArray& bytes, int frame)
{
    qsizetype at = bytes.indexOf("movi");
    for (int k = 0; k <= frame && at >= 0; ++k)
        at = bytes.indexOf("00dc", at + 4);
    return at;
}

// Cuts an AVI file off right before the chunk of video frame `frame`, as a recording that
// stopped there: no index, the header's sizes and counts too large.
Patch aviCutBeforeFrame(int frame)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        const qsizetype at = aviFrameChunk(bytes, frame);
        if (at < 0)
            return false;
        bytes.truncate(at);
        return true;
    };
}

// Cuts an AVI file off inside the chunk of video frame `frame`, keeping that share of its data:
// the last packet the demuxer hands out is cut short.
Patch aviCutInsideFrame(int frame, double kept)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        const qsizetype at = aviFrameChunk(bytes, frame);
        if (at < 0)
            return false;
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        bytes.truncate(at + 8 + qsizetype(size * kept));
        return true;
    };
}

// The 4-byte id of the chunk of video frame `frame` inside "movi" overwritten: the demuxer no
// longer recognises that chunk, and reading in order resynchronises on the next one.
Patch aviChunkIdDamaged(int frame)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        const qsizetype at = aviFrameChunk(bytes, frame);
        if (at < 0)
            return false;
        bytes.replace(at, 4, QByteArray("\xa7\x3c\x00\x91", 4));
        return true;
    };
}

// Entry `entry` of an AVI file's "idx1" index: its chunk id damaged (the demuxer skips an entry
// whose id names no stream), or the entry taken out with the index's and the file's sizes kept
// consistent. Either way the index numbers every later frame one too early.
Patch aviIndexEntryIdDamaged(int entry)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        const qsizetype at = aviIndexEntry(bytes, entry);
        if (at < 0)
            return false;
        bytes[at] = 'x';
        return true;
    };
}

Patch aviIndexEntryRemoved(int entry)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        const qsizetype at = aviIndexEntry(bytes, entry);
        if (at < 0)
            return false;
        bytes.remove(at, 16);
        // The sizes of the index chunk and of the RIFF file.
        const qsizetype index = bytes.lastIndexOf("idx1");
        putLittle32(bytes, index + 4, qFromLittleEndian<quint32>(bytes.constData() + index + 4) - 16);
        putLittle32(bytes, 4, qFromLittleEndian<quint32>(bytes.constData() + 4) - 16);
        return true;
    };
}

// XORs word `word` (0: version and flags) of the first box `box` of an MP4 file with mask.
Patch mp4BoxWord(const char* box, int word, quint32 mask)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        const qsizetype at = bytes.indexOf(box);
        if (at < 0)
            return false;
        const qsizetype field = at + 4 + 4 * word;
        qToBigEndian(qFromBigEndian<quint32>(bytes.constData() + field) ^ mask, bytes.data() + field);
        return true;
    };
}

// XORs byte `offset` of the packet of frame `frame` (packets in file order, as for codecs that
// do not reorder frames) with mask: only the decoder sees the damage.
Patch packetBits(int frame, int offset, quint8 mask)
{
    return [=](QByteArray& bytes, const ProbedVideo& intact) {
        if (frame >= intact.videoPackets.size() || offset >= intact.videoPackets.at(frame).second)
            return false;
        const qsizetype at = intact.videoPackets.at(frame).first + offset;
        bytes[at] = char(quint8(bytes.at(at)) ^ mask);
        return true;
    };
}

// The JPEG marker `marker` (0xffda: start of scan) of frame `frame` turned into stuffed data, as
// a bit error makes it: the frame's picture is never decoded, which FFmpeg does not flag.
Patch jpegMarkerLost(int frame, quint8 marker)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        qsizetype at = -1;
        for (int k = 0; k <= frame; ++k) {
            at = bytes.indexOf(QByteArray("\xff\xd8\xff", 3), at + 1);
            if (at < 0)
                return false;
        }
        const qsizetype end = bytes.indexOf(QByteArray("\xff\xd9", 2), at);
        const qsizetype found = bytes.indexOf(QByteArray("\xff", 1) + char(marker), at);
        if (found < 0 || found > end)
            return false;
        bytes[found + 1] = 0;
        return true;
    };
}

SyntheticVideoSettings clipSettings(const QString& container)
{
    SyntheticVideoSettings settings;
    settings.container = container;
    settings.width = 80;   // the smallest frame the spectrum's coarsest grid fits in
    settings.height = 48;
    settings.frameCount = kFrames;
    settings.gopSize = 12;
    settings.quantizer = 30;
    return settings;
}

Shape coded(SyntheticCodec codec)
{
    return [=](SyntheticVideoSettings& settings) { settings.codec = codec; };
}

Shape withBFrames(int bFrames)
{
    return [=](SyntheticVideoSettings& settings) { settings.maxBFrames = bFrames; };
}

Shape turned(double degrees)
{
    return [=](SyntheticVideoSettings& settings) { settings.displayMatrixDegrees = degrees; };
}

// 90 frames in GOPs of 15 with 3 B-frames: a deeper reordering, and with irregularTimes frame
// intervals of 100, 113, 137 and 150 ticks of 1/3000 s (an MP4 then has a long stts table).
Shape longGops(bool irregularTimes)
{
    return [=](SyntheticVideoSettings& settings) {
        settings.frameCount = 90;
        settings.gopSize = 15;
        settings.maxBFrames = 3;
        if (!irregularTimes)
            return;
        settings.timeBase = {1, 3000};
        qint64 time = 0;
        for (int i = 0; i < settings.frameCount; ++i) {
            settings.timestamps.append(time);
            time += 100 + (i % 7 == 3 ? 37 : 0) + (i % 11 == 5 ? 13 : 0);
        }
    };
}

// Sets words of the first "stts" box of an MP4 file (word 0: version and flags, 1: entry count,
// then count and delta of each entry), each given with the value it must have before.
Patch mp4SttsWords(const QList<std::array<quint32, 3>>& words)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        const qsizetype box = bytes.indexOf("stts");
        if (box < 0)
            return false;
        for (const auto& [word, before, after] : words) {
            const qsizetype at = box + 4 + 4 * qsizetype(word);
            if (qFromBigEndian<quint32>(bytes.constData() + at) != before)
                return false;
            qToBigEndian(after, bytes.data() + at);
        }
        return true;
    };
}

// The presentation time of the PES packet that starts video frame `packet` (in file order) of an
// MPEG-TS file moved by delta ticks of 90 kHz.
Patch mpegtsPesTime(int packet, qint64 delta)
{
    return [=](QByteArray& bytes, const ProbedVideo&) {
        constexpr qsizetype kPacketBytes = 188;
        int found = 0;
        for (qsizetype at = 0; at + kPacketBytes <= bytes.size(); at += kPacketBytes) {
            const auto* ts = reinterpret_cast<const quint8*>(bytes.constData() + at);
            const bool payloadStart = (ts[1] & 0x40) != 0;
            const int pid = ((ts[1] & 0x1f) << 8) | ts[2];
            if (ts[0] != 0x47 || !payloadStart || pid < 0x100)
                continue;
            qsizetype header = 4;
            if ((ts[3] & 0x20) != 0)
                header += 1 + ts[4];
            if (bytes.mid(at + header, 4) != QByteArray("\x00\x00\x01\xe0", 4) || found++ < packet)
                continue;
            // The 33-bit time in five bytes behind the PES header's flags, with marker bits.
            quint8* field = reinterpret_cast<quint8*>(bytes.data() + at + header + 9);
            qint64 time = (qint64(field[0] >> 1) & 7) << 30 | qint64(field[1]) << 22 | qint64(field[2] >> 1) << 15
                | qint64(field[3]) << 7 | qint64(field[4] >> 1);
            time += delta;
            field[0] = quint8((field[0] & 0xf0) | ((time >> 29) & 0x0e) | 1);
            field[1] = quint8(time >> 22);
            field[2] = quint8(((time >> 14) & 0xfe) | 1);
            field[3] = quint8(time >> 7);
            field[4] = quint8(((time << 1) & 0xfe) | 1);
            return true;
        }
        return false;
    };
}

} // namespace

class DamagedVideosTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void damagedFiles_data();
    void damagedFiles();

private:
    QTemporaryDir m_dir;
};

void DamagedVideosTest::damagedFiles_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<Patch>("patch");
    QTest::addColumn<QString>("refusal"); // the analysis message; empty: it may accept the file
    QTest::addColumn<int>("decoderThreads"); // of the sources that read the file

    const QString noTimes = QStringLiteral(
        "The video stream has no usable frame times (missing or not increasing), so its frames cannot be "
        "placed exactly. Copy the stream into an MP4 or Matroska file and open that file.");
    const Patch none = [](QByteArray&, const ProbedVideo&) { return true; };
    const Shape plain;
    QTest::addRow("45 degree display matrix")
        << "mp4" << turned(45.0) << none
        << "This video uses an unsupported non-right-angle display rotation." << kDecoderThreads;
    QTest::addRow("avi at 2147483647 fps")
        << "avi" << plain << aviRate(2147483647u, 1) << noTimes << kDecoderThreads;
    QTest::addRow("avi at 2000000 fps")
        << "avi" << plain << aviRate(2000000u, 1) << noTimes << kDecoderThreads;
    // One microsecond per frame still gives every frame a time of its own.
    QTest::addRow("avi at 1000000 fps")
        << "avi" << plain << aviRate(1000000u, 1) << QString() << kDecoderThreads;
    QTest::addRow("avi index entry of 2^31 bytes")
        << "avi" << plain << aviIndexEntrySize(0x80000000u) << QString() << kDecoderThreads;
    QTest::addRow("avi index entry of 2^31-1 bytes")
        << "avi" << plain << aviIndexEntrySize(0x7fffffffu) << QString() << kDecoderThreads;
    QTest::addRow("truncated avi without index")
        << "avi" << plain << aviCutBeforeFrame(40) << QString() << kDecoderThreads;
    // CueTime (0xb3) of the first cue point, and CueRelativePosition (0xf0) of a later one.
    QTest::addRow("matroska first cue time flipped")
        << "matroska" << plain << matroskaCueBits(0xb3, 0, 0x40) << QString() << kDecoderThreads;
    QTest::addRow("matroska cue position flipped")
        << "matroska" << plain << matroskaCueBits(0xf0, 2, 0x10) << QString() << kDecoderThreads;

    // The AVI demuxer numbers frames by counting index entries or chunks: a damaged index makes
    // a seek hand out the neighbouring frame under the wanted index, and the frames after it.
    QTest::addRow("avi index entry with a damaged chunk id")
        << "avi" << plain << aviIndexEntryIdDamaged(20) << QString() << kDecoderThreads;
    QTest::addRow("avi index entry removed")
        << "avi" << plain << aviIndexEntryRemoved(20) << QString() << kDecoderThreads;
    QTest::addRow("avi movi chunk with a damaged id")
        << "avi" << plain << aviChunkIdDamaged(20) << QString() << kDecoderThreads;
    // A recording cut off inside a frame: after a landing that had to step back from the cut
    // packet a flushed decoder decodes a frame to another picture; after another, the frame that
    // follows a good landing comes out with decode errors.
    QTest::addRow("avi cut inside a frame, landing stepped back")
        << "avi" << plain << aviCutInsideFrame(17, 0.93) << QString() << 1;
    QTest::addRow("avi cut inside a frame, decode errors after a good landing")
        << "avi" << plain << aviCutInsideFrame(16, 0.56) << QString() << 1;
    // The first key frame entry pointing past the end: the demuxer refuses every seek, although
    // the file reads in order to its end.
    QTest::addRow("mp4 first stss entry damaged")
        << "mp4" << withBFrames(2) << mp4BoxWord("stss", 2, 0x01000000u) << QString() << kDecoderThreads;
    // Damaged frame times make FFmpeg's guess of a frame's time take the decode time instead of the
    // presentation time from there on; a seek starts the guess afresh, and the picture of frame
    // k - 1 came out with the analysed time of k.
    QTest::addRow("mp4 with three stts words damaged")
        << "mp4" << longGops(true) << mp4SttsWords({{3, 400, 297}, {10, 4, 0}, {19, 548, 476}}) << QString()
        << kDecoderThreads;
    QTest::addRow("mpegts with one pes time damaged")
        << "mpegts" << longGops(false) << mpegtsPesTime(15, -9000) << QString() << kDecoderThreads;
    // An intra frame whose scan marker is lost comes out undecoded and unflagged: in order it shows
    // a stale buffer, after a seek whatever a new decoder's buffer holds.
    QTest::addRow("mjpeg mov frame without a scan")
        << "mov" << coded(SyntheticCodec::Mjpeg) << jpegMarkerLost(35, 0xda) << QString() << kDecoderThreads;
    // One flipped bit in an AV1 frame: with the analysis's frame threads the decoder drops a
    // frame and goes on; with one thread, as playback decodes, it refuses the packet.
    QTest::addRow("av1 matroska decoded alike by threads and one thread")
        << "matroska" << coded(SyntheticCodec::Av1) << packetBits(46, 6, 0x40) << QString() << 1;
}

void DamagedVideosTest::damagedFiles()
{
    QFETCH(QString, container);
    QFETCH(Shape, shape);
    QFETCH(Patch, patch);
    QFETCH(QString, refusal);
    QFETCH(int, decoderThreads);

    SyntheticVideoSettings settings = clipSettings(container);
    if (shape)
        shape(settings);
    const QString path = m_dir.filePath(QStringLiteral("%1.%2").arg(QTest::currentDataTag()).arg(container));
    QString error;
    QVERIFY2(test_support::writeSyntheticVideo(path, settings, nullptr, &error), qPrintable(error));
    ProbedVideo intact;
    QVERIFY2(test_support::probeVideo(path, &intact, test_support::ProbeImages::Skip, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    QVERIFY2(patch(bytes, intact), "the patch found nothing to damage");
    QVERIFY(bytes.size() < 64 * 1024);
    QVERIFY(file.resize(0));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    VideoInfo info;
    LibavVideoAnalyzer analyzer({});
    if (!analyzer.analyze(path, &info, &error, {}, {})) {
        QVERIFY2(!refusal.isEmpty() || !error.isEmpty(), "refused without a message");
        if (!refusal.isEmpty())
            QCOMPARE(error, refusal);
        return;
    }
    QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("accepted; expected: ") + refusal));

    // What an uninterrupted decode from the start gives for each index: every frame that the
    // analysis accepted can be read to the end, whatever the reader's decoder threads.
    QList<QImage> sequential;
    {
        auto source = media::libav::createVideoSource({}, decoderThreads);
        QVERIFY2(source->openPrepared(info, &error), qPrintable(error));
        VideoFrame frame;
        while (source->readFrame(&frame, &error) == ReadStatus::Frame) {
            QCOMPARE(frame.frameIndex, qint64(sequential.size()));
            sequential.append(frame.image);
        }
    }
    QVERIFY2(qint64(sequential.size()) == info.frameCount,
             qPrintable(QStringLiteral("read %1 of %2 analysed frames: %3")
                            .arg(sequential.size())
                            .arg(info.frameCount)
                            .arg(error)));

    // A freshly opened source is at frame 0: no seek is needed to get there.
    auto source = media::libav::createVideoSource({}, decoderThreads);
    QVERIFY2(source->openPrepared(info, &error), qPrintable(error));
    QVERIFY2(source->seekToFrame(0, &error), qPrintable(error));
    VideoFrame frame;
    QCOMPARE(source->readFrame(&frame, &error), ReadStatus::Frame);
    QCOMPARE(frame.frameIndex, 0);
    QVERIFY(frame.image == sequential.first());

    const qint64 last = info.frameCount - 1;
    for (const qint64 target : {qint64(1), qint64(13), qint64(12), last / 2, last, last / 2 + 1, qint64(0),
                                last - 1, qint64(24), qint64(5), qint64(0), qint64(35)}) {
        if (target > last)
            continue;
        error.clear();
        const bool sought = source->seekToFrame(target, &error);
        // The file reads through to its end, so every frame is reachable: by opening the file
        // again and decoding from the start when the demuxer cannot be trusted to get there.
        QVERIFY2(sought, qPrintable(QStringLiteral("seek to %1: %2").arg(target).arg(error)));
        // Two reads after each seek: whatever comes out carries the index of its content.
        for (int read = 0; read < 2; ++read) {
            const ReadStatus status = source->readFrame(&frame, &error);
            if (status != ReadStatus::Frame)
                break;
            QVERIFY(frame.frameIndex >= 0 && frame.frameIndex < sequential.size());
            QCOMPARE(frame.frameIndex, target + read);
            QVERIFY2(frame.image == sequential.at(frame.frameIndex),
                     qPrintable(QStringLiteral("frame delivered as %1 after a seek to %2 is another frame")
                                    .arg(frame.frameIndex)
                                    .arg(target)));
        }
    }
    // The spectrum job opens the source on its own and seeks to its first frame.
    if (info.frameCount >= 65) {
        SpectrumAnalysisRequest request;
        request.videoInfo = info;
        if (!request.videoInfo.captureFrameRateKnown())
            request.videoInfo.captureFrameRate = 240.0;
        request.startFrame = 0;
        request.endFrameExclusive = info.frameCount;
        request.requestedGrid = QSize(16, 8);
        request.workerThreadCount = 2;
        const SpectrumResult result = SpectrumAnalysis::runAnalysis(request, {}, {});
        if (!result.succeeded) {
            QVERIFY(!result.errorMessage.isEmpty());
            QVERIFY2(result.errorMessage != QLatin1String("Decoded frames do not match the selected uniform range.")
                         && !result.errorMessage.startsWith(QLatin1String("Could not seek")),
                     qPrintable(result.errorMessage));
        }
    }
}

QTEST_GUILESS_MAIN(DamagedVideosTest)

#include "tst_damaged_videos.moc"
