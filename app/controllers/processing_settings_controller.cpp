/*
 * Holds the user's processing settings for the open video and derives limits, validity and
 * messages from them together with the video session and the selected fragment. A setter screens
 * its input, stores the value and then calls refreshFingerprint(), the one place that emits
 * settingsChanged. Changes in the session or the fragment reach the same method through signal
 * connections, so edits and outside changes are published in the same way. Most validity checks
 * and derived values go through a fresh processingParameters() snapshot, which keeps the rules in
 * ProcessingParameters and lets buildProcessingRequest() hand out the same values that were
 * checked. The read-only flag stops the setters, while the reset for a new source path bypasses
 * it.
 */
#include "processing_settings_controller.h"

#include "analysis_fragment_controller.h"
#include "video_session_controller.h"

#include <QDataStream>
#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vexo::ui::controllers {

using project_data::ProcessingParameters;

namespace {

// 700 RPM is about 11.67 revolutions per second, which lies inside the default band of 9 to 14 Hz.
// The defaults are not fitted to the source: at 30 frames per second Nyquist is 15 Hz and the band
// fits, at 24 it is 12 Hz and the upper edge is reported as invalid.
constexpr double kDefaultRotationSpeedRpm = 700.0;
constexpr double kDefaultLowerFrequencyHz = 9.0;
constexpr double kDefaultUpperFrequencyHz = 14.0;
constexpr double kDefaultAmplificationFactor = 5.0;
// Zero is a stored choice that setWorkerThreadCount() also accepts; the count that results from it
// is read through effectiveWorkerThreadCount().
constexpr int kDefaultWorkerThreadCount = 0;
const QRectF kFullFrame(0.0, 0.0, 1.0, 1.0);

// Edits closer than this to the stored value are treated as no edit, so that a spin box
// echoing its own value back never counts as a change.
constexpr double kChangeTolerance = 1e-9;
// Anything beyond this is a typing accident, not a setting.
constexpr double kLargestAcceptedMagnitude = 1000000.0;
// Amplification above this tends to show ringing around moving edges.
constexpr double kHighAmplificationFactor = 20.0;
// 2^63 as a double: the first value that no longer converts to a qint64.
constexpr double kQint64Ceiling = 9223372036854775808.0;

// The comparison includes the tolerance itself, so a difference of exactly 1e-9 counts as an edit.
// NaN yields false here, which is why callers screen new values with acceptableNumber() as well.
bool differs(double a, double b)
{
    return std::abs(a - b) >= kChangeTolerance;
}

// Rejects NaN and both infinities; a magnitude of exactly 1000000 still passes. This is a
// plausibility check only, the physical limits are judged later by the validity methods.
bool acceptableNumber(double value)
{
    return std::isfinite(value) && std::abs(value) <= kLargestAcceptedMagnitude;
}

} // namespace

// Both collaborators must be non-null, because they are dereferenced while the object is being
// constructed.
ProcessingSettingsController::ProcessingSettingsController(VideoSessionController* videoSession,
                                                           AnalysisFragmentController* fragment,
                                                           QObject* parent)
    : QObject(parent)
    , m_videoSession(videoSession)
    , m_fragment(fragment)
    , m_sourcePath(videoSession->filePath())
{
    restoreDefaults();
    // One change in the session may arrive through several of these signals. That is harmless,
    // since refreshFingerprint() emits nothing when the serialized state is the same as before.
    connect(m_videoSession, &VideoSessionController::sourceChanged, this,
            &ProcessingSettingsController::onSourceChanged);
    connect(m_videoSession, &VideoSessionController::stateChanged, this,
            &ProcessingSettingsController::refreshFingerprint);
    connect(m_videoSession, &VideoSessionController::videoInfoChanged, this,
            &ProcessingSettingsController::refreshFingerprint);
    connect(m_fragment, &AnalysisFragmentController::rangeChanged, this,
            &ProcessingSettingsController::refreshFingerprint);
    // Taken last, after the defaults are in place, so that this state is the baseline and the
    // first settingsChanged stands for a real change.
    m_fingerprint = fingerprint();
}

