#pragma once

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace vexo::test_support {

// Writes small test videos in-process with libav, so no test depends on a checked-in file or on
// the ffmpeg command-line tool.
//
//   SyntheticVideoSettings settings;          // 64 x 64, 30 fps, 30 frames, H.264 in MP4
//   settings.container = "matroska";
//   settings.codec = SyntheticCodec::Mjpeg;
//   settings.frameCount = 12;
//   settings.timestamps = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};   // ticks of timeBase
//   settings.streamMetadata = {{"com.apple.full-frame-rate-playback-intent", "0"}};
//   SyntheticVideoOutput output;
//   QVERIFY2(writeSyntheticVideo(dir.filePath("clip.mkv"), settings, &output, &error),
//            qPrintable(error));
//
// By default every frame is mid-grey with its index painted into it (frame_index_code.h), so
// decode order and seeks can be checked with decodeFrameIndex(). Set `painter` to draw anything
// else (moving_texture.h, corner_markers.h); the painter receives a cleared Format_RGBA8888
// image of the coded size.

enum class SyntheticCodec {
    H264,  // libx264, yuv420p; B-frames and GOP from the settings
    Mjpeg, // intra only, yuvj420p
    Ffv1,  // intra, lossless, yuv420p (or bgr0 with losslessRgb)
    Av1,   // libaom-av1, yuv420p, realtime speed; key frames every gopSize frames, no reordering
};

struct SyntheticRational {
    int num = 0;
    int den = 1;
};

using FramePainter = std::function<void(QImage& image, int frameIndex)>;

struct SyntheticVideoSettings {
    // FFmpeg muxer short name: "mp4", "mov", "matroska", "nut", "avi", "h264" (raw Annex-B
    // stream: no frame count, no duration, and FFmpeg 5.1 gives its frames no timestamps),
    // "mjpeg" (raw JPEG stream). Empty: guessed from the file name.
    // Readers' view of times: matroska rounds them to milliseconds; avi stores none, so with
    // B-frames the first times come out shifted and the last ones missing (keep maxBFrames 0).
    QString container = QStringLiteral("mp4");
    SyntheticCodec codec = SyntheticCodec::H264;
    int width = 64;                                   // coded size
    int height = 64;
    SyntheticRational frameRate{30, 1};               // nominal rate, given to encoder and stream
    int frameCount = 30;

    // H.264 only (gopSize also for AV1).
    int gopSize = 12;
    int maxBFrames = 0;
    int quantizer = 18;                                // x264 qp; MJPEG qscale is fixed and fine
    QString x264Preset = QStringLiteral("ultrafast");

    bool losslessRgb = false;                          // FFV1 in bgr0: exact pixels (not for H.264)
    // FFmpeg pixel format name ("yuv422p", "yuvj420p", "yuva420p"...) instead of the codec's
    // default; the encoder must accept it (libx264 wants even sizes in 4:2:0 and 4:2:2).
    QString pixelFormat;

    // Presentation times in ticks of timeBase, one per frame. Empty: frame i at i / frameRate.
    // For H.264 they must increase strictly (the encoder's rule). Intra codecs accept any list:
    // repeated or decreasing values are written as given, with the decode times kept monotonic
    // (as in "matroska", whose muxer allows equal decode times).
    QList<qint64> timestamps;
    SyntheticRational timeBase{0, 1};                  // {0,1}: 1 / frameRate

    // Rate stored in the stream header when it should differ from the frame rate (the muxer decides
    // what it keeps: matroska writes it as the default duration).
    std::optional<SyntheticRational> declaredStreamRate;

    // Display matrix side data: the counter-clockwise angle in degrees that readers get back from
    // av_display_rotation_get (a picture shown turned clockwise by 90 has -90). The mp4/mov
    // muxers write it to the track header; matroska and nut drop it.
    std::optional<double> displayMatrixDegrees;
    // Legacy "rotate" stream tag (clockwise degrees as text). Write it to "matroska" or "nut",
    // which keep stream tags as they are; the FFmpeg 5.1 mp4/mov muxers drop it.
    QString rotateTag;

    QList<QPair<QString, QString>> streamMetadata;    // in this order
    QList<QPair<QString, QString>> containerMetadata;
    QList<QPair<QString, QString>> muxerOptions;       // e.g. {"movflags", "use_metadata_tags"}

    bool includeVideo = true;                          // false: a file with no video stream
    bool includeAudio = false;                         // silent PCM track interleaved with video
    // FFmpeg encoder name for the silent track instead of PCM (e.g. "alac", which the mp4 muxer
    // takes and which starts at time zero without priming samples), and its channel count.
    QString audioEncoder;
    int audioChannels = 1;

    // Cut the finished file to this fraction of its size (1.0 keeps it whole).
    double truncateToFraction = 1.0;

    FramePainter painter;                              // empty: grey plus frame index
};

struct SyntheticVideoOutput {
    qint64 fileSize = 0;                               // after truncation
    SyntheticRational streamTimeBase;                  // what the muxer chose for the video stream
    QList<qint64> presentationTimestamps;             // per frame in display order, streamTimeBase
};

bool writeSyntheticVideo(const QString& filePath, const SyntheticVideoSettings& settings,
                         SyntheticVideoOutput* output, QString* error);

// Writes count bytes of a fixed pseudo-random sequence (seeded), e.g. garbage named ".mp4".
bool writeRandomBytes(const QString& filePath, qint64 count, quint32 seed, QString* error);

// The picture the default painter draws for frame index: grey with the index band.
void paintDefaultFrame(QImage& image, int frameIndex);

} // namespace vexo::test_support
