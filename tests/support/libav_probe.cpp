/*
 * Reads a media file into a ProbedVideo: container and stream facts first, then a full decode of
 * the best video stream. Each packet of that stream is sent to the decoder and drained at once,
 * and a last drain after the end of the file collects the pictures held back. The timestamp and
 * digest lists, and the image list when images are asked for, grow together per decoded frame, so
 * one index fits them all. The result is reset at the start and filled on the way, so a failed
 * probe leaves it partly filled.
 */
#include "libav_probe.h"

#include "fixture_failure.h"
#include "media/internal/libav_ffmpeg.h"
#include "media/internal/picture_digest.h"
#include "media/internal/scale_buffers.h"

namespace vexo::test_support {

using media::libav::CodecContextPtr;
using media::libav::FormatContextPtr;
using media::libav::FramePtr;
using media::libav::PacketPtr;
using media::libav::SwsContextPtr;

namespace {

// Libav marks an unknown rate with a zero numerator or denominator, which must not reach the
// division. 30000/1001 gives about 29.97, 0/0 gives 0.
double rate(AVRational value)
{
    return value.num > 0 && value.den > 0 ? av_q2d(value) : 0.0;
}

// An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry back
// continues the walk after it.
QList<QPair<QString, QString>> entries(const AVDictionary* dictionary)
{
    QList<QPair<QString, QString>> result;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        result.append({QString::fromUtf8(entry->key), QString::fromUtf8(entry->value)});
    return result;
}

// The scaler lives for one call, so no conversion state carries over from one frame to the next.
QImage toImage(const AVFrame* frame, int flags)
{
    SwsContextPtr scaler;
    media::libav::ScaleFailure failure = media::libav::ScaleFailure::None;
    return media::libav::scaleFrameToRgba(frame, flags, &scaler, &failure);
}

} // namespace

bool probeVideo(const QString& filePath, ProbedVideo* probed, ProbeImages images, QString* error)
{
    *probed = ProbedVideo();
    AVFormatContext* raw = nullptr;
    int result = avformat_open_input(&raw, filePath.toUtf8().constData(), nullptr, nullptr);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("cannot open"), result);
    // Ownership starts only here: avformat_open_input frees the context itself when it fails.
    FormatContextPtr input(raw);
    result = avformat_find_stream_info(input.get(), nullptr);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("no stream information"), result);
    probed->streamCount = int(input->nb_streams);
    probed->containerName = QString::fromUtf8(input->iformat->name);
    probed->containerMetadata = entries(input->metadata);
    probed->containerDurationUs = input->duration == AV_NOPTS_VALUE ? -1 : input->duration;

    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || decoder == nullptr)
        return fixtureFailure(error, QStringLiteral("no video stream"), index < 0 ? index : 0);
    const AVStream* stream = input->streams[index];
    probed->codecName = QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id));
    probed->width = stream->codecpar->width;
    probed->height = stream->codecpar->height;
    probed->timeBaseNum = stream->time_base.num;
    probed->timeBaseDen = stream->time_base.den;
    probed->averageFrameRate = rate(stream->avg_frame_rate);
    probed->realBaseFrameRate = rate(stream->r_frame_rate);
    probed->declaredFrameCount = stream->nb_frames;
    probed->streamDuration = stream->duration == AV_NOPTS_VALUE ? -1 : stream->duration;
    probed->streamMetadata = entries(stream->metadata);
    // Stays an empty optional without a matrix, which keeps "no matrix" apart from a rotation of 0
    // degrees.
    if (const int32_t* matrix = media::libav::streamDisplayMatrix(stream))
        probed->displayMatrixDegrees = av_display_rotation_get(matrix);

    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec)
        return fixtureFailure(error, QStringLiteral("no decoder context"));
    result = avcodec_parameters_to_context(codec.get(), stream->codecpar);
    if (result >= 0)
        result = avcodec_open2(codec.get(), decoder, nullptr);
    if (result < 0)
        return fixtureFailure(error, QStringLiteral("cannot open the decoder"), result);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return fixtureFailure(error, QStringLiteral("no packet or frame"));

    // One packet can yield no picture or several, since the decoder reorders. Needing more input
    // and having reached the end both count as success (0); a negative result is a real error.
    auto drain = [&]() -> int {
        while (true) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return 0;
            if (received < 0)
                return received;
            // A missing time still takes a place in the list, so that later entries stay aligned
            // with their pictures.
            probed->bestEffortTimestamps.append(frame->best_effort_timestamp == AV_NOPTS_VALUE
                                                    ? std::numeric_limits<qint64>::min()
                                                    : frame->best_effort_timestamp);
            // Taken from the decoded frame, not from the converted image, so it is there with
            // ProbeImages::Skip too.
            probed->pictureDigests.append(media::libav::pictureDigest(frame.get()));
            if (images == ProbeImages::Decode)
                probed->images.append(toImage(frame.get(), SWS_BICUBIC | SWS_ACCURATE_RND));
            else if (images == ProbeImages::DecodeBilinear)
                probed->images.append(toImage(frame.get(), SWS_BILINEAR));
            av_frame_unref(frame.get());
        }
    };
    while ((result = av_read_frame(input.get(), packet.get())) >= 0) {
        if (packet->stream_index == index) {
            probed->videoPackets.append({packet->pos, packet->size});
            result = avcodec_send_packet(codec.get(), packet.get());
            if (result < 0)
                return fixtureFailure(error, QStringLiteral("decoder refused a packet"), result);
            // Emptying the decoder after each packet leaves it room to accept the next one.
            if ((result = drain()) < 0)
                return fixtureFailure(error, QStringLiteral("decoding failed"), result);
        }
        av_packet_unref(packet.get());
    }
    // The loop ends on any negative result; only AVERROR_EOF means that the whole file was read.
    if (result != AVERROR_EOF)
        return fixtureFailure(error, QStringLiteral("reading failed"), result);
    // A null packet puts the decoder into draining mode. Without it the last pictures, held back
    // for reordering, would be lost.
    avcodec_send_packet(codec.get(), nullptr);
    if ((result = drain()) < 0)
        return fixtureFailure(error, QStringLiteral("decoding failed"), result);
    if (error != nullptr)
        error->clear();
    return true;
}

} // namespace vexo::test_support
