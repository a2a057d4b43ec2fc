/*
 * Fits a window together with its frame into the screen's available area. A one-time event filter
 * waits for the window's first exposure, passes the current geometry and frame margins to the pure
 * calculation and applies the result if it differs.
 */
#include "window_placement.h"

#include <QEvent>
#include <QObject>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace vexo::ui {

QRect clientGeometryInside(const QRect& client, const QMargins& frame, const QSize& minimum,
                           const QRect& available)
{
    const QRect framed = client.marginsAdded(frame);
    if (available.isEmpty() || available.contains(framed))
        return client;
    const QSize room = available.size().shrunkBy(frame);
    // The minimum is applied last and wins over the room. With margins of 1 left, 30 top, 1 right
    // and 1 bottom in a 1920x1080 area at 0,0, a 1920x1080 client shrinks to 1918x1049 and lands
    // at 1,30. If the minimum exceeds the room, the max(0, ...) below keeps the frame's top left
    // corner in the area.
    const QSize size = client.size().boundedTo(room).expandedTo(minimum);
    const QSize framedSize = size.grownBy(frame);
    const QPoint frameTopLeft(
        available.x() + std::max(0, (available.width() - framedSize.width()) / 2),
        available.y() + std::max(0, (available.height() - framedSize.height()) / 2));
    return {frameTopLeft + QPoint(frame.left(), frame.top()), size};
}

namespace {

class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QWindow* window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            const QMargins frame = m_window->frameMargins();
            QScreen* screen = m_window->screen();
            if (!frame.isNull() && screen != nullptr) {
                const QRect fitted = clientGeometryInside(m_window->geometry(), frame,
                                                          m_window->minimumSize(),
                                                          screen->availableGeometry());
                if (fitted != m_window->geometry())
                    m_window->setGeometry(fitted);
            }
            // Once is enough: later moves and sizes are the user's.
            m_window->removeEventFilter(this);
            // Deferred, because this object's filter is still running.
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWindow* m_window;
};

} // namespace

void keepFrameOnScreen(QWindow* window)
{
    if (window != nullptr)
        window->installEventFilter(new FrameKeeper(window));
}

} // namespace vexo::ui
