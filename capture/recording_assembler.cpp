/*
 * Joins recording chapters by running one Job per start on a worker thread. The Job opens each
 * chapter in turn, checks it, counts its video packets and, with two or more chapters, shifts the
 * packet times and passes the packets to one MP4 muxer. It then finishes the muxed file, or copies
 * a lone chapter, and reads the result back against the totals gathered on the way. Each step
 * returns an empty string to go on or a code that ends the job. Cancellation travels through one
 * atomic flag, which is polled in the loops and also handed to FFmpeg.
 */
#include "capture/recording_assembler.h"

#include "capture/libav_interrupt.h"
#include "media/internal/libav_ffmpeg.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace vexo::media::libav {

namespace {

constexpr qint64 kMaximumDurationUs = 86'400'000'000; // 24 hours
// Largest accepted gap, half a second, between the summed chapter durations and the duration of
// the result.
constexpr qint64 kDurationToleranceUs = 500'000;
constexpr qint64 kCopyBlockBytes = 1'048'576;
// 240000/1001 is about 239.76, so the accepted rates are roughly 239.74 to 239.78 and 239.98 to
// 240.02; 239.9 falls between them and is refused.
constexpr double kRateTolerance = 0.02;

// The job's one input, closed before the next is opened and on every return.
struct Input {
    FormatContextPtr context;
    int videoStream = -1;

    // The index is reset with the context, so a stream number of one file is never applied to the
    // next.
    void close() { context.reset(); videoStream = -1; }
};

// The muxer of a join of two or more chapters; its file is closed before the context is freed.
struct Output {
    FormatContextPtr context;
    bool fileOpen = false;

    ~Output() { closeFile(); }
    // Works once per open file: the mark is cleared before the close, so the destructor does not
    // try again after a failure. The result matters, because data still buffered is written here
    // and that write can fail.
    int closeFile()
    {
        if (!context || !fileOpen)
            return 0;
        fileOpen = false;
        return avio_closep(&context->pb);
    }
};

bool recordingRate(AVRational rate)
{
    // An unset rate such as 0/0 is refused before the division.
    if (rate.num <= 0 || rate.den <= 0)
        return false;
    const double value = double(rate.num) / double(rate.den);
    return std::abs(value - 240.0) <= kRateTolerance || std::abs(value - 240000.0 / 1001.0) <= kRateTolerance;
}

int firstVideoStreamIndex(const AVFormatContext* context)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return int(i);
    }
    return -1;
}

// Opens path as the input and accepts it only with a 1920 x 1080 video stream at about 240
// frames per second.
bool openCheckedInput(Input* input, const QString& path, std::atomic_bool* flag)
{
    input->close();
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr)
        return false;
    // The context is allocated by hand so that the callback is in place before the open, which can
    // then be interrupted as well.
    raw->interrupt_callback = AVIOInterruptCB{&interruptRequested, flag};
    // avformat_open_input frees the context itself when it fails.
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    // From here the Input owns the context and the later returns need no cleanup; raw stays as a
    // plain alias.
    input->context.reset(raw);
    // Fills in stream details which a header may lack, among them the frame rate tested below.
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return false;
    const int index = firstVideoStreamIndex(raw);
    if (index < 0)
        return false;
    const AVStream* stream = raw->streams[index];
    if (stream->codecpar->width != 1920 || stream->codecpar->height != 1080 || !recordingRate(stream->r_frame_rate))
        return false;
    input->videoStream = index;
    return true;
}

bool sameExtradata(const AVCodecParameters* a, const AVCodecParameters* b)
{
    if (a->extradata_size != b->extradata_size)
        return false;
    // With size 0 the pointers may be null, so memcmp is not reached.
    return a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, std::size_t(a->extradata_size)) == 0;
}

// All chapters share the one header made from the first, so a later chapter must match it in
// everything a decoder is set up with, including the extradata. The codec tag is not compared,
// since createOutput clears it on the output side.
bool compatibleParameters(const AVCodecParameters* chapter, const AVCodecParameters* output)
{
    if (chapter->codec_type != output->codec_type || chapter->codec_id != output->codec_id
        || chapter->width != output->width || chapter->height != output->height || chapter->format != output->format
        || chapter->sample_rate != output->sample_rate)
        return false;
    if (chapter->codec_type == AVMEDIA_TYPE_AUDIO
        && av_channel_layout_compare(&chapter->ch_layout, &output->ch_layout) != 0)
        return false;
    return sameExtradata(chapter, output);
}

// One use only: the counters and the muxer start empty and are not reset. The flag and the
// observer are borrowed and must outlive the Job.
class Job {
public:
    Job(const QStringList& chapters, const QString& outputPath, std::atomic_bool* flag,
        const RecordingAssembler::StepObserver& observer)
        : m_chapters(chapters), m_outputPath(outputPath), m_flag(flag), m_observer(observer)
    {
    }

