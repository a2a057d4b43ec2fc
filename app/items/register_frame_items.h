#pragma once

namespace vexo::ui::items {

// Registers VideoFrameItem, StaticFrameItem and the file dialogs' LocalFileNames in the QML
// module "VexoZavara.Ui" 1.0.
void registerFrameItems();

} // namespace vexo::ui::items
