#pragma once

#include <QDateTime>
#include <QString>

namespace vexo::project_data {

// Descriptive fields of the inspected recording, carried unchanged into the parameters
// file. Nothing in the program fills them yet, so they stay empty and the date invalid.
struct RecordingMetadata {
    QString equipmentType;
    QString equipmentDesignation;
    QString inspectedComponent;
    QDateTime recordingDateTime;
    QString operatingMode;
    QString loadDescription;
    QString comment;
};

} // namespace vexo::project_data
