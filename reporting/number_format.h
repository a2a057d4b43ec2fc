#pragma once

#include <QString>

namespace vexo::reporting::AnalysisReport {

// The number text of every figure and report sentence: fixed notation with `decimals`
// decimals (point separator, no grouping), trailing zeros and a trailing point removed. A
// value below 1 in magnitude keeps at least `decimals` significant digits (at most 12
// decimals then), so 0.000123456 at 3 reads 0.000123. NaN and infinities read "—".
QString formatNumber(double value, int decimals);

} // namespace vexo::reporting::AnalysisReport
