#pragma once

#include "cancellation_latch.h"
#include "processing_callbacks.h"
#include "video_frame.h"
#include "video_info.h"
#include "video_source.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <memory>

struct AVFrame;

namespace vexo::media::libav {

// The FFmpeg objects of one open file; defined beside the source so that no libav header
// leaks into the users of this one.
struct DecoderState;

// A video file decoded with FFmpeg into upright RGBA8888 frames, positioned by frame index
// or by time. Obtained only through createVideoSource(); used, like every source, by the one
// thread that created it.
//
// A frame goes out under index k only when it is the frame the analysis counted there: its time,
// and the packet it came from, are those of the record's frame k (after a seek also its picture).
// Where a seek cannot be trusted to get there, the source decodes from the first frame, counting,
// as the analysis did; where its own decoder threading cannot read a frame that the analysis
// read, it decodes from the start threaded as the analysis was, and keeps that threading.
class LibavVideoSource final : public IVideoSource {
    // Messages are translated in the bare context "LibavVideoSource", which is also the context
    // lupdate extracts them under.
    Q_DECLARE_TR_FUNCTIONS(LibavVideoSource)

public:
    ~LibavVideoSource() override;

    LibavVideoSource(const LibavVideoSource&) = delete;
    LibavVideoSource& operator=(const LibavVideoSource&) = delete;

    bool open(const QString& filePath, QString* error) override;
    bool openPrepared(const VideoInfo& info, QString* error) override;
    void close() override;
    bool isOpen() const override;
    const VideoInfo& videoInfo() const override;
    bool seekToTimeUs(qint64 timeUs, QString* error) override;
    bool seekToFrame(qint64 frameIndex, QString* error) override;
    ReadStatus readFrame(VideoFrame* frame, QString* error) override;
    ReadStatus skipFrame(qint64* frameIndex, qint64* timestampUs, QString* error) override;
    bool isCancelled() const override;

    // 0 leaves the decoder at FFmpeg's own default thread count.
    int decoderThreadLimit() const { return m_decoderThreadLimit; }

    // How often, since it was opened, the source has opened its file again and decoded from the
    // first frame to reach a frame: a seek whose landing could not be trusted, or a frame that
    // its decoder could not read as the analysis did. Seeks on undamaged files never need it;
    // tests and benchmarks read it.
    int decodesFromStart() const { return m_decodesFromStart; }

private:
    friend std::unique_ptr<IVideoSource> createVideoSource(
        const project_data::CancellationCallback& cancel, int decoderThreadLimit);

    LibavVideoSource(const project_data::CancellationCallback& cancel, int decoderThreadLimit);

    bool prepare(const VideoInfo& info, QString* error);
    bool openDecoder(QString* error);
    bool openCodec(QString* error);
    int decodeNextFrame(QString* error);
    int decodeFrameAt(qint64 index, QString* error);
    ReadStatus readNext(VideoFrame* frame, qint64* frameIndex, qint64* timestampUs, bool convert,
                        QString* error);
    bool convertFrame(QImage* image, QString* error);
    bool seekToIndex(qint64 index, QString* error);
    bool isFrameAt(qint64 index, const AVFrame* frame) const;
    qint64 laterIndexOf(qint64 index, const AVFrame* frame) const;
    int decodeFromStart(qint64 index, QString* error);
    bool seekFromStart(qint64 index, QString* error);
    bool canDecodeAsAnalysed() const;
    QString lostFrameMessage(qint64 index) const;
    static bool isCleanFrame(const AVFrame* frame);
    bool seekDemuxer(qint64 position);
    void restartDecoding(qint64 position);
    bool retreatSeek();

    // Installed as FFmpeg's interrupt callback of the demuxer, so it must outlive the decoder
    // state (declared first, destroyed last).
    CancellationLatch m_latch;
    std::unique_ptr<DecoderState> m_decoder;
    VideoInfo m_info;
    qint64 m_nextIndex = 0;
    // Set when a seek could not find its frame: reads fail with it until a seek succeeds.
    QString m_positionError;
    int m_decoderThreadLimit = 0;
    // The decoder is threaded as the analysis threaded its own (VideoInfo::decoderThreadLimit)
    // instead of by m_decoderThreadLimit: with this source's setting a frame that the analysis
    // found could not be read.
    bool m_decodeAsAnalysed = false;
    int m_decodesFromStart = 0;
    bool m_open = false;
};

} // namespace vexo::media::libav
