/*
 * Derives the descriptor folder, the descriptor file name and the local server name from an
 * instance id and Qt's standard locations. Folders are built through one join helper, and both
 * id-based names pass through sanitizedInstanceId, so file and socket carry the same form of the
 * id.
 */
#include "diagnostics/protocol/diagnostic_protocol.h"

#include <QDir>

namespace vexo::diagnostics::protocol {

namespace {

const QString kDiagnosticsSubpath = QStringLiteral("VEXO/VEXO Vidizi/runtime/diagnostics");

QString joinSubpath(const QString& base)
{
    return QDir(base).filePath(kDiagnosticsSubpath);
}

QString diagnosticsBelow(
    const std::function<QString(QStandardPaths::StandardLocation)>& writableLocation,
    QStandardPaths::StandardLocation location)
{
    const QString base = writableLocation(location);
    // An empty base must stay empty: QDir("") means the current directory, so joining would yield
    // a relative folder that descriptorDirectoryFrom accepts as usable.
    return base.isEmpty() ? QString() : joinSubpath(base);
}

} // namespace

int apiVersion()
{
    return 1;
}

QString locationDirectory(QStandardPaths::StandardLocation location)
{
    return diagnosticsBelow(&QStandardPaths::writableLocation, location);
}

QString descriptorDirectory()
{
    return detail::descriptorDirectoryFrom(&QStandardPaths::writableLocation, QDir::tempPath());
}

QString descriptorFilePath(const QString& instanceId)
{
    const QString fileName = QStringLiteral("instance-%1.json").arg(sanitizedInstanceId(instanceId));
    return QDir(descriptorDirectory()).filePath(fileName);
}

QString sanitizedInstanceId(const QString& instanceId)
{
    QString kept;
    kept.reserve(instanceId.size());
    // Goes by UTF-16 unit, so characters stored as surrogate pairs are dropped. "a.b/c-1" becomes
    // "abc-1", and ids differing only in dropped characters share one name.
    for (const QChar unit : instanceId) {
        if (unit.isLetterOrNumber() || unit == u'-' || unit == u'_')
            kept.append(unit);
    }
    return kept.isEmpty() ? QStringLiteral("unknown") : kept;
}

QString localServerName(const QString& instanceId)
{
    return QStringLiteral("vexo-motion-diagnostics-%1").arg(sanitizedInstanceId(instanceId));
}

namespace detail {

QString descriptorDirectoryFrom(
    const std::function<QString(QStandardPaths::StandardLocation)>& writableLocation,
    const QString& temporaryPath)
{
    for (const auto location : {QStandardPaths::RuntimeLocation,
                                QStandardPaths::GenericDataLocation,
                                QStandardPaths::TempLocation}) {
        const QString directory = diagnosticsBelow(writableLocation, location);
        if (!directory.isEmpty())
            return QDir::cleanPath(directory);
    }
    return QDir::cleanPath(joinSubpath(temporaryPath));
}

} // namespace detail

} // namespace vexo::diagnostics::protocol
