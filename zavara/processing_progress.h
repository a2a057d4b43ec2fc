#pragma once

#include "media/processing_callbacks.h"
#include "processing_state.h"
#include "processing_statistics.h"

#include <QMetaType>
#include <QString>

namespace vexo::project_data {

// One progress report of a run, made on the worker thread and delivered by value
// (queued signals carry it to the GUI thread).
struct ProcessingProgress {
    ProcessingState state = ProcessingState::Idle;
    QString stageName; // already translated
    qint64 completedFrames = 0;
    qint64 totalFrames = 0;
    ProcessingStatistics statistics;

    // Share of the work done, within [0, 1]; 0 while the total is not known.
    double fraction() const;
};

} // namespace vexo::project_data

Q_DECLARE_METATYPE(vexo::project_data::ProcessingProgress)
