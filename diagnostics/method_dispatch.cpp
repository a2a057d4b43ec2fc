/*
 * Answers a request that the transport has already authenticated, with either a result object or
 * an error code. dispatchMethod serves the reads first, then sends everything else through the
 * gate in a fixed order, where the first failed check decides the code the client sees. The method
 * table feeds both that gate and the capabilities reply, so a new mutating method needs an entry
 * there as well as a branch in dispatchMethod. An empty error code means success to the transport,
 * so a handler that refuses must set one.
 */
#include "diagnostics/semantic_debug_service.h"

#include "app/controllers/application_controller.h"
#include "app/controllers/export_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/spectrum_controller.h"
#include "capture/camera_controller.h"
#include "diagnostics/json_readers.h"
#include "diagnostics/protocol/diagnostic_protocol.h"

#include <QJsonArray>

#include <cmath>
#include <iterator>

// Routing of checked requests to their handlers, with the gate in front of every method that
// changes the application: control mode, the caller's expected revision, shutdown and running
// long operations.

namespace vexo::diagnostics::service {

namespace {

// One method, named without the "diagnostics." prefix that wireName adds. For a method not served
// among the reads, the flag also decides whether dispatchMethod knows it at all.
struct MethodEntry {
    const char* name;
    bool mutating;
};

// Every method of the protocol in the order the capabilities list them.
constexpr MethodEntry kMethods[] = {
    {"getUi", false},
    {"ui", true},
    {"screenshot", true},
    {"spectrum", true},
    {"getCamera", false},
    {"camera", true},
    {"getCapabilities", false},
    {"getSnapshot", false},
    {"getPerformance", false},
    {"getEvents", false},
    {"openVideo", true},
    {"setCaptureFrameRate", true},
    {"setRange", true},
    {"setRoi", true},
    {"setProcessingParameters", true},
    {"playback", true},
    {"startPreview", true},
    {"cancelPreview", true},
    {"setExportDestination", true},
    {"startExport", true},
    {"cancelExport", true},
    {"cancelAnalysis", true},
};

QString wireName(const char* name)
{
    return QStringLiteral("diagnostics.") + QLatin1String(name);
}

} // namespace

// On refusal returns an empty object with *errorCode set; callers must look at the code, since the
// object alone does not show a failure.
QJsonObject SemanticDebugService::dispatchMethod(const QString& method, const QJsonObject& params,
                                                 QString* errorCode)
{
    const auto fail = [errorCode](const char* code) {
        *errorCode = QLatin1String(code);
        return QJsonObject();
    };

    // The reads come before the gate: they need no expectedRevision and still answer with control
    // disabled or while the application is closing.
    if (method == QLatin1String("diagnostics.getCapabilities"))
        return handleGetCapabilities();
    if (method == QLatin1String("diagnostics.getSnapshot"))
        return snapshot();
    if (method == QLatin1String("diagnostics.getCamera")) {
        if (!params.isEmpty())
            return fail("invalid_parameters");
        return cameraResult();
    }
    if (method == QLatin1String("diagnostics.getPerformance"))
        return buildPerformanceReport();
    if (method == QLatin1String("diagnostics.getEvents"))
        return handleGetEvents(params, errorCode);
    // getUi and ui share one function; the flag tells the read (true) from the mutating call
    // (false).
    if (method == QLatin1String("diagnostics.getUi"))
        return invokeUiFunction(params, true, errorCode);
    // Unknown names end here, ahead of the control check, so a misspelt method gives
    // "method_not_found" even when control is disabled.
    if (!isMutatingMethod(method))
        return fail("method_not_found");

    if (!m_controlEnabled)
        return fail("control_disabled");
    if (!checkExpectedRevision(params, errorCode))
        return {};
    if (applicationClosing())
        return fail("application_closing");

    // These four carry their own state checks; the busy gate below does not apply to them.
    if (method == QLatin1String("diagnostics.camera"))
        return handleCamera(params, errorCode);
    if (method == QLatin1String("diagnostics.screenshot"))
        return captureScreenshot(params, errorCode);
    if (method == QLatin1String("diagnostics.ui"))
        return invokeUiFunction(params, false, errorCode);
    if (method == QLatin1String("diagnostics.spectrum"))
        return handleSpectrum(params, errorCode);

    // cancelExport is let through because a running export could not be stopped otherwise. All
    // other methods below, cancelPreview included, are refused until the export is over.
    if (m_application->exporter()->busy() && method != QLatin1String("diagnostics.cancelExport"))
        return fail("state_conflict");
    // There is no exception here: a busy spectrum blocks all methods below, while
    // diagnostics.spectrum itself has already been handled above.
    if (m_application->spectrum()->busy())
        return fail("state_conflict");

    if (method == QLatin1String("diagnostics.openVideo"))
        return handleOpenVideo(params, errorCode);
    if (method == QLatin1String("diagnostics.setCaptureFrameRate"))
        return handleSetCaptureFrameRate(params, errorCode);
    if (method == QLatin1String("diagnostics.setRange"))
        return handleSetRange(params, errorCode);
    if (method == QLatin1String("diagnostics.setRoi"))
        return handleSetRoi(params, errorCode);
    if (method == QLatin1String("diagnostics.setProcessingParameters"))
        return handleSetProcessingParameters(params, errorCode);
    if (method == QLatin1String("diagnostics.playback"))
        return handlePlayback(params, errorCode);
    if (method == QLatin1String("diagnostics.startPreview"))
        return handleStartPreview(errorCode);
    if (method == QLatin1String("diagnostics.cancelPreview"))
        return handleCancelPreview(errorCode);
    if (method == QLatin1String("diagnostics.setExportDestination"))
        return handleSetExportDestination(params, errorCode);
    if (method == QLatin1String("diagnostics.startExport"))
        return handleStartExport(errorCode);
    if (method == QLatin1String("diagnostics.cancelExport"))
        return handleCancelExport(errorCode);
    if (method == QLatin1String("diagnostics.cancelAnalysis"))
        return handleCancelAnalysis(errorCode);
    // Reached only when a mutating entry is added to the table without a branch above.
    return fail("method_not_found");
}

// Compares the full wire name, case included. False covers reads as well as unknown names, which
// is why dispatchMethod must serve the reads before asking.
bool SemanticDebugService::isMutatingMethod(const QString& method)
{
    for (const MethodEntry& entry : kMethods) {
        if (entry.mutating && method == wireName(entry.name))
            return true;
    }
    return false;
}

// Lets a change through only if the client has seen the current state. After reading revision 7, a
// client whose request arrives when a settings change has made it 8 gets "stale_revision" and has
// to read again. A number ahead of the current revision is refused the same way.
bool SemanticDebugService::checkExpectedRevision(const QJsonObject& params,
                                                 QString* errorCode) const
{
    if (!params.contains(QStringLiteral("expectedRevision"))) {
        *errorCode = QStringLiteral("missing_expected_revision");
        return false;
    }
    const QJsonValue value = params.value(QStringLiteral("expectedRevision"));
    // Checked before the cast below, as converting a negative double to an unsigned integer is
    // undefined.
    if (!isSafeInteger(value) || value.toDouble() < 0) {
        *errorCode = QStringLiteral("invalid_expected_revision");
        return false;
    }
    if (static_cast<quint64>(value.toDouble()) != m_revision) {
        *errorCode = QStringLiteral("stale_revision");
        return false;
    }
    return true;
}

// Either sign is enough: the camera controller's own closing state or the shutdown flag in its
// snapshot.
bool SemanticDebugService::applicationClosing() const
{
    const ui::controllers::CameraController* camera = m_application->camera();
    return camera->closing() || camera->snapshot().shuttingDown;
}

QJsonObject SemanticDebugService::capabilityMethod(const QString& name, bool mutating)
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("mutating"), mutating}};
}

