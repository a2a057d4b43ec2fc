// End-to-end speed of the processing pipeline on a generated 1920 x 1080 clip at 240 frames per
// second: a preview run (frames stored uncompressed, about 8 MB each), the export of that stored
// result, and a processing export, each with its stage split, beside the decode-only and
// encode-only times of the same frames. The pipeline runs frame by frame on the calling thread,
// so its wall time should come close to decode + process + encode.
//
//   bench_video_processing_pipeline [frames]     (default 480: two seconds, the shortest
//                                                 fragment the default band accepts at 240 fps)
//
// Everything, the preview store included, goes to a temporary folder that is removed at the end.

#include "media/libav_video_sink.h"
#include "media/libav_video_source_factory.h"
#include "zavara/processing_request.h"
#include "zavara/processing_result.h"
#include "tests/support/synthetic_video_writer.h"
#include "media/temporary_video.h"
#include "zavara/video_processing_pipeline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vexo;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRate = 240;
constexpr double kPi = 3.141592653589793;

double ms(qint64 us)
{
    return static_cast<double>(us) / 1000.0;
}

// A fixed grey texture, shifted sideways by a whole number of pixels that follows a 12 Hz sine:
// cheap to paint at 1080p, and it gives the processor real motion to work on.
test_support::FramePainter shiftingTexturePainter()
{
    auto texture = std::make_shared<QImage>(kWidth + 16, kHeight, QImage::Format_RGBA8888);
    for (int y = 0; y < texture->height(); ++y) {
        uchar* row = texture->scanLine(y);
        for (int x = 0; x < texture->width(); ++x) {
            const double level = 128.0 + 40.0 * std::sin(x * 0.21) * std::cos(y * 0.17)
                + 20.0 * std::sin((x + 2 * y) * 0.05);
            const uchar grey = static_cast<uchar>(std::lround(level));
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = grey;
            row[4 * x + 3] = 255;
        }
    }
    return [texture](QImage& image, int frameIndex) {
        const double phase = 2.0 * kPi * 12.0 * frameIndex / kRate;
        const int shift = 8 + static_cast<int>(std::lround(2.0 * std::sin(phase)));
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), texture->constScanLine(y) + 4 * shift,
                        static_cast<size_t>(image.width()) * 4);
    };
}

void printStatistics(const char* name, const project_data::ProcessingResult& result,
                     qint64 wallUs)
{
    const project_data::ProcessingStatistics& s = result.statistics;
    const qint64 encodeUs = s.encoderCriticalPathUs();
    std::printf("%-24s %6lld %9.1f %7.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f\n", name,
                static_cast<long long>(s.measuredFrames), ms(wallUs), s.frameThroughputFps(),
                ms(s.sourceOpeningUs + s.sourceSeekUs), ms(s.decoderUs), ms(s.zavaraProcessingUs),
                ms(encodeUs), ms(s.parametersWriteUs + s.publicationUs),
                ms(s.unaccountedElapsedUs()));
    if (s.parametersWriteUs > 0 || s.publicationUs > 0)
        std::printf("  parameters file %.1f ms, publication (video made durable, both renamed) %.1f ms\n",
                    ms(s.parametersWriteUs), ms(s.publicationUs));
    if (!result.succeeded())
        std::printf("  failed: %s\n", qPrintable(result.errorMessage));
}

} // namespace

