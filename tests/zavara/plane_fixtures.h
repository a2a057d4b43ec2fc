#pragma once

#include "zavara/image_plane.h"
#include "zavara/worker_pool.h"

#include <QRandomGenerator>

#include <cstring>

namespace vexo::zavara_core::testing {

// The pools the kernels are compared on: one worker (the default) and eight. Made on first use
// and shared by every test of the executable.
inline WorkerPool& poolOf(int threads)
{
    static WorkerPool one;
    static WorkerPool eight;
    eight.setThreadCount(8);
    return threads == 1 ? one : eight;
}

// A plane of reproducible values in [low, high).
inline ImagePlane randomPlane(int width, int height, quint32 seed, float low = 0.0f,
                              float high = 255.0f)
{
    QRandomGenerator random(seed);
    ImagePlane plane(width, height);
    for (qsizetype i = 0; i < plane.pixelCount(); ++i)
        plane.at(i) = low + float(random.generateDouble()) * (high - low);
    return plane;
}

inline ImagePlane planeFrom(int width, int height, std::initializer_list<float> values)
{
    ImagePlane plane(width, height);
    qsizetype i = 0;
    for (float value : values)
        plane.at(i++) = value;
    return plane;
}

// Same size and the same bits in every sample.
inline bool bitIdentical(const ImagePlane& a, const ImagePlane& b)
{
    return a.width() == b.width() && a.height() == b.height()
           && (a.pixelCount() == 0
               || std::memcmp(a.data(), b.data(), std::size_t(a.pixelCount()) * sizeof(float))
                      == 0);
}

inline float maximumDifference(const ImagePlane& a, const ImagePlane& b)
{
    float worst = 0.0f;
    for (qsizetype i = 0; i < a.pixelCount(); ++i)
        worst = std::max(worst, std::abs(a.valueAt(i) - b.valueAt(i)));
    return worst;
}

} // namespace vexo::zavara_core::testing