// Changes the derived harmonics but leaves the frequency band where it is; the band follows the
// rotation only through applyRotationBand().
void ProcessingSettingsController::setRotationSpeedRpm(double rotationSpeedRpm)
{
    if (!acceptsNumber(rotationSpeedRpm, m_rotationSpeedRpm))
        return;
    m_rotationSpeedRpm = rotationSpeedRpm;
    refreshFingerprint();
}

// The edge is not compared with the upper one. Moving a 9 to 14 Hz band to 20 to 25 Hz by setting
// the lower edge first gives a stored band of 20 to 14 Hz, which is reported as invalid until the
// upper edge follows.
void ProcessingSettingsController::setLowerFrequencyHz(double lowerFrequencyHz)
{
    if (!acceptsNumber(lowerFrequencyHz, m_lowerFrequencyHz))
        return;
    m_lowerFrequencyHz = lowerFrequencyHz;
    refreshFingerprint();
}

void ProcessingSettingsController::setUpperFrequencyHz(double upperFrequencyHz)
{
    if (!acceptsNumber(upperFrequencyHz, m_upperFrequencyHz))
        return;
    m_upperFrequencyHz = upperFrequencyHz;
    refreshFingerprint();
}

// Stores both edges before publishing, so listeners get one signal and never see a mix of old and
// new edges. If either number is unacceptable, neither is stored; if only one differs, both are
// still written.
void ProcessingSettingsController::setFrequencyBand(double lowerFrequencyHz, double upperFrequencyHz)
{
    if (m_readOnly || !acceptableNumber(lowerFrequencyHz) || !acceptableNumber(upperFrequencyHz))
        return;
    if (!differs(lowerFrequencyHz, m_lowerFrequencyHz)
        && !differs(upperFrequencyHz, m_upperFrequencyHz))
        return;
    m_lowerFrequencyHz = lowerFrequencyHz;
    m_upperFrequencyHz = upperFrequencyHz;
    refreshFingerprint();
}

bool ProcessingSettingsController::applyRotationBand(int harmonicOrder, double halfWidthPercent)
{
    // The finite test is needed beside the range tests, because NaN would make both comparisons
    // false and slip through. A half-width below 100 percent keeps the factor for the lower edge
    // positive.
    if (m_readOnly || !m_videoSession->ready() || !m_videoSession->captureFrameRateKnown()
        || !rotationSpeedValid() || harmonicOrder < 1 || harmonicOrder > 3
        || !std::isfinite(halfWidthPercent) || halfWidthPercent <= 0.0
        || halfWidthPercent >= 100.0)
        return false;
    const double harmonic = processingParameters().harmonicFrequencyHz(harmonicOrder);
    // For a harmonic of 10 Hz and a half-width of 10 percent the band becomes 9 to 11 Hz.
    const double lower = (1.0 - halfWidthPercent / 100.0) * harmonic;
    const double upper = (1.0 + halfWidthPercent / 100.0) * harmonic;
    // A harmonic of 0 Hz gives a lower edge of 0 and is refused here, as is a band that reaches
    // Nyquist. Nothing has been stored at this point, so a refusal leaves the old band intact.
    if (lower <= 0.0 || upper >= nyquistFrequencyHz())
        return false;
    setFrequencyBand(lower, upper);
    // True means that the band is usable, also when it equals the stored one and
    // setFrequencyBand() had nothing to change.
    return true;
}

void ProcessingSettingsController::setAmplificationFactor(double amplificationFactor)
{
    if (!acceptsNumber(amplificationFactor, m_amplificationFactor))
        return;
    m_amplificationFactor = amplificationFactor;
    refreshFingerprint();
}

void ProcessingSettingsController::setWorkerThreadCount(int workerThreadCount)
{
    // Unlike the frequency and amplification setters, this one refuses values outside its range
    // instead of storing them for the validity checks to report.
    if (m_readOnly || workerThreadCount < 0 || workerThreadCount > maximumWorkerThreadCount()
        || workerThreadCount == m_workerThreadCount)
        return;
    m_workerThreadCount = workerThreadCount;
    refreshFingerprint();
}

