#pragma once

#include "processing_parameters.h"
#include "recording_metadata.h"
#include "media/temporary_video.h"
#include "media/video_export_settings.h"
#include "media/video_info.h"

#include <QString>

#include <memory>

namespace vexo::project_data {

// One job for the processing pipeline, copied into the worker before the run starts.
// A copy shares the frame timestamp list of videoInfo and the saved result.
//  - temporaryResult set: a preview run that stores its frames in a new temporary video;
//  - savedResult set: an export that re-encodes a stored result without processing again;
//  - neither: an export that processes the source. Both set is refused by the pipeline.
struct ProcessingRequest {
    VideoInfo videoInfo;
    ProcessingParameters parameters;
    VideoExportSettings exportSettings;
    RecordingMetadata recording;
    QString videoFilePath;
    QString parametersFilePath; // empty: videoFilePath + ".json"
    bool temporaryResult = false;
    std::shared_ptr<TemporaryVideo> savedResult;

    // A source path, and an output path unless the frames stay in a temporary result.
    bool hasRequiredPaths() const
    {
        if (videoInfo.filePath.isEmpty())
            return false;
        return temporaryResult || !videoFilePath.isEmpty();
    }
};

} // namespace vexo::project_data
