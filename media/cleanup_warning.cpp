/*
 * Joins a cleanup warning, when there is one, to a failure message.
 */
#include "cleanup_warning.h"

namespace vexo::media {

QString appendCleanupWarning(const QString& message, const QString& warning)
{
    if (warning.isEmpty())
        return message;
    return message + QLatin1Char(' ') + warning;
}

} // namespace vexo::media
