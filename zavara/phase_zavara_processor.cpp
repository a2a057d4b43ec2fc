#include "phase_zavara_processor.h"

#include "media/error_output.h"
#include "local_phase.h"
#include "pixel_kernels.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace vexo::zavara_core {

using media::fail;

namespace {

QString notConfiguredMessage()
{
    return QCoreApplication::translate("PhaseZavaraProcessor",
                                                       "The phase motion processor has not been configured.");
}

// Adds the time since the last lap to one stage's sum and starts the next lap.
class StageClock {
public:
    StageClock() { m_timer.start(); }

    void lap(qint64& stageUs)
    {
        stageUs += m_timer.nsecsElapsed() / 1000;
        m_timer.start();
    }

private:
    QElapsedTimer m_timer;
};

// Every list of one run is built from the same pyramid, so a size mismatch is a fault of
// this code; it ends the frame with a core error instead of producing a wrong picture.
void require(bool sameSizes)
{
    if (!sameSizes)
        throw std::logic_error("phase planes of one pyramid level differ in size");
}

// RGBA8888 holds the bytes R, G, B, A in memory order; ARGB32 is the native word
// A << 24 | R << 16 | G << 8 | B. Both keep straight (not premultiplied) alpha, so the
// conversion only swaps R and B.
void rgbaRowToArgb(const quint32* __restrict source, int width, quint32* __restrict target)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "RGBA8888 words are read as little-endian");
    for (int x = 0; x < width; ++x) {
        const quint32 p = source[x];
        target[x] = (p & 0xff00ff00u) | ((p & 0xffu) << 16) | ((p >> 16) & 0xffu);
    }
}

// What pasteRegion gives (the frame as Format_ARGB32 with the window's pixels replacing
// those at topLeft), with the frame's conversion spread over the pool: in a region run it
// is the only pass over the whole frame, and done on one thread it would cost more than all
// stages on the window together. Decoded RGBA8888 and stored ARGB32 frames take this path;
// anything else goes through pasteRegion itself.
QImage pasteIntoFrame(const QImage& frame, const QImage& window, const QPoint& topLeft, WorkerPool& pool)
{
    const bool rgba = frame.format() == QImage::Format_RGBA8888;
    if ((!rgba && frame.format() != QImage::Format_ARGB32) || window.format() != QImage::Format_ARGB32
        || !frame.rect().contains(QRect(topLeft, window.size()))) {
        return pasteRegion(frame, window, topLeft);
    }
    QImage result(frame.size(), QImage::Format_ARGB32);
    if (result.isNull())
        throw std::bad_alloc();
    const int width = frame.width();
    const int windowTop = topLeft.y();
    const int windowBottom = topLeft.y() + window.height();
    // Taken once here: scanLine() on a writable image counts a detach, which the chunks
    // must not do at the same time.
    uchar* const resultBits = result.bits();
    const qsizetype resultStride = result.bytesPerLine();
    parallelFor(pool, frame.height(), 2 * qint64(width), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const auto* source = reinterpret_cast<const quint32*>(frame.constScanLine(y));
            auto* target = reinterpret_cast<quint32*>(resultBits + y * resultStride);
            if (rgba) {
                rgbaRowToArgb(source, width, target);
            } else {
                std::memcpy(target, source, sizeof(quint32) * std::size_t(width));
            }
            if (y >= windowTop && y < windowBottom) {
                std::memcpy(target + topLeft.x(), window.constScanLine(y - windowTop),
                            sizeof(quint32) * std::size_t(window.width()));
            }
        }
    });
    return result;
}

// A copy of the processing rectangle, spread over the pool, into an image kept between
// frames (reused while nothing else holds it). Done on one thread, it would be a pass over
// scattered frame rows that the workers wait for. The copy takes the luminance's cost per
// row, so that its chunks are the luminance's and each thread then reads rows it has just
// copied. Formats other than 32-bit pixels are copied by QImage. A null result means the
// memory ran out.
QImage copyRegion(const QImage& frame, const QRect& rect, QImage* buffer, WorkerPool& pool)
{
    if (frame.depth() != 32 || !frame.rect().contains(rect))
        return frame.copy(rect);
    if (!buffer->isDetached() || buffer->size() != rect.size() || buffer->format() != frame.format())
        *buffer = QImage(rect.size(), frame.format());
    if (buffer->isNull())
        return QImage();
    const uchar* const first = frame.constBits() + qsizetype(rect.y()) * frame.bytesPerLine()
                               + qsizetype(rect.x()) * 4;
    const qsizetype frameStride = frame.bytesPerLine();
    uchar* const target = buffer->bits();
    const qsizetype targetStride = buffer->bytesPerLine();
    const std::size_t rowBytes = std::size_t(rect.width()) * 4;
    parallelFor(pool, rect.height(), 5 * qint64(rect.width()), [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            std::memcpy(target + y * targetStride, first + y * frameStride, rowBytes);
    });
    return *buffer;
}

} // namespace

