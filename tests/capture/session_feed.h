#pragma once

#include "camera/camera_records.h"
#include "camera/gopro/gopro_http_client.h"
#include "camera/gopro/gopro_parsing.h"
#include "capture/gopro_capture_coordinator.h"
#include "tests/support/test_slowdown.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace vexo::test_support {

// Plays the camera session for a coordinator under test: it publishes a snapshot of a
// connected camera every 100 ms, each with a freshly stamped observation, as the session's
// polling does. The observation's flags and the session's own flags are set by the test.
class SessionFeed : public QObject {
public:
    SessionFeed(camera::gopro::GoProCaptureCoordinator* coordinator, const camera::UsbEndpoint& endpoint,
                const QString& serial)
        : m_coordinator(coordinator)
    {
        snapshot.connectionState = int(camera::CameraConnectionState::Connected);
        snapshot.endpoint = endpoint;
        snapshot.identity.serialNumber = serial;
        snapshot.identity.modelName = QStringLiteral("HERO11 Black");
        snapshot.observationFresh = true;
        snapshot.controlAcquired = true;
        snapshot.observation.valid = true;
        snapshot.observation.usbControlled = 1;
        snapshot.observation.uiController = 2;
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, [this] { publish(); });
    }

    static qint64 nowMs()
    {
        QElapsedTimer timer;
        timer.start();
        return timer.msecsSinceReference();
    }

    // One snapshot now, stamped now + ageOffset ms in the past (negative: in the future).
    void publish()
    {
        snapshot.observation.receivedMonotonicMs = nowMs() - observationAgeMs;
        ++snapshot.revision;
        m_coordinator->onSessionSnapshot(snapshot);
    }
    void start()
    {
        publish();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    // Polls the camera's real state as the session does, every 150 ms, and publishes each
    // reading; a failed poll (1 s without an answer, longer in a sanitizer build) publishes the
    // observation as not fresh.
    void startPolling(std::shared_ptr<platform::camera::IUsbCameraEnumerator> enumerator)
    {
        m_client = std::make_unique<camera::gopro::GoProHttpClient>(std::move(enumerator), nullptr,
                                                                    1000 * kTestSlowdown);
        m_timer.disconnect(this);
        m_timer.setInterval(150);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_client->outstandingCount() > 0)
                return;
            m_client->send(snapshot.endpoint, camera::gopro::GoProRequestKind::CameraState,
                           [this](const QJsonObject& answer, const camera::CameraError& error) {
                               snapshot.observationFresh = error.ok();
                               if (error.ok())
                                   snapshot.observation = camera::gopro::parseCameraObservation(answer);
                               ++snapshot.revision;
                               m_coordinator->onSessionSnapshot(snapshot);
                           });
        });
        m_coordinator->onSessionSnapshot(snapshot);
        m_timer.start();
    }

    camera::CameraSnapshot snapshot;
    qint64 observationAgeMs = 0;

private:
    camera::gopro::GoProCaptureCoordinator* m_coordinator;
    QTimer m_timer;
    std::unique_ptr<camera::gopro::GoProHttpClient> m_client;
};

} // namespace vexo::test_support
