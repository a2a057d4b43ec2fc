#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLocalSocket>
#include <QObject>

namespace vexo::test_diagnostics {

// A local-socket client that speaks raw bytes to the service and collects its answer lines.
// It lives on the test's thread, so the test spins the event loop (QTRY_*) to let both sides
// run.
class RawClient : public QObject {
public:
    explicit RawClient(const QString& serverName)
    {
        connect(&socket, &QIODevice::readyRead, this, [this] { collect(); });
        connect(&socket, &QLocalSocket::disconnected, this, [this] { disconnected = true; });
        socket.connectToServer(serverName);
    }

    bool connected() const { return socket.state() == QLocalSocket::ConnectedState; }

    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    QLocalSocket socket;
    QByteArray received;
    QList<QJsonObject> lines;
    QList<QByteArray> rawLines;
    bool disconnected = false;

private:
    void collect()
    {
        received.append(socket.readAll());
        qsizetype newline;
        while ((newline = received.indexOf('\n')) >= 0) {
            const QByteArray line = received.left(newline);
            received.remove(0, newline + 1);
            rawLines.append(line);
            lines.append(QJsonDocument::fromJson(line).object());
        }
    }
};

} // namespace vexo::test_diagnostics