PhaseZavaraProcessor::PhaseZavaraProcessor() = default;

// m_pool is destroyed after the pyramid and planes (reverse declaration order) and waits for
// any task still running; no task outlives the parallel call that started it anyway.
PhaseZavaraProcessor::~PhaseZavaraProcessor() = default;

bool PhaseZavaraProcessor::configure(const VideoInfo& videoInfo,
                                     const project_data::ProcessingParameters& parameters,
                                     QString* error)
{
    m_configured = false;

    if (!videoInfo.hasValidFrameSize()) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "Could not determine the source video's frame size."));
    }
    if (!videoInfo.captureFrameRateKnown()) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "The camera capture frame rate is required to configure the motion filter."));
    }
    if (videoInfo.variableFrameRate) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "The phase core prototype supports only a uniform time grid."));
    }
    const double fs = videoInfo.captureFrameRate;
    if (!parameters.frequencyBandValid(fs)) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "The amplification band must lie between 0 Hz and the Nyquist frequency."));
    }
    const QSize frameSize = videoInfo.frameSize;
    if (!parameters.regionsValid() || !parameters.regionValidForFrame(frameSize)) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "The amplification region or stabilization reference region is invalid."));
    }
    if (parameters.stabilizationReferenceRegion.has_value()) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "Camera motion compensation is not available yet and will be added in a separate stage."));
    }
    if (!parameters.amplificationValid()) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "The prototype amplification factor must be between 1 and 50."));
    }
    if (!parameters.workerThreadCountValid()) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "The worker thread count must be between 0 and 256; 0 selects automatic mode."));
    }
    const int fullFrameLevels = pyramidLevelCount(frameSize);
    if (fullFrameLevels < 1) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "The minimum frame size for processing is 32 x 32 pixels."));
    }
    if (!m_cosineFilter.configure(fs, parameters.lowerFrequencyHz, parameters.upperFrequencyHz, error))
        return false;
    if (!m_sineFilter.configure(fs, parameters.lowerFrequencyHz, parameters.upperFrequencyHz, error))
        return false;

    m_parameters = parameters;
    m_frameSize = frameSize;
    m_region.configure(frameSize, parameters.regionOfInterest, parameters.regionProcessingOptimizationEnabled,
                       fullFrameLevels, project_data::ProcessingParameters::regionMarginPixels(frameSize));
    const int levelCount = pyramidLevelCount(m_region.processingRect().size());
    m_pool.setThreadCount(parameters.effectiveWorkerThreadCount());
    try {
        m_pyramid = std::make_unique<SpatialPyramid>(levelCount, m_pool);
    } catch (const std::bad_alloc&) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "There is not enough memory to create the spatial pyramid."));
    }

    // A new run may have other plane sizes; drop the previous run's working memory.
    m_regionImage = QImage();
    m_luminance = ImagePlane();
    m_bands.clear();
    m_lowPass = ImagePlane();
    m_firstComponents.clear();
    m_secondComponents.clear();
    m_amplitudes.clear();
    m_filteredCosine.clear();
    m_filteredSine.clear();
    m_denoisedCosine.clear();
    m_denoisedSine.clear();
    m_reconstructed = ImagePlane();

    clearPhaseState();
    m_statistics.zavaraProcessingFrameWidth = m_region.processingRect().width();
    m_statistics.zavaraProcessingFrameHeight = m_region.processingRect().height();
    m_statistics.regionProcessingOptimizationApplied = m_region.engaged();
    m_configured = true;
    return true;
}

void PhaseZavaraProcessor::reset()
{
    clearPhaseState();
}

