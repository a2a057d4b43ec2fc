#pragma once

#include <QString>

namespace vexo::project_data {

// How an export is to be encoded; held inside a processing request.
struct VideoExportSettings {
    QString container = QStringLiteral("mp4");
    QString codec = QStringLiteral("h264");
    int qualityPercent = 75;
    bool includeAudio = false;
    bool preserveFrameSize = true;
    bool preserveFrameRate = true;
};

} // namespace vexo::project_data
