#pragma once

#include <QRect>
#include <QRectF>
#include <QSize>

namespace vexo::zavara_core {

// The window of the frame that the motion processor decomposes. With the region
// optimisation the window is the region of interest plus a feather ring and enough
// pyramid context, centred, widened to a minimum side and aligned to the coarsest level's
// pixel grid; otherwise it is the whole frame.
class ProcessingRegion {
public:
    // frameSize: upright source size; regionOfInterest: normalised to the frame;
    // levelCount: pyramid levels of the full frame; marginPixels: feather width.
    void configure(const QSize& frameSize, const QRectF& regionOfInterest, bool optimizationEnabled,
                   int levelCount, double marginPixels);

    const QRect& fullRect() const { return m_fullRect; }
    const QRect& processingRect() const { return m_processingRect; }
    // Both normalised to the processing rectangle.
    const QRectF& regionOfInterestInProcessing() const { return m_regionOfInterestInProcessing; }
    const QRectF& extendedRegionInProcessing() const { return m_extendedRegionInProcessing; }
    bool engaged() const { return m_engaged; }

    // Only part of the frame is processed.
    bool applies() const { return m_engaged && m_processingRect != m_fullRect; }

    // Weight of the luminance change in the ring between the region of interest and the
    // extended region: about what half the amplification factor would add.
    float outerWeight(double amplificationFactor) const;

private:
    QRect m_fullRect;
    QRect m_processingRect;
    QRectF m_regionOfInterestInProcessing;
    QRectF m_extendedRegionInProcessing;
    bool m_engaged = false;
};

} // namespace vexo::zavara_core
