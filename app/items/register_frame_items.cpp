/*
 * Makes the two frame items and the file name helper creatable from QML; call it before loading
 * QML that imports them.
 */
#include "register_frame_items.h"

#include "local_file_names.h"
#include "static_frame_item.h"
#include "video_frame_item.h"

#include <QtQml/qqml.h>

namespace vexo::ui::items {

void registerFrameItems()
{
    qmlRegisterType<VideoFrameItem>("VexoZavara.Ui", 1, 0, "VideoFrameItem");
    qmlRegisterType<StaticFrameItem>("VexoZavara.Ui", 1, 0, "StaticFrameItem");
    qmlRegisterType<LocalFileNames>("VexoZavara.Ui", 1, 0, "LocalFileNames");
}

} // namespace vexo::ui::items
