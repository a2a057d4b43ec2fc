#pragma once

#include <QString>

namespace vexo::media {

// A failure message with the report of files that could not be deleted appended after one
// space; the message alone when nothing was left behind.
QString appendCleanupWarning(const QString& message, const QString& warning);

} // namespace vexo::media
