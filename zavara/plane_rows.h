#pragma once

// Row loops shared by the plane kernels (not part of the library's interface). Every helper
// computes each output element with the same float operations in the same order whatever
// part of a row it handles, so vectorised bodies, scalar edges and any chunking agree to
// the bit.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The hot loops are compiled for AVX-512, AVX2 and the baseline, and the loader picks one
// (GNU ifunc). All evaluate the same float operations per element (no FMA contraction), so
// the choice changes speed only; VEXO_KERNELS_BASELINE_ONLY builds the baseline alone, for
// comparing. Helpers used inside them are forced inline so that they are compiled for the
// chosen instruction set too.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) \
    && !defined(VEXO_KERNELS_BASELINE_ONLY)
#define VEXO_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VEXO_VECTOR_CLONES
#endif
#if defined(__GNUC__)
#define VEXO_KERNEL_INLINE inline __attribute__((always_inline))
#else
#define VEXO_KERNEL_INLINE inline
#endif

namespace vexo::zavara_core::planerows {

// Half-sample symmetric reflection: -1 reads 0, -2 reads 1, n reads n - 1; repeated until
// inside. A dimension of 1 or less reads index 0.
inline int reflectHalfSample(int i, int n)
{
    if (n <= 1)
        return 0;
    while (i < 0 || i >= n)
        i = i < 0 ? -i - 1 : 2 * n - i - 1;
    return i;
}

// Per-thread scratch that grows to the largest size asked for and is reused by later
// calls on the same thread. The pool's threads never expire, so after the first frame no
// kernel allocates here.
inline std::vector<float>& floatScratch(std::size_t size)
{
    thread_local std::vector<float> scratch;
    if (scratch.size() < size)
        scratch.resize(size);
    return scratch;
}

inline std::vector<const float*>& rowPointerScratch(int count)
{
    thread_local std::vector<const float*> scratch;
    if (scratch.size() < std::size_t(count))
        scratch.resize(std::size_t(count));
    return scratch;
}

// A few computed rows of one chunk, keyed by their source row. Slot = row % slot count, so
// any window of at most slotCount consecutive source rows (what a vertical kernel of that
// many taps reads, reflection included) lives in the cache at once.
class RowCache {
public:
    void reset(int slotCount, int rowLength)
    {
        m_slotCount = slotCount;
        m_rowLength = std::size_t(rowLength);
        if (m_data.size() < std::size_t(slotCount) * m_rowLength)
            m_data.resize(std::size_t(slotCount) * m_rowLength);
        m_tags.assign(std::size_t(slotCount), -1);
    }

