/*
 * Turns a termination signal into an exit of the event loop. The handler, limited to what is
 * async-signal-safe, stores the signal number in an atomic and writes to a pipe; a socket notifier
 * on the read end wakes the GUI thread, where the number is read back, running work is cancelled
 * and the camera is released. The camera step may finish at once or through later signals of its
 * controller, and both ways meet in finish(). TerminationSignals has to exist before
 * OrderlyTermination, which copies its read descriptor once.
 */
#include "app/termination_signals.h"

#include "app/controllers/application_controller.h"
#include "app/controllers/export_controller.h"
#include "app/controllers/preview_controller.h"
#include "app/controllers/spectrum_controller.h"
#include "app/controllers/video_session_controller.h"
#include "capture/camera_controller.h"
#include "diagnostics/semantic_debug_service.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace vexo::ui {

namespace {

constexpr int kCaughtSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Shared with the handler: only lock-free atomics and plain descriptors.
std::atomic<int> g_receivedSignal{0};
int g_pipe[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onTerminationSignal(int signalNumber)
{
    // The first signal replaces 0 with its number. A later one finds it non-zero and leaves at
    // once through _exit, which is allowed in a handler: a second SIGINT (2) gives status 130.
    int expected = 0;
    if (!g_receivedSignal.compare_exchange_strong(expected, signalNumber))
        ::_exit(128 + signalNumber);
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

void restoreDefaults()
{
    for (const int signalNumber : kCaughtSignals)
        std::signal(signalNumber, SIG_DFL);
}

} // namespace

TerminationSignals::TerminationSignals()
{
    // Non-blocking, so that the handler cannot stall on a full pipe and the draining loop in
    // onSignal() ends when the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    // Each handler run blocks all four signals, so none of them can cut in between the exchange
    // and the write.
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kCaughtSignals)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kCaughtSignals) {
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            restoreDefaults();
            return;
        }
    }
    m_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    // Handlers go first: one that ran after the close would write to a closed or reused
    // descriptor.
    restoreDefaults();
    for (int& end : g_pipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

int TerminationSignals::readDescriptor() const
{
    return m_installed ? g_pipe[0] : -1;
}

OrderlyTermination::OrderlyTermination(const TerminationSignals& caught,
                                       controllers::ApplicationController* application,
                                       diagnostics::service::SemanticDebugService* diagnosticService,
                                       QObject* parent)
    : QObject(parent),
      m_application(application),
      m_diagnosticService(diagnosticService),
      m_descriptor(caught.readDescriptor())
{
    if (m_descriptor < 0)
        return;
    // A signal that came during start-up waits in the pipe and is taken up by the first turn
    // of the event loop.
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OrderlyTermination::onSignal);
}

void OrderlyTermination::onSignal()
{
    unsigned char byte = 0;
    while (::read(m_descriptor, &byte, 1) == 1) {
    }
    if (m_signal != 0)
        return;
    m_signal = g_receivedSignal.load();
    if (m_signal == 0)
        return;
    m_notifier->setEnabled(false);

    // What the close confirmation for running work does, without asking.
    if (m_application->exporter()->busy())
        m_application->exporter()->cancel();
    if (m_application->preview()->busy())
        m_application->preview()->cancel();
    if (m_application->spectrum()->busy())
        m_application->spectrum()->cancel();
    if (m_application->videoSession()->busy())
        m_application->videoSession()->cancelAnalysis();

    // Nobody is to start anything new from here on.
    if (m_diagnosticService != nullptr)
        m_diagnosticService->stop();

    releaseCamera();
}

void OrderlyTermination::releaseCamera()
{
    controllers::CameraController* camera = m_application->camera();
    // Connected before prepareForClose(), so that a state change raised during that call is not
    // missed.
    connect(camera, &controllers::CameraController::stateChanged, this, [this, camera] {
        if (camera->shutdownReady())
            finish();
    });
    // The window would ask whether to close without changing the camera; a signal does so.
    connect(camera, &controllers::CameraController::closeConfirmationRequired, this,
            [this, camera] {
                if (m_cameraLeftUnchanged) {
                    finish();
                    return;
                }
                // Set before the call, so that a question raised from within it already counts as
                // the second and ends the wait.
                m_cameraLeftUnchanged = true;
                camera->prepareForClose(true);
            });
    if (camera->shutdownReady()) {
        finish();
        return;
    }
    camera->prepareForClose(false);
}

void OrderlyTermination::finish()
{
    // Several state changes may report readiness; the first one decides. SIGTERM (15) ends with
    // 143.
    if (m_finished)
        return;
    m_finished = true;
    QCoreApplication::exit(128 + m_signal);
}

} // namespace vexo::ui
