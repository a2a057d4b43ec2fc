#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

namespace vexo::media::live {

// The camera's live preview: an MPEG transport stream in UDP datagrams to this port of the
// computer's address on the camera's USB adapter.
inline constexpr quint16 kPreviewPort = 8554;

// Every time limit of the receiver, in milliseconds. The defaults are the product's; tests
// shorten them.
struct LivePreviewLimits {
    int watchdogIntervalMs = 40;       // the GUI-thread tick that publishes what the task produced
    qint64 staleFrameMs = 1000;        // a frame older than this is stale and never handed out
    qint64 firstFrameTimeoutMs = 20000; // a start without any delivered frame is given up
    qint64 silenceTimeoutMs = 10000;   // no datagram from the camera for this long ends the input
    int datagramWaitMs = 100;          // one blocking wait of the reader, so a stop is seen soon
};

// Shared between the receiver (GUI thread) and the decode task of one start; a new one for
// every start.
struct LivePreviewState {
    explicit LivePreviewState(const QHostAddress& camera) : cameraAddress(camera) {}

    // Stop request; also what FFmpeg's interrupt callback of the task reads.
    std::atomic<bool> stopRequested{false};

    // The only lock of the live preview. It guards the next four fields.
    QMutex mutex;
    QImage latestFrame;           // RGB888; each decoded frame is a fresh image
    QString error;                // the task's terminal error text
    bool socketReady = false;     // the UDP socket is bound
    qint64 latestFrameMs = -1;    // monotonic milliseconds when latestFrame was stored

    // Set before the task starts, read-only afterwards.
    const QHostAddress cameraAddress;
    // The part of the last datagram not yet handed to the demuxer; the task's alone.
    QByteArray pendingBytes;
};

// Receives and decodes the camera's live preview and hands the newest frame to the interface.
// Lives on the GUI thread; the receiving and decoding run as one task on a private one-thread
// pool, and a watchdog timer on the GUI thread publishes what the task produced and decides
// when the stream counts as failed. Every signal carries the generation of the last accepted
// start (a refused start's `ready` carries the refused generation). Texts are English and not
// translated: callers show their own.
class LivePreviewReceiver : public QObject {
    Q_OBJECT

public:
    explicit LivePreviewReceiver(QObject* parent = nullptr);
    explicit LivePreviewReceiver(const LivePreviewLimits& limits, QObject* parent = nullptr);
    // Asks the task to stop and waits for it without a time limit.
    ~LivePreviewReceiver() override;

    // Listens on localAddress:8554 for datagrams from cameraAddress and decodes them. Refused
    // (ready with success false) while the task of an earlier start has not ended yet.
    void start(const QHostAddress& localAddress, const QHostAddress& cameraAddress,
               quint64 generation);
    // Ends the task; `stopped` follows once it has ended, or at once when none runs.
    void stop();

    const LivePreviewLimits& limits() const { return m_limits; }

signals:
    void ready(qulonglong generation, bool success, QString error);
    void stopped(qulonglong generation);
    void frameReady(qulonglong generation, QImage image);
    void streamFailed(qulonglong generation, QString error);

private:
    void watchdogTick();
    void taskFinished();

    LivePreviewLimits m_limits;
    std::shared_ptr<LivePreviewState> m_state;
    QFutureWatcher<void>* m_watcher = nullptr;
    QTimer* m_watchdog = nullptr;
    QThreadPool* m_pool = nullptr;
    quint64 m_generation = 0;
    qint64 m_lastDeliveredFrameMs = -1;
    qint64 m_startedMs = -1;
    bool m_readyReported = false;
    bool m_failureReported = false;
    // From an accepted start until its `stopped`: the finished signal of a future that ended
    // is still queued while the future itself already reports that it is done.
    bool m_taskActive = false;
};

} // namespace vexo::media::live