// The statistics' frame size and region flag describe the configuration, which a reset
// keeps, so they survive it; the measurements start again from zero.
void PhaseZavaraProcessor::clearPhaseState()
{
    m_cosineFilter.reset();
    m_sineFilter.reset();
    m_previousBands.clear();
    m_previousFirstComponents.clear();
    m_previousSecondComponents.clear();
    m_accumulatedCosine.clear();
    m_accumulatedSine.clear();
    m_lastTimestampUs = -1;
    m_lastSequenceNumber = -1;
    m_phaseStateInitialized = false;

    ZavaraCoreStatistics cleared;
    cleared.zavaraProcessingFrameWidth = m_statistics.zavaraProcessingFrameWidth;
    cleared.zavaraProcessingFrameHeight = m_statistics.zavaraProcessingFrameHeight;
    cleared.regionProcessingOptimizationApplied = m_statistics.regionProcessingOptimizationApplied;
    m_statistics = cleared;
}

bool PhaseZavaraProcessor::processFrame(const media::VideoFrame& input, QList<media::VideoFrame>* output,
                                        QString* error)
{
    if (!m_configured || !m_pyramid)
        return fail(error, notConfiguredMessage());
    if (!output || !input.isValid()) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "A valid frame and an output frame container are required."));
    }
    output->clear();
    if (input.image.size() != m_frameSize) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "The frame size changed during processing."));
    }
    if (m_lastTimestampUs >= 0 && input.timestampUs <= m_lastTimestampUs) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "Frame timestamps must be strictly increasing."));
    }
    if (m_lastSequenceNumber >= 0 && input.frameIndex >= 0 && input.frameIndex <= m_lastSequenceNumber) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "Frame sequence numbers must be strictly increasing."));
    }

    QImage image = input.image;
    if (m_parameters.amplificationFactor > 1.0 && !processFrameStep(input.image, &image, error))
        return false;

    m_lastTimestampUs = input.timestampUs;
    if (input.frameIndex >= 0)
        m_lastSequenceNumber = input.frameIndex;
    media::VideoFrame frame;
    frame.image = image;
    frame.timestampUs = input.timestampUs;
    frame.frameIndex = input.frameIndex;
    output->append(frame);
    return true;
}

bool PhaseZavaraProcessor::flushRemaining(QList<media::VideoFrame>* output, QString* error)
{
    if (!m_configured)
        return fail(error, notConfiguredMessage());
    if (!output) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "An output container for remaining frames is required."));
    }
    output->clear();
    return true;
}

void PhaseZavaraProcessor::computeQuadrature(const PlaneList& bands, PlaneList* firstComponents,
                                             PlaneList* secondComponents)
{
    // Resizing instead of clearing keeps the previous frame's allocations; every plane is
    // overwritten whole.
    firstComponents->resize(bands.size());
    secondComponents->resize(bands.size());
    for (std::size_t level = 0; level < bands.size(); ++level)
        m_pyramid->rieszTransform(bands[level], &(*firstComponents)[level], &(*secondComponents)[level]);
}

void PhaseZavaraProcessor::accumulatePhase(const PlaneList& bands, const PlaneList& firstComponents,
                                           const PlaneList& secondComponents, PlaneList* amplitudes)
{
    PlaneList bandCopies = bands;
    PlaneList firstCopies = firstComponents;
    PlaneList secondCopies = secondComponents;
    accumulatePhaseExchanging(&bandCopies, &firstCopies, &secondCopies, amplitudes);
}

void PhaseZavaraProcessor::accumulatePhaseExchanging(PlaneList* bands, PlaneList* firstComponents,
                                                     PlaneList* secondComponents, PlaneList* amplitudes)
{
    const std::size_t levels = bands->size();
    amplitudes->resize(levels);
    if (!m_phaseStateInitialized) {
        m_accumulatedCosine.clear();
        m_accumulatedSine.clear();
        for (const ImagePlane& band : *bands) {
            m_accumulatedCosine.emplace_back(band.width(), band.height());
            m_accumulatedSine.emplace_back(band.width(), band.height());
        }
    }
    for (std::size_t level = 0; level < levels; ++level) {
        const ImagePlane& band = (*bands)[level];
        const ImagePlane& r1 = (*firstComponents)[level];
        const ImagePlane& r2 = (*secondComponents)[level];
        // Without a previous frame the current one stands in for it: every difference is 0.
        const bool first = !m_phaseStateInitialized;
        require(accumulatePhaseLevel(band, r1, r2, first ? band : m_previousBands[level],
                                     first ? r1 : m_previousFirstComponents[level],
                                     first ? r2 : m_previousSecondComponents[level], &m_accumulatedCosine[level],
                                     &m_accumulatedSine[level], &(*amplitudes)[level], m_pool));
    }
    // The previous frame's planes are not needed any more; their allocations go back to the
    // caller's lists for the next frame.
    m_previousBands.swap(*bands);
    m_previousFirstComponents.swap(*firstComponents);
    m_previousSecondComponents.swap(*secondComponents);
    bands->resize(levels);
    firstComponents->resize(levels);
    secondComponents->resize(levels);
    m_phaseStateInitialized = true;
}

