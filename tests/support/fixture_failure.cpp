/*
 * Formats libav error codes for fixtures; the constant false result lets a caller store the
 * message and fail in one return statement.
 */
#include "fixture_failure.h"

#include "media/internal/libav_ffmpeg.h"

namespace vexo::test_support {

QString libavErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    // A negative result means libav has no description for the code.
    if (av_strerror(code, buffer, sizeof buffer) < 0)
        return QString::number(code);
    return QString::fromUtf8(buffer);
}

bool fixtureFailure(QString* error, const QString& what, int code)
{
    if (error != nullptr)
        *error = code == 0 ? what : QStringLiteral("%1: %2").arg(what, libavErrorText(code));
    return false;
}

} // namespace vexo::test_support
