/*
 * Builds the font with which the spectrum chart both measures and draws its texts.
 */
#include "report_font.h"

#include <QString>

namespace vexo::reporting::AnalysisReport {

QFont reportFont(int pixelSize)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace vexo::reporting::AnalysisReport
