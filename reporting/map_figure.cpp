/*
 * Draws band power or relative phase as tinted cells over the first analysed frame, with a colour
 * legend below. mapFigureGeometry first fixes the shown region, the picture size and the canvas;
 * the mapping functions then turn normalised frame coordinates into canvas pixels with it.
 * renderMapFigure paints in layers: frame, cells, outline of the region of interest, legend. Cells
 * and legend take their colours from the same functions, so a change of scale reaches both, but
 * the tick values are computed separately and must be kept in step.
 */
#include "map_figure.h"

#include "number_format.h"
#include "report_font.h"

#include "spectrum/band_power.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace vexo::reporting::AnalysisReport {

namespace {

// Smallest power that is drawn, and the lower end of the logarithmic scale. Its logarithm, -4, is
// written out as 4.0 in bandPowerColor and in the legend code, so these have to change together.
constexpr double kPowerFloor = 0.0001;
// Lets the frame show through the tint. The legend strip is opaque, so its colours look stronger
// than those on the map.
constexpr double kCellAlpha = 0.65;
const QColor kOutlineColor(20, 130, 210);

constexpr std::array<std::array<int, 3>, 5> kViridis = {{
    {68, 1, 84},
    {59, 82, 139},
    {33, 145, 140},
    {94, 201, 98},
    {253, 231, 37},
}};

// fmod keeps the sign of its argument, so a negative remainder is shifted up: -0.25 becomes 0.75,
// and 1.0 becomes 0.
double fraction(double value)
{
    double f = std::fmod(value, 1.0);
    if (f < 0.0)
        f += 1.0;
    return f;
}

QColor hueColor(double hue)
{
    return QColor::fromHsvF(static_cast<float>(hue), 0.8f, 0.95f);
}

} // namespace

// A default geometry, whose map size is invalid, is the answer when there is nothing to show.
// Cutting the close-up to the unit square keeps the source rectangle inside the frame.
MapFigureGeometry mapFigureGeometry(const AnalysisExportSnapshot& snapshot, bool closeUp)
{
    MapFigureGeometry geometry;
    const QImage& frame = snapshot.result.firstFrame;
    if (frame.isNull())
        return geometry;
    const QRectF unit(0, 0, 1, 1);
    geometry.region = closeUp ? snapshot.result.request.roi.intersected(unit) : unit;
    if (geometry.region.isEmpty())
        return geometry;
    geometry.sourceRect = QRectF(geometry.region.x() * frame.width(), geometry.region.y() * frame.height(),
                                 geometry.region.width() * frame.width(), geometry.region.height() * frame.height());
    // Fitted in floating point and rounded once: 1080 x 1920 gives 590.625 -> 591 x 1050.
    const QSizeF fitted = geometry.sourceRect.size().scaled(1600, 1050, Qt::KeepAspectRatio);
    // A very narrow region could round to zero pixels, which would count as invalid, hence the
    // minimum of 1.
    geometry.mapSize = QSize(std::max(1, qRound(fitted.width())), std::max(1, qRound(fitted.height())));
    // The extra 150 rows hold the legend title, strip and ticks. The minimum width keeps the
    // legend readable under a narrow picture: a map 591 wide gets a canvas of 1000, a left offset
    // of 204.5 and a strip of 860.
    geometry.canvasSize = QSize(std::max(1000, geometry.mapSize.width()), geometry.mapSize.height() + 150);
    geometry.mapLeft = (geometry.canvasSize.width() - geometry.mapSize.width()) / 2.0;
    geometry.legendLength = geometry.canvasSize.width() - 140;
    return geometry;
}