void ProcessingSettingsController::setRegionProcessingOptimizationEnabled(bool enabled)
{
    if (m_readOnly || enabled == m_regionProcessingOptimizationEnabled)
        return;
    m_regionProcessingOptimizationEnabled = enabled;
    refreshFingerprint();
}

bool ProcessingSettingsController::setRegionOfInterest(double x, double y, double width,
                                                       double height)
{
    if (m_readOnly)
        return false;
    // The region is tested on a separate parameter object, so an invalid one never reaches the
    // stored settings or the listeners.
    ProcessingParameters candidate;
    candidate.regionOfInterest = QRectF(x, y, width, height);
    if (!candidate.regionValidForFrame(frameSize()))
        return false;
    // QRectF's equality is fuzzy: a region that only moved by rounding noise is no change.
    if (candidate.regionOfInterest != m_regionOfInterest) {
        m_regionOfInterest = candidate.regionOfInterest;
        refreshFingerprint();
    }
    // An unchanged region also returns true: the result tells whether the region is acceptable,
    // not whether it changed.
    return true;
}

void ProcessingSettingsController::useFullFrame()
{
    if (m_readOnly || m_regionOfInterest == kFullFrame)
        return;
    m_regionOfInterest = kFullFrame;
    refreshFingerprint();
}

void ProcessingSettingsController::resetToDefaults()
{
    if (m_readOnly)
        return;
    const bool anyChanged = differs(m_rotationSpeedRpm, kDefaultRotationSpeedRpm)
        || differs(m_lowerFrequencyHz, kDefaultLowerFrequencyHz)
        || differs(m_upperFrequencyHz, kDefaultUpperFrequencyHz)
        || differs(m_amplificationFactor, kDefaultAmplificationFactor)
        || m_workerThreadCount != kDefaultWorkerThreadCount
        || !m_regionProcessingOptimizationEnabled || m_regionOfInterest != kFullFrame;
    if (!anyChanged)
        return;
    restoreDefaults();
    refreshFingerprint();
}

// Builds a new snapshot from the fragment and the stored settings on each call, without checking
// anything. Values may therefore be out of range; callers that need a usable set go through
// settingsValid() or buildProcessingRequest().
ProcessingParameters ProcessingSettingsController::processingParameters() const
{
    ProcessingParameters parameters;
    parameters.startFrame = m_fragment->startFrame();
    parameters.endFrameExclusive = m_fragment->endFrameExclusive();
    parameters.startTimeUs = m_fragment->playbackStartUs();
    parameters.endTimeUs = m_fragment->playbackEndUs();
    parameters.lowerFrequencyHz = m_lowerFrequencyHz;
    parameters.upperFrequencyHz = m_upperFrequencyHz;
    parameters.amplificationFactor = m_amplificationFactor;
    parameters.rotationSpeedRpm = m_rotationSpeedRpm;
    parameters.workerThreadCount = m_workerThreadCount;
    parameters.regionProcessingOptimizationEnabled = m_regionProcessingOptimizationEnabled;
    parameters.regionOfInterest = m_regionOfInterest;
    return parameters;
}

// On failure the request is left untouched. On success only its video information and parameters
// are assigned, so other members keep what the caller put there, and error is not cleared.
bool ProcessingSettingsController::buildProcessingRequest(project_data::ProcessingRequest* request,
                                                          QString* error) const
{
    if (!request) {
        if (error)
            *error = tr("A processing request is required.");
        return false;
    }
    if (!settingsValid()) {
        if (error)
            *error = validationMessage();
        return false;
    }
    request->videoInfo = m_videoSession->videoInfo();
    request->parameters = processingParameters();
    return true;
}

bool ProcessingSettingsController::available() const
{
    return m_videoSession->ready();
}

// The capture rate is required because Nyquist, the limit for the upper edge, is derived from it.
bool ProcessingSettingsController::frequencyEditingAvailable() const
{
    return m_videoSession->ready() && m_videoSession->captureFrameRateKnown();
}

