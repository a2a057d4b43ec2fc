/*
 * Splits an image plane into bands and a small low-pass plane, derives two Riesz components from a
 * band, and rebuilds an image from bands and low pass. decompose() works from fine to coarse and
 * reconstruct() from coarse to fine, with band 0 the finest. Both can write m_scratch, so calls to
 * them on one object must not overlap.
 */
#include "spatial_pyramid.h"

#include "pixel_kernels.h"
#include "plane_rows.h"

#include <algorithm>

namespace vexo::zavara_core {

namespace {

constexpr int kMaximumLevelCount = 4;
constexpr int kMinimumLevelSide = 32;

// Reflection about the edge sample without repeating it: -1 reads 1, n reads n - 2.
VEXO_KERNEL_INLINE int reflectAboutEdge(int i, int n)
{
    // A single sample has no neighbour to reflect to; -1 would otherwise give index 1, outside the
    // plane.
    if (n <= 1)
        return 0;
    if (i < 0)
        return -i;
    if (i >= n)
        return 2 * n - 2 - i;
    return i;
}

// Each output is half the difference of two opposite neighbours, left minus right in r1 and above
// minus below in r2. Only rows from begin up to end are written, so ranges can run in parallel,
// but the outputs must not share memory with the band.
VEXO_VECTOR_CLONES
void rieszRows(const ImagePlane& band, ImagePlane* r1, ImagePlane* r2, int begin, int end)
{
    const int width = band.width();
    const int height = band.height();
    for (int y = begin; y < end; ++y) {
        const float* __restrict row = band.row(y);
        const float* __restrict above = band.row(reflectAboutEdge(y - 1, height));
        const float* __restrict below = band.row(reflectAboutEdge(y + 1, height));
        float* __restrict first = r1->row(y);
        float* __restrict second = r2->row(y);
        if (width == 1) {
            first[0] = 0.5f * (row[0] - row[0]);
        } else {
            // Reflection makes both neighbours of an edge column the same sample, so finite input
            // gives 0 here.
            first[0] = 0.5f * (row[1] - row[1]);
            for (int x = 1; x < width - 1; ++x)
                first[x] = 0.5f * (row[x - 1] - row[x + 1]);
            first[width - 1] = 0.5f * (row[width - 2] - row[width - 2]);
        }
        for (int x = 0; x < width; ++x)
            second[x] = 0.5f * (above[x] - below[x]);
    }
}

} // namespace

// Halves the shorter side, rounding up, while it is at least 32: 100 goes to 50 and 25, which
// makes 2 levels. A side below 32 gives 0, and the constructor raises that to 1.
int pyramidLevelCount(const QSize& frameSize)
{
    int n = std::min(frameSize.width(), frameSize.height());
    int levels = 0;
    while (n >= kMinimumLevelSide && levels < kMaximumLevelCount) {
        n = (n + 1) / 2;
        ++levels;
    }
    return levels;
}

SpatialPyramid::SpatialPyramid(int levelCount, WorkerPool& pool)
    : m_levelCount(std::max(1, levelCount)), m_pool(pool)
{
}

void SpatialPyramid::decompose(const ImagePlane& image, PlaneList* bands, ImagePlane* lowPass)
{
    if (!bands || !lowPass)
        return;
    bands->resize(std::size_t(m_levelCount));
    // The decimated planes alternate between lowPass and a scratch plane so that the last
    // one lands in lowPass and no level reads the plane it writes.
    const ImagePlane* current = &image;
    for (int level = 0; level < m_levelCount; ++level) {
        // With 3 levels the targets are lowPass, scratch, lowPass. The caller's lowPass therefore
        // holds intermediate planes until the loop ends.
        const bool intoLowPass = (m_levelCount - 1 - level) % 2 == 0;
        ImagePlane* low = intoLowPass ? lowPass : &m_scratch[0];
        blurAndDecimate(*current, low, m_pool);
        subtractUpsampled(*current, *low, &(*bands)[std::size_t(level)], m_pool);
        current = low;
    }
}

void SpatialPyramid::rieszTransform(const ImagePlane& band, ImagePlane* r1, ImagePlane* r2) const
{
    if (!r1 || !r2)
        return;
    const int width = band.width();
    const int height = band.height();
    if (band.isEmpty()) {
        r1->resizeForOverwrite(0, 0);
        r2->resizeForOverwrite(0, 0);
        return;
    }
    // Sized before the rows are shared out, since the workers write straight through row pointers.
    r1->resizeForOverwrite(width, height);
    r2->resizeForOverwrite(width, height);
    parallelFor(m_pool, height, 8 * qint64(width),
                [&](int begin, int end) { rieszRows(band, r1, r2, begin, end); });
}

void SpatialPyramid::reconstruct(ImagePlane* image, const PlaneList& bands,
                                 const ImagePlane& lowPass)
{
    if (!image)
        return;
    if (bands.empty()) {
        *image = lowPass;
        return;
    }
    // Level l is built in scratch plane l % 2 (level 0 in image) from level l + 1.
    const ImagePlane* coarser = &lowPass;
    for (int level = int(bands.size()) - 1; level >= 0; --level) {
        // With 3 bands, level 2 goes to scratch 0, level 1 to scratch 1 and level 0 to image, so
        // source and target differ at each step.
        ImagePlane* target = level == 0 ? image : &m_scratch[level % 2];
        addUpsampled(*coarser, bands[std::size_t(level)], target, m_pool);
        coarser = target;
    }
}

} // namespace vexo::zavara_core
