/*
 * Draws the relative spectrum of an analysis as a raster chart in two stages. layoutSpectrumChart
 * fixes the scale, margins, bin range and label boxes without painting; renderSpectrumChart then
 * paints from that layout, back to front: grid, band, curve, candidate marks, and last the texts
 * on white boxes. Measuring and painting repeat the same font sizes, 28 for ticks and 30 for
 * candidate labels, so a change on one side must be made on the other. spectrumExportImage is the
 * case that spans the whole spectrum.
 */
#include "spectrum_chart.h"

#include "number_format.h"
#include "report_font.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace vexo::reporting::AnalysisReport {

namespace {

constexpr double kImageWidth = 1600.0;
constexpr double kPlotTop = 55.0;
// SpectrumChartLayout::plotWidth() repeats this as the literal 1535.0; the two must stay equal, or
// the curve no longer ends at the plot's right edge.
constexpr double kPlotRight = 1535.0;
constexpr double kPlotHeight = 510.0;
constexpr double kPlotBottom = kPlotTop + kPlotHeight;
constexpr double kLabelTop = 628.0;
// The image height and axis title position in layoutSpectrumChart repeat this pitch as the literal
// 54. Label boxes are 40 high, which leaves 14 pixels between rows.
constexpr double kRowPitch = 54.0;
constexpr double kLabelGap = 22.0;

const QColor kGridColor(215, 220, 227);
const QColor kBandColor(30, 110, 210, 28);
const QColor kCurveColor(25, 91, 168);
const QColor kMarkColor(155, 94, 12);

// A bin index from a fractional position, limited to 0..count - 1 (NaN gives 0).
int clampedBin(double position, int count)
{
    // NaN fails every ordering test, so the negated form catches it together with zero and
    // negatives.
    if (!(position > 0.0))
        return 0;
    // The limit is applied before the cast, because converting a double outside the int range is
    // undefined.
    if (position > count - 1)
        return count - 1;
    return static_cast<int>(position);
}

QPen linePen(const QColor& color)
{
    // The bevel join keeps sharp peaks from growing the long spikes a miter join would give them.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    return pen;
}

} // namespace

