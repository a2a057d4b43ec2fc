#pragma once

#include <QObject>

class QSocketNotifier;

namespace vexo::diagnostics::service {
class SemanticDebugService;
} // namespace vexo::diagnostics::service

namespace vexo::ui::controllers {
class ApplicationController;
} // namespace vexo::ui::controllers

namespace vexo::ui {

// Catches SIGTERM, SIGINT, SIGHUP and SIGQUIT for the life of the object. The handler itself
// only notes the signal and writes one byte to a pipe; the GUI thread reads the pipe and runs
// the orderly teardown (OrderlyTermination). A second signal while that teardown runs ends the
// process at once with status 128 + signal. Destroying the object restores the default
// actions. One instance per process.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or a handler could not be set up; the signals then keep their
    // default actions.
    bool installed() const { return m_installed; }
    // Readable once a signal arrived.
    int readDescriptor() const;

private:
    bool m_installed = false;
};

// Ends the program like a confirmed window close when a caught signal arrives: running work
// is cancelled, the diagnostic service stops (its descriptor and socket go), the camera is
// released as on close (left unchanged when releasing it needs a question), and the event loop
// ends with status 128 + signal; the usual teardown after the event loop then joins the workers,
// which remove their staging files. Lives on the GUI thread.
class OrderlyTermination : public QObject {
public:
    // The application and the service (may be null) are not owned and must outlive this
    // object.
    OrderlyTermination(const TerminationSignals& caught,
                       controllers::ApplicationController* application,
                       diagnostics::service::SemanticDebugService* diagnosticService,
                       QObject* parent = nullptr);

private:
    void onSignal();
    void releaseCamera();
    void finish();

    controllers::ApplicationController* m_application;
    diagnostics::service::SemanticDebugService* m_diagnosticService;
    QSocketNotifier* m_notifier = nullptr;
    int m_descriptor = -1;
    int m_signal = 0;
    bool m_cameraLeftUnchanged = false;
    bool m_finished = false;
};

} // namespace vexo::ui
