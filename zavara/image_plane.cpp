/*
 * Manages the storage behind a float image: one aligned block whose capacity may exceed the
 * current width times height. The filling constructor, the copy constructor and copy assignment
 * set the size through resizeForOverwrite() and then write every sample, while moves and swap()
 * pass the block on together with its capacity. A plane that is emptied by resizing or by copying
 * an empty one keeps its block for later use.
 */
#include "image_plane.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vexo::zavara_core {

namespace {

constexpr std::align_val_t kPlaneAlignment{64};

float* allocateSamples(std::size_t count)
{
    // The samples start uninitialised. The block has to be freed with the same alignment, which
    // AlignedDelete does.
    return static_cast<float*>(::operator new[](count * sizeof(float), kPlaneAlignment));
}

} // namespace

void ImagePlane::AlignedDelete::operator()(float* p) const
{
    ::operator delete[](p, kPlaneAlignment);
}

ImagePlane::ImagePlane(int width, int height, float fill)
{
    if (width < 1 || height < 1)
        return;
    resizeForOverwrite(width, height);
    std::fill_n(m_data.get(), pixelCount(), fill);
}

ImagePlane::ImagePlane(const ImagePlane& other)
{
    if (other.isEmpty())
        return;
    resizeForOverwrite(other.m_width, other.m_height);
    std::memcpy(m_data.get(), other.m_data.get(), std::size_t(pixelCount()) * sizeof(float));
}

ImagePlane& ImagePlane::operator=(const ImagePlane& other)
{
    if (this == &other)
        return *this;
    if (other.isEmpty()) {
        m_width = 0;
        m_height = 0;
        return *this;
    }
    resizeForOverwrite(other.m_width, other.m_height);
    std::memcpy(m_data.get(), other.m_data.get(), std::size_t(pixelCount()) * sizeof(float));
    return *this;
}

ImagePlane::ImagePlane(ImagePlane&& other) noexcept
    : m_width(other.m_width), m_height(other.m_height), m_capacity(other.m_capacity),
      m_data(std::move(other.m_data))
{
    other.m_width = 0;
    other.m_height = 0;
    other.m_capacity = 0;
}

ImagePlane& ImagePlane::operator=(ImagePlane&& other) noexcept
{
    if (this != &other) {
        m_width = other.m_width;
        m_height = other.m_height;
        m_capacity = other.m_capacity;
        m_data = std::move(other.m_data);
        // The source has lost its block, so its sizes and capacity must drop to 0 as well.
        other.m_width = 0;
        other.m_height = 0;
        other.m_capacity = 0;
    }
    return *this;
}

void ImagePlane::resizeForOverwrite(int width, int height)
{
    if (width < 1 || height < 1) {
        m_width = 0;
        m_height = 0;
        return;
    }
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (count > m_capacity || !m_data) {
        // Free first so that the peak is one allocation, not two.
        m_data.reset();
        // Cleared before the allocation, so that if it throws, the capacity still matches the
        // missing block.
        m_capacity = 0;
        m_data.reset(allocateSamples(count));
        m_capacity = count;
    }
    m_width = width;
    m_height = height;
}

void ImagePlane::fill(float value)
{
    if (!isEmpty())
        std::fill_n(m_data.get(), pixelCount(), value);
}

void ImagePlane::swap(ImagePlane& other) noexcept
{
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    std::swap(m_capacity, other.m_capacity);
    m_data.swap(other.m_data);
}

} // namespace vexo::zavara_core