// Needs a valid geometry, as it divides by the region size. With the whole frame shown 591 wide at
// offset 204.5, x = 0.5 lands at 295.5 + 204.5 = 500. Rectangles outside the region are mapped
// beyond the picture, so the caller has to clip.
QRectF mapRectToFigure(const MapFigureGeometry& geometry, const QRectF& rect)
{
    const QRectF& r = geometry.region;
    const double w = geometry.mapSize.width();
    const double h = geometry.mapSize.height();
    return QRectF((rect.x() - r.x()) / r.width() * w + geometry.mapLeft, (rect.y() - r.y()) / r.height() * h,
                  rect.width() * w / r.width(), rect.height() * h / r.height());
}

QPointF mapPointToFigure(const MapFigureGeometry& geometry, const QPointF& point)
{
    return mapRectToFigure(geometry, QRectF(point, QSizeF(0, 0))).topLeft();
}

// On the logarithmic scale 0.01 has the logarithm -2 and becomes (-2 + 4) / 4 = 0.5, the middle
// colour stop.
QColor bandPowerColor(double value, bool logarithmic)
{
    double v = std::clamp(value, 0.0, 1.0);
    if (logarithmic)
        v = std::clamp((std::log10(std::max(v, kPowerFloor)) + 4.0) / 4.0, 0.0, 1.0);
    const double t = 4.0 * v;
    // The limit of 3 matters for v = 1: t is 4, and k = 3 with f = 1 yields the last stop without
    // reading past the table.
    const int k = std::min(static_cast<int>(t), 3);
    const double f = t - k;
    const auto channel = [&](int c) { return (kViridis[k][c] * (1.0 - f) + kViridis[k + 1][c] * f) / 255.0; };
    return QColor::fromRgbF(static_cast<float>(channel(0)), static_cast<float>(channel(1)),
                            static_cast<float>(channel(2)), 1.0f);
}

// The legend strip runs over the same hues from left to right; +90 degrees, for example, is hue
// 0.75 and sits at three quarters of the strip.
QColor phaseColor(double degrees)
{
    return hueColor(fraction((degrees + 180.0) / 360.0));
}

// The sample marks have a fixed pixel size, so they do not grow in a close-up. The painter keeps
// the pen and brush set here after the call.
void drawMapCell(QPainter& painter, const QRectF& cell, const QPointF& samplePoint, QColor color,
                 bool referencePoint)
{
    color.setAlphaF(static_cast<float>(kCellAlpha));
    painter.fillRect(cell, color);
    if (referencePoint) {
        painter.setPen(QPen(Qt::white, 3.0));
        // A previous cell may have left a white brush, which would fill the ring.
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(samplePoint, 8.0, 8.0);
    } else {
        painter.setPen(QPen(Qt::black, 1.0));
        painter.setBrush(Qt::white);
        painter.drawEllipse(samplePoint, 3.0, 3.0);
    }
}

QString mapLegendTitle(bool phase, bool logarithmic)
{
    if (phase)
        return QCoreApplication::translate("AnalysisReport", "Relative phase, degrees");
    return logarithmic ? QCoreApplication::translate("AnalysisReport", "Relative band power · logarithmic colors")
                       : QCoreApplication::translate("AnalysisReport", "Relative band power · linear colors");
}

QStringList mapLegendTicks(bool phase, bool logarithmic)
{
    QStringList ticks;
    for (int c = 0; c <= 4; ++c) {
        if (phase)
            ticks << formatNumber(-180.0 + 90.0 * c, 0) + QChar(0x00B0);
        else if (logarithmic)
            ticks << formatNumber(std::pow(10.0, c - 4), 4);
        else
            ticks << formatNumber(std::max(c / 4.0, kPowerFloor), 4);
    }
    return ticks;
}