    // The slot of sourceRow. *stale is true when the slot does not hold that row yet; the
    // caller then computes it into the slot.
    float* lookup(int sourceRow, bool* stale)
    {
        const std::size_t slot = std::size_t(sourceRow % m_slotCount);
        *stale = m_tags[slot] != sourceRow;
        m_tags[slot] = sourceRow;
        return m_data.data() + slot * m_rowLength;
    }

private:
    int m_slotCount = 1;
    std::size_t m_rowLength = 0;
    std::vector<float> m_data;
    std::vector<int> m_tags;
};

inline RowCache& rowCache(int slotCount, int rowLength)
{
    thread_local RowCache cache;
    cache.reset(slotCount, rowLength);
    return cache;
}

// ---- Horizontal and vertical tap sums ---------------------------------------------------

// dst[x] = sum over j of src[x + j - r] * taps[j], j = 0 .. tapCount - 1 in that order,
// reflected at the row ends.
template <int TapCount>
VEXO_KERNEL_INLINE void blurRowFixed(const float* __restrict src, int n,
                                     const float* __restrict taps, float* __restrict dst)
{
    constexpr int r = TapCount / 2;
    constexpr int after = TapCount - 1 - r;
    const int lo = std::min(n, r);
    const int hi = std::max(lo, n - after);
    auto edge = [&](int x) {
        float acc = src[reflectHalfSample(x - r, n)] * taps[0];
        for (int j = 1; j < TapCount; ++j)
            acc += src[reflectHalfSample(x + j - r, n)] * taps[j];
        dst[x] = acc;
    };
    for (int x = 0; x < lo; ++x)
        edge(x);
    float t[TapCount];
    for (int j = 0; j < TapCount; ++j)
        t[j] = taps[j];
    const float* __restrict s = src - r;
    for (int x = lo; x < hi; ++x) {
        float acc = s[x] * t[0];
        for (int j = 1; j < TapCount; ++j)
            acc += s[x + j] * t[j];
        dst[x] = acc;
    }
    for (int x = hi; x < n; ++x)
        edge(x);
}

VEXO_KERNEL_INLINE void blurRowGeneric(const float* __restrict src, int n,
                                       const float* __restrict taps, int tapCount,
                                       float* __restrict dst)
{
    const int r = tapCount / 2;
    const int after = tapCount - 1 - r;
    const int lo = std::min(n, r);
    const int hi = std::max(lo, n - after);
    auto edge = [&](int x) {
        float acc = src[reflectHalfSample(x - r, n)] * taps[0];
        for (int j = 1; j < tapCount; ++j)
            acc += src[reflectHalfSample(x + j - r, n)] * taps[j];
        dst[x] = acc;
    };
    for (int x = 0; x < lo; ++x)
        edge(x);
    const float* __restrict s = src - r;
    const float t0 = taps[0];
    for (int x = lo; x < hi; ++x)
        dst[x] = s[x] * t0;
    for (int j = 1; j < tapCount; ++j) {
        const float t = taps[j];
        const float* __restrict sj = s + j;
        for (int x = lo; x < hi; ++x)
            dst[x] += sj[x] * t;
    }
    for (int x = hi; x < n; ++x)
        edge(x);
}

VEXO_KERNEL_INLINE void blurRow(const float* src, int n, const float* taps, int tapCount,
                                float* dst)
{
    if (tapCount == 5)
        blurRowFixed<5>(src, n, taps, dst);
    else if (tapCount == 9)
        blurRowFixed<9>(src, n, taps, dst);
    else
        blurRowGeneric(src, n, taps, tapCount, dst);
}

// The 5-tap binomial horizontal sum at the even columns min(n - 1, 2x), x < outWidth.
VEXO_KERNEL_INLINE void blurRowEvenColumns(const float* __restrict src, int n, int outWidth,
                                           float* __restrict dst)
{
    constexpr float t0 = 0.0625f;
    constexpr float t1 = 0.25f;
    constexpr float t2 = 0.375f;
    constexpr float t3 = 0.25f;
    constexpr float t4 = 0.0625f;
    const float taps[5] = {t0, t1, t2, t3, t4};
    auto edge = [&](int x) {
        const int c = std::min(n - 1, 2 * x);
        float acc = src[reflectHalfSample(c - 2, n)] * taps[0];
        for (int j = 1; j < 5; ++j)
            acc += src[reflectHalfSample(c + j - 2, n)] * taps[j];
        dst[x] = acc;
    };
    // Interior: 2x - 2 >= 0 and 2x + 2 <= n - 1.
    const int lo = std::min(outWidth, 1);
    const int hi = std::max(lo, std::min(outWidth, (n - 3) / 2 + 1));
    for (int x = 0; x < lo; ++x)
        edge(x);
    for (int x = lo; x < hi; ++x) {
        const float* __restrict s = src + 2 * x - 2;
        float acc = s[0] * t0;
        acc += s[1] * t1;
        acc += s[2] * t2;
        acc += s[3] * t3;
        acc += s[4] * t4;
        dst[x] = acc;
    }
    for (int x = hi; x < outWidth; ++x)
        edge(x);
}

// dst[x] = sum over j of taps[j] * rows[j][x], j = 0 .. tapCount - 1 in that order.
template <int TapCount>
VEXO_KERNEL_INLINE void blurColumnsFixed(const float* const* rows, const float* __restrict taps,
                                         int width, float* __restrict dst)
{
    const float* r[TapCount];
    float t[TapCount];
    for (int j = 0; j < TapCount; ++j) {
        r[j] = rows[j];
        t[j] = taps[j];
    }
    for (int x = 0; x < width; ++x) {
        float acc = t[0] * r[0][x];
        for (int j = 1; j < TapCount; ++j)
            acc += t[j] * r[j][x];
        dst[x] = acc;
    }
}

VEXO_KERNEL_INLINE void blurColumns(const float* const* rows, const float* taps, int tapCount,
                                    int width, float* __restrict dst)
{
    if (tapCount == 5) {
        blurColumnsFixed<5>(rows, taps, width, dst);
        return;
    }
    if (tapCount == 9) {
        blurColumnsFixed<9>(rows, taps, width, dst);
        return;
    }
    const float* __restrict first = rows[0];
    const float t0 = taps[0];
    for (int x = 0; x < width; ++x)
        dst[x] = t0 * first[x];
    for (int j = 1; j < tapCount; ++j) {
        const float* __restrict row = rows[j];
        const float t = taps[j];
        for (int x = 0; x < width; ++x)
            dst[x] += t * row[x];
    }
}

// ---- Bilinear resampling ----------------------------------------------------------------

// Sample positions of one axis: position p = (i + 0.5) * (source / destination) - 0.5 in
// double, clamped to [0, source - 1]; first = floor(p), second = min(source - 1, first + 1),
// fraction = p - first as a float.
struct ResampleTable {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<float> fraction;
};

enum class TableAxis { Columns, Rows };

// Built on the calling thread and read by the chunks while the call runs.
inline const ResampleTable& resampleTable(TableAxis axis, int sourceSize, int destinationSize)
{
    thread_local ResampleTable tables[2];
    ResampleTable& table = tables[axis == TableAxis::Columns ? 0 : 1];
    table.first.resize(std::size_t(destinationSize));
    table.second.resize(std::size_t(destinationSize));
    table.fraction.resize(std::size_t(destinationSize));
    const double scale = double(sourceSize) / double(destinationSize);
    const double last = double(sourceSize - 1);
    for (int i = 0; i < destinationSize; ++i) {
        const double p = std::clamp((i + 0.5) * scale - 0.5, 0.0, last);
        const int first = int(std::floor(p));
        table.first[std::size_t(i)] = first;
        table.second[std::size_t(i)] = std::min(sourceSize - 1, first + 1);
        table.fraction[std::size_t(i)] = float(p - first);
    }
    return table;
}

// dst[x] = s(first) + (s(second) - s(first)) * fraction for the columns of the table.
VEXO_KERNEL_INLINE void interpolateRow(const float* __restrict src, const ResampleTable& columns,
                                       int width, float* __restrict dst)
{
    const int* __restrict first = columns.first.data();
    const int* __restrict second = columns.second.data();
    const float* __restrict fraction = columns.fraction.data();
    for (int x = 0; x < width; ++x) {
        const float a = src[first[x]];
        const float b = src[second[x]];
        dst[x] = a + (b - a) * fraction[x];
    }
}

} // namespace vexo::zavara_core::planerows
