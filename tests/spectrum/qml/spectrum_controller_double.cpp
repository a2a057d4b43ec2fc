/*
 * Implements the calls that views make on the controller without analysing anything. Nearly each
 * invokable first logs its name and arguments, then changes the few fields a view would react to
 * and emits the matching signal, or returns an answer the test has set beforehand. Log entries are
 * made before arguments are checked, so a call that is then ignored still appears. Long operations
 * do not proceed by themselves: the test writes their progress and end through the properties.
 */
#include "spectrum_controller_double.h"

namespace vexo::test_spectrum {

namespace {

// Up to 10 significant digits without trailing zeros: 100.0 is logged as "100" and 7.8125 as
// "7.8125". Tests that compare log entries depend on this form.
QString number(double value)
{
    return QString::number(value, 'g', 10);
}

} // namespace

SpectrumControllerDouble::SpectrumControllerDouble(QObject* parent)
    : QObject(parent)
{
}

// Emits before the caller changes its own state, so a handler of callsChanged still sees the old
// values.
void SpectrumControllerDouble::record(const QString& call)
{
    m_calls.append(call);
    emit callsChanged();
}

void SpectrumControllerDouble::clearCalls()
{
    m_calls.clear();
    emit callsChanged();
}

// The answer is the text set by the test, whatever the arguments are.
QString SpectrumControllerDouble::validateAnalysis(double captureFrameRate, int densityIndex,
                                                   int workerThreadCount)
{
    record(QStringLiteral("validateAnalysis(%1, %2, %3)")
               .arg(number(captureFrameRate))
               .arg(densityIndex)
               .arg(workerThreadCount));
    return m_validationText;
}

// Not logged, unlike validateAnalysis(), so it leaves no entry between the calls a test counts.
QString SpectrumControllerDouble::gridPlan(double captureFrameRate, int densityIndex)
{
    return QStringLiteral("Plan for %1 fps, density %2").arg(number(captureFrameRate)).arg(densityIndex);
}

void SpectrumControllerDouble::selectDiagnosticSite(int index)
{
    record(QStringLiteral("selectDiagnosticSite(%1)").arg(index));
    // -1 is ignored too, so a selection cannot be cleared by this call, only by writing the
    // property.
    if (index < 0 || index >= m_diagnosticSites.size())
        return;
    m_selectedDiagnosticSite = index;
    emit diagnosticChanged();
}

QVariantMap SpectrumControllerDouble::diagnosticTraceWindow(double startSeconds, double endSeconds,
                                                            int columns, bool detrend)
{
    record(QStringLiteral("diagnosticTraceWindow(%1, %2, %3, %4)")
               .arg(number(startSeconds), number(endSeconds))
               .arg(columns)
               .arg(detrend ? QStringLiteral("true") : QStringLiteral("false")));
    // An empty map means that the test set no window; the view then gets the two keys with an
    // empty sample list.
    if (m_traceWindow.isEmpty())
        return {{QStringLiteral("samples"), QVariantList{}}, {QStringLiteral("raw"), false}};
    return m_traceWindow;
}

void SpectrumControllerDouble::setPhaseReferenceSite(int index)
{
    record(QStringLiteral("setPhaseReferenceSite(%1)").arg(index));
    // Repeating the current site emits nothing. The index is not checked against the site list.
    if (m_phaseReferenceSite == index)
        return;
    m_phaseReferenceSite = index;
    emit phaseChanged();
}

void SpectrumControllerDouble::setPhaseAxis(int axis)
{
    record(QStringLiteral("setPhaseAxis(%1)").arg(axis));
    // Other axes are logged but keep the old one. Setting the current axis again does emit
    // phaseChanged.
    if (axis != 0 && axis != 1)
        return;
    m_phaseAxis = axis;
    emit phaseChanged();
}

void SpectrumControllerDouble::calculatePhaseMap()
{
    record(QStringLiteral("calculatePhaseMap()"));
}

void SpectrumControllerDouble::cancelPhaseMap()
{
    record(QStringLiteral("cancelPhaseMap()"));
}

QUrl SpectrumControllerDouble::suggestedAnalysisFileUrl(int format)
{
    record(QStringLiteral("suggestedAnalysisFileUrl(%1)").arg(format));
    return {};
}

// Writes no file and reports false; a test checks the request through the log.
bool SpectrumControllerDouble::exportAnalysis(const QUrl& path, int format, bool logarithmicColors)
{
    record(QStringLiteral("exportAnalysis(%1, %2, %3)")
               .arg(path.toString())
               .arg(format)
               .arg(logarithmicColors ? QStringLiteral("true") : QStringLiteral("false")));
    return false;
}

bool SpectrumControllerDouble::startAnalysis(double captureFrameRate, int densityIndex,
                                             int workerThreadCount)
{
    record(QStringLiteral("startAnalysis(%1, %2, %3)")
               .arg(number(captureFrameRate))
               .arg(densityIndex)
               .arg(workerThreadCount));
    if (!m_startAccepts) {
        // With no refusal message the start is refused silently: just the false result tells the
        // caller, and an earlier error stays.
        if (!m_startRefusalMessage.isEmpty()) {
            m_errorMessage = m_startRefusalMessage;
            m_hasError = true;
            emit stateChanged();
        }
        return false;
    }
    m_gridDensityIndex = densityIndex;
    m_workerThreadCount = workerThreadCount;
    m_errorMessage.clear();
    m_hasError = false;
    // Stays true until the test writes `busy`. State is set and announced before analysisStarted,
    // so its handlers already see a busy controller.
    m_busy = true;
    emit stateChanged();
    emit analysisStarted();
    return true;
}

void SpectrumControllerDouble::cancel()
{
    record(QStringLiteral("cancel()"));
    // Without a running analysis nothing changes. Otherwise `busy` stays true beside `cancelling`,
    // the state in which a view waits for the end.
    if (!m_busy)
        return;
    m_cancelling = true;
    emit stateChanged();
}

void SpectrumControllerDouble::selectCandidate(int index)
{
    record(QStringLiteral("selectCandidate(%1)").arg(index));
    if (index < 0 || index >= m_candidates.size())
        return;
    // A key missing from the candidate reads as 0.
    const QVariantMap candidate = m_candidates.at(index).toMap();
    m_selectedLowerFrequencyHz = candidate.value(QStringLiteral("lowerFrequencyHz")).toDouble();
    m_selectedUpperFrequencyHz = candidate.value(QStringLiteral("upperFrequencyHz")).toDouble();
    m_phaseFrequencyHz = candidate.value(QStringLiteral("frequencyHz")).toDouble();
    emit stateChanged();
    emit phaseChanged();
}

void SpectrumControllerDouble::setSelectedBand(double lowerHz, double upperHz)
{
    record(QStringLiteral("setSelectedBand(%1, %2)").arg(number(lowerHz), number(upperHz)));
    // An exact comparison: sending back the band of the chosen candidate keeps its phase
    // frequency, while any other band resets it to 0 below, as no candidate peak belongs to it.
    if (lowerHz == m_selectedLowerFrequencyHz && upperHz == m_selectedUpperFrequencyHz)
        return;
    m_selectedLowerFrequencyHz = lowerHz;
    m_selectedUpperFrequencyHz = upperHz;
    m_phaseFrequencyHz = 0;
    emit stateChanged();
    emit phaseChanged();
}

bool SpectrumControllerDouble::applyBandToAmplification()
{
    record(QStringLiteral("applyBandToAmplification()"));
    return m_canApplyBand;
}

} // namespace vexo::test_spectrum