bool PhaseZavaraProcessor::processFrameStep(const QImage& input, QImage* output, QString* error)
{
    try {
        const bool regionApplies = m_region.applies();
        const QImage regionImage =
            regionApplies ? copyRegion(input, m_region.processingRect(), &m_regionImage, m_pool) : input;
        if (regionImage.isNull()) {
            return fail(error, QCoreApplication::translate(
                "PhaseZavaraProcessor", "There is not enough memory to prepare the selected processing region."));
        }

        StageClock clock;
        computeLuminance(regionImage, &m_luminance, m_pool);
        clock.lap(m_statistics.luminanceUs);

        m_pyramid->decompose(m_luminance, &m_bands, &m_lowPass);
        clock.lap(m_statistics.pyramidDecompositionUs);

        computeQuadrature(m_bands, &m_firstComponents, &m_secondComponents);
        clock.lap(m_statistics.quadratureUs);

        accumulatePhaseExchanging(&m_bands, &m_firstComponents, &m_secondComponents, &m_amplitudes);
        clock.lap(m_statistics.phaseAccumulationUs);
        // From here on this frame's bands and Riesz pairs are the phase state's previous lists.
        const PlaneList& bands = m_previousBands;
        const PlaneList& firstComponents = m_previousFirstComponents;
        const PlaneList& secondComponents = m_previousSecondComponents;

        if (!m_cosineFilter.apply(m_accumulatedCosine, &m_filteredCosine, m_pool, error))
            return false;
        if (!m_sineFilter.apply(m_accumulatedSine, &m_filteredSine, m_pool, error))
            return false;
        clock.lap(m_statistics.temporalFilterUs);

        // Into planes of their own: in place, the rows at chunk borders would have to be kept
        // aside and copied back on one thread.
        m_denoisedCosine.resize(bands.size());
        m_denoisedSine.resize(bands.size());
        for (std::size_t level = 0; level < bands.size(); ++level) {
            denoisePhase(m_filteredCosine[level], m_filteredSine[level], m_amplitudes[level], m_pool,
                         &m_denoisedCosine[level], &m_denoisedSine[level]);
        }
        clock.lap(m_statistics.phaseDenoisingUs);

        // The shifted bands go to the working list, which the next frame overwrites anyway.
        const float alpha = static_cast<float>(m_parameters.amplificationFactor - 1.0);
        for (std::size_t level = 0; level < bands.size(); ++level) {
            require(shiftPhase(bands[level], m_denoisedCosine[level], m_denoisedSine[level], firstComponents[level],
                               secondComponents[level], alpha, &m_bands[level], m_pool));
        }
        clock.lap(m_statistics.phaseShiftUs);

        m_pyramid->reconstruct(&m_reconstructed, m_bands, m_lowPass);
        clock.lap(m_statistics.reconstructionUs);

        const double featherWidth = project_data::ProcessingParameters::regionMarginPixels(m_frameSize);
        const QImage composed = composeRegion(regionImage, m_luminance, m_reconstructed,
                                              m_region.regionOfInterestInProcessing(),
                                              m_region.extendedRegionInProcessing(),
                                              m_region.outerWeight(m_parameters.amplificationFactor),
                                              featherWidth, m_pool);
        *output = regionApplies ? pasteIntoFrame(input, composed, m_region.processingRect().topLeft(), m_pool)
                                : composed;
        clock.lap(m_statistics.compositionUs);

        ++m_statistics.measuredFrames;
        return true;
    } catch (const std::bad_alloc&) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "There is not enough memory to process the frame."));
    } catch (const std::exception& exception) {
        return fail(error, QCoreApplication::translate(
            "PhaseZavaraProcessor",
            "Vidizi core error: %1").arg(QString::fromLocal8Bit(exception.what())));
    }
}

} // namespace vexo::zavara_core
