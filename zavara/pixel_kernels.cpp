/*
 * Turns image pixels into float planes, filters, resizes and combines those planes, and writes the
 * changed luminance back into colour pixels. The public functions check their arguments and size
 * the output on the calling thread, then hand index ranges to the worker pool through parallelFor;
 * a chunk writes only its own part of the output, so chunks need no locking among themselves.
 * Image data enters through computeLuminance and leaves through composeRegion, whose result
 * pasteRegion can put into a larger frame. Invalid input mostly gives an empty plane or the
 * unchanged image, while a failed image allocation in computeLuminance or composeRegion throws
 * std::bad_alloc.
 */
#include "pixel_kernels.h"

#include "plane_rows.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <vector>

namespace vexo::zavara_core {

// The taps are symmetric and sum to 1, so blurring a flat area keeps its level.
const float kBinomialTaps[kBinomialTapCount] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

namespace {

// ---- Luminance --------------------------------------------------------------------------

enum class ChannelOrder { Argb32, Rgba8888 };

// The formats whose pixels are read without conversion: their channel values are exactly
// those that a conversion to Format_ARGB32 would give. Pixels are read as 32-bit words, so
// the byte-ordered RGBA formats are read directly on little-endian machines only.
bool readsDirectly(QImage::Format format, ChannelOrder* order)
{
    // A false result does not mean that order is untouched: the RGBA cases set it even where the
    // function then returns false. The caller therefore has to set order itself after a refusal,
    // as directlyReadable does.
    switch (format) {
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
        *order = ChannelOrder::Argb32;
        return true;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
        *order = ChannelOrder::Rgba8888;
        // In memory the bytes are R, G, B, A; a little-endian load makes that the word 0xAABBGGRR,
        // which is why luminanceRow and composeRow take red from bit 0 and blue from bit 16 for
        // this order.
        return Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    // Premultiplied formats end here too: their stored channels are scaled by alpha, so they must
    // be converted before the values can be used.
    default:
        return false;
    }
}

// The three weights sum to 1, so the result stays on the 0 to 255 scale of the channels: pure red
// 255 gives about 54.2 and white about 255. Alpha is ignored.
template <ChannelOrder Order>
VEXO_KERNEL_INLINE void luminanceRow(const quint32* __restrict pixels, int width,
                                     float* __restrict out)
{
    constexpr int redShift = Order == ChannelOrder::Argb32 ? 16 : 0;
    constexpr int blueShift = Order == ChannelOrder::Argb32 ? 0 : 16;
    for (int x = 0; x < width; ++x) {
        const quint32 p = pixels[x];
        const float r = float(int((p >> redShift) & 0xffu));
        const float g = float(int((p >> 8) & 0xffu));
        const float b = float(int((p >> blueShift) & 0xffu));
        // The order of the additions is part of the result: float sums round differently when
        // regrouped, so rearranging these two lines can change the last bits.
        float y = g * 0.7152f + r * 0.2126f;
        y = y + b * 0.0722f;
        out[x] = y;
    }
}

VEXO_VECTOR_CLONES
void luminanceRows(const QImage& image, ChannelOrder order, ImagePlane* out, int begin, int end)
{
    for (int y = begin; y < end; ++y) {
        // constScanLine never detaches the image, so several chunks can read the same one at once.
        const auto* pixels = reinterpret_cast<const quint32*>(image.constScanLine(y));
        if (order == ChannelOrder::Argb32)
            luminanceRow<ChannelOrder::Argb32>(pixels, image.width(), out->row(y));
        else
            luminanceRow<ChannelOrder::Rgba8888>(pixels, image.width(), out->row(y));
    }
}

// A readable image with its channel order: the image itself or its ARGB32 conversion.
QImage directlyReadable(const QImage& image, ChannelOrder* order)
{
    // Returning the image itself shares its pixel data and copies nothing; only the other formats
    // pay for a conversion.
    if (readsDirectly(image.format(), order))
        return image;
    *order = ChannelOrder::Argb32;
    // A conversion that cannot get its memory yields a null image. Throwing here keeps callers
    // from reading rows of an image that has none.
    QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    if (converted.isNull())
        throw std::bad_alloc();
    return converted;
}

// ---- Separable blur ---------------------------------------------------------------------

VEXO_VECTOR_CLONES
void blurRowsHorizontally(const ImagePlane& plane, const float* taps, int tapCount, ImagePlane* out,
                          int begin, int end)
{
    for (int y = begin; y < end; ++y)
        planerows::blurRow(plane.row(y), plane.width(), taps, tapCount, out->row(y));
}

// Reads up to tapCount / 2 rows beyond its own range on both sides, so the horizontal pass must be
// complete for the whole plane before any chunk of this one starts.
VEXO_VECTOR_CLONES
void blurRowsVertically(const ImagePlane& horizontal, const float* taps, int tapCount,
                        ImagePlane* out, int begin, int end)
{
    // Five taps give radius 2, so output row 10 is built from rows 8 to 12. At row 0 the requested
    // rows are -2 to 2, and reflectHalfSample maps the negative ones back into the plane.
    const int radius = tapCount / 2;
    std::vector<const float*>& rows = planerows::rowPointerScratch(tapCount);
    for (int y = begin; y < end; ++y) {
        for (int j = 0; j < tapCount; ++j) {
            rows[std::size_t(j)] =
                horizontal.row(planerows::reflectHalfSample(y + j - radius, horizontal.height()));
        }
        planerows::blurColumns(rows.data(), taps, tapCount, horizontal.width(), out->row(y));
    }
}

// Runs the horizontal pass into the intermediate plane and then the vertical pass from there into
// out. The source is not read after the first pass, so out may be the same plane as the source,
// but the intermediate must be distinct from both.
void blurPlane(const ImagePlane& plane, const float* taps, int tapCount, ImagePlane* out,
               ImagePlane* horizontal, WorkerPool& pool)
{
    const int width = plane.width();
    const int height = plane.height();
    horizontal->resizeForOverwrite(width, height);
    parallelFor(pool, height, qint64(tapCount) * width, [&](int begin, int end) {
        blurRowsHorizontally(plane, taps, tapCount, horizontal, begin, end);
    });
    out->resizeForOverwrite(width, height);
    parallelFor(pool, height, qint64(tapCount) * width, [&](int begin, int end) {
        blurRowsVertically(*horizontal, taps, tapCount, out, begin, end);
    });
}

// ---- Bilinear resampling ----------------------------------------------------------------

enum class Combine { None, Add, SubtractFrom };

// Destination rows are interpolated horizontally from two source rows, then vertically;
// this is the order of the per-pixel formula (top, bottom, then between them), so the
// separation changes no result. Each chunk keeps the last two horizontally interpolated
// source rows in a cache of its worker thread.
struct ResampleJob {
    const ImagePlane* source;
    // For each destination column or row, the tables give the two source indices to mix and the
    // fraction of the way from the first to the second.
    const planerows::ResampleTable* columns;
    const planerows::ResampleTable* rows;
    // The full-size plane that is added to, or from which the upsampled value is subtracted. It
    // must have the size of out, and is null for Combine::None.
    const ImagePlane* other;
    ImagePlane* out;
};

template <Combine Mode>
VEXO_KERNEL_INLINE void resampleRows(const ResampleJob& job, int begin, int end)
{
    const int width = job.out->width();
    // Both source rows of a destination row are in use at the same time, hence two slots. When
    // enlarging, neighbouring destination rows often need the same source rows, and a row found in
    // the cache is not interpolated again.
    planerows::RowCache& cache = planerows::rowCache(2, width);
    for (int y = begin; y < end; ++y) {
        const int y0 = job.rows->first[std::size_t(y)];
        const int y1 = job.rows->second[std::size_t(y)];
        const float fy = job.rows->fraction[std::size_t(y)];
        bool stale;
        // The lookup hands back the buffer for that source row and reports through stale whether
        // it still has to be filled. Skipping the check would mix in values of another row.
        float* top = cache.lookup(y0, &stale);
        if (stale)
            planerows::interpolateRow(job.source->row(y0), *job.columns, width, top);
        float* bottom = cache.lookup(y1, &stale);
        if (stale)
            planerows::interpolateRow(job.source->row(y1), *job.columns, width, bottom);
        const float* __restrict t = top;
        const float* __restrict b = bottom;
        float* __restrict target = job.out->row(y);
        // The mode is fixed at compile time, so the pixel loops contain no test. With t = 10, b =
        // 20 and fy = 0.25 the upsampled value is 12.5; a band value of 3 then gives 15.5 in Add
        // mode, and a current value of 15.5 gives 3 in SubtractFrom mode.
        if constexpr (Mode == Combine::None) {
            for (int x = 0; x < width; ++x)
                target[x] = t[x] + (b[x] - t[x]) * fy;
        } else if constexpr (Mode == Combine::Add) {
            const float* __restrict band = job.other->row(y);
            for (int x = 0; x < width; ++x) {
                const float up = t[x] + (b[x] - t[x]) * fy;
                target[x] = up + band[x];
            }
        } else {
            const float* __restrict current = job.other->row(y);
            for (int x = 0; x < width; ++x) {
                // The same expression as in Add mode. Keep the two alike: a band made here and
                // added back over the same coarse plane then restores the current plane up to
                // float rounding.
                const float up = t[x] + (b[x] - t[x]) * fy;
                target[x] = current[x] - up;
            }
        }
    }
}

// Each mode gets an ordinary function for the clone macro to apply to; the inline template is
// expanded inside it with its mode already chosen.
VEXO_VECTOR_CLONES
void resampleRowsPlain(const ResampleJob& job, int begin, int end)
{
    resampleRows<Combine::None>(job, begin, end);
}

VEXO_VECTOR_CLONES
void resampleRowsAdding(const ResampleJob& job, int begin, int end)
{
    resampleRows<Combine::Add>(job, begin, end);
}

VEXO_VECTOR_CLONES
void resampleRowsSubtracting(const ResampleJob& job, int begin, int end)
{
    resampleRows<Combine::SubtractFrom>(job, begin, end);
}

// Expects arguments that the public functions have already checked. out must be a different plane
// from source, since it is resized first and written while source rows are still being read.
void resampleInto(Combine mode, const ImagePlane& source, int width, int height,
                  const ImagePlane* other, ImagePlane* out, WorkerPool& pool)
{
    // Both tables are fetched before the chunks start and are shared by them read-only, so the
    // references have to stay valid until parallelFor is done.
    const planerows::ResampleTable& columns =
        planerows::resampleTable(planerows::TableAxis::Columns, source.width(), width);
    const planerows::ResampleTable& rows =
        planerows::resampleTable(planerows::TableAxis::Rows, source.height(), height);
    out->resizeForOverwrite(width, height);
    const ResampleJob job{&source, &columns, &rows, other, out};
    parallelFor(pool, height, 12 * qint64(width), [&](int begin, int end) {
        // Chosen once per chunk, outside the row and pixel loops.
        switch (mode) {
        case Combine::None:
            resampleRowsPlain(job, begin, end);
            break;
        case Combine::Add:
            resampleRowsAdding(job, begin, end);
            break;
        case Combine::SubtractFrom:
            resampleRowsSubtracting(job, begin, end);
            break;
        }
    });
}

// ---- Decimation -------------------------------------------------------------------------

VEXO_VECTOR_CLONES
void decimateRows(const ImagePlane& plane, ImagePlane* out, int begin, int end)
{
    const int width = plane.width();
    const int outWidth = out->width();
    for (int y = begin; y < end; ++y) {
        // With the sizes from sizeForHalving the limit never takes effect: 5 rows give 3 outputs
        // reading rows 0, 2 and 4, and 4 rows give 2 reading rows 0 and 2. It only matters for an
        // output larger than that.
        const float* __restrict source = plane.row(std::min(plane.height() - 1, 2 * y));
        float* __restrict target = out->row(y);
        for (int x = 0; x < outWidth; ++x)
            target[x] = source[std::min(width - 1, 2 * x)];
    }
}

// Blurs and halves in one step by computing only the columns and rows that are kept; no full-size
// blurred plane is needed. Source rows are first blurred and thinned horizontally into the cache,
// then combined vertically.
VEXO_VECTOR_CLONES
void blurAndDecimateRows(const ImagePlane& plane, ImagePlane* out, int begin, int end)
{
    constexpr int radius = kBinomialTapCount / 2;
    const int width = plane.width();
    const int height = plane.height();
    const int outWidth = out->width();
    // One slot per tap, because blurColumns needs all the row pointers valid together. Away from
    // the borders, consecutive outputs share three of five source rows: output row 3 uses 4 to 8
    // and row 4 uses 6 to 10, so only two new rows are blurred for each output row.
    planerows::RowCache& cache = planerows::rowCache(kBinomialTapCount, outWidth);
    const float* rows[kBinomialTapCount];
    for (int y = begin; y < end; ++y) {
        const int centre = std::min(height - 1, 2 * y);
        for (int j = 0; j < kBinomialTapCount; ++j) {
            // Reflection can ask for the same source row twice near a border; the cache is looked
            // up by source row, so the index must be reflected before the lookup.
            const int sourceRow = planerows::reflectHalfSample(centre + j - radius, height);
            bool stale;
            float* row = cache.lookup(sourceRow, &stale);
            if (stale)
                planerows::blurRowEvenColumns(plane.row(sourceRow), width, outWidth, row);
            rows[j] = row;
        }
        planerows::blurColumns(rows, kBinomialTaps, kBinomialTapCount, outWidth, out->row(y));
    }
}

// Sizes out for plane halved, odd sizes rounded up; false when there is nothing to halve
// (no out, or an empty plane, which empties out).
bool sizeForHalving(const ImagePlane& plane, ImagePlane* out)
{
    if (!out)
        return false;
    if (plane.isEmpty()) {
        out->resizeForOverwrite(0, 0);
        return false;
    }
    // A width of 5 becomes 3, and a width of 1 stays 1, so halving a non-empty plane repeatedly
    // never makes it empty. Because out is resized here, before the source is read, it must not be
    // the source plane.
    out->resizeForOverwrite(std::max(1, (plane.width() + 1) / 2),
                            std::max(1, (plane.height() + 1) / 2));
    return true;
}

// ---- Element-wise -----------------------------------------------------------------------

VEXO_VECTOR_CLONES
void addSpan(const float* __restrict a, const float* __restrict b, float* __restrict out, int begin,
             int end)
{
    for (int i = begin; i < end; ++i)
        out[i] = a[i] + b[i];
}

VEXO_VECTOR_CLONES
void subtractSpan(const float* __restrict a, const float* __restrict b, float* __restrict out,
                  int begin, int end)
{
    for (int i = begin; i < end; ++i)
        out[i] = a[i] - b[i];
}

// out = a op b element by element; an empty a or planes of different sizes leave out empty.
// Span is the vectorised loop, whose restrict promise holds only for distinct buffers, so a
// call in place (out is a or b) runs the plain loop with the same op instead.
template <auto Span, typename Op>
VEXO_KERNEL_INLINE void combinePlanes(const ImagePlane& a, const ImagePlane& b, ImagePlane* out,
                                      WorkerPool& pool, Op op)
{
    if (!out)
        return;
    if (a.isEmpty() || a.width() != b.width() || a.height() != b.height()) {
        out->resizeForOverwrite(0, 0);
        return;
    }
    // Resize before taking the data pointers: resizing may move the buffer of out, which in an
    // in-place call is also the buffer of a or b.
    out->resizeForOverwrite(a.width(), a.height());
    const float* pa = a.data();
    const float* pb = b.data();
    float* po = out->data();
    // The range counts pixels over the whole plane, not rows. This relies on the three planes
    // having equal sizes and the same layout, which the checks and the resize above ensure.
    parallelFor(pool, int(a.pixelCount()), 2, [=](int begin, int end) {
        if (po == pa || po == pb) {
            for (int i = begin; i < end; ++i)
                po[i] = op(pa[i], pb[i]);
        } else {
            Span(pa, pb, po, begin, end);
        }
    });
}

// ---- Composition ------------------------------------------------------------------------

// The pixel centres of one axis as distances to the rectangle's nearest edge in feather
// units (float), for the weight m = min(row value, column value). min commutes with the
// monotonic division and float conversion, so this is the per-pixel formula exactly.
// Outside the rectangle the value is -1 (weight 0); without feathering inside is 2
// (weight 1).
void featherDistances(int size, double low, double high, double extent, double featherWidth,
                      std::vector<float>* out)
{
    out->resize(std::size_t(size));
    // QRectF::contains: a rectangle of zero extent contains nothing.
    const bool degenerate = low == high;
    // Sorts the edges for the inside test, as QRectF::contains does for a rectangle with a
    // negative extent.
    const double minimum = std::min(low, high);
    const double maximum = std::max(low, high);
    for (int i = 0; i < size; ++i) {
        const double centre = (i + 0.5) / size;
        float value;
        // The edges themselves count as inside: a centre exactly on one passes this test and, with
        // feathering, gets distance 0 and so weight 0.
        if (degenerate || centre < minimum || centre > maximum) {
            value = -1.0f;
        } else if (featherWidth <= 0.0) {
            // A number above 1, so that it never limits the other axis: min still returns a -1 or
            // a feathered value from there.
            value = 2.0f;
        } else {
            // Example with size and extent 4, edges 0.25 and 0.75 and feather width 2: the centres
            // are 0.125, 0.375, 0.625 and 0.875. The outer two give -1; the inner two lie 0.125
            // from an edge, that is 0.5 pixels, and give 0.25.
            const double distance = std::min(high - centre, centre - low);
            value = float((extent * distance) / featherWidth);
        }
        (*out)[std::size_t(i)] = value;
    }
}

// The weights of a rectangle stored as one value per column and one per row instead of one per
// pixel; weightRow combines them. Filled by prepare before the chunks start and only read
// afterwards.
struct RegionWeights {
    // When this is set the two vectors stay empty and must not be indexed.
    bool whole = false;
    std::vector<float> columns;
    std::vector<float> rows;

