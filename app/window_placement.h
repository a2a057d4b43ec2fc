#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWindow;

namespace vexo::ui {

// The client geometry that keeps a window with the given frame inside the available area of its
// screen: the geometry itself when the framed window already fits, else the client shrunk to what
// the area holds (never below minimum) with the frame centred in the area.
QRect clientGeometryInside(const QRect& client, const QMargins& frame, const QSize& minimum,
                           const QRect& available);

// The window manager's frame is only known once the window is shown: at the first exposure with
// a known frame, a window whose frame sticks out of its screen's available area is brought inside.
void keepFrameOnScreen(QWindow* window);

} // namespace vexo::ui
