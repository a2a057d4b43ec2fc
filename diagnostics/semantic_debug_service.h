#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <functional>

class QLocalSocket;

namespace vexo::ui::controllers {
class ApplicationController;
} // namespace vexo::ui::controllers

namespace vexo::diagnostics::service {

// The size a window image of imageSize is encoded at: unchanged when it fits maxWidth x 4096,
// else the largest size with its aspect ratio that fits (never enlarged).
QSize screenshotSize(const QSize& imageSize, int maxWidth);
// The window image scaled to screenshotSize.
QImage fitScreenshot(const QImage& image, int maxWidth);

// The diagnostic service inside the desktop program. While running it publishes an
// owner-only descriptor file (instance id, socket name, token) and answers JSON-line requests
// of local clients of the same user, each authenticated by the per-start token.
//
// Lives on the GUI thread: construction, start, stop, the socket slots and every handler run
// there, one request line at a time, without locks. The token exists only in memory and in the
// descriptor; it is never logged.
class SemanticDebugService : public QObject {
public:
    // The application is not owned and must outlive the service.
    explicit SemanticDebugService(ui::controllers::ApplicationController* application,
                                  QObject* parent = nullptr);
    ~SemanticDebugService() override;

    SemanticDebugService(const SemanticDebugService&) = delete;
    SemanticDebugService& operator=(const SemanticDebugService&) = delete;

    // Publishes the service. A start while running succeeds when the control mode is the same
    // and fails with "already_running" otherwise. On failure errorCode (may be null) gets the
    // code and nothing of this start remains but a created descriptor folder.
    bool start(bool controlEnabled, QString* errorCode);
    // Closes the server, aborts every client and removes the descriptor. Harmless when the
    // service never started.
    void stop();

private:
    friend class SemanticDebugServiceTestAccess;

    // Lifecycle.
    bool prepareDescriptorDirectory(const QString& directory, QString* errorCode);
    static void removeEndedInstances(const QString& directory);
    bool writeDescriptor(QString* errorCode);
    void clearIdentity();

    // Transport.
    void acceptConnections();
    void readClient(QLocalSocket* client);
    void processRequestLine(QLocalSocket* client, const QByteArray& line);
    QJsonObject sendResult(const QJsonValue& id, const QJsonObject& result) const;
    QJsonObject sendError(const QJsonValue& id, const QString& code) const;
    void sendJsonLine(QLocalSocket* client, const QJsonObject& object);
    void dropClient(QLocalSocket* client);
    void watchIdleClient(QLocalSocket* client);
    void restartIdleClock(QLocalSocket* client);
    void closeIdleClient(QLocalSocket* client);

    // Dispatch and the control gate.
    QJsonObject dispatchMethod(const QString& method, const QJsonObject& params,
                               QString* errorCode);
    static bool isMutatingMethod(const QString& method);
    bool checkExpectedRevision(const QJsonObject& params, QString* errorCode) const;
    bool applicationClosing() const;
    static QJsonObject capabilityMethod(const QString& name, bool mutating);
    QJsonObject handleGetCapabilities() const;
    QJsonObject handleCancelPreview(QString* errorCode);
    QJsonObject handleCancelExport(QString* errorCode);
    static int readIntegerParameter(const QJsonObject& params, const QString& key,
                                    int defaultValue, int minimum, int maximum,
                                    QString* errorCode);
    static QJsonObject acceptedResult();

    // Revision and events.
    void recordEvent(const QString& code, const QJsonObject& data);
    void noteStateChange(const QString& code, bool coalesce);
    void flushPendingEvents();
    void noteProgress(const QString& code, double progress, const QString& stageName,
                      int* lastStep, QString* lastStage);
    void resetProgressThrottle();
    void connectApplicationSignals();
    QJsonObject handleGetEvents(const QJsonObject& params, QString* errorCode) const;

    // Video workflow methods.
    QJsonObject handleOpenVideo(const QJsonObject& params, QString* errorCode);
    QJsonObject handleCancelAnalysis(QString* errorCode);
    QJsonObject handleSetCaptureFrameRate(const QJsonObject& params, QString* errorCode);
    QJsonObject handleSetRange(const QJsonObject& params, QString* errorCode);
    QJsonObject handleSetRoi(const QJsonObject& params, QString* errorCode);
    QJsonObject handleSetProcessingParameters(const QJsonObject& params, QString* errorCode);
    QJsonObject handlePlayback(const QJsonObject& params, QString* errorCode);
    QJsonObject handleStartPreview(QString* errorCode);
    QJsonObject handleSetExportDestination(const QJsonObject& params, QString* errorCode);
    QJsonObject handleStartExport(QString* errorCode);

    // Interface bridge.
    QJsonObject invokeUiFunction(const QJsonObject& params, bool stateMode, QString* errorCode);
    QJsonObject captureScreenshot(const QJsonObject& params, QString* errorCode);

    // Spectrum method.
    QJsonObject handleSpectrum(const QJsonObject& params, QString* errorCode);

    // Read models.
    static QJsonObject buildSnapshot(ui::controllers::ApplicationController* application,
                                     quint64 revision);
    QJsonObject snapshot() const;
    static QJsonObject spectrumJson(ui::controllers::ApplicationController* application);
    static QJsonObject cameraJson(ui::controllers::ApplicationController* application);
    QJsonObject buildPerformanceReport() const;
    QJsonObject cameraResult() const;
    QJsonObject handleCamera(const QJsonObject& params, QString* errorCode);
    void checkCameraChanges();

    ui::controllers::ApplicationController* m_application = nullptr;
    QLocalServer m_server;
    QHash<QLocalSocket*, QByteArray> m_clientBuffers;
    QHash<QLocalSocket*, QTimer*> m_clientIdleTimers;
    QList<QJsonObject> m_eventHistory;
    QSet<QString> m_pendingEventCodes;
    QTimer m_eventTimer;
    QString m_instanceId;
    QString m_token;
    QString m_descriptorPath;
    QString m_lastPreviewStage;
    QString m_lastExportStage;
    QByteArray m_lastCameraState;
    qint64 m_lastCameraObservation = -1;
    quint64 m_revision = 1;
    quint64 m_nextEventId = 1;
    int m_lastPreviewProgressStep = -1;
    int m_lastExportProgressStep = -1;
    bool m_running = false;
    bool m_controlEnabled = false;

    // Seams for tests, reached only through the test access class: where the descriptor
    // folder and the local socket would go, the cap on a client's unsent output and an
    // observer told how many requests each receive pass answered, and how long a client may
    // hold its place without a complete request line or a taken answer.
    std::function<QString()> m_descriptorDirectory;
    std::function<QString()> m_temporaryPath;
    qint64 m_outputLimitBytes = 33554432;
    int m_idleTimeoutMs = 10000;
    std::function<void(int linesAnswered)> m_passObserver;
};

} // namespace vexo::diagnostics::service
