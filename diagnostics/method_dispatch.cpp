#include "diagnostics/semantic_debug_service.h"

namespace vexo::diagnostics::service {

QJsonObject SemanticDebugService::dispatchMethod(const QString& method, const QJsonObject& params,
                                                 QString* errorCode)
{
    Q_UNUSED(method);
    Q_UNUSED(params);
    *errorCode = QStringLiteral("method_not_found");
    return {};
}

} // namespace vexo::diagnostics::service
