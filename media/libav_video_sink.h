#pragma once

#include "cancellation_latch.h"
#include "exclusive_file.h"
#include "processing_callbacks.h"
#include "video_export_settings.h"
#include "video_frame.h"
#include "video_info.h"
#include "video_sink.h"

#include <QCoreApplication>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace vexo::media::libav {

// The FFmpeg objects of one output; defined beside the sink so that no libav header leaks
// into its users. Releasing it never writes a trailer, so a released output is incomplete.
struct EncoderState;

// Encodes RGBA frames as H.264 in an MP4 file at the source's frame size and average playback
// rate, with the index at the front of the file.
//
// open() writes a partial file of its own beside the target (".vexo-export-XXXXXX.mp4", locked
// while the sink holds it, like the staging files of an export) and renames it to the target
// at finish(), never replacing a file that appeared meanwhile.
// openReserved() fills an empty staging file that the caller created and leaves publishing to
// the caller. Either file is written only through a descriptor held from its exclusive
// creation (or from the check of the reserved file), never reopened by name, so a link planted
// at the name in a shared folder cannot redirect the output. Whatever is abandoned (abort, a failed step, destruction) is deleted; a deletion
// that fails is kept in cleanupWarning() instead of being lost.
//
// Used by one thread (the pipeline's worker); the encoder may run threads of its own.
class LibavVideoSink final : public IVideoSink {
    Q_DECLARE_TR_FUNCTIONS(LibavVideoSink)

public:
    // Deletes one file; false with the file's own error text. Tests replace it to make a
    // deletion fail (they run as root, so permissions cannot).
    using FileRemover = std::function<bool(const QString& path, QString* errorText)>;

    explicit LibavVideoSink(const project_data::CancellationCallback& cancel = {});
    ~LibavVideoSink() override;

    LibavVideoSink(const LibavVideoSink&) = delete;
    LibavVideoSink& operator=(const LibavVideoSink&) = delete;

    bool open(const QString& outputPath, const VideoInfo& source,
              const project_data::VideoExportSettings& settings, QString* error) override;
    // outputPath names the empty staging file that the caller created; it is filled in place.
    // reservedDescriptor, when not negative, is the caller's descriptor on that file (kept from
    // its exclusive creation); the sink writes through a duplicate of it. Otherwise the sink
    // opens outputPath itself, refusing a link.
    bool openReserved(const QString& outputPath, const VideoInfo& source,
                      const project_data::VideoExportSettings& settings, QString* error,
                      int reservedDescriptor = -1);
    bool writeFrame(const VideoFrame& frame, QString* error) override;
    bool finish(QString* error) override;
    void abort() override;
    bool isOpen() const override { return m_open; }

    // Empty when every file that had to go could be deleted.
    const QString& cleanupWarning() const { return m_cleanupWarning; }
    // The cancellation latch: set once the callback asked to stop, until the next open.
    bool wasCancelled() const { return m_latch.isSet(); }

    // The file being written: the partial file, or the reserved file itself. Empty when closed.
    const QString& partialPath() const { return m_partialPath; }

    void setFileRemover(FileRemover remover);

private:
    bool openOutput(const QString& outputPath, const VideoInfo& source,
                    const project_data::VideoExportSettings& settings, QString* error,
                    bool reserved, int reservedDescriptor);
    bool startEncoder(const VideoInfo& source, const project_data::VideoExportSettings& settings,
                      QString* error);
    bool drainPackets(bool flushing, QString* error);
    bool publish(QString* error);
    bool removePartialFile();
    void addCleanupWarning(const QString& warning);
    // "A temporary file may remain at <path>: ..." for a partial file someone moved away.
    static QString remainingWarning(const QString& path);
    bool failAndAbort(const QString& message, QString* error);

    CancellationLatch m_latch;
    FileRemover m_removeFile;
    std::unique_ptr<EncoderState> m_encoder;
    ExclusiveFile m_file; // the file at the partial path while it is ours
    QString m_finalPath;
    QString m_partialPath;
    QString m_cleanupWarning;
    QSize m_frameSize;
    bool m_open = false;
    bool m_reserved = false;
};

} // namespace vexo::media::libav
