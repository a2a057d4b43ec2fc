#pragma once

namespace vexo::ui::items {

// Registers VideoFrameItem and StaticFrameItem in the QML module "VexoZavara.Ui" 1.0.
void registerFrameItems();

} // namespace vexo::ui::items
