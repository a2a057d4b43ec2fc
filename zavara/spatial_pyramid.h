#pragma once

#include "image_plane.h"
#include "worker_pool.h"

#include <QSize>

namespace vexo::zavara_core {

// Band levels for a frame of that size: the shorter side is halved (rounding up) while it
// is at least 32, at most 4 times. Below 32 gives 0.
int pyramidLevelCount(const QSize& frameSize);

// Laplacian-style pyramid of a luminance plane (binomial blur, decimation, bilinear
// upsampling) and the Riesz transform of its bands. All work runs on the pool given at
// construction, which the pyramid does not own and which must outlive it. The pyramid keeps
// no per-frame state; decompose and reconstruct reuse two scratch planes of their own, so one
// pyramid is used by one thread at a time. Every output argument may be a plane or list reused from
// an earlier call: its allocations are kept where large enough.
class SpatialPyramid {
public:
    // A level count below 1 becomes 1.
    SpatialPyramid(int levelCount, WorkerPool& pool);

    int levelCount() const { return m_levelCount; }
    WorkerPool& workerPool() const { return m_pool; }

    // bands receives levelCount() planes, level 0 of the image's size; lowPass the coarsest
    // decimated plane. With unchanged bands, reconstruct gives the image back up to float
    // rounding. The outputs must not be the image. Null outputs make it do nothing.
    void decompose(const ImagePlane& image, PlaneList* bands, ImagePlane* lowPass);

    // The quadrature pair of one band: r1 = 0.5 (B(x-1) - B(x+1)) along rows, r2 the same
    // along columns, reflecting about the edge sample. Outputs get the band's size; they must
    // not be the band itself. Null outputs make it do nothing.
    void rieszTransform(const ImagePlane& band, ImagePlane* r1, ImagePlane* r2) const;

    // Collapses the bands from the coarsest to the finest onto the low-pass plane. image must
    // not be one of the inputs. An empty band list gives a copy of lowPass.
    void reconstruct(ImagePlane* image, const PlaneList& bands, const ImagePlane& lowPass);

private:
    int m_levelCount = 1;
    WorkerPool& m_pool;
    ImagePlane m_scratch[2];
};

} // namespace vexo::zavara_core
