#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

class QLocalSocket;

namespace vexo::mcp {

// The bridge's client of the desktop program's diagnostic service. Every call starts from
// nothing: it reads "VEXO_ZAVARA_INSTANCE_ID" and the descriptor files again, opens a new
// local-socket connection, sends one request line, reads one response line and closes the
// connection. Nothing but the limits is kept between calls, and descriptor files are only read.
// Runs on the bridge's single thread without an event loop: every wait is a bounded blocking
// wait of QLocalSocket.
class ApplicationConnection {
    // Messages are translated in the bare context "ApplicationConnection".
    Q_DECLARE_TR_FUNCTIONS(ApplicationConnection)

public:
    struct Limits {
        qint32 connectTimeoutMs = 2000;
        qint32 probeTimeoutMs = 200;
        qint32 ioTimeoutMs = 5000;
        qint32 waitStepMs = 100;
        qint64 maxDescriptorBytes = 65536;
        qint64 maxRequestBytes = 1048576;
        qint64 maxResponseBytes = 33554432;
    };

    ApplicationConnection();
    // Tests shorten the waits or the caps through this constructor.
    explicit ApplicationConnection(const Limits& limits);

    const Limits& limits() const { return m_limits; }

    // One diagnostic request and its response. True with *result set to the service's result
    // (its "revision" added to an object result that lacks one); false with a message and, when
    // the service refused the request, *error set to the service's error object. result and error
    // must be given; message may be null.
    bool call(const QString& method, const QJsonObject& params, QJsonValue* result,
              QJsonObject* error, QString* message) const;

    // Finds the one instance to talk to: the one named by "VEXO_ZAVARA_INSTANCE_ID", or the only
    // valid descriptor in the descriptor folder, or, among several, the only one whose socket
    // accepts a connection. Descriptors left by a program that has ended (its socket refuses,
    // or is missing and its process is gone) are skipped and do not count towards the cap on
    // descriptor files.
    bool resolveInstance(QJsonObject* descriptor, QString* message) const;

    bool readDescriptor(const QString& path, QJsonObject* descriptor, QString* message) const;

    // An empty expectedInstanceId accepts any identifier. Writes no message.
    bool validateDescriptor(const QJsonObject& descriptor, const QString& expectedInstanceId) const;

    // The 22 method names the bridge may send, compared exactly.
    static bool isAllowedMethod(const QString& method);

    bool writeLine(QLocalSocket* socket, const QByteArray& bytes, QString* message) const;
    bool readLine(QLocalSocket* socket, QByteArray* line, QString* message) const;

private:
    Limits m_limits;
};

} // namespace vexo::mcp