    void prepare(const QRectF& rect, int width, int height, double featherWidth)
    {
        // A rectangle covering the whole image gets full weight up to its borders, whatever the
        // feather width, since there is no seam to hide.
        whole = rect == QRectF(0.0, 0.0, 1.0, 1.0);
        if (whole)
            return;
        featherDistances(width, rect.left(), rect.right(), double(width), featherWidth, &columns);
        featherDistances(height, rect.top(), rect.bottom(), double(height), featherWidth, &rows);
    }
};

VEXO_KERNEL_INLINE float smoothWeight(float m)
{
    if (m > 1.0f)
        return 1.0f;
    if (m < 0.0f)
        return 0.0f;
    return m * m * (3.0f - 2.0f * m);
}

// channel + delta, rounded half away from zero and clamped to 0..255. The value is first
// limited to [-1, 256], which changes no clamped result and keeps the integer conversion
// exact; NaN ends at 0.
VEXO_KERNEL_INLINE int composedChannel(int channel, float delta)
{
    float v = float(channel) + delta;
    // The form of the comparison matters: with NaN it is false and selects -1, which later becomes
    // 0. Written as std::max(v, -1.0f) it would let NaN through to the integer conversion, which
    // is undefined for it.
    v = v > -1.0f ? v : -1.0f;
    v = v < 256.0f ? v : 256.0f;
    // Conversion truncates towards zero, so the remaining fraction has the sign of v. 102.5 gives
    // 102 and a fraction of 0.5, hence 103; -0.5 gives 0 and then -1, which is clamped to 0; 260.5
    // was already limited to 256 and ends at 255.
    const int truncated = int(v);
    const float fraction = v - float(truncated);
    const int up = fraction >= 0.5f ? 1 : 0;
    const int down = fraction <= -0.5f ? 1 : 0;
    const int rounded = truncated + up - down;
    const int atLeastZero = rounded < 0 ? 0 : rounded;
    return atLeastZero > 255 ? 255 : atLeastZero;
}

template <ChannelOrder Order, bool WithOuter>
VEXO_KERNEL_INLINE void composeRow(const quint32* __restrict source, const float* __restrict input,
                                   const float* __restrict processed,
                                   const float* __restrict innerWeights,
                                   const float* __restrict outerWeights, float outerWeight,
                                   int width, quint32* __restrict target)
{
    constexpr int redShift = Order == ChannelOrder::Argb32 ? 16 : 0;
    constexpr int blueShift = Order == ChannelOrder::Argb32 ? 0 : 16;
    for (int x = 0; x < width; ++x) {
        float f = innerWeights[x];
        if constexpr (WithOuter) {
            const float g = outerWeights[x];
            // Moves the inner weight towards 1 by the share g * outerWeight. With f = 0.2, g = 1
            // and outerWeight = 0.5 the result is 0.6; where f is already 1 it stays 1. For an
            // outerWeight between 0 and 1 the result stays in that range too.
            f = (1.0f - g * outerWeight) * f + g * outerWeight;
        }
        // One luminance change serves all three channels, so a pixel gets brighter or darker while
        // the differences between its channels are kept, apart from rounding and clamping.
        const float delta = (processed[x] - input[x]) * f;
        const quint32 p = source[x];
        const int r = int((p >> redShift) & 0xffu);
        const int g = int((p >> 8) & 0xffu);
        const int b = int((p >> blueShift) & 0xffu);
        // The target is ARGB32 for either source order, so red always goes to bit 16 and blue to
        // bit 0 here; using the source shifts would swap them for RGBA input. Alpha is the top
        // byte in both layouts and is copied unchanged.
        target[x] = (p & 0xff000000u) | (quint32(composedChannel(r, delta)) << 16)
                    | (quint32(composedChannel(g, delta)) << 8)
                    | quint32(composedChannel(b, delta));
    }
}

template <ChannelOrder Order>
VEXO_KERNEL_INLINE void composeRowFor(bool withOuter, const quint32* source, const float* input,
                                      const float* processed, const float* innerWeights,
                                      const float* outerWeights, float outerWeight, int width,
                                      quint32* target)
{
    // Decided once per row, so that the pixel loop has no test for the outer ring. Without the
    // ring composeRow never reads the outer weights, and null is passed for them.
    if (withOuter) {
        composeRow<Order, true>(source, input, processed, innerWeights, outerWeights, outerWeight,
                                width, target);
    } else {
        composeRow<Order, false>(source, input, processed, innerWeights, nullptr, outerWeight,
                                 width, target);
    }
}

VEXO_KERNEL_INLINE void weightRow(const RegionWeights& weights, int y, int width,
                                  float* __restrict out)
{
    if (weights.whole) {
        std::fill_n(out, width, 1.0f);
        return;
    }
    // The smaller of the two axis values is the distance to the nearest edge, and an outside value
    // on either axis wins: a row value of -1 makes the entire row 0.
    const float rowValue = weights.rows[std::size_t(y)];
    const float* columns = weights.columns.data();
    for (int x = 0; x < width; ++x)
        out[x] = smoothWeight(std::min(rowValue, columns[x]));
}

struct ComposeJob {
    const QImage* source;
    ChannelOrder order;
    const ImagePlane* input;
    const ImagePlane* processed;
    const RegionWeights* inner;
    const RegionWeights* outer; // null without the outer ring
    float outerWeight;
    // The target's rows, taken before the chunks start: scanLine() on a writable image counts
    // a detach, which concurrent chunks must not do.
    uchar* targetBits;
    // In bytes, which is why composeRows adds it to the uchar pointer before casting to 32-bit
    // pixels.
    qsizetype targetStride;
};

VEXO_VECTOR_CLONES
void composeRows(const ComposeJob& job, int begin, int end)
{
    const int width = job.source->width();
    const bool withOuter = job.outer != nullptr;
    // One scratch buffer holds both weight rows, the inner one first and the outer one starting at
    // width. It is refilled for every row.
    std::vector<float>& weights = planerows::floatScratch(std::size_t(withOuter ? 2 : 1) * width);
    float* innerWeights = weights.data();
    float* outerWeights = withOuter ? weights.data() + width : nullptr;
    for (int y = begin; y < end; ++y) {
        weightRow(*job.inner, y, width, innerWeights);
        if (withOuter)
            weightRow(*job.outer, y, width, outerWeights);
        const auto* pixels = reinterpret_cast<const quint32*>(job.source->constScanLine(y));
        // The stride is a qsizetype, so the offset is computed in that type and not in int.
        auto* targetPixels = reinterpret_cast<quint32*>(job.targetBits + y * job.targetStride);
        if (job.order == ChannelOrder::Argb32) {
            composeRowFor<ChannelOrder::Argb32>(withOuter, pixels, job.input->row(y),
                                                job.processed->row(y), innerWeights, outerWeights,
                                                job.outerWeight, width, targetPixels);
        } else {
            composeRowFor<ChannelOrder::Rgba8888>(withOuter, pixels, job.input->row(y),
                                                  job.processed->row(y), innerWeights, outerWeights,
                                                  job.outerWeight, width, targetPixels);
        }
    }
}

} // namespace

// ---- Public operations ------------------------------------------------------------------

void computeLuminance(const QImage& image, ImagePlane* out, WorkerPool& pool)
{
    if (!out)
        return;
    if (image.isNull()) {
        out->resizeForOverwrite(0, 0);
        return;
    }
    ChannelOrder order;
    // The local copy keeps the pixels alive while the chunks read them, also when they come from a
    // conversion. order has no value before this call.
    const QImage readable = directlyReadable(image, &order);
    const int width = readable.width();
    const int height = readable.height();
    out->resizeForOverwrite(width, height);
    parallelFor(pool, height, 5 * qint64(width),
                [&](int begin, int end) { luminanceRows(readable, order, out, begin, end); });
}

ImagePlane computeLuminance(const QImage& image, WorkerPool& pool)
{
    ImagePlane out;
    computeLuminance(image, &out, pool);
    return out;
}

// Taps are applied along rows and then along columns. Given a workspace, the intermediate plane is
// kept there between calls instead of being allocated each time.
void separableBlur(const ImagePlane& plane, const float* taps, int tapCount, ImagePlane* out,
                   WorkerPool& pool, KernelWorkspace* workspace)
{
    if (!out)
        return;
    if (plane.isEmpty() || !taps || tapCount < 1) {
        out->resizeForOverwrite(0, 0);
        return;
    }
    if (workspace) {
        // Slot 0 is overwritten by the first pass, so neither plane nor out may be that slot.
        blurPlane(plane, taps, tapCount, out, &workspace->slot(0), pool);
    } else {
        ImagePlane horizontal;
        blurPlane(plane, taps, tapCount, out, &horizontal, pool);
    }
}

ImagePlane separableBlur(const ImagePlane& plane, const float* taps, int tapCount, WorkerPool& pool)
{
    ImagePlane out;
    separableBlur(plane, taps, tapCount, &out, pool);
    return out;
}

ImagePlane binomialBlur(const ImagePlane& plane, WorkerPool& pool)
{
    return separableBlur(plane, kBinomialTaps, kBinomialTapCount, pool);
}

// Takes every second pixel without filtering. Detail too fine for the smaller grid folds into
// false coarse patterns unless the plane was blurred beforehand; blurAndDecimate does both at
// once.
void decimateByTwo(const ImagePlane& plane, ImagePlane* out, WorkerPool& pool)
{
    if (!sizeForHalving(plane, out))
        return;
    parallelFor(pool, out->height(), out->width(),
                [&](int begin, int end) { decimateRows(plane, out, begin, end); });
}

ImagePlane decimateByTwo(const ImagePlane& plane, WorkerPool& pool)
{
    ImagePlane out;
    decimateByTwo(plane, &out, pool);
    return out;
}

void blurAndDecimate(const ImagePlane& plane, ImagePlane* out, WorkerPool& pool)
{
    if (!sizeForHalving(plane, out))
        return;
    parallelFor(pool, out->height(), 2 * kBinomialTapCount * qint64(plane.width()),
                [&](int begin, int end) { blurAndDecimateRows(plane, out, begin, end); });
}

void resampleBilinear(const ImagePlane& plane, int width, int height, ImagePlane* out,
                      WorkerPool& pool)
{
    if (!out)
        return;
    if (plane.isEmpty() || width < 1 || height < 1) {
        out->resizeForOverwrite(0, 0);
        return;
    }
    resampleInto(Combine::None, plane, width, height, nullptr, out, pool);
}

ImagePlane resampleBilinear(const ImagePlane& plane, int width, int height, WorkerPool& pool)
{
    ImagePlane out;
    resampleBilinear(plane, width, height, &out, pool);
    return out;
}

// The result has the size of current, and coarse may have any non-empty size. This yields what the
// coarse plane cannot represent, and addUpsampled with the same coarse plane puts it back.
void subtractUpsampled(const ImagePlane& current, const ImagePlane& coarse, ImagePlane* out,
                       WorkerPool& pool)
{
    if (!out)
        return;
    if (current.isEmpty() || coarse.isEmpty()) {
        out->resizeForOverwrite(0, 0);
        return;
    }
    resampleInto(Combine::SubtractFrom, coarse, current.width(), current.height(), &current, out,
                 pool);
}

void addUpsampled(const ImagePlane& coarse, const ImagePlane& band, ImagePlane* out,
                  WorkerPool& pool)
{
    if (!out)
        return;
    if (band.isEmpty() || coarse.isEmpty()) {
        out->resizeForOverwrite(0, 0);
        return;
    }
    resampleInto(Combine::Add, coarse, band.width(), band.height(), &band, out, pool);
}

void addPlanes(const ImagePlane& a, const ImagePlane& b, ImagePlane* out, WorkerPool& pool)
{
    combinePlanes<addSpan>(a, b, out, pool, std::plus<float>());
}

ImagePlane addPlanes(const ImagePlane& a, const ImagePlane& b, WorkerPool& pool)
{
    ImagePlane out;
    addPlanes(a, b, &out, pool);
    return out;
}

void subtractPlanes(const ImagePlane& a, const ImagePlane& b, ImagePlane* out, WorkerPool& pool)
{
    combinePlanes<subtractSpan>(a, b, out, pool, std::minus<float>());
}

ImagePlane subtractPlanes(const ImagePlane& a, const ImagePlane& b, WorkerPool& pool)
{
    ImagePlane out;
    subtractPlanes(a, b, &out, pool);
    return out;
}

// The weight of a single pixel, computed directly. RegionWeights with weightRow computes the same
// formula row by row for composeRegion, so a change to one has to be made in the other.
float regionWeight(int column, int row, int width, int height, const QRectF& rect,
                   double featherWidth)
{
    if (rect == QRectF(0.0, 0.0, 1.0, 1.0))
        return 1.0f;
    const double px = (column + 0.5) / width;
    const double py = (row + 0.5) / height;
    if (!rect.contains(QPointF(px, py)))
        return 0.0f;
    const double dx = std::min(rect.right() - px, px - rect.left());
    const double dy = std::min(rect.bottom() - py, py - rect.top());
    // Tested only after the inside check, so a pixel outside the rectangle gets 0 even without
    // feathering.
    if (featherWidth <= 0.0)
        return 1.0f;
    // The distances are scaled to pixels before the division, so the feather width is in pixels on
    // both axes even when the image is not square.
    const float m = float(std::min(height * dy, width * dx) / featherWidth);
    return smoothWeight(m);
}

QImage composeRegion(const QImage& regionImage, const ImagePlane& inputLuminance,
                     const ImagePlane& processedLuminance, const QRectF& innerRect,
                     const QRectF& outerRect, float outerWeight, double featherWidth,
                     WorkerPool& pool)
{
    if (regionImage.isNull())
        return regionImage;
    const int width = regionImage.width();
    const int height = regionImage.height();
    // Planes of another size leave the image as it was, in its own format, whereas a composed
    // result is ARGB32. Callers must not rely on one fixed format.
    if (inputLuminance.width() != width || inputLuminance.height() != height
        || processedLuminance.width() != width || processedLuminance.height() != height) {
        return regionImage;
    }

    ChannelOrder order;
    const QImage source = directlyReadable(regionImage, &order);
    // The new image starts with undefined contents; that is fine because composeRow writes each
    // pixel, including those of weight 0, which keep their source colour.
    QImage target(width, height, QImage::Format_ARGB32);
    if (target.isNull())
        throw std::bad_alloc();

    RegionWeights inner;
    inner.prepare(innerRect, width, height, featherWidth);
    // The outer ring is left out when its weight is not positive or when it coincides with the
    // inner rectangle; the job then carries a null pointer for it.
    const bool useOuter = outerWeight > 0.0f && !(outerRect == innerRect);
    RegionWeights outer;
    if (useOuter)
        outer.prepare(outerRect, width, height, featherWidth);

    // The job holds pointers to locals of this function, so they must outlive all chunks. bits()
    // is called here once, on the calling thread.
    const ComposeJob job{&source,         order,
                         &inputLuminance, &processedLuminance,
                         &inner,          useOuter ? &outer : nullptr,
                         outerWeight,     target.bits(),
                         target.bytesPerLine()};
    parallelFor(pool, height, 16 * qint64(width),
                [&](int begin, int end) { composeRows(job, begin, end); });
    return target;
}

QImage pasteRegion(const QImage& frame, const QImage& region, const QPoint& topLeft)
{
    if (frame.isNull() || region.isNull())
        return frame;
    // A region that sticks out, even by one pixel, is not clipped: the frame is returned
    // unchanged.
    if (!frame.rect().contains(QRect(topLeft, region.size())))
        return frame;
    // For a frame that is already ARGB32 this only shares its data; the painter detaches the
    // result when it begins, so the caller's frame is not altered. Failures from here on return
    // the frame instead of throwing.
    QImage result = frame.convertToFormat(QImage::Format_ARGB32);
    if (result.isNull())
        return frame;
    QPainter painter;
    if (!painter.begin(&result))
        return frame;
    // Source mode replaces the pixels together with their alpha. The default mode would blend a
    // translucent region with the old frame below it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(topLeft, region);
    // Painting must end before the image is handed on, so that no painter is still active on it.
    painter.end();
    return result;
}

} // namespace vexo::zavara_core