// The band comes from the arguments, while the choice of colour scale comes from the snapshot.
QImage renderMapFigure(const AnalysisExportSnapshot& snapshot, bool phase, double lowerHz, double upperHz,
                       bool closeUp)
{
    const MapFigureGeometry geometry = mapFigureGeometry(snapshot, closeUp);
    if (!geometry.isValid())
        return {};
    const QImage& frame = snapshot.result.firstFrame;
    const int mapWidth = geometry.mapSize.width();
    const int mapHeight = geometry.mapSize.height();

    QImage picture(geometry.mapSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    {
        // The inner block ends this painter before the picture is drawn onto the canvas.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, mapWidth, mapHeight), frame, geometry.sourceRect);
    }

    QImage canvas(geometry.canvasSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(geometry.mapLeft, 0), picture);

    // In a close-up, cells can reach beyond the shown region; without the clip they would cover
    // the margins and the legend area.
    painter.setClipRect(QRectF(geometry.mapLeft, 0, mapWidth, mapHeight));
    if (phase) {
        for (size_t i = 0; i < snapshot.phaseSamples.size(); ++i) {
            const project_data::RelativePhaseSample& sample = snapshot.phaseSamples[i];
            if (!sample.valid)
                continue;
            // The reference is recognised by its index in phaseSamples, so skipped invalid samples
            // still count.
            drawMapCell(painter, mapRectToFigure(geometry, sample.cell),
                        mapPointToFigure(geometry, QPointF(sample.sampleX, sample.sampleY)),
                        phaseColor(sample.phaseDegrees), static_cast<qint64>(i) == snapshot.phaseReferenceSite);
        }
    } else {
        const std::vector<project_data::SiteBandPower> rows = SpectrumAnalysis::bandPowerBySite(
            snapshot.result.siteSpectra, snapshot.result.binWidthHz, lowerHz, upperHz);
        for (const project_data::SiteBandPower& row : rows) {
            // Rows below the display floor (and NaN) stay untinted.
            if (!row.valid || !(row.power >= kPowerFloor))
                continue;
            drawMapCell(painter, mapRectToFigure(geometry, row.cell),
                        mapPointToFigure(geometry, QPointF(row.sampleX, row.sampleY)),
                        bandPowerColor(row.power, snapshot.logarithmicColors), false);
        }
    }
    // Drawn after the cells so that the tints do not cover it, and still clipped to the picture.
    painter.setPen(QPen(kOutlineColor, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(mapRectToFigure(geometry, snapshot.result.request.roi));
    painter.setClipping(false);

    const int length = geometry.legendLength;
    const double legendTop = mapHeight + 48.0;
    for (int i = 0; i < length; ++i) {
        const double t = length > 1 ? double(i) / (length - 1) : 0.0;
        QColor color;
        if (phase)
            color = hueColor(fraction(t));
        else if (snapshot.logarithmicColors)
            color = bandPowerColor(std::pow(10.0, 4.0 * t - 4.0), true);
        else
            color = bandPowerColor(t, false);
        painter.fillRect(QRectF(70.0 + i, legendTop, 1.0, 20.0), color);
    }

    const bool logarithmic = snapshot.logarithmicColors;
    painter.setPen(Qt::black);
    painter.setFont(reportFont(28));
    painter.drawText(QRectF(70, mapHeight + 7, length, 35), Qt::AlignLeft | Qt::AlignTop,
                     mapLegendTitle(phase, logarithmic));
    painter.setFont(reportFont(30));
    const QStringList ticks = mapLegendTicks(phase, logarithmic);
    for (int c = 0; c <= 4; ++c) {
        // Each text box is 130 wide and starts at 5, so its centre is at 70 plus the tick offset,
        // in line with the strip.
        painter.drawText(QRectF(5.0 + c * length / 4.0, mapHeight + 76, 130, 40), Qt::AlignHCenter | Qt::AlignTop,
                         ticks[c]);
    }
    // Painting has to end before the canvas is returned, as the painter would otherwise still be
    // active on it.
    painter.end();
    return canvas;
}

// Exports the whole frame, never the close-up.
QImage mapExportImage(const AnalysisExportSnapshot& snapshot, bool phase)
{
    if (phase ? !snapshot.hasPhase : !snapshot.hasPowerMap)
        return {};
    return renderMapFigure(snapshot, phase, snapshot.lowerHz, snapshot.upperHz, false);
}

} // namespace vexo::reporting::AnalysisReport
