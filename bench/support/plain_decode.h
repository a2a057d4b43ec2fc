#pragma once

#include "media/internal/libav_ffmpeg.h"

#include <QString>
#include <QtGlobal>

#include <functional>

namespace vexo::bench {

// The reference loop of the decoding benchmarks: demux and decode every frame of the file's best
// video stream with bare libav calls, nothing of the program's media code. configure sets up the
// decoder context (threads) before it is opened; onFrame, when given, sees each decoded frame
// before it is released. Returns the number of decoded frames, -1 when the file cannot be opened
// or has no decodable video stream. Packets the decoder refuses are dropped, as a plain player would.
inline qint64 plainDecode(const QString& path, const std::function<void(AVCodecContext*)>& configure,
                          const std::function<void(const AVFrame*)>& onFrame = {})
{
    using namespace media::libav;
    AVFormatContext* raw = nullptr;
    // avformat_open_input frees the context itself when it fails.
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    FormatContextPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return -1;
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr)
        return -1;
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar) < 0)
        return -1;
    if (configure)
        configure(codec.get());
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return -1;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return -1;

    qint64 frames = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            if (onFrame)
                onFrame(frame.get());
            ++frames;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(codec.get(), nullptr);
    drain();
    return frames;
}

} // namespace vexo::bench
