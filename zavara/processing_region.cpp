/*
 * Chooses the pixel window of a frame to process for a region of interest, and restates the region
 * and its surrounding ring as fractions of that window. configure() has to run first: it resets
 * the object, then grows, widens and aligns pixel spans. outerWeight() depends on the engaged flag
 * that configure() leaves behind.
 */
#include "processing_region.h"

#include <algorithm>
#include <cmath>

namespace vexo::zavara_core {

namespace {

// Edges of a pixel rectangle with exclusive right and bottom ends; QRect's inclusive
// right() and bottom() make the growth and alignment arithmetic error-prone.
struct Span {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    // Each side is clipped on its own, so a span near a frame edge grows less on that side.
    Span grownBy(int amount, int width, int height) const
    {
        return {std::max(0, left - amount), std::max(0, top - amount),
                std::min(width, right + amount), std::min(height, bottom + amount)};
    }
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    QRect toRect() const { return QRect(left, top, width(), height()); }
};

// The window must not be empty, since its sides are the divisors; holding them as doubles avoids
// integer division.
QRectF normalisedTo(const Span& span, const QRect& window)
{
    const double w = window.width();
    const double h = window.height();
    return QRectF((span.left - window.x()) / w, (span.top - window.y()) / h,
                  span.width() / w, span.height() / h);
}

// QRectF's equality compares position and size fuzzily.
bool isWholeFrame(const QRectF& rect)
{
    return rect == QRectF(0.0, 0.0, 1.0, 1.0);
}

} // namespace

// Horizontal example: frame width 1920, region 0.25 to 0.375, 4 levels and a margin of 20. The
// region is 480 to 720, the extended region 460 to 740, with context 412 to 788, and aligned to 16
// the window is 400 to 800.
void ProcessingRegion::configure(const QSize& frameSize, const QRectF& regionOfInterest,
                                 bool optimizationEnabled, int levelCount, double marginPixels)
{
    *this = ProcessingRegion();
    if (frameSize.isEmpty())
        return;

    const int frameWidth = frameSize.width();
    const int frameHeight = frameSize.height();
    m_fullRect = QRect(0, 0, frameWidth, frameHeight);
    // Set before the early return: with the whole frame as window, fractions of the frame are also
    // fractions of the window.
    m_processingRect = m_fullRect;
    m_regionOfInterestInProcessing = regionOfInterest;
    m_extendedRegionInProcessing = regionOfInterest;
    if (!optimizationEnabled || isWholeFrame(regionOfInterest) || levelCount < 1)
        return;

    m_engaged = true;
    // The coarsest pyramid level's pixel pitch: the window's edges sit on its grid so that
    // every level of the window decimates like the full frame would.
    const int step = 1 << levelCount;
    const int extension = std::max(step, static_cast<int>(std::ceil(marginPixels)));
    const int context = 3 * step;
    const int minimumSide = 16 * step;

    Span region;
    // Rounding down here and up for the far edges includes partly covered pixels, and the clamps
    // leave at least one pixel.
    region.left = std::clamp(static_cast<int>(std::floor(regionOfInterest.left() * frameWidth)), 0, frameWidth - 1);
    region.top = std::clamp(static_cast<int>(std::floor(regionOfInterest.top() * frameHeight)), 0, frameHeight - 1);
    region.right = std::clamp(static_cast<int>(std::ceil(regionOfInterest.right() * frameWidth)),
                              region.left + 1, frameWidth);
    region.bottom = std::clamp(static_cast<int>(std::ceil(regionOfInterest.bottom() * frameHeight)),
                               region.top + 1, frameHeight);

    const Span extended = region.grownBy(extension, frameWidth, frameHeight);
    const Span contextSpan = extended.grownBy(context, frameWidth, frameHeight);

    // The limit to the frame size keeps the upper bounds of the two clamps below from going
    // negative.
    const int width = std::min(std::max(contextSpan.width(), minimumSide), frameWidth);
    const int height = std::min(std::max(contextSpan.height(), minimumSide), frameHeight);
    const int x = std::clamp(contextSpan.left + contextSpan.width() / 2 - width / 2, 0, frameWidth - width);
    const int y = std::clamp(contextSpan.top + contextSpan.height() / 2 - height / 2, 0, frameHeight - height);

    // Edges only move outwards, so alignment cuts nothing off. An end stopped by the frame border
    // may lie off the grid.
    const auto alignDown = [step](int value) { return std::max(0, value / step * step); };
    const auto alignUp = [step](int value, int limit) { return std::min(limit, (value + step - 1) / step * step); };
    const Span window{alignDown(x), alignDown(y), alignUp(x + width, frameWidth), alignUp(y + height, frameHeight)};

    m_processingRect = window.toRect();
    m_regionOfInterestInProcessing = normalisedTo(region, m_processingRect);
    m_extendedRegionInProcessing = normalisedTo(extended, m_processingRect);
}

// For a factor of 10 the weight is 4 / 9; applied to the added change of 9 it gives 4, as a factor
// of 5 would. Factors between 1 and 2 clamp to 0.
float ProcessingRegion::outerWeight(double amplificationFactor) const
{
    if (!m_engaged || !(amplificationFactor > 1.0))
        return 0.0f;
    const double weight = (0.5 * amplificationFactor - 1.0) / (amplificationFactor - 1.0);
    return static_cast<float>(std::clamp(weight, 0.0, 1.0));
}

} // namespace vexo::zavara_core
