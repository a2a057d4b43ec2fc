#pragma once

#include "processing_state.h"
#include "processing_statistics.h"
#include "media/temporary_video.h"

#include <QMetaType>
#include <QString>

#include <memory>

namespace vexo::project_data {

// The outcome of one run, made once by the pipeline on its worker thread and handed to the
// GUI thread by value.
struct ProcessingResult {
    ProcessingState state = ProcessingState::Idle;
    QString outputVideoPath;
    QString parametersFilePath;
    QString errorMessage; // failure or cancellation text, cleanup warning appended
    ProcessingStatistics statistics;
    // Set only by a successful preview run; the folder lives as long as its last holder.
    std::shared_ptr<TemporaryVideo> temporaryVideo;

    bool succeeded() const { return state == ProcessingState::Succeeded; }
};

} // namespace vexo::project_data

Q_DECLARE_METATYPE(vexo::project_data::ProcessingResult)