    QString run()
    {
        m_packet.reset(av_packet_alloc());
        // exists() follows links and is false for a link to nothing, so links are asked for
        // separately.
        if (!m_packet || m_chapters.isEmpty() || QFileInfo::exists(m_outputPath) || QFileInfo(m_outputPath).isSymLink())
            return QStringLiteral("invalid_assembly_target");
        // A lone chapter goes through joinChapter too; without a muxer it is only checked, read to
        // its end and counted, which gives checkResult its reference values.
        for (int c = 0; c < m_chapters.size(); ++c) {
            if (const QString error = joinChapter(c); !error.isEmpty())
                return error;
        }
        if (const QString error = finishOutput(); !error.isEmpty())
            return error;
        return checkResult();
    }

private:
    bool cancelled() const { return m_flag->load(); }
    void observe(RecordingAssembler::Step step)
    {
        if (m_observer)
            m_observer(step, *m_flag);
    }

    // Reads chapter c to its end. Video packets are counted in each case; re-timing and writing
    // happen only when an output exists.
    QString joinChapter(int c)
    {
        if (cancelled())
            return QStringLiteral("save_cancelled");
        observe(RecordingAssembler::Step::ChapterOpening);
        if (!openCheckedInput(&m_input, m_chapters.at(c), m_flag))
            return QStringLiteral("original_metadata_invalid");
        AVFormatContext* input = m_input.context.get();
        const qint64 duration = input->duration;
        // Durations are in microseconds. Bounding each one first also keeps the sum below far from
        // overflow.
        if (duration == AV_NOPTS_VALUE || duration < 1 || duration > kMaximumDurationUs)
            return QStringLiteral("original_metadata_invalid");
        // Two chapters of 13 hours pass one by one, but together give 93,600,000,000 us, above the
        // limit of 86,400,000,000.
        if (m_totalDurationUs + duration > kMaximumDurationUs)
            return QStringLiteral("recording_duration_limit");
        m_totalDurationUs += duration;
        const int video = m_input.videoStream;
        if (c == 0)
            m_firstStreamCount = int(input->nb_streams);

        // The muxer is made when the first chapter is open, because its streams are the template
        // for the output.
        if (m_chapters.size() >= 2 && !m_output.context) {
            if (const QString error = createOutput(); !error.isEmpty())
                return error;
        }
        if (m_output.context) {
            if (const QString error = checkAgainstOutput(); !error.isEmpty())
                return error;
        }

        // A chapter may start at a time other than zero; subtracting its start puts its beginning
        // exactly at m_offsetUs.
        const qint64 startUs = input->start_time == AV_NOPTS_VALUE ? 0 : input->start_time;
        int read = 0;
        while ((read = av_read_frame(input, m_packet.get())) >= 0) {
            if (cancelled())
                return QStringLiteral("save_cancelled");
            AVPacket* packet = m_packet.get();
            if (packet->stream_index < 0 || packet->stream_index >= int(input->nb_streams))
                return QStringLiteral("invalid_packet_stream");
            // Counted before the write, because av_interleaved_write_frame takes over the packet's
            // data and leaves the packet blank.
            if (packet->stream_index == video)
                ++m_videoPackets;
            if (m_output.context) {
                // One index serves the input stream, the output stream and the m_lastDts slot,
                // because createOutput adds the output streams in input order.
                const int index = packet->stream_index;
                const AVStream* from = input->streams[index];
                const AVStream* to = m_output.context->streams[index];
                // The output time base is read from the stream each time, as the muxer may have
                // replaced the one createOutput proposed.
                av_packet_rescale_ts(packet, from->time_base, to->time_base);
                // After a first chapter of 10 s, a second one starting at 0 is shifted by
                // 10,000,000 us, which is 2,400,000 ticks in a time base of 1/240000.
                const int64_t shift = av_rescale_q(m_offsetUs - startUs, AVRational{1, 1000000}, to->time_base);
                if (packet->pts != AV_NOPTS_VALUE)
                    packet->pts += shift;
                if (packet->dts != AV_NOPTS_VALUE) {
                    packet->dts += shift;
                    int64_t& last = m_lastDts[std::size_t(index)];
                    // Decoding times must rise strictly within a stream, also across a chapter
                    // border: after 2,400,000 both 2,400,000 and 2,399,000 are refused.
                    // Presentation times are not tested, since reordered frames let them step
                    // back.
                    if (last != AV_NOPTS_VALUE && last >= packet->dts)
                        return QStringLiteral("non_monotonic_chapter_timestamps");
                    last = packet->dts;
                }
                // The byte position belongs to the source file; -1 marks it as unknown for the
                // output.
                packet->pos = -1;
                if (av_interleaved_write_frame(m_output.context.get(), packet) < 0)
                    return QStringLiteral("mp4_packet_write_failed");
            }
            // Needed when nothing was written: the lone chapter's packet still holds its data
            // here.
            av_packet_unref(packet);
        }
        av_packet_unref(m_packet.get());
        // Only the end of the file is a normal end of the loop; a damaged or interrupted read
        // gives another code.
        if (read != AVERROR_EOF)
            return QStringLiteral("original_packet_read_failed");
        // All streams move on by the chapter's full duration, so one that ends early leaves a gap
        // and does not drift against the others.
        m_offsetUs += duration;
        return {};
    }

