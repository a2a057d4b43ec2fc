#pragma once

#include <QJsonValue>
#include <QString>

// Telling a running instance from one whose program has ended, by what its descriptor names:
// the local socket and the process id. Shared by the desktop program, which removes what an
// ended program left behind, and the bridge, which skips it. The waits block the calling
// thread; nothing here keeps state.
namespace vexo::diagnostics::protocol {

enum class SocketAnswer {
    Accepted, // a server took the connection
    Refused,  // the socket is there and nobody listens on it
    Missing,  // there is no socket of that name
    Silent,   // no answer within the wait (a full backlog), or another error
};

// One connection attempt to the local server name, given up after timeoutMs and closed at
// once; nothing is sent.
SocketAnswer probeSocket(const QString& serverName, int timeoutMs);

// True only when no process of that id exists. A value that names no single process (not a
// whole number, 0, negative, beyond the system's range) is never gone.
bool processGone(const QJsonValue& processId);

// Whether the program that published a descriptor has ended, from the answer of its socket and
// its process id: the socket refuses (its file stays after a kill or a crash), or it is missing
// and the process is gone. An accepting or silent socket, and a missing one of a living
// process (published under another temporary folder, say), count as a running instance.
bool instanceEnded(SocketAnswer answer, const QJsonValue& processId);

// The file a local server name stands for, as QLocalServer and QLocalSocket resolve it: the
// name itself when absolute, else the name in the temporary folder.
QString localSocketPath(const QString& serverName);

} // namespace vexo::diagnostics::protocol
