#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <cmath>

// Strict readers of request parameters: values are taken by JSON type only, nothing is
// converted from strings, and whole numbers must be exact in a double.
namespace vexo::diagnostics::service {

inline constexpr double kMaximumSafeInteger = 9007199254740991.0; // 2^53 - 1

// A JSON number that is finite.
inline bool isFiniteNumber(const QJsonValue& value)
{
    return value.isDouble() && std::isfinite(value.toDouble());
}

// A finite JSON number without fraction within plus or minus (2^53 - 1).
inline bool isSafeInteger(const QJsonValue& value)
{
    if (!isFiniteNumber(value))
        return false;
    const double number = value.toDouble();
    return std::abs(number) <= kMaximumSafeInteger && std::floor(number) == number;
}

// Reads key as a safe integer into *out; false (and *out untouched) for anything else. Sets
// no error code: the caller chooses one.
inline bool readSafeInteger(const QJsonObject& object, const QString& key, qint64* out)
{
    if (out == nullptr)
        return false;
    const QJsonValue value = object.value(key);
    if (!isSafeInteger(value))
        return false;
    *out = static_cast<qint64>(value.toDouble());
    return true;
}

} // namespace vexo::diagnostics::service
