#pragma once

#include "app/controllers/application_controller.h"
#include "capture/camera_controller.h"
#include "diagnostics/semantic_debug_service.h"
#include "tests/diagnostics/raw_client.h"
#include "tests/diagnostics/service_test_access.h"

#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

#include <memory>

namespace vexo::test_diagnostics {

// A short private root for the runtime folder (mode 0700, the descriptor goes below it) and
// the temporary folder (the local socket and the temporary result store go there). Unix socket
// paths hold about 107 bytes, so the root stays short.
class ServiceEnvironment {
public:
    ServiceEnvironment();
    bool valid() const { return m_valid; }
    // Points XDG_RUNTIME_DIR and TMPDIR at the two folders.
    void apply() const;
    QString root() const { return m_root.path(); }
    QString runtime() const { return m_runtime; }
    QString temporary() const { return m_temporary; }
    QString descriptorFolder() const;

private:
    QTemporaryDir m_root;
    QString m_runtime;
    QString m_temporary;
    bool m_valid = false;
};

// The real application controller with a service on it and one raw client. Members are
// destroyed in reverse order: client, service, then the application.
class ServiceHarness {
public:
    explicit ServiceHarness(const ui::controllers::ApplicationSeams& seams = {});

    // Starts the service and connects the client.
    bool start(bool control, QString* error);

    // One request and its answer envelope; an empty object when none came in time.
    QJsonObject call(const QString& method, const QJsonObject& params = {});
    // As call, with "expectedRevision" set to the service's current revision, read again and
    // retried when background work moved it on meanwhile.
    QJsonObject act(const QString& method, QJsonObject params = {});
    // A request line built by the test ("@TOKEN@" is replaced by the token); waits for the
    // answer carrying id.
    QJsonObject callLine(QByteArray line, const QJsonValue& id);

    quint64 revision() const { return access.revision(); }
    ui::controllers::CameraController& camera() const { return *application.camera(); }

    ui::controllers::ApplicationController application;
    diagnostics::service::SemanticDebugService service{&application};
    diagnostics::service::SemanticDebugServiceTestAccess access{service};
    std::unique_ptr<RawClient> client;

private:
    int m_nextId = 1;
};

QString errorCode(const QJsonObject& envelope);

// The events among `events` whose "code" is `code`, in their order.
QList<QJsonObject> eventsWithCode(const QList<QJsonObject>& events, const QString& code);

} // namespace vexo::test_diagnostics
