#pragma once

#include <QStandardPaths>
#include <QString>

#include <functional>

// The names both programs must agree on without talking to each other: the diagnostic API
// version, the folder and file name of an instance's descriptor and the local server name.
// Free functions without state; the only outside input is Qt's standard locations. Nothing
// here creates a folder. Reentrant; both programs call them on their main thread.
namespace vexo::diagnostics::protocol {

// The diagnostic API version written into descriptors and envelopes and required of requests.
int apiVersion();

// The diagnostics folder below one standard location ("VEXO/VEXO Vidizi/runtime/diagnostics"
// joined to it, not cleaned), or an empty string when Qt reports no writable location.
QString locationDirectory(QStandardPaths::StandardLocation location);

// The descriptor folder: the first non-empty of the runtime, generic-data and temporary
// locations, else the system temporary path, joined with the diagnostics subpath and cleaned.
// Only generic locations are asked, so the answer does not depend on the program's name.
QString descriptorDirectory();

// "instance-<id>.json" in the descriptor folder, the id sanitised first.
QString descriptorFilePath(const QString& instanceId);

// The id reduced to letters and digits of any script, '-' and '_'; "unknown" when nothing is
// left. The result never holds '%', '.' or a separator, so it cannot escape the folder or
// expand a later QString::arg.
QString sanitizedInstanceId(const QString& instanceId);

// "vexo-motion-diagnostics-<id>", the name the desktop program listens on.
QString localServerName(const QString& instanceId);

namespace detail {

// The descriptor folder rule over any location lookup and temporary path (a seam for tests).
QString descriptorDirectoryFrom(
    const std::function<QString(QStandardPaths::StandardLocation)>& writableLocation,
    const QString& temporaryPath);

} // namespace detail

} // namespace vexo::diagnostics::protocol
