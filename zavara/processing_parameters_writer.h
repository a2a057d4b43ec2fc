#pragma once

#include "processing_request.h"
#include "media/video_info.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonObject>
#include <QRectF>
#include <QString>
#include <QtGlobal>

namespace vexo {

// Writes the processing-parameters JSON that accompanies every exported video: how it was made
// (program and algorithm versions, source timing, fragment, region, filter, encoder, watermark,
// recording metadata). The pipeline reserves an empty staging file beside the destination and
// renames it into place after this writer has filled it; nothing reads the file back.
// Stateless: one writer may be made for each call, on any thread.
class ProcessingParametersWriter {
    Q_DECLARE_TR_FUNCTIONS(ProcessingParametersWriter)

public:
    // Fills the reserved, empty staging file at stagingPath. The request is the run's copy whose
    // fragment fields hold the aligned fragment; sourceInfo is the record of the opened source;
    // captureFrameRate the rate the run used. On failure the staging file is removed (a failed
    // removal is named in the message) unless it was refused before being touched.
    // stagingDescriptor, when not negative, is the caller's descriptor on the staging file,
    // kept from its exclusive creation; the document is written through it. Otherwise the file
    // is opened here, and a link at stagingPath is refused. The name is never reopened.
    bool writeReserved(const QString& stagingPath, const project_data::ProcessingRequest& request,
                       const VideoInfo& sourceInfo, double captureFrameRate,
                       qint64 processedFrameCount, QString* error = nullptr,
                       int stagingDescriptor = -1) const;

    // The document's UTF-8 bytes, indented by four spaces, keys sorted; "createdAtUtc" is the
    // time of this call.
    QByteArray buildDocument(const project_data::ProcessingRequest& request,
                             const VideoInfo& sourceInfo, double captureFrameRate,
                             qint64 processedFrameCount) const;

    // {"height", "width", "x", "y"} in normalised frame coordinates.
    static QJsonObject rectToJson(const QRectF& rect);

    // True when nothing is left at path (also for an empty path); false with a warning naming
    // the file when it could not be removed.
    static bool removeTemporaryFile(const QString& path, QString* warning = nullptr);
};

} // namespace vexo