SpectrumChartLayout layoutSpectrumChart(const AnalysisExportSnapshot& snapshot, double displayLowerHz,
                                        double displayUpperHz, bool enlarged)
{
    const std::vector<double>& spectrum = snapshot.result.spectrum;
    const double binWidth = snapshot.result.binWidthHz;
    const int count = static_cast<int>(std::min<size_t>(spectrum.size(), size_t(INT32_MAX)));

    SpectrumChartLayout layout;
    layout.displayLowerHz = displayLowerHz;
    // The minimum width keeps later divisions finite when the edges are equal or reversed.
    // std::max returns a NaN first argument unchanged, so the finiteness check that follows is
    // still needed.
    layout.rangeWidthHz = std::max(displayUpperHz - displayLowerHz, 1e-12);
    if (!std::isfinite(layout.rangeWidthHz))
        layout.rangeWidthHz = 1e-12;
    // Without bins or a positive bin width the range stays 0 to -1, so binCount() is 0 and the
    // chart is drawn without a curve.
    if (count > 0 && binWidth > 0.0) {
        // Rounding outwards lets the curve reach both plot edges: with bins 0.5 Hz apart and a
        // display of 1.2 to 3.1 Hz, bins floor(2.4) = 2 to ceil(6.2) = 7 are taken, and the clip
        // in renderSpectrumChart cuts the overhang.
        layout.firstBin = clampedBin(std::floor(displayLowerHz / binWidth), count);
        layout.lastBin = clampedBin(std::ceil(displayUpperHz / binWidth), count);
    }

    if (enlarged && layout.binCount() > 0) {
        double largest = 0.0;
        for (int i = layout.firstBin; i <= layout.lastBin; ++i)
            largest = std::max(largest, spectrum[i]);
        // A largest value of 0.2 gives a scale of 0.22, so the highest peak ends at about 91% of
        // the plot height. An all-zero range falls back to 1.0, since the scale is a divisor when
        // drawing.
        layout.scale = largest > 0.0 ? largest * 1.1 : 1.0;
    }

    const QFontMetricsF tickMetrics(reportFont(28));
    double widestTick = 0.0;
    for (int j = 0; j <= 4; ++j) {
        layout.powerTicks << formatNumber(j * layout.scale / 4.0, 3);
        widestTick = std::max(widestTick, tickMetrics.horizontalAdvance(layout.powerTicks.last()));
    }
    // The tick texts are painted in a box ending 15 pixels left of the plot, so the 25 added here
    // leaves 10 pixels at the image edge. plotWidth() depends on this margin and may be read only
    // after it is set.
    layout.leftMargin = std::max(105.0, widestTick + 25.0);
    const double plotWidth = layout.plotWidth();

    const double spacing = binWidth > 1e-12 ? binWidth : 1e-12;
    // One decimal more than the bin spacing calls for: 0.05 Hz gives ceil(1.30) + 1 = 3 decimals,
    // 20 Hz gives ceil(-1.30) + 1 = 0.
    layout.labelDecimals = std::clamp(static_cast<int>(std::ceil(-std::log10(spacing))) + 1, 0, 12);

    // Non-finite frequencies leave before the sort: NaN breaks the ordering a sort relies on.
    std::vector<double> frequencies;
    for (const project_data::FrequencyCandidate& candidate : snapshot.result.candidates) {
        if (std::isfinite(candidate.frequencyHz))
            frequencies.push_back(candidate.frequencyHz);
    }
    // Row filling and both spreading passes below rely on ascending order. Equal frequencies are
    // kept, and each gets its own label.
    std::stable_sort(frequencies.begin(), frequencies.end());

    const QFontMetricsF labelMetrics(reportFont(30));
    double used = 0.0;
    int row = 0;
    for (const double frequency : frequencies) {
        if (frequency < displayLowerHz || frequency > displayUpperHz || displayUpperHz <= 0.0)
            continue;
        SpectrumChartLabel label;
        label.text = formatNumber(frequency, layout.labelDecimals);
        label.width = labelMetrics.horizontalAdvance(label.text) + 16.0;
        // Rows fill greedily. With a plot 1430 wide and labels 120 wide, ten take 120 + 9 * 142 =
        // 1398 and the eleventh starts a new row. The test for used > 0 lets a label wider than
        // the plot take the current row instead of leaving an empty one.
        if (used > 0.0 && used + kLabelGap + label.width > plotWidth) {
            ++row;
            used = 0.0;
        }
        used += label.width + (used > 0.0 ? kLabelGap : 0.0);
        label.row = row;
        label.x = layout.leftMargin + plotWidth * (frequency - displayLowerHz) / layout.rangeWidthHz;
        label.left = label.x - label.width / 2.0;
        if (label.left > kPlotRight - label.width)
            label.left = kPlotRight - label.width;
        else
            label.left = std::max(label.left, layout.leftMargin);
        layout.labels.append(label);
    }

    if (!layout.labels.isEmpty()) {
        layout.labelRows = layout.labels.last().row + 1;
        for (int r = 0; r < layout.labelRows; ++r) {
            // Starting one gap before the margin lets the first label sit directly on it. This
            // pass pushes overlapping labels to the right, possibly beyond the plot.
            double cursor = layout.leftMargin - kLabelGap;
            for (SpectrumChartLabel& label : layout.labels) {
                if (label.row != r)
                    continue;
                label.left = std::max(label.left, cursor + kLabelGap);
                cursor = label.left + label.width;
            }
            // The return pass pulls labels back from the right edge. Two labels 120 wide that both
            // want left = 1415 become 1415 and 1557 in the first pass, then 1273 and 1415 here. A
            // row's widths and gaps were held to the plot width, so the pull does not cross the
            // left margin.
            cursor = kPlotRight + kLabelGap;
            for (auto it = layout.labels.rbegin(); it != layout.labels.rend(); ++it) {
                if (it->row != r)
                    continue;
                it->left = std::min(it->left, cursor - kLabelGap - it->width);
                cursor = it->left;
            }
        }
        // With two rows the last boxes end at 682 + 40 = 722, the axis title starts at 738 and the
        // image is 788 high. Without labels the defaults of the layout stay.
        layout.height = 734 + 54 * (layout.labelRows - 1);
        layout.axisTitleTop = 684.0 + 54.0 * (layout.labelRows - 1);
    }
    return layout;
}