// Gate for buildProcessingRequest(). A new condition here needs a matching text in
// validationMessage(), which is what the caller receives as the reason for a refusal.
bool ProcessingSettingsController::settingsValid() const
{
    return m_videoSession->ready() && m_videoSession->captureFrameRateKnown()
        && m_fragment->selectionValid() && m_fragment->physicalTimingAvailable()
        && rotationSpeedValid() && frequencyBandValid() && amplificationValid()
        && processingParameters().workerThreadCountValid() && regionValid()
        && fragmentDurationSufficient();
}

bool ProcessingSettingsController::rotationSpeedValid() const
{
    return processingParameters().rotationSpeedValid();
}

bool ProcessingSettingsController::lowerFrequencyValid() const
{
    return std::isfinite(m_lowerFrequencyHz) && m_lowerFrequencyHz > 0.0;
}

// Depends on the lower edge as well, so an invalid lower edge makes both edges invalid. The upper
// edge must stay strictly below Nyquist: at 30 frames per second 14.9 Hz passes and 15 Hz does
// not.
bool ProcessingSettingsController::upperFrequencyValid() const
{
    return lowerFrequencyValid() && std::isfinite(m_upperFrequencyHz)
        && m_upperFrequencyHz > m_lowerFrequencyHz && m_videoSession->captureFrameRateKnown()
        && m_upperFrequencyHz < nyquistFrequencyHz();
}

bool ProcessingSettingsController::frequencyBandValid() const
{
    return processingParameters().frequencyBandValid(captureFrameRate());
}

bool ProcessingSettingsController::amplificationValid() const
{
    return processingParameters().amplificationValid();
}

// Derived by comparison rather than from a flag, so a region drawn over the whole frame counts as
// not customized.
bool ProcessingSettingsController::regionCustomized() const
{
    return m_regionOfInterest != kFullFrame;
}

bool ProcessingSettingsController::regionValid() const
{
    return processingParameters().regionValidForFrame(frameSize());
}

bool ProcessingSettingsController::nearNyquist() const
{
    return processingParameters().nearNyquist(captureFrameRate());
}

bool ProcessingSettingsController::fragmentDurationSufficient() const
{
    const qlonglong required = recommendedMinimumFrameCount();
    // A required count of 0 or less is treated as no usable requirement and makes the fragment
    // insufficient, rather than letting any length pass.
    return required > 0 && m_fragment->selectionValid()
        && m_fragment->selectedFrameCount() >= required;
}

// An unknown rate reads as 0, which makes Nyquist 0 too. Code that divides by the rate has to test
// for this first, as recommendedMinimumDurationUs() does.
double ProcessingSettingsController::captureFrameRate() const
{
    return m_videoSession->captureFrameRateKnown() ? m_videoSession->captureFrameRate() : 0.0;
}

double ProcessingSettingsController::nyquistFrequencyHz() const
{
    return captureFrameRate() * 0.5;
}

double ProcessingSettingsController::nyquistWarningFrequencyHz() const
{
    return ProcessingParameters::nyquistWarningRatio() * nyquistFrequencyHz();
}

double ProcessingSettingsController::maximumFrequencyHz() const
{
    // One frequency step below Nyquist, the highest upper edge a spin box can offer.
    return std::max(nyquistFrequencyHz() - frequencyStepHz(), frequencyStepHz());
}

double ProcessingSettingsController::minimumRotationSpeedRpm() const
{
    return ProcessingParameters::minimumRotationSpeedRpm();
}

double ProcessingSettingsController::maximumRotationSpeedRpm() const
{
    return ProcessingParameters::maximumRotationSpeedRpm();
}

double ProcessingSettingsController::minimumAmplificationFactor() const
{
    return ProcessingParameters::minimumAmplificationFactor();
}

double ProcessingSettingsController::maximumAmplificationFactor() const
{
    return ProcessingParameters::maximumAmplificationFactor();
}

int ProcessingSettingsController::availableLogicalProcessorCount() const
{
    return ProcessingParameters::logicalProcessorCount();
}

int ProcessingSettingsController::maximumWorkerThreadCount() const
{
    return ProcessingParameters::clampedLogicalProcessorCount();
}