    QString createOutput()
    {
        AVFormatContext* input = m_input.context.get();
        AVFormatContext* raw = nullptr;
        const QByteArray path = m_outputPath.toUtf8();
        if (avformat_alloc_output_context2(&raw, nullptr, "mp4", path.constData()) < 0 || raw == nullptr)
            return QStringLiteral("mp4_muxer_unavailable");
        // Owned at once, so each error return below leaves the cleanup to Output.
        m_output.context.reset(raw);
        raw->interrupt_callback = AVIOInterruptCB{&interruptRequested, m_flag};
        av_dict_copy(&raw->metadata, input->metadata, 0);
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* from = input->streams[i];
            AVStream* to = avformat_new_stream(raw, nullptr);
            if (to == nullptr || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
                return QStringLiteral("mp4_stream_copy_failed");
            // The mp4 muxer picks its own tag for the codec; a tag of the source container may
            // not be one it knows.
            to->codecpar->codec_tag = 0;
            // Only a proposal: avformat_write_header may choose another time base.
            to->time_base = from->time_base;
            to->avg_frame_rate = from->avg_frame_rate;
            to->disposition = from->disposition;
            av_dict_copy(&to->metadata, from->metadata, 0);
        }
        if (avio_open2(&raw->pb, path.constData(), AVIO_FLAG_WRITE, &raw->interrupt_callback, nullptr) < 0)
            return QStringLiteral("mp4_output_open_failed");
        // Set only after a successful open, so closeFile has nothing to do after a failed one.
        m_output.fileOpen = true;
        Dictionary options;
        options.set("movflags", "+faststart");
        if (avformat_write_header(raw, options.address()) < 0)
            return QStringLiteral("mp4_header_failed");
        // One slot per stream, where AV_NOPTS_VALUE means no packet yet. The slots last for the
        // whole join, which carries the order check over chapter borders.
        m_lastDts.assign(input->nb_streams, AV_NOPTS_VALUE);
        return {};
    }

