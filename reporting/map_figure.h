#pragma once

#include "analysis_export_snapshot.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;

namespace vexo::reporting::AnalysisReport {

// Where the map picture sits in a figure: the shown part of the frame and its placement.
struct MapFigureGeometry {
    QRectF region;      // normalised: the unit square, or the close-up region cut to it
    QRectF sourceRect;  // the region in frame pixels, fractional
    QSize mapSize;      // the picture, fitted into 1600 x 1050
    QSize canvasSize;   // max(1000, map width) x (map height + 150)
    double mapLeft = 0; // (canvas width - map width) / 2, a half pixel when the difference is odd
    int legendLength = 0;

    bool isValid() const { return mapSize.isValid() && !mapSize.isEmpty(); }
};

// The geometry of a figure over the snapshot's first frame; invalid (empty map size) without a
// first frame or with an empty region.
MapFigureGeometry mapFigureGeometry(const AnalysisExportSnapshot& snapshot, bool closeUp);

// A normalised rectangle of the frame in figure pixels.
QRectF mapRectToFigure(const MapFigureGeometry& geometry, const QRectF& rect);
QPointF mapPointToFigure(const MapFigureGeometry& geometry, const QPointF& point);

// The five-stop viridis scale of band power, linear or logarithmic over 0.0001..1; opaque.
QColor bandPowerColor(double value, bool logarithmic);

// The colour of a relative phase on the hue circle: -180 and +180 degrees meet at hue 0.
QColor phaseColor(double degrees);

// One tinted cell with its sample mark: a white ring for the reference point, otherwise a
// white dot with a black edge.
void drawMapCell(QPainter& painter, const QRectF& cell, const QPointF& samplePoint, QColor color,
                 bool referencePoint);

// Legend texts of the phase map, or of the band-power map on its colour scale.
QString mapLegendTitle(bool phase, bool logarithmic);
QStringList mapLegendTicks(bool phase, bool logarithmic);

// The band-power map of [lowerHz, upperHz] or the relative phase map over the first analysed
// frame, whole or as the close-up of the region of interest, with legend. Null without a
// first frame or with an empty region.
QImage renderMapFigure(const AnalysisExportSnapshot& snapshot, bool phase, double lowerHz, double upperHz,
                       bool closeUp);

// The PNG export of a map: the figure of the band selected in the interface when that map is
// available (hasPhase for the phase map, hasPowerMap for the band-power map), else null.
QImage mapExportImage(const AnalysisExportSnapshot& snapshot, bool phase);

} // namespace vexo::reporting::AnalysisReport
