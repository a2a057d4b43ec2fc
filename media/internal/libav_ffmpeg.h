#pragma once

// The only place that includes FFmpeg headers. Everything libav that the media code and its
// test support need lives behind this header, including the version shims.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace vexo::media::libav {

// One deleter for every libav object; the free function is chosen by the pointer type.
struct LibavDeleter {
    void operator()(AVFormatContext* context) const
    {
        // Input contexts are closed, output contexts freed; the owner marks which by
        // iformat/oformat. avio is closed by the owner before reset when it opened it.
        if (context == nullptr)
            return;
        if (context->iformat != nullptr)
            avformat_close_input(&context);
        else
            avformat_free_context(context);
    }
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, LibavDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, LibavDeleter>;
using FramePtr = std::unique_ptr<AVFrame, LibavDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, LibavDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, LibavDeleter>;

// FFmpeg 5.1 (libavcodec 59): const AVCodec* from the find functions, display matrix only as
// stream side data (AVStream::side_data / av_stream_get_side_data); codecpar coded side data
// arrives in FFmpeg 6.1.
inline const int32_t* streamDisplayMatrix(const AVStream* stream)
{
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (data == nullptr || size < 9 * sizeof(int32_t))
        return nullptr;
    return reinterpret_cast<const int32_t*>(data);
}

// An option set for one FFmpeg open call. The call consumes the entries it knows and leaves
// the rest in the set, which is freed with its owner on every path.
class Dictionary {
public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&m_dictionary); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    int set(const char* key, const char* value) { return av_dict_set(&m_dictionary, key, value, 0); }
    AVDictionary** address() { return &m_dictionary; }

private:
    AVDictionary* m_dictionary = nullptr;
};

// FFmpeg 5.1 (libavutil 57.28): a frame's duration is AVFrame::pkt_duration; AVFrame::duration
// replaces it from libavutil 57.30 (FFmpeg 6.0).
inline void setFrameDuration(AVFrame* frame, int64_t duration)
{
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    frame->duration = duration;
#else
    frame->pkt_duration = duration;
#endif
}

// FFmpeg 5.1 (libavutil 57): a decoded frame names the packet it came from in AVFrame::pkt_pos
// and AVFrame::pkt_size. Both are deprecated from FFmpeg 6.0 and gone in 7.0 (libavutil 59),
// where the packet's position has to travel through AVPacket::opaque_ref with
// AV_CODEC_FLAG_COPY_OPAQUE; until that is wired in, such builds report no position (-1) and
// frames are then told apart by their times alone.
struct PacketOrigin {
    int64_t position = -1;
    int size = 0;
};

inline PacketOrigin framePacketOrigin(const AVFrame* frame)
{
#if LIBAVUTIL_VERSION_MAJOR < 59
    return PacketOrigin{frame->pkt_pos, frame->pkt_size};
#else
    (void)frame;
    return PacketOrigin{};
#endif
}

// The decoder threading of the analysis pass, frame and slice threads together. A file source
// that cannot read a frame the analysis found decodes the file again this way, with the thread
// count that the analysis recorded, so that it meets the frames the analysis met.
inline void setAnalysisThreading(AVCodecContext* codec, int threadCount)
{
    codec->thread_count = threadCount > 0 ? threadCount : 1;
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

} // namespace vexo::media::libav
