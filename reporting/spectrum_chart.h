#pragma once

#include "analysis_export_snapshot.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace vexo::reporting::AnalysisReport {

// One labelled candidate of the chart.
struct SpectrumChartLabel {
    QString text;
    double x = 0.0;     // the candidate's position on the frequency axis
    double left = 0.0;  // left edge of the label box
    double width = 0.0;
    int row = 0;
};

// Everything of the chart that is decided before drawing: the scale, the margins, the
// bins in range and the candidate labels, whose rows set the image height.
struct SpectrumChartLayout {
    double displayLowerHz = 0.0;
    double rangeWidthHz = 0.0;  // display width, at least 1e-12
    int firstBin = 0;
    int lastBin = -1;           // -1: no bins to draw
    double scale = 1.0;         // power drawn at the plot top
    QStringList powerTicks;     // bottom to top
    double leftMargin = 105.0;  // the plot's left edge
    int labelDecimals = 0;
    QList<SpectrumChartLabel> labels; // ascending frequency
    int labelRows = 0;
    int height = 680;
    double axisTitleTop = 630.0;

    double plotWidth() const { return 1535.0 - leftMargin; }
    int binCount() const { return lastBin - firstBin + 1; }
};

SpectrumChartLayout layoutSpectrumChart(const AnalysisExportSnapshot& snapshot, double displayLowerHz,
                                        double displayUpperHz, bool enlarged);

// The frequency tick texts (n + 1 of them) for a chart layout, with the interval count
// chosen so that the texts fit.
QStringList spectrumChartFrequencyTicks(const SpectrumChartLayout& layout);

// The aggregate spectrum between the display edges, 1600 pixels wide: curve, shaded band,
// power and frequency ticks, and the candidates in range marked and labelled in rows under
// the axis. Never null.
QImage renderSpectrumChart(const AnalysisExportSnapshot& snapshot, double displayLowerHz,
                           double displayUpperHz, double bandLowerHz, double bandUpperHz, bool enlarged);

// The chart of the whole spectrum with the band selected in the interface: the PNG export.
QImage spectrumExportImage(const AnalysisExportSnapshot& snapshot);

} // namespace vexo::reporting::AnalysisReport
