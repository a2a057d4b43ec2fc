/*
 * Judges the loaded FFmpeg libraries once, in the constructor, and keeps the verdict with its
 * texts.
 */
#include "media_runtime_controller.h"

#include "media/libav_runtime.h"

namespace vexo::ui::controllers {

MediaRuntimeController::MediaRuntimeController(QObject* parent)
    : MediaRuntimeController(LibavRuntime::loadedVersions(), parent)
{
}

MediaRuntimeController::MediaRuntimeController(const LibavVersionWords& loadedVersions,
                                               QObject* parent)
    : QObject(parent)
    , m_versionSummary(LibavRuntime::versionSummary(loadedVersions))
{
    // Runs in the body because it writes m_errorMessage, which is constructed after m_available.
    m_available = LibavRuntime::checkVersions(loadedVersions, &m_errorMessage);
}

} // namespace vexo::ui::controllers