QStringList spectrumChartFrequencyTicks(const SpectrumChartLayout& layout)
{
    const QFontMetrics metrics(reportFont(28));
    const auto texts = [&](int n) {
        QStringList list;
        for (int k = 0; k <= n; ++k)
            list << formatNumber(layout.displayLowerHz + k * layout.rangeWidthHz / n, layout.labelDecimals);
        return list;
    };
    // Takes the largest interval count whose texts fit. The painted boxes are 12 wider than their
    // text, so the 24 required here leaves 12 pixels between neighbours: a plot 1430 wide allows
    // five intervals for texts up to 286 - 24 = 262 pixels. One interval is the fallback and is
    // not checked for fit.
    for (int n = 5; n > 1; --n) {
        const QStringList candidate = texts(n);
        int widest = 0;
        for (const QString& text : candidate)
            widest = std::max(widest, metrics.horizontalAdvance(text));
        if (layout.plotWidth() / n >= widest + 24)
            return candidate;
    }
    return texts(1);
}

QImage renderSpectrumChart(const AnalysisExportSnapshot& snapshot, double displayLowerHz,
                           double displayUpperHz, double bandLowerHz, double bandUpperHz, bool enlarged)
{
    const SpectrumChartLayout layout = layoutSpectrumChart(snapshot, displayLowerHz, displayUpperHz, enlarged);
    const std::vector<double>& spectrum = snapshot.result.spectrum;
    const double binWidth = snapshot.result.binWidthHz;
    const double left = layout.leftMargin;
    const double plotWidth = layout.plotWidth();
    // Image y grows downwards: value 0 maps to 565 and a value equal to the scale to 55.
    const auto yOf = [&](double value) { return kPlotBottom - kPlotHeight * value / layout.scale; };

    QImage image(static_cast<int>(kImageWidth), layout.height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be filled before anything is painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setFont(reportFont(28));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(left, 8, plotWidth, 40), Qt::AlignLeft | Qt::AlignTop,
                     QCoreApplication::translate("AnalysisReport", "Relative spectral power"));

    for (int j = 0; j <= 4; ++j) {
        const double y = kPlotBottom - kPlotHeight * j / 4.0;
        painter.setPen(QPen(kGridColor, 1.0));
        painter.drawLine(QPointF(left, y), QPointF(kPlotRight, y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, y - 18, left - 15, 36), Qt::AlignRight | Qt::AlignVCenter, layout.powerTicks[j]);
    }

    if (bandLowerHz < bandUpperHz) {
        // Clamping shades only the visible part: on a display of 0 to 10 Hz, a band of 8 to 12 Hz
        // covers the fractions 0.8 to 1.0.
        const double p1 = std::clamp((bandLowerHz - displayLowerHz) / layout.rangeWidthHz, 0.0, 1.0);
        const double p2 = std::clamp((bandUpperHz - displayLowerHz) / layout.rangeWidthHz, 0.0, 1.0);
        painter.fillRect(QRectF(QPointF(left + plotWidth * p1, kPlotTop), QPointF(left + plotWidth * p2, kPlotBottom)),
                         kBandColor);
    }

    // The clip cuts values above the scale and bins beyond the display edges. It has to be undone
    // before the marks and labels, which lie below the plot.
    painter.save();
    painter.setClipRect(QRectF(left, kPlotTop, plotWidth, kPlotHeight));
    painter.setPen(linePen(kCurveColor));
    const int bins = layout.binCount();
    const int columns = static_cast<int>(plotWidth);
    if (bins > columns) {
        // One vertical min/max segment per pixel column: the cost follows the plot width,
        // not the transform size.
        double previousHigh = 0.0;
        for (int s = 0; s < columns; ++s) {
            // Neighbouring columns share a boundary, so no bin is skipped or used twice: 3000 bins
            // over 1430 columns put bins 0 and 1 in the first and 2 and 3 in the second. The
            // multiplication is done in double because the product may exceed an int.
            const int from = layout.firstBin + static_cast<int>(std::floor(double(s) * bins / columns));
            const int to = std::min(layout.firstBin + static_cast<int>(std::floor(double(s + 1) * bins / columns)),
                                    layout.lastBin + 1);
            double high = 0.0;
            double low = layout.scale;
            for (int i = from; i < to; ++i) {
                high = std::max(high, spectrum[i]);
                low = std::min(low, spectrum[i]);
            }
            const double x = left + s;
            painter.drawLine(QPointF(x, yOf(high)), QPointF(x, yOf(low)));
            // Joining the tops of neighbouring columns keeps the curve connected where their
            // vertical segments do not overlap.
            if (s > 0)
                painter.drawLine(QPointF(x - 1, yOf(previousHigh)), QPointF(x, yOf(high)));
            previousHigh = high;
        }
    } else if (bins > 0) {
        // Runs of finite values; a non-finite bin breaks the line rather than the painter.
        const bool dots = enlarged && bins <= 100;
        QPolygonF run;
        const auto flush = [&] {
            // A polyline needs two points, so a finite bin between two non-finite ones is drawn as
            // a point.
            if (run.size() > 1)
                painter.drawPolyline(run);
            else if (run.size() == 1)
                painter.drawPoint(run.front());
            run.clear();
        };
        for (int j = layout.firstBin; j <= layout.lastBin; ++j) {
            const QPointF point(left + plotWidth * (j * binWidth - displayLowerHz) / layout.rangeWidthHz,
                                yOf(spectrum[j]));
            if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
                flush();
                continue;
            }
            run.append(point);
        }
        // The last run has no non-finite bin after it to trigger the flush.
        flush();
        if (dots) {
            painter.setBrush(kCurveColor);
            for (int j = layout.firstBin; j <= layout.lastBin; ++j) {
                const QPointF point(left + plotWidth * (j * binWidth - displayLowerHz) / layout.rangeWidthHz,
                                    yOf(spectrum[j]));
                if (std::isfinite(point.x()) && std::isfinite(point.y()))
                    painter.drawEllipse(point, 3.0, 3.0);
            }
            painter.setBrush(Qt::NoBrush);
        }
    }
    painter.restore();

    painter.setPen(linePen(kMarkColor));
    for (const SpectrumChartLabel& label : layout.labels) {
        painter.drawLine(QPointF(label.x, kPlotBottom - 7), QPointF(label.x, kPlotBottom + 5));
        // The leader ends at the top centre of the label box, so it slants when the layout moved
        // the box away from its frequency.
        painter.drawLine(QPointF(label.x, kPlotBottom + 5),
                         QPointF(label.left + label.width / 2, kLabelTop + kRowPitch * label.row));
    }

    const QStringList ticks = spectrumChartFrequencyTicks(layout);
    const int intervals = static_cast<int>(ticks.size()) - 1;
    const QFontMetrics tickMetrics(reportFont(28));
    painter.setFont(reportFont(28));
    for (int k = 0; k <= intervals; ++k) {
        const double boxWidth = tickMetrics.horizontalAdvance(ticks[k]) + 12.0;
        // Keeps the box inside the image: the last tick is centred 65 pixels from the right edge,
        // so a box wider than 130 pixels moves left.
        const double boxLeft =
            std::max(std::min(left + plotWidth * k / intervals - boxWidth / 2, kImageWidth - boxWidth), 0.0);
        const QRectF box(boxLeft, 575, boxWidth, 40);
        painter.fillRect(box, Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, ticks[k]);
    }

    painter.setFont(reportFont(30));
    // Painted after all the leaders, so the white boxes cover those passing through to lower rows.
    for (const SpectrumChartLabel& label : layout.labels) {
        const QRectF box(label.left, kLabelTop + kRowPitch * label.row, label.width, 40);
        painter.fillRect(box, Qt::white);
        painter.setPen(kCurveColor);
        painter.drawText(box, Qt::AlignCenter, label.text);
    }

    painter.setFont(reportFont(28));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(100, layout.axisTitleTop, 1430, 36), Qt::AlignHCenter | Qt::AlignTop,
                     QCoreApplication::translate("AnalysisReport", "Frequency, Hz"));
    // The painter still refers to the image and would be destroyed only after the return value is
    // formed, so painting is ended first.
    painter.end();
    return image;
}

QImage spectrumExportImage(const AnalysisExportSnapshot& snapshot)
{
    const size_t bins = snapshot.result.spectrum.size();
    // Fewer than two bins give a 0 to 1 Hz axis; the test also keeps the unsigned bins - 1 from
    // wrapping on an empty spectrum. Otherwise the axis ends at the last bin: 1025 bins of 0.05 Hz
    // give 51.2 Hz.
    const double upper = bins < 2 ? 1.0 : static_cast<double>(bins - 1) * snapshot.result.binWidthHz;
    return renderSpectrumChart(snapshot, 0.0, upper, snapshot.lowerHz, snapshot.upperHz, false);
}

} // namespace vexo::reporting::AnalysisReport