int main(int argc, char** argv)
{
    // The watermark shapes its text with the font database.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 2 * kRate;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "Could not create a temporary folder.\n");
        return 1;
    }
    qputenv("TMPDIR", dir.path().toUtf8());
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));

    test_support::SyntheticVideoSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frameRate = {kRate, 1};
    settings.frameCount = frames;
    settings.gopSize = 2 * kRate;
    settings.painter = shiftingTexturePainter();
    QString error;
    QElapsedTimer timer;
    timer.start();
    if (!test_support::writeSyntheticVideo(clip, settings, nullptr, &error)) {
        std::fprintf(stderr, "Could not write the clip: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("clip: %d x %d, %d frames at %d fps, written in %.0f ms\n", kWidth, kHeight,
                frames, kRate, ms(timer.nsecsElapsed() / 1000));

    // The analysis pass, as the video session runs it when the file is opened.
    std::unique_ptr<media::IVideoSource> source = media::libav::createVideoSource({}, 0);
    timer.restart();
    if (!source->open(clip, &error)) {
        std::fprintf(stderr, "Could not analyse the clip: %s\n", qPrintable(error));
        return 1;
    }
    VideoInfo info = source->videoInfo();
    info.captureFrameRate = kRate;
    info.captureFrameRateManual = true;
    std::printf("analysis (full decode for the frame times): %.0f ms\n\n",
                ms(timer.nsecsElapsed() / 1000));

    // Decode-only and encode-only times of the same frames, each call timed on its own.
    {
        source->close();
        if (!source->openPrepared(info, &error)) {
            std::fprintf(stderr, "Could not open the clip: %s\n", qPrintable(error));
            return 1;
        }
        media::libav::LibavVideoSink sink;
        if (!sink.open(dir.filePath(QStringLiteral("encode-only.mp4")), info,
                       project_data::VideoExportSettings(), &error)) {
            std::fprintf(stderr, "Could not open the encoder: %s\n", qPrintable(error));
            return 1;
        }
        qint64 decodeUs = 0;
        qint64 encodeUs = 0;
        qint64 count = 0;
        for (;;) {
            media::VideoFrame frame;
            timer.restart();
            const media::ReadStatus status = source->readFrame(&frame, &error);
            decodeUs += timer.nsecsElapsed() / 1000;
            if (status != media::ReadStatus::Frame)
                break;
            timer.restart();
            sink.writeFrame(frame, &error);
            encodeUs += timer.nsecsElapsed() / 1000;
            ++count;
        }
        timer.restart();
        sink.finish(&error);
        encodeUs += timer.nsecsElapsed() / 1000;
        std::printf("decode only: %lld frames in %.1f ms (%.1f frames/s)\n",
                    static_cast<long long>(count), ms(decodeUs), count * 1e6 / decodeUs);
        std::printf("encode only: %lld frames in %.1f ms (%.1f frames/s)\n\n",
                    static_cast<long long>(count), ms(encodeUs), count * 1e6 / encodeUs);
        source.reset();
    }

    project_data::ProcessingRequest request;
    request.videoInfo = info;
    request.parameters.startFrame = 0;
    request.parameters.endFrameExclusive = frames;
    request.parameters.lowerFrequencyHz = 9.0;
    request.parameters.upperFrequencyHz = 14.0;
    request.parameters.amplificationFactor = 5.0;
    request.parameters.rotationSpeedRpm = 700.0;
    std::printf("motion workers: %d\n", request.parameters.effectiveWorkerThreadCount());
    std::printf("%-24s %6s %9s %7s %9s %9s %9s %9s %9s %9s\n", "run (ms)", "frames", "wall",
                "fps", "open+seek", "decode", "process", "encode", "publish", "other");

    processing::VideoProcessingPipeline pipeline;

    project_data::ProcessingRequest preview = request;
    preview.temporaryResult = true;
    timer.restart();
    project_data::ProcessingResult stored = pipeline.run(preview, {}, {});
    printStatistics("preview (store)", stored, timer.nsecsElapsed() / 1000);
    if (stored.succeeded()) {
        project_data::ProcessingRequest savedExport = request;
        savedExport.savedResult = stored.temporaryVideo;
        savedExport.videoFilePath = dir.filePath(QStringLiteral("saved.mp4"));
        timer.restart();
        const project_data::ProcessingResult result = pipeline.run(savedExport, {}, {});
        printStatistics("export of stored result", result, timer.nsecsElapsed() / 1000);
        std::printf("  (store: %.0f MB)\n",
                    static_cast<double>(stored.temporaryVideo->storageBytes()) / 1e6);
    }
    // Frees the store's disk space before the next run.
    stored = project_data::ProcessingResult();

    project_data::ProcessingRequest exported = request;
    exported.videoFilePath = dir.filePath(QStringLiteral("processed.mp4"));
    timer.restart();
    const project_data::ProcessingResult result = pipeline.run(exported, {}, {});
    printStatistics("processing export", result, timer.nsecsElapsed() / 1000);

    const project_data::ProcessingStatistics& s = result.statistics;
    std::printf("\nprocessing export, motion stages (ms): luminance %.1f, pyramid %.1f, "
                "quadrature %.1f, phase %.1f, filter %.1f, denoise %.1f, shift %.1f, "
                "reconstruct %.1f, compose %.1f\n",
                ms(s.luminanceUs), ms(s.pyramidDecompositionUs), ms(s.quadratureUs),
                ms(s.phaseAccumulationUs), ms(s.temporalFilterUs), ms(s.phaseDenoisingUs),
                ms(s.phaseShiftUs), ms(s.reconstructionUs), ms(s.compositionUs));
    return 0;
}
