#pragma once

#include <QJsonObject>
#include <QStringList>

namespace vexo::mcp {

// Schema builders of the tool catalogue; each returns a new JSON Schema object.
QJsonObject emptyObjectSchema();
QJsonObject integerSchema(int minimum);
QJsonObject nonEmptyStringSchema();
QJsonObject numberSchemaAbove(double exclusiveMinimum);
// "required" is written only when the list is not empty.
QJsonObject objectSchema(const QJsonObject& properties, const QStringList& required);
QJsonObject playbackActionSchema();

} // namespace vexo::mcp