QJsonObject SemanticDebugService::handleGetCapabilities() const
{
    QJsonArray methods;
    // Full wire names are listed, so a client can send them back unchanged.
    for (const MethodEntry& entry : kMethods)
        methods.append(capabilityMethod(wireName(entry.name), entry.mutating));

    QJsonObject capabilities;
    capabilities.insert(QStringLiteral("apiVersion"), protocol::apiVersion());
    capabilities.insert(QStringLiteral("instanceId"), m_instanceId);
    capabilities.insert(QStringLiteral("controlEnabled"), m_controlEnabled);
    capabilities.insert(QStringLiteral("framing"), QStringLiteral("json_lines"));
    // This and the client count below repeat kMaximumLineBytes and kMaximumClients of
    // request_transport.cpp, which are separate constants; change them together.
    capabilities.insert(QStringLiteral("maximumMessageBytes"), 65536);
    capabilities.insert(QStringLiteral("maximumClientCount"), 4);
    capabilities.insert(QStringLiteral("revision"), static_cast<double>(m_revision));
    capabilities.insert(QStringLiteral("revisionScope"), QStringLiteral("configuration_and_state"));
    capabilities.insert(QStringLiteral("methods"), methods);
    return capabilities;
}

// Asks cancelling() first, so a repeated request is accepted without a second cancel(). With no
// preview running the answer is "state_conflict".
QJsonObject SemanticDebugService::handleCancelPreview(QString* errorCode)
{
    ui::controllers::PreviewController* preview = m_application->preview();
    if (preview->cancelling())
        return acceptedResult();
    if (preview->busy()) {
        preview->cancel();
        return acceptedResult();
    }
    *errorCode = QStringLiteral("state_conflict");
    return {};
}

QJsonObject SemanticDebugService::handleCancelExport(QString* errorCode)
{
    ui::controllers::ExportController* exporter = m_application->exporter();
    if (exporter->cancelling())
        return acceptedResult();
    if (exporter->busy()) {
        exporter->cancel();
        return acceptedResult();
    }
    *errorCode = QStringLiteral("state_conflict");
    return {};
}

// Returns a whole number within minimum and maximum, both included. A missing key takes the
// default, which must pass the same test. On failure the default is returned with *errorCode set,
// so callers must check the code, not the number: with a range of 1 to 10, both 2.5 and 11 are
// refused.
int SemanticDebugService::readIntegerParameter(const QJsonObject& params, const QString& key,
                                               int defaultValue, int minimum, int maximum,
                                               QString* errorCode)
{
    const QJsonValue given = params.value(key);
    const double value = given.isDouble() ? given.toDouble() : double(defaultValue);
    if (std::isfinite(value) && std::floor(value) == value && value >= minimum
        && value <= maximum)
        return static_cast<int>(value);
    *errorCode = QStringLiteral("invalid_parameters");
    return defaultValue;
}

// Says only that the request was taken on; a cancellation may still be under way when the client
// reads this.
QJsonObject SemanticDebugService::acceptedResult()
{
    return QJsonObject{{QStringLiteral("accepted"), true}};
}

} // namespace vexo::diagnostics::service
