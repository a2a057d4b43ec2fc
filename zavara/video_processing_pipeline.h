#pragma once

#include "media/exclusive_file.h"

#include "media/processing_callbacks.h"
#include "processing_parameters.h"
#include "processing_pipeline.h"
#include "processing_progress.h"
#include "processing_request.h"
#include "processing_result.h"
#include "media/video_info.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace vexo::processing {

// The frames of a fragment run from the source through the motion processor and the watermark
// into one of three destinations chosen by the request: a new temporary result (preview), or an
// MP4 with its parameters JSON (export, processing the source or re-encoding a saved result).
// Exports write both files under reserved staging names beside their destinations and publish
// them by renames that never overwrite; every failure removes what the run created.
//
// The pipeline holds no state: everything belongs to one call of run(), which executes wholly on
// the calling thread (the motion processor spreads its stages over its own pool). Any number of
// pipelines may run at once on different threads.
class VideoProcessingPipeline final : public IProcessingPipeline {
    Q_DECLARE_TR_FUNCTIONS(VideoProcessingPipeline)

public:
    VideoProcessingPipeline() = default;

    project_data::ProcessingResult run(const project_data::ProcessingRequest& request,
                                       const project_data::ProcessingProgressCallback& progress,
                                       const project_data::CancellationCallback& cancel) override;

    // The fragment a run processes, in source frame numbers.
    struct AlignedFragment {
        qint64 firstFrame = 0;
        qint64 endFrameExclusive = 0;
        qint64 frameCount = 0;
    };

    // Frame form as given; time form rounded up to the first frame whose nominal time is at or
    // after each bound (1e-12 frame tolerance), a negative end meaning the end of the video.
    // The end is lowered to a known frame count. Empty when no frame is left or the bounds do
    // not convert to frame numbers.
    static std::optional<AlignedFragment> alignFragment(
        const project_data::ProcessingParameters& parameters, const VideoInfo& sourceInfo);

    // False for an empty callback; a callback that throws asks to stop.
    static bool isCancellationRequested(const project_data::CancellationCallback& cancel);
    // Sends a running-state report; whatever the callback throws is swallowed.
    static void reportProgress(const project_data::ProcessingProgressCallback& progress,
                               const QString& stageName, qint64 completedFrames,
                               qint64 totalFrames,
                               const project_data::ProcessingStatistics& statistics);

    // Removes each existing file of the list; the warnings of removals that failed, joined by
    // single spaces (empty when nothing remains).
    static QString removeFiles(const QStringList& paths);
    static QString joinWarnings(const QString& first, const QString& second);

    // Same path ignoring letter case, or two names of one file on disk.
    static bool isSameFile(const QString& first, const QString& second);

    // Creates a new, empty staging file beside finalPath (".vexo-export-XXXXXX" and suffix) and
    // returns its absolute path. With held, the descriptor of the exclusive creation is kept
    // there, with the lock that tells other runs the file is in use: the folder may be
    // writable by others, so the run writes and publishes through it rather than trusting the
    // name.
    static bool reserveStagingFile(const QString& finalPath, const QString& suffix,
                                   QString* stagingPath, QString* error,
                                   media::ExclusiveFile* held = nullptr);
    // A new staging name beside finalPath with the suffix, absolute; nothing is created.
    static QString stagingFilePath(const QString& finalPath, const QString& suffix);
    // Removes the staging files of this user in folder that no running export holds (left by
    // an export that was killed); returns their names.
    static QStringList removeAbandonedStagingFiles(const QString& folder);
    // "A file may remain at <path>: ..." for a staging file of the run that someone moved away.
    static QString movedAwayWarning(const QString& path);
};

} // namespace vexo::processing
