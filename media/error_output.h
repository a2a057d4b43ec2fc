#pragma once

#include <QString>

namespace vexo::media {

// The error out-parameter of the bool + QString* convention may be null when the caller wants
// only the outcome; these write the message only when there is somewhere to put it.

inline void setMessage(QString* error, const QString& message)
{
    if (error != nullptr)
        *error = message;
}

// For `return fail(error, message);` on a failure path.
inline bool fail(QString* error, const QString& message)
{
    setMessage(error, message);
    return false;
}

} // namespace vexo::media
