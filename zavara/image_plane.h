#pragma once

#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <vector>

namespace vexo::zavara_core {

// A single-channel float image, row-major: the sample at (x, y) is element x + y * width.
// A value type: copies copy the samples, moves take them and leave the source empty.
// Storage is 64-byte aligned so that the kernels' row loops vectorise.
class ImagePlane {
public:
    ImagePlane() = default;
    // A size of 0 or below in either dimension gives an empty plane.
    ImagePlane(int width, int height, float fill = 0.0f);

    ImagePlane(const ImagePlane& other);
    ImagePlane& operator=(const ImagePlane& other);
    ImagePlane(ImagePlane&& other) noexcept;
    ImagePlane& operator=(ImagePlane&& other) noexcept;
    ~ImagePlane() = default;

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_width < 1 || m_height < 1 || !m_data; }
    qsizetype pixelCount() const { return qsizetype(m_width) * m_height; }

    // No bounds checks: callers stay inside the plane.
    float& at(int x, int y) { return m_data[x + qsizetype(y) * m_width]; }
    float valueAt(int x, int y) const { return m_data[x + qsizetype(y) * m_width]; }
    float& at(qsizetype index) { return m_data[index]; }
    float valueAt(qsizetype index) const { return m_data[index]; }

    float* data() { return m_data.get(); }
    const float* data() const { return m_data.get(); }
    float* row(int y) { return m_data.get() + qsizetype(y) * m_width; }
    const float* row(int y) const { return m_data.get() + qsizetype(y) * m_width; }

    // Gives the plane the size width x height for a caller that writes every sample: the
    // contents are unspecified afterwards (unchanged when the size is unchanged). The
    // allocation is kept whenever it is large enough, so a buffer reused every frame, or
    // for the levels of a pyramid from the largest down, allocates only once.
    void resizeForOverwrite(int width, int height);

    // Sets every sample to value.
    void fill(float value);

    // Exchanges contents, sizes and allocations.
    void swap(ImagePlane& other) noexcept;

private:
    struct AlignedDelete {
        void operator()(float* p) const;
    };

    int m_width = 0;
    int m_height = 0;
    std::size_t m_capacity = 0;
    std::unique_ptr<float[], AlignedDelete> m_data;
};

// One plane per pyramid level, level 0 the finest.
using PlaneList = std::vector<ImagePlane>;

} // namespace vexo::zavara_core