int ProcessingSettingsController::effectiveWorkerThreadCount() const
{
    return processingParameters().effectiveWorkerThreadCount();
}

double ProcessingSettingsController::minimumRegionWidth() const
{
    return ProcessingParameters::minimumRegionWidth(frameSize());
}

double ProcessingSettingsController::minimumRegionHeight() const
{
    return ProcessingParameters::minimumRegionHeight(frameSize());
}

double ProcessingSettingsController::harmonic1FrequencyHz() const
{
    return processingParameters().harmonicFrequencyHz(1);
}

double ProcessingSettingsController::harmonic2FrequencyHz() const
{
    return processingParameters().harmonicFrequencyHz(2);
}

double ProcessingSettingsController::harmonic3FrequencyHz() const
{
    return processingParameters().harmonicFrequencyHz(3);
}

qlonglong ProcessingSettingsController::recommendedMinimumFrameCount() const
{
    return processingParameters().minimumFrameCount(captureFrameRate());
}

qlonglong ProcessingSettingsController::recommendedMinimumDurationUs() const
{
    const double fs = captureFrameRate();
    const qlonglong frames = recommendedMinimumFrameCount();
    if (fs <= 0.0 || frames <= 0)
        return 0;
    // Rounded up so that the duration is never shorter than the frames need: 100 frames at 30
    // frames per second take 3333333.3 microseconds and give 3333334.
    const double durationUs = std::ceil(static_cast<double>(frames) * 1000000.0 / fs);
    // A band edge of a tiny fraction of a hertz asks for more time than a qint64 holds;
    // converting that would be undefined, so it reads as "not available".
    if (!(durationUs < kQint64Ceiling))
        return 0;
    return static_cast<qlonglong>(durationUs);
}

QString ProcessingSettingsController::rotationSpeedValidationMessage() const
{
    if (rotationSpeedValid())
        return {};
    return tr("Rotation speed must be 0 or between 500 and 7000 RPM.");
}

// Stays empty while the band is invalid, because the required frame count depends on the band and
// that problem has to be solved first.
QString ProcessingSettingsController::fragmentValidationMessage() const
{
    if (!m_videoSession->ready() || !frequencyBandValid() || fragmentDurationSufficient())
        return {};
    return tr("Select at least %1 frames for this frequency band.")
        .arg(recommendedMinimumFrameCount());
}

// Returns the first problem only, and the order matters: the source and its capture rate come
// before the band because Nyquist needs them, and the lower edge is tested before the upper one is
// compared with it.
QString ProcessingSettingsController::validationMessage() const
{
    if (!m_videoSession->ready())
        return tr("Open and analyze a source video.");
    if (!m_videoSession->captureFrameRateKnown())
        return tr("Enter the camera capture frame rate before choosing the frequency band.");
    if (!m_fragment->selectionValid())
        return tr("Choose a valid analysis fragment.");
    if (!regionValid())
        return tr("Choose a valid analysis region.");
    if (!rotationSpeedValid())
        return tr("Rotation speed must be 0 or between 500 and 7000 RPM.");
    if (!lowerFrequencyValid())
        return tr("Lower frequency must be greater than 0 Hz.");
    if (!std::isfinite(m_upperFrequencyHz) || !(m_upperFrequencyHz > m_lowerFrequencyHz))
        return tr("Upper frequency must be greater than lower frequency.");
    if (!(m_upperFrequencyHz < nyquistFrequencyHz()))
        return tr("Upper frequency must be below the Nyquist frequency of %1 Hz.")
            .arg(QLocale().toString(nyquistFrequencyHz(), 'f', 2));
    if (!amplificationValid())
        return tr("Amplification factor must be between 1 and 50.");
    if (!fragmentDurationSufficient())
        return tr("The selected fragment is too short for this frequency band. Select at least %1 "
                  "frames.")
            .arg(recommendedMinimumFrameCount());
    return {};
}

