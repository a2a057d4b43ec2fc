#pragma once

#include <QFont>

namespace vexo::reporting::AnalysisReport {

// The font of every figure: family "Arial" at a pixel size, so that a figure has the same
// look whatever the screen. Debian resolves Arial to the metric-compatible Liberation Sans.
QFont reportFont(int pixelSize);

} // namespace vexo::reporting::AnalysisReport
