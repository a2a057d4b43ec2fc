/*
 * Turns a double into short fixed-notation text by choosing the number of decimals, printing, then
 * stripping trailing zeros.
 */
#include "number_format.h"

#include <algorithm>
#include <cmath>

namespace vexo::reporting::AnalysisReport {

QString formatNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return QString(QChar(0x2014));

    int used = std::max(decimals, 0);
    if (value != 0.0 && std::abs(value) < 1.0 && decimals > 0) {
        // For 0.000123456 at 3 decimals, floor(log10) is -4, so 3 + 4 - 1 gives 6.
        const int significant =
            decimals - static_cast<int>(std::floor(std::log10(std::abs(value)))) - 1;
        used = std::min(std::max(decimals, significant), 12);
    }

    // QString::number is locale-independent: '.' separator, '-' sign, no grouping.
    QString text = QString::number(value, 'f', used);
    // Without decimals there is no point, and stripping zeros would turn 100 into 1.
    if (used > 0) {
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char('0'))
            --end;
        if (end > 0 && text.at(end - 1) == QLatin1Char('.'))
            --end;
        text.truncate(end);
    }
    return text;
}

} // namespace vexo::reporting::AnalysisReport
