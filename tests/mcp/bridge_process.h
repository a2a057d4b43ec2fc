#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace vexo::mcp::testing {

// The bridge program built beside the tests.
QString bridgeProgram();

// An environment for the bridge: English texts (LANG=C.UTF-8, no LANGUAGE or LC_* overrides),
// and the runtime and temporary folders inside runtimeDir, so that no real desktop program is
// ever found.
QProcessEnvironment bridgeEnvironment(const QString& runtimeDir);

struct BridgeRun {
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    // The response lines parsed; a line that is not a JSON object yields an empty object.
    QList<QJsonObject> responses() const;
};

// Runs the bridge with the input on its standard input (then closed) and waits for it to end.
// configure may set up the process further (output files, a child modifier).
BridgeRun runBridge(const QByteArray& input, const QProcessEnvironment& environment,
                    const std::function<void(QProcess&)>& configure = {});

} // namespace vexo::mcp::testing
