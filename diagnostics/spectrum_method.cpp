/*
 * Carries out one spectrum command from a JSON request and answers with a fresh snapshot, or with
 * an error code and an empty object. The type checks run first, whatever the action is. The two
 * cancel actions then go straight to the controller, while the others must pass a gate that
 * refuses them during running work. Past the gate, each branch reads its own parameters, checks
 * them and calls the spectrum controller. Commands that succeed meet again at the end, where the
 * state change is noted before the snapshot is taken.
 */
#include "diagnostics/semantic_debug_service.h"

#include "app/controllers/application_controller.h"
#include "app/controllers/export_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/spectrum_controller.h"
#include "app/controllers/video_session_controller.h"
#include "diagnostics/json_readers.h"
#include "media/local_file_path.h"

#include <QFileInfo>
#include <QUrl>

#include <cmath>

// "diagnostics.spectrum": one action of the spectrum views per request, on the spectrum
// controller, with its own busy gate. The result is the snapshot after the change.

namespace vexo::diagnostics::service {

// The caller must pass a non-null errorCode, because failures write through it unchecked. Success
// leaves it untouched, so the code, not the returned object, tells the two apart.
QJsonObject SemanticDebugService::handleSpectrum(const QJsonObject& params, QString* errorCode)
{
    const auto fail = [errorCode](const char* code) {
        *errorCode = QLatin1String(code);
        return QJsonObject();
    };

    // Absent keys pass, but a present one must be a number even if the action ignores it: "cancel"
    // with "index": "3" is refused, and so is a JSON null.
    for (const char* key : {"density", "workers", "captureFrameRate", "index", "lowerHz",
                            "upperHz", "axis", "format"}) {
        const QString name = QLatin1String(key);
        if (params.contains(name) && !params.value(name).isDouble())
            return fail("invalid_parameters");
    }
    if (params.contains(QStringLiteral("logarithmic"))
        && !params.value(QStringLiteral("logarithmic")).isBool())
        return fail("invalid_parameters");
    if (params.contains(QStringLiteral("path")) && !params.value(QStringLiteral("path")).isString())
        return fail("invalid_parameters");

    ui::controllers::SpectrumController* spectrum = m_application->spectrum();
    const QString action = params.value(QStringLiteral("action")).toString();

    // Both cancel actions stay ahead of the busy gate; behind it they would be refused just when
    // there is work to stop.
    if (action == QLatin1String("cancel")) {
        spectrum->cancel();
    } else if (action == QLatin1String("cancel_phase")) {
        spectrum->cancelPhaseMap();
    } else {
        // The gate also covers preview, export and the video session, so even a mere selection is
        // refused while one of them is busy.
        if (spectrum->busy() || spectrum->phaseBusy() || spectrum->reportBusy()
            || m_application->preview()->busy() || m_application->exporter()->busy()
            || m_application->videoSession()->busy())
            return fail("state_conflict");

        if (action == QLatin1String("start")) {
            // Both integer reads share this local code, which is tested once before the start. Its
            // text is dropped: the client gets "invalid_parameters" whichever read failed.
            QString code;
            const int density = readIntegerParameter(params, QStringLiteral("density"),
                                                     spectrum->gridDensityIndex(), 0, 2, &code);
            const int workers = readIntegerParameter(params, QStringLiteral("workers"),
                                                     spectrum->workerThreadCount(), 0,
                                                     spectrum->maximumWorkerThreadCount(), &code);
            // Without a rate in the request, the session's current one is used. The value gets no
            // range check here; startAnalysis can still turn the start down.
            const QJsonValue rate = params.value(QStringLiteral("captureFrameRate"));
            const double captureFrameRate = rate.isDouble()
                ? rate.toDouble()
                : m_application->videoSession()->captureFrameRate();
            if (!code.isEmpty())
                return fail("invalid_parameters");
            if (!spectrum->startAnalysis(captureFrameRate, density, workers))
                return fail("spectrum_start_rejected");
        } else if (action == QLatin1String("select_candidate")) {
            QString code;
            // The upper bound is the last valid index: three candidates allow 0 to 2, and an empty
            // list gives 0 to -1, which holds no index.
            const int index = readIntegerParameter(params, QStringLiteral("index"), -1, 0,
                                                   int(spectrum->candidates().size()) - 1, &code);
            if (!code.isEmpty() || !spectrum->ready() || spectrum->stale())
                return fail("invalid_candidate");
            spectrum->selectCandidate(index);
        } else if (action == QLatin1String("set_band")) {
            const QJsonValue lowerValue = params.value(QStringLiteral("lowerHz"));
            const QJsonValue upperValue = params.value(QStringLiteral("upperHz"));
            // A missing edge becomes -1.0 and fails the comparisons below. Those are strict: with
            // a maximum of 120, a band of 10 to 119.5 passes and 10 to 120 does not.
            const double lower = lowerValue.isDouble() ? lowerValue.toDouble() : -1.0;
            const double upper = upperValue.isDouble() ? upperValue.toDouble() : -1.0;
            if (!spectrum->ready() || spectrum->stale() || !std::isfinite(lower)
                || !std::isfinite(upper) || !(lower > 0.0) || !(lower < upper)
                || !(upper < spectrum->maximumFrequencyHz()))
                return fail("invalid_band");
            spectrum->setSelectedBand(lower, upper);
        } else if (action == QLatin1String("apply_band")) {
            if (!spectrum->applyBandToAmplification())
                return fail("band_application_rejected");
        } else if (action == QLatin1String("select_point")
                   || action == QLatin1String("set_phase_reference")) {
            QString code;
            const int index =
                readIntegerParameter(params, QStringLiteral("index"), -1, 0,
                                     int(spectrum->diagnosticSites().size()) - 1, &code);
            if (!code.isEmpty())
                return fail("invalid_parameters");
            if (action == QLatin1String("select_point"))
                spectrum->selectDiagnosticSite(index);
            else
                spectrum->setPhaseReferenceSite(index);
        } else if (action == QLatin1String("set_phase_axis")) {
            QString code;
            const int axis = readIntegerParameter(params, QStringLiteral("axis"), -1, 0, 1, &code);
            if (!code.isEmpty())
                return fail("invalid_parameters");
            spectrum->setPhaseAxis(axis);
        } else if (action == QLatin1String("calculate_phase")) {
            // calculatePhaseMap is called without looking at a result, so a refusal has to be
            // found beforehand.
            if (!spectrum->phaseCanCalculate())
                return fail("phase_start_rejected");
            spectrum->calculatePhaseMap();
        } else if (action == QLatin1String("export")) {
            QString code;
            const int format = readIntegerParameter(params, QStringLiteral("format"), -1, 0, 7, &code);
            if (!code.isEmpty())
                return fail("invalid_parameters");
            const QString path = params.value(QStringLiteral("path")).toString();
            // A missing path reads as empty, which is not absolute. The link test is needed
            // besides exists(), which follows links and reports false for one whose target is
            // gone.
            if (media::holdsControlCharacter(path) || !QFileInfo(path).isAbsolute() || QFileInfo::exists(path)
                || QFileInfo(path).isSymLink())
                return fail("invalid_or_existing_export_path");
            const bool logarithmic = params.value(QStringLiteral("logarithmic")).toBool(true);
            if (!spectrum->exportAnalysis(QUrl::fromLocalFile(path), format, logarithmic))
                return fail("report_export_rejected");
        } else {
            return fail("unknown_spectrum_action");
        }
    }

    // A cancel ends here too, even when nothing was running.
    noteStateChange(QStringLiteral("spectrum.command"), true);
    return snapshot();
}

} // namespace vexo::diagnostics::service
