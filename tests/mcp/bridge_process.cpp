/*
 * Runs the bridge program as a child process under a prepared environment, feeds it one block of
 * input and collects what it leaves behind. runBridge() returns a BridgeRun, whose fields keep
 * their defaults when the program did not start; responses() then reads the collected standard
 * output as one JSON document per line.
 */
#include "bridge_process.h"

#include <QJsonDocument>

namespace vexo::mcp::testing {

QString bridgeProgram()
{
    return QStringLiteral(VEXO_MCP_PROGRAM);
}

QProcessEnvironment bridgeEnvironment(const QString& runtimeDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG for message texts, so an
    // inherited one would defeat the LANG set below.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "VEXO_ZAVARA_INSTANCE_ID"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("TMPDIR"), runtimeDir);
    return environment;
}

QList<QJsonObject> BridgeRun::responses() const
{
    QList<QJsonObject> objects;
    const QList<QByteArray> lines = standardOutput.split('\n');
    for (const QByteArray& line : lines) {
        if (!line.isEmpty())
            objects.append(QJsonDocument::fromJson(line).object());
    }
    return objects;
}

BridgeRun runBridge(const QByteArray& input, const QProcessEnvironment& environment,
                    const std::function<void(QProcess&)>& configure)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (configure)
        configure(process);
    process.start(bridgeProgram(), {});
    BridgeRun run;
    if (!process.waitForStarted())
        return run;
    if (!input.isEmpty())
        process.write(input);
    // Closing only marks the end of the input: bytes still queued by write() go out first.
    process.closeWriteChannel();
    // A bound, not an expectation: the bridge answers these inputs without waiting for anything.
    run.finished = process.waitForFinished(120000);
    // finished stays false after the kill, which is how a caller tells a hang from an ending; the
    // second wait lets the exit status and output settle before they are read.
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitStatus = process.exitStatus();
    run.exitCode = process.exitCode();
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

} // namespace vexo::mcp::testing
