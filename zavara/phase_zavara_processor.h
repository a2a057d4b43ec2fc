#pragma once

#include "image_plane.h"
#include "processing_parameters.h"
#include "processing_region.h"
#include "spatial_pyramid.h"
#include "temporal_bandpass_filter.h"
#include "worker_pool.h"
#include "zavara_core_statistics.h"
#include "zavara_processor.h"

#include <QImage>
#include <QSize>

#include <memory>

namespace vexo::zavara_core {

// Phase-based motion amplification with a Riesz pyramid: the luminance of the processing
// window is decomposed, the local phase change of every pyramid pixel against the previous
// frame is summed, band-pass filtered in time, smoothed by amplitude, multiplied by
// (factor - 1) and applied as a phase shift; the rebuilt luminance change is added to the
// colour pixels with a feathered weight. One output frame per input frame, none held back.
//
// All calls come from the owner's thread (the preview or export worker); each stage spreads
// its pixels over the processor's own worker pool and gives the same bits for any thread
// count.
class PhaseZavaraProcessor final : public IZavaraProcessor {
public:
    PhaseZavaraProcessor();
    ~PhaseZavaraProcessor() override;

    PhaseZavaraProcessor(const PhaseZavaraProcessor&) = delete;
    PhaseZavaraProcessor& operator=(const PhaseZavaraProcessor&) = delete;

    bool configure(const VideoInfo& videoInfo, const project_data::ProcessingParameters& parameters,
                   QString* error) override;
    void reset() override;
    bool processFrame(const media::VideoFrame& input, QList<media::VideoFrame>* output,
                      QString* error) override;
    bool flushRemaining(QList<media::VideoFrame>* output, QString* error) override;

    // Measurements since the last configuration or reset.
    const ZavaraCoreStatistics& statistics() const { return m_statistics; }

    // The Riesz pair of every band, level by level.
    void computeQuadrature(const PlaneList& bands, PlaneList* firstComponents,
                           PlaneList* secondComponents);
    // Adds each pixel's phase change against the previous frame to the accumulated phase and
    // writes the amplitudes; the previous lists then become copies of the given ones. The
    // first frame after configuration or reset starts the state and adds zero phase.
    void accumulatePhase(const PlaneList& bands, const PlaneList& firstComponents,
                         const PlaneList& secondComponents, PlaneList* amplitudes);

private:
    // accumulatePhase for the frame loop: the given lists become the previous frame by
    // exchange, not by copy. Afterwards the state's previous lists hold this frame's planes
    // and the given lists the frame before's, of no further use, which the next frame
    // overwrites.
    void accumulatePhaseExchanging(PlaneList* bands, PlaneList* firstComponents,
                                   PlaneList* secondComponents, PlaneList* amplitudes);
    bool processFrameStep(const QImage& input, QImage* output, QString* error);
    void clearPhaseState();

    project_data::ProcessingParameters m_parameters;
    QSize m_frameSize;
    ProcessingRegion m_region;
    WorkerPool m_pool;
    std::unique_ptr<SpatialPyramid> m_pyramid;
    TemporalBandpassFilter m_cosineFilter;
    TemporalBandpassFilter m_sineFilter;

    // Phase state: the previous frame's band and Riesz values and the running phase sums.
    PlaneList m_previousBands;
    PlaneList m_previousFirstComponents;
    PlaneList m_previousSecondComponents;
    PlaneList m_accumulatedCosine;
    PlaneList m_accumulatedSine;

    ZavaraCoreStatistics m_statistics;
    qint64 m_lastTimestampUs = -1;
    qint64 m_lastSequenceNumber = -1;
    bool m_phaseStateInitialized = false;
    bool m_configured = false;

    // Per-frame working images and planes, kept between frames so that a run allocates
    // them once.
    QImage m_regionImage;
    ImagePlane m_luminance;
    PlaneList m_bands;
    ImagePlane m_lowPass;
    PlaneList m_firstComponents;
    PlaneList m_secondComponents;
    PlaneList m_amplitudes;
    PlaneList m_filteredCosine;
    PlaneList m_filteredSine;
    PlaneList m_denoisedCosine;
    PlaneList m_denoisedSine;
    ImagePlane m_reconstructed;
};

} // namespace vexo::zavara_core
