/*
 * Asks the libav runtime once, at construction, for its version summary, its availability and any
 * error text.
 */
#include "media_runtime_controller.h"

#include "libav_runtime.h"

namespace vexo::ui::controllers {

MediaRuntimeController::MediaRuntimeController(QObject* parent)
    : QObject(parent)
    , m_versionSummary(LibavRuntime::versionSummary())
{
    m_available = LibavRuntime::checkVersions(&m_errorMessage);
}

} // namespace vexo::ui::controllers
