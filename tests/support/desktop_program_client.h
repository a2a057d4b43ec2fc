#pragma once

// The desktop program started in a child process, headless, with its diagnostic service, in
// private runtime and temporary folders, and a blocking client for its diagnostic requests
// (one connection per request, as the bridge does). Header only: used by tests and benchmarks
// alike, on threads without an event loop.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace vexo::test_support {

class DesktopProgramClient {
public:
    // root: an existing private folder; the runtime ("run") and temporary ("tmp") folders are
    // made below it. Keep it short: the socket path must fit a Unix socket address.
    DesktopProgramClient(const QString& program, const QString& root)
        : m_program(program), m_runtime(root + QStringLiteral("/run")), m_temporary(root + QStringLiteral("/tmp"))
    {
        QDir().mkpath(m_runtime);
        QDir().mkpath(m_temporary);
        QFile::setPermissions(m_runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    ~DesktopProgramClient()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString runtimeFolder() const { return m_runtime; }
    QString temporaryFolder() const { return m_temporary; }
    QString descriptorFolder() const { return m_runtime + QStringLiteral("/VEXO/VEXO Vidizi/runtime/diagnostics"); }
    QString socketPath() const { return m_socketPath; }
    QString descriptorPath() const { return m_descriptorPath; }

    // Starts the program with "--mcp-control" and waits until its descriptor is published (the
    // one naming this process, without a launcher: other instances may share the folders).
    bool start(QString* error, int timeoutMs = 60000)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        environment.insert(QStringLiteral("TMPDIR"), m_temporary);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        QStringList arguments = launcher;
        arguments << m_program << QStringLiteral("--mcp-control");
        process.start(arguments.takeFirst(), arguments);
        if (!process.waitForStarted()) {
            *error = QStringLiteral("the program did not start: ") + process.errorString();
            return false;
        }
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QStringList found = QDir(descriptorFolder()).entryList({QStringLiteral("instance-*.json")}, QDir::Files);
            for (const QString& name : found) {
                QFile file(QDir(descriptorFolder()).filePath(name));
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QJsonObject descriptor = QJsonDocument::fromJson(file.readAll()).object();
                const QString token = descriptor.value(QStringLiteral("token")).toString();
                // Under a launcher the program is a process of its own with an id not known here.
                const bool ours = !launcher.isEmpty()
                    || descriptor.value(QStringLiteral("processId")).toDouble() == double(process.processId());
                if (token.isEmpty() || !ours)
                    continue;
                m_descriptorPath = file.fileName();
                m_token = token;
                m_socketPath = QDir(m_temporary).filePath(descriptor.value(QStringLiteral("socketName")).toString());
                return true;
            }
            if (process.waitForFinished(20)) {
                *error = QStringLiteral("the program ended before publishing its descriptor");
                return false;
            }
        }
        *error = QStringLiteral("no descriptor was published");
        return false;
    }

    // One request on a new connection; an empty object when no answer came.
    QJsonObject call(const QString& method, const QJsonObject& params = {}, int timeoutMs = 30000)
    {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (!socket.waitForConnected(timeoutMs))
            return {};
        const QJsonObject request{{QStringLiteral("apiVersion"), 1},
                                  {QStringLiteral("id"), m_nextId++},
                                  {QStringLiteral("token"), m_token},
                                  {QStringLiteral("method"), method},
                                  {QStringLiteral("params"), params}};
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        QByteArray received;
        const QDeadlineTimer deadline(timeoutMs);
        while (!received.contains('\n') && !deadline.hasExpired()) {
            if (socket.bytesToWrite() > 0)
                socket.waitForBytesWritten(int(deadline.remainingTime()));
            else if (!socket.waitForReadyRead(int(deadline.remainingTime())))
                break;
            received += socket.readAll();
        }
        if (!received.contains('\n'))
            return {};
        return QJsonDocument::fromJson(received.left(received.indexOf('\n'))).object();
    }

    // A mutating request with the current revision, read again when other work moved it on.
    QJsonObject act(const QString& method, QJsonObject params = {})
    {
        QJsonObject answer;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QJsonObject capabilities = call(QStringLiteral("diagnostics.getCapabilities"));
            params.insert(QStringLiteral("expectedRevision"), capabilities.value(QStringLiteral("revision")));
            answer = call(method, params);
            if (errorCode(answer) != QLatin1String("stale_revision"))
                return answer;
        }
        return answer;
    }

    QJsonObject snapshot() { return call(QStringLiteral("diagnostics.getSnapshot")).value(QStringLiteral("result")).toObject(); }

    // Polls the snapshot until done says so; the last snapshot goes to *last.
    bool waitForSnapshot(const std::function<bool(const QJsonObject&)>& done, QJsonObject* last = nullptr,
                         int timeoutMs = 120000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        QJsonObject current;
        while (!deadline.hasExpired()) {
            current = snapshot();
            if (done(current)) {
                if (last)
                    *last = current;
                return true;
            }
            if (process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(20);
        }
        if (last)
            *last = current;
        return false;
    }

    static QString errorCode(const QJsonObject& answer)
    {
        return answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
    }

    static QJsonObject section(const QJsonObject& snapshot, const char* name)
    {
        return snapshot.value(QLatin1String(name)).toObject();
    }

    QProcess process;
    // A program that runs the desktop program, with its arguments before the program's own
    // (a memory profiler, for example); empty: the program itself.
    QStringList launcher;

private:
    QString m_program;
    QString m_runtime;
    QString m_temporary;
    QString m_descriptorPath;
    QString m_socketPath;
    QString m_token;
    int m_nextId = 1;
};

} // namespace vexo::test_support