    // Streams are compared by position, so the same tracks in another order are refused. The first
    // chapter is compared as well.
    QString checkAgainstOutput()
    {
        const AVFormatContext* input = m_input.context.get();
        const AVFormatContext* output = m_output.context.get();
        if (input->nb_streams != output->nb_streams)
            return QStringLiteral("incompatible_chapter_streams");
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            if (!compatibleParameters(input->streams[i]->codecpar, output->streams[i]->codecpar))
                return QStringLiteral("incompatible_chapter_codecs");
        }
        return {};
    }

    QString finishOutput()
    {
        if (m_output.context) {
            // The faststart option takes effect here: the media data is moved to make room for the
            // index, so this call can take long for a large recording.
            if (av_write_trailer(m_output.context.get()) < 0)
                return QStringLiteral("mp4_trailer_failed");
            if (m_output.closeFile() < 0)
                return QStringLiteral("mp4_flush_failed");
            m_output.context.reset();
            return {};
        }
        // One chapter: no muxing, a plain copy.
        m_input.close();
        QFile source(m_chapters.constFirst());
        QFile target(m_outputPath);
        // NewOnly makes the open fail if a file has appeared at the target since the check in
        // run().
        if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QStringLiteral("local_copy_open_failed");
        while (!source.atEnd()) {
            if (cancelled())
                return QStringLiteral("save_cancelled");
            const QByteArray block = source.read(kCopyBlockBytes);
            // An empty block before the end is a read error; without this test the loop would not
            // end.
            if (block.isEmpty() || target.write(block) != block.size())
                return QStringLiteral("local_copy_failed");
        }
        // Flushed apart from the close, because close() returns no result.
        if (!target.flush())
            return QStringLiteral("local_copy_flush_failed");
        target.close();
        return {};
    }

    // Compares the file on disk with what joinChapter gathered: stream count, duration and video
    // packets. It reuses m_input, which openCheckedInput closes first.
    QString checkResult()
    {
        observe(RecordingAssembler::Step::ResultCheck);
        if (!openCheckedInput(&m_input, m_outputPath, m_flag))
            return QStringLiteral("combined_metadata_invalid");
        AVFormatContext* result = m_input.context.get();
        if (int(result->nb_streams) != m_firstStreamCount)
            return QStringLiteral("combined_stream_count_mismatch");
        // With 20,000,000 us expected, 20,400,000 passes and 20,600,000 does not. An unknown
        // duration is sorted out before the subtraction, which it could overflow.
        if (result->duration == AV_NOPTS_VALUE || std::llabs(result->duration - m_totalDurationUs) > kDurationToleranceUs)
            return QStringLiteral("combined_duration_mismatch");
        const int video = m_input.videoStream;
        const int64_t stated = result->streams[video]->nb_frames;
        // Zero means that the container states no count; the packet count below then decides
        // alone.
        if (stated > 0 && stated != m_videoPackets)
            return QStringLiteral("combined_frame_count_mismatch");
        qint64 counted = 0;
        int read = 0;
        // Reads the whole file, because the stated count comes from the index and does not show
        // that the data can be read.
        while (true) {
            if (cancelled())
                return QStringLiteral("save_cancelled");
            read = av_read_frame(result, m_packet.get());
            if (read < 0)
                break;
            if (m_packet->stream_index == video)
                ++counted;
            av_packet_unref(m_packet.get());
        }
        if (read != AVERROR_EOF || counted != m_videoPackets)
            return QStringLiteral("combined_packet_count_mismatch");
        return {};
    }

    const QStringList m_chapters;
    const QString m_outputPath;
    std::atomic_bool* const m_flag;
    const RecordingAssembler::StepObserver& m_observer;

    PacketPtr m_packet;
    Input m_input;
    Output m_output;
    qint64 m_totalDurationUs = 0;
    qint64 m_offsetUs = 0;
    qint64 m_videoPackets = 0;
    int m_firstStreamCount = 0;
    std::vector<int64_t> m_lastDts;
};

} // namespace

RecordingAssembler::RecordingAssembler(QObject* parent)
    : QObject(parent), m_watcher(new QFutureWatcher<QString>(this)), m_pool(new QThreadPool(this))
{
    m_pool->setMaxThreadCount(1);
    connect(m_watcher, &QFutureWatcher<QString>::finished, this, [this] {
        // A future without a result still leads to finished(), with a general code.
        const QFuture<QString> future = m_watcher->future();
        emit finished(future.resultCount() > 0 ? future.result() : QStringLiteral("recording_assembly_failed"));
    });
}

RecordingAssembler::~RecordingAssembler()
{
    // The flag goes up before the waits, which would otherwise last until the job ended by itself.
    if (m_cancelFlag)
        m_cancelFlag->store(true);
    // No finished() from here on.
    m_watcher->disconnect(this);
    m_watcher->waitForFinished();
    m_pool->waitForDone();
    m_cancelFlag.reset();
}

void RecordingAssembler::start(const QStringList& chapterPaths, const QString& outputPath)
{
    if (isRunning())
        return;
    // A new flag for each job, so an earlier cancel cannot stop this one. The job holds its own
    // share of it.
    m_cancelFlag = std::make_shared<std::atomic_bool>(false);
    m_watcher->setFuture(QtConcurrent::run(m_pool, &RecordingAssembler::assembleRecording, chapterPaths,
                                           outputPath, m_cancelFlag, StepObserver()));
}

void RecordingAssembler::cancel()
{
    if (m_cancelFlag)
        m_cancelFlag->store(true);
}

bool RecordingAssembler::isRunning() const
{
    return m_watcher->isRunning();
}

QString RecordingAssembler::assembleRecording(const QStringList& chapterPaths, const QString& outputPath,
                                              const CancelFlag& cancelFlag, const StepObserver& observer)
{
    // Stands in when the caller gives no flag, so the Job can use its pointer without a test. It
    // is declared outside the try block to outlive the Job.
    std::atomic_bool unused{false};
    std::atomic_bool* flag = cancelFlag ? cancelFlag.get() : &unused;
    QString error;
    try {
        Job job(chapterPaths, outputPath, flag, observer);
        error = job.run();
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("recording_assembly_failed");
    } catch (...) {
        error = QStringLiteral("recording_assembly_failed");
    }
    // An interrupted FFmpeg call surfaces as whatever step it ended (an open, a read, a count):
    // with the flag raised it is a cancellation.
    if (!error.isEmpty() && flag->load())
        return QStringLiteral("save_cancelled");
    // An empty error passes even with the flag raised: a cancel that came too late leaves a
    // complete, checked file.
    return error;
}

} // namespace vexo::media::libav
