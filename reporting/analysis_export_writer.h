#pragma once

#include "analysis_export_snapshot.h"

#include "media/video_source.h"

#include <QImage>
#include <QString>

#include <functional>

namespace vexo::reporting::AnalysisReport {

// The private staging folder of an export in progress is this prefix and six random
// characters, beside the target.
inline const QString stagingFolderPrefix = QStringLiteral(".vexo-analysis-");

// Writes one export of a finished analysis to path in the format with the given index
// (AnalysisExportFormat) and returns the empty string on success or a translated message.
// Runs on a pool thread and reads nothing but the snapshot and, for the two report formats,
// the source video. The file is written through an atomic save file that cannot be redirected
// (a private staging folder beside the target, see the writer): every failure leaves an
// existing file at path as it was and no partial file behind. An existing file that is
// replaced keeps its permission bits only when it is a regular file of this user (never its
// set-user-ID, set-group-ID or sticky bit); a target that appeared during the export and is
// not this user's file is never replaced. Staging folders that exports killed before their
// commit left beside path are removed first. Exceptions of libraries or of the content
// writers are not caught here; the caller reports them.
QString writeAnalysisExport(const QString& path, int format, const AnalysisExportSnapshot& snapshot);

// The same, calling beforeCommit right before the finished file is put at path: the seam of the
// tests that play someone who puts an entry there while the export runs.
QString writeAnalysisExport(const QString& path, int format, const AnalysisExportSnapshot& snapshot,
                            const std::function<void()>& beforeCommit);

// The picture of the report: frame 0 of the whole video (not of the analysed fragment),
// decoded again from the source and fitted into 1920 x 1920. Null with the message for the
// user when the source does not give that frame at the recorded frame size.
QImage reportSourceFrame(const VideoInfo& info, QString* error);

// The same from a given source, which is left closed on success; the seam of the tests.
QImage reportSourceFrame(media::IVideoSource& source, const VideoInfo& info, QString* error);

} // namespace vexo::reporting::AnalysisReport
