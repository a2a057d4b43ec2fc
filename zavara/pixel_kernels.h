#pragma once

#include "image_plane.h"
#include "kernel_workspace.h"
#include "worker_pool.h"

#include <QImage>
#include <QPoint>
#include <QRectF>

namespace vexo::zavara_core {

// Element-wise and separable operations on float planes and the composition of a processed
// luminance back into colour pixels. Every operation that touches all pixels spreads its
// rows or pixels over the given pool; each output element is computed by the same float
// operations whatever the chunking, so results are bit-identical for any thread count.
//
// The value-returning forms return new planes and leave their inputs alone. The forms that
// take an output pointer write into a caller-owned plane and reuse its allocation (see
// ImagePlane::resizeForOverwrite); unless stated, the output may be the same plane as an
// input. A null output pointer makes them do nothing. Empty or mismatched inputs give an
// empty output.

// 5-tap binomial kernel 1/16, 1/4, 3/8, 1/4, 1/16.
inline constexpr int kBinomialTapCount = 5;
extern const float kBinomialTaps[kBinomialTapCount];

// Luminance on the 0..255 scale: Y = G * 0.7152 + R * 0.2126, then + B * 0.0722, in float.
// Alpha is ignored. 32-bit RGB formats with straight alpha are read directly; other formats
// go through a conversion to QImage::Format_ARGB32 first.
ImagePlane computeLuminance(const QImage& image, WorkerPool& pool);
void computeLuminance(const QImage& image, ImagePlane* out, WorkerPool& pool);

// Two passes (horizontal, then vertical) with tap j of the array at offset j - r
// (r = tapCount / 2, so an odd count runs -r..+r), each sum taken in that order, half-sample
// symmetric reflection at the borders. No taps, a tap count below 1 or an empty plane give an
// empty plane. The output form keeps the horizontal pass in slot 0 of the workspace when one
// is given.
ImagePlane separableBlur(const ImagePlane& plane, const float* taps, int tapCount,
                         WorkerPool& pool);
void separableBlur(const ImagePlane& plane, const float* taps, int tapCount, ImagePlane* out,
                   WorkerPool& pool, KernelWorkspace* workspace = nullptr);

ImagePlane binomialBlur(const ImagePlane& plane, WorkerPool& pool);

// Every second sample of every second row: max(1, (width + 1) / 2) x max(1, (height + 1) / 2).
// No filtering. out must not be the input plane.
ImagePlane decimateByTwo(const ImagePlane& plane, WorkerPool& pool);
void decimateByTwo(const ImagePlane& plane, ImagePlane* out, WorkerPool& pool);

// decimateByTwo(binomialBlur(plane)) in one pass, computing the blur only where it is kept.
// Bit-identical to the two steps. out must not be the input plane.
void blurAndDecimate(const ImagePlane& plane, ImagePlane* out, WorkerPool& pool);

// Bilinear resampling with pixel centres aligned, sample positions clamped to the plane.
// An empty input or a destination size below 1 gives an empty plane. out must not be the
// input plane.
ImagePlane resampleBilinear(const ImagePlane& plane, int width, int height, WorkerPool& pool);
void resampleBilinear(const ImagePlane& plane, int width, int height, ImagePlane* out,
                      WorkerPool& pool);

// a + b and a - b; empty when a is empty or b differs from a in size.
ImagePlane addPlanes(const ImagePlane& a, const ImagePlane& b, WorkerPool& pool);
void addPlanes(const ImagePlane& a, const ImagePlane& b, ImagePlane* out, WorkerPool& pool);
ImagePlane subtractPlanes(const ImagePlane& a, const ImagePlane& b, WorkerPool& pool);
void subtractPlanes(const ImagePlane& a, const ImagePlane& b, ImagePlane* out, WorkerPool& pool);

// current - resampleBilinear(coarse, current's size) in one pass, bit-identical to the two
// steps: one band of the pyramid. Empty when either input is empty. out must be a third
// plane.
void subtractUpsampled(const ImagePlane& current, const ImagePlane& coarse, ImagePlane* out,
                       WorkerPool& pool);

// resampleBilinear(coarse, band's size) + band in one pass, bit-identical to the two steps:
// one step of the pyramid's reconstruction. Empty when either input is empty. out must be a
// third plane.
void addUpsampled(const ImagePlane& coarse, const ImagePlane& band, ImagePlane* out,
                  WorkerPool& pool);

// Weight in [0, 1] of the pixel (column, row) of a width x height image for the rectangle
// normalised to that image: 1 for the whole image, 0 outside the rectangle (its edges count
// as inside), else a smoothstep over featherWidth pixels from the nearest edge (1 when the
// feather width is 0 or below).
float regionWeight(int column, int row, int width, int height, const QRectF& rect,
                   double featherWidth);

// Adds (processed - input) luminance, weighted by regionWeight for innerRect (blended with
// the weight for outerRect at outerWeight when that is above 0 and the rectangles differ),
// to B, G and R of every pixel, rounding halves away from zero and clamping to 0..255; alpha
// is kept. Both rectangles are normalised to the region image, featherWidth is in pixels.
// The result is Format_ARGB32. A null image or planes of another size give the region image
// unchanged.
QImage composeRegion(const QImage& regionImage, const ImagePlane& inputLuminance,
                     const ImagePlane& processedLuminance, const QRectF& innerRect,
                     const QRectF& outerRect, float outerWeight, double featherWidth,
                     WorkerPool& pool);

// The frame (as Format_ARGB32) with the region image's pixels, alpha included, replacing
// those at topLeft. A null image or a region that does not lie wholly inside the frame
// gives the frame unchanged.
QImage pasteRegion(const QImage& frame, const QImage& region, const QPoint& topLeft);

} // namespace vexo::zavara_core
