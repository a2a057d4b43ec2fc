#pragma once

#include "image_plane.h"
#include "kernel_workspace.h"
#include "worker_pool.h"

namespace vexo::zavara_core {

// Local phase of the Riesz pyramid: per-pixel quaternion phase difference between frames,
// its running sum, amplitude-weighted smoothing and the phase shift of a band. The plane
// kernels run on the given pool, bit-identical for any thread count; planes of one level
// must all have the same size (a mismatch leaves the outputs untouched and returns false).

// 9-tap Gaussian (sigma 2 pixels) of the phase denoising.
inline constexpr int kPhaseDenoiseTapCount = 9;
extern const float kPhaseDenoiseTaps[kPhaseDenoiseTapCount];

// Largest phase shift, pi / 2 as a float.
inline constexpr float kMaximumPhaseShift = 1.5707964f;

// Phase difference of the triple (i, r1, r2) against the previous one: phaseCosine and
// phaseSine are the phase (0..pi) along the local orientation, 0 when that orientation is
// undefined (|q1, q2| at or below 1e-6); amplitude is the geometric mean of the two
// triples' magnitudes. The elementary functions are evaluated by vectorisable code within
// one float rounding of the C library's, identically in the plane kernels and here.
void quaternionPhaseDifference(float i, float r1, float r2, float previousI, float previousR1,
                               float previousR2, float& phaseCosine, float& phaseSine,
                               float& amplitude);

// One level of the motion processor's phase accumulation: for every pixel the quaternion
// phase difference of (band, r1, r2) against (previousBand, previousR1, previousR2) is added
// to accumulatedCosine and accumulatedSine, and its amplitude written to amplitude (resized
// to the band's size). The accumulated planes are updated in place and must already have the
// band's size; amplitude must be a plane of its own.
bool accumulatePhaseLevel(const ImagePlane& band, const ImagePlane& r1, const ImagePlane& r2,
                          const ImagePlane& previousBand, const ImagePlane& previousR1,
                          const ImagePlane& previousR2, ImagePlane* accumulatedCosine,
                          ImagePlane* accumulatedSine, ImagePlane* amplitude, WorkerPool& pool);

// As accumulatePhaseLevel, and in the same pass the previous planes receive the current band
// and Riesz values, which saves copying them for the next frame.
bool accumulatePhaseLevelAndAdvance(const ImagePlane& band, const ImagePlane& r1,
                                    const ImagePlane& r2, ImagePlane* previousBand,
                                    ImagePlane* previousR1, ImagePlane* previousR2,
                                    ImagePlane* accumulatedCosine, ImagePlane* accumulatedSine,
                                    ImagePlane* amplitude, WorkerPool& pool);

// Amplitude-weighted local average of the phase: blur(cos * A) / blur(A) and
// blur(sin * A) / blur(A) with the 9-tap Gaussian, 0 where blur(A) is at or below 1e-4.
// A missing output does nothing; an empty cosine plane or an amplitude plane of another
// size empties both outputs. The outputs must be two distinct planes but may be the input
// planes (the processor denoises in place); then the rows at the chunk boundaries pass
// through slots 0 and 1 of the workspace, or through temporaries when none is given. One
// workspace serves all levels without allocating after the first frame.
void denoisePhase(const ImagePlane& phaseCosine, const ImagePlane& phaseSine,
                  const ImagePlane& amplitude, WorkerPool& pool, ImagePlane* outCosine,
                  ImagePlane* outSine, KernelWorkspace* workspace = nullptr);

// The phase shift of one level: with (s1, s2) = alpha (p1, p2) limited in magnitude to
// kMaximumPhaseShift, the band value becomes cos(theta) B - (R1 s1 + R2 s2) sin(theta) /
// theta. alpha is the amplification factor minus one. band is changed in place.
bool shiftPhase(ImagePlane* band, const ImagePlane& phaseCosine, const ImagePlane& phaseSine,
                const ImagePlane& r1, const ImagePlane& r2, float alpha, WorkerPool& pool);

// As shiftPhase, writing the shifted band to out and leaving band unchanged. out may be
// &band (then the same as the in-place form) but none of the other inputs.
bool shiftPhase(const ImagePlane& band, const ImagePlane& phaseCosine, const ImagePlane& phaseSine,
                const ImagePlane& r1, const ImagePlane& r2, float alpha, ImagePlane* out,
                WorkerPool& pool);

} // namespace vexo::zavara_core
