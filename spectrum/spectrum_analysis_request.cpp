/*
 * Decides whether a spectral analysis request can run and derives the sizes it will run with. The
 * sizes form a chain: the region gives a reduced image size, that gives the grid, and the grid
 * gives the longest fragment the sample budget allows. A link that cannot be computed yields an
 * invalid size or 0, which the next link passes on. The validation checks the raw inputs first and
 * the derived sizes last.
 */
#include "spectrum_analysis_request.h"

#include "zavara/processing_parameters.h"

#include <QCoreApplication>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace vexo::project_data {

namespace {

// Only these exact pairs pass; a swapped 8 x 16 is refused.
bool supportedGrid(const QSize& grid)
{
    return grid == QSize(16, 8) || grid == QSize(32, 16) || grid == QSize(64, 32);
}

} // namespace

bool SpectrumAnalysisRequest::regionUsable(const QRectF& roi)
{
    if (!std::isfinite(roi.x()) || !std::isfinite(roi.y()) || !std::isfinite(roi.width())
        || !std::isfinite(roi.height()))
        return false;
    // The small excess over 1 absorbs rounding error in x + width and y + height for a region that
    // touches the far edge.
    return roi.x() >= 0.0 && roi.y() >= 0.0 && roi.width() > 0.0 && roi.height() > 0.0
        && roi.x() + roi.width() <= 1.0000001 && roi.y() + roi.height() <= 1.0000001;
}

QSize SpectrumAnalysisRequest::reducedAnalysisSize() const
{
    if (!videoInfo.hasValidFrameSize() || !regionUsable(roi))
        return QSize();
    const double w = videoInfo.frameSize.width();
    const double h = videoInfo.frameSize.height();
    // Rounds outwards to whole pixels, so 10.4 to 20.2 covers 10 to 21. The tolerance in
    // regionUsable can push that one pixel past the frame, which the intersection cuts off.
    const QRect pixels = QRectF(roi.x() * w, roi.y() * h, roi.width() * w, roi.height() * h)
                             .toAlignedRect()
                             .intersected(QRect(QPoint(0, 0), videoInfo.frameSize));
    QSize size = pixels.size();
    // Only shrinks: 1920 x 1080 becomes 512 x 288, while a 300 x 200 region keeps its size.
    if (size.width() > 512 || size.height() > 512)
        size = size.scaled(512, 512, Qt::KeepAspectRatio);
    return size;
}

QSize SpectrumAnalysisRequest::effectiveGrid() const
{
    const QSize reduced = reducedAnalysisSize();
    // 16 pixels is the least that gives one cell, as (16 - 12) / 4 = 1.
    if (!reduced.isValid() || reduced.width() <= 15 || reduced.height() <= 15
        || requestedGrid.width() <= 0 || requestedGrid.height() <= 0)
        return QSize();
    // Each axis is limited separately, so the proportions may change: a reduced 100 x 40 image
    // with a requested 32 x 16 grid gets 22 x 7.
    return QSize(std::min((reduced.width() - 12) / 4, requestedGrid.width()),
                 std::min((reduced.height() - 12) / 4, requestedGrid.height()));
}

qint64 SpectrumAnalysisRequest::maximumFrameCount() const
{
    const QSize grid = effectiveGrid();
    if (!grid.isValid())
        return 0;
    const qint64 cells = qint64(grid.width()) * grid.height();
    // Guards the division below, since a QSize with a zero side still counts as valid.
    if (cells <= 0)
        return 0;
    // A fragment of n frames takes n - 1 samples per cell, hence the + 1. A 32 x 16 grid has 512
    // cells, so q = 16384 and 16385 frames fit. The cap equals the general limit in validate.
    const qint64 q = kSignalSampleBudget / cells;
    return q < 65536 ? q + 1 : 65537;
}

QString SpectrumAnalysisRequest::validate() const
{
    if (workerThreadCount < 0
        || workerThreadCount > ProcessingParameters::workerThreadCountLimit())
        return QCoreApplication::translate(
            "SpectrumAnalysis",
            "Select automatic resource usage or a supported worker thread count.");
    if (!videoInfo.hasValidFrameSize() || videoInfo.filePath.isEmpty())
        return QCoreApplication::translate(
            "SpectrumAnalysis", "A prepared source video is required.");
    const double fs = videoInfo.captureFrameRate;
    // NaN would slip through both comparisons, so finiteness is tested first.
    if (!std::isfinite(fs) || fs <= 0.0 || fs > 10000.0)
        return QCoreApplication::translate(
            "SpectrumAnalysis",
            "Enter a capture frame rate greater than 0 and no greater than 10000 fps.");
    // The end is exclusive and may equal the frame count.
    if (startFrame < 0 || endFrameExclusive <= startFrame
        || endFrameExclusive > videoInfo.frameCount)
        return QCoreApplication::translate(
            "SpectrumAnalysis", "Select a frame range inside the source video.");
    const qint64 frames = endFrameExclusive - startFrame;
    if (frames < 65 || frames > 65537)
        return QCoreApplication::translate(
            "SpectrumAnalysis", "Select between 65 and 65537 frames for spectrum analysis.");
    const double w = videoInfo.frameSize.width();
    const double h = videoInfo.frameSize.height();
    // Measured in source pixels, before any reduction.
    if (!regionUsable(roi) || roi.width() * w < 32.0 || roi.height() * h < 32.0)
        return QCoreApplication::translate(
            "SpectrumAnalysis", "Select a region at least 32 by 32 pixels inside the frame.");
    // Widened before multiplying so that large sides cannot overflow int. The limit is inclusive:
    // 8192 x 4096 just passes.
    if (qint64(videoInfo.frameSize.width()) * videoInfo.frameSize.height() > 33554432)
        return QCoreApplication::translate(
            "SpectrumAnalysis", "The source exceeds the spectrum analysis limit of 32 megapixels.");
    if (!supportedGrid(requestedGrid))
        return QCoreApplication::translate(
            "SpectrumAnalysis", "Select one of the available grid densities.");
    // A long thin region can pass the 32 pixel check and still fail here: 3840 x 32 shrinks to 512
    // x 4.
    if (!effectiveGrid().isValid())
        return QCoreApplication::translate(
            "SpectrumAnalysis", "The analysis region is too narrow after spatial reduction.");
    // Comes last because it needs a valid grid. A full 64 x 32 grid allows 4097 frames, well below
    // the general limit.
    const qint64 maximum = maximumFrameCount();
    if (frames > maximum)
        return QCoreApplication::translate(
            "SpectrumAnalysis", "This grid supports at most %1 frames within the signal memory "
                                "budget. Shorten the fragment or choose a coarser grid.")
            .arg(QString::number(maximum));
    return QString();
}

} // namespace vexo::project_data