// Warnings do not make the settings invalid. A frame timing warning comes first, followed after a
// blank line by at most one about the settings, where closeness to Nyquist takes precedence over
// amplification.
QString ProcessingSettingsController::warningMessage() const
{
    const QString timing = m_videoSession->ready()
        ? m_videoSession->videoInfo().frameTimingWarning(m_fragment->startFrame(),
                                                         m_fragment->endFrameExclusive())
        : QString();
    const QString prefix = timing.isEmpty() ? QString() : timing + QStringLiteral("\n\n");
    if (nearNyquist())
        return prefix
            + tr("The selected band is close to Nyquist; reliable frequency separation may be poor.");
    // An amplification of exactly 20 gives no warning. Values that fail the validity check are
    // left to validationMessage(), so they are not described as merely risky.
    if (m_amplificationFactor > kHighAmplificationFactor && amplificationValid())
        return prefix + tr("High amplification may produce visible artifacts.");
    if (m_amplificationFactor == 1.0)
        return prefix + tr("An amplification factor of 1 leaves motion unchanged.");
    return timing;
}

void ProcessingSettingsController::onSourceChanged()
{
    // A new source always starts from the defaults, even while a job holds the settings
    // read-only: settings chosen for another video mean nothing for this one.
    const QString path = m_videoSession->filePath();
    // Opening the same path again keeps the user's settings. Changed video information for that
    // path is still picked up by the connections that lead directly to refreshFingerprint().
    if (path == m_sourcePath)
        return;
    m_sourcePath = path;
    restoreDefaults();
    refreshFingerprint();
}

// Ignores the read-only flag and emits nothing: callers check the lock where it applies and
// publish the result with refreshFingerprint().
void ProcessingSettingsController::restoreDefaults()
{
    m_rotationSpeedRpm = kDefaultRotationSpeedRpm;
    m_lowerFrequencyHz = kDefaultLowerFrequencyHz;
    m_upperFrequencyHz = kDefaultUpperFrequencyHz;
    m_amplificationFactor = kDefaultAmplificationFactor;
    m_workerThreadCount = kDefaultWorkerThreadCount;
    m_regionProcessingOptimizationEnabled = true;
    m_regionOfInterest = kFullFrame;
}

// Shared gate of the setters for a single number. With 9.0 stored, 9.0000000001 is dropped as an
// echo while 9.1 is accepted.
bool ProcessingSettingsController::acceptsNumber(double value, double stored) const
{
    return !m_readOnly && acceptableNumber(value) && differs(value, stored);
}

QSize ProcessingSettingsController::frameSize() const
{
    return QSize(m_videoSession->frameWidth(), m_videoSession->frameHeight());
}

// Serializes the inputs of the published values into one byte string, so that a change in any of
// them can be found with a single comparison. An input added to a derived value or message must be
// streamed here too, otherwise a change in it alone emits no signal.
QByteArray ProcessingSettingsController::fingerprint() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the encoding independent of the default of the Qt library in
    // use.
    stream.setVersion(QDataStream::Qt_6_0);

    const VideoInfo& info = m_videoSession->videoInfo();
    stream << m_sourcePath << m_videoSession->ready();
    stream << info.filePath << info.containerName << info.codecName << info.frameSize
           << qint64(info.durationUs) << qint64(info.frameCount) << info.nominalFrameRate
           << info.detectedCaptureFrameRate << info.captureFrameRate << info.captureFrameRateManual
           << info.slowZavaraPlaybackIntent << info.variableFrameRate
           << qint64(info.uniformStartFrame);
    stream << qint64(m_fragment->startFrame()) << qint64(m_fragment->endFrameExclusive())
           << m_fragment->physicalTimingAvailable();
    stream << m_rotationSpeedRpm << m_lowerFrequencyHz << m_upperFrequencyHz
           << m_amplificationFactor << qint32(m_workerThreadCount)
           << m_regionProcessingOptimizationEnabled << m_regionOfInterest;
    return bytes;
}

void ProcessingSettingsController::refreshFingerprint()
{
    QByteArray current = fingerprint();
    if (current == m_fingerprint)
        return;
    // Stored before the signal goes out: a directly connected listener may call a setter again,
    // and that nested call must compare against the new state, or it would announce the same
    // change twice.
    m_fingerprint = std::move(current);
    emit settingsChanged();
}

} // namespace vexo::ui::controllers
