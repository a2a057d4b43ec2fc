/*
 * Feeds a string to a window as synchronous press and release pairs, draining the event queue
 * after each character so that one key's effects settle before the next arrives.
 */
#include "text_typing.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

namespace vexo::test_support {

bool TextTyping::type(QObject* window, const QString& text) const
{
    // Anything but a QWindow, null included, returns false before an event is sent.
    auto* target = qobject_cast<QWindow*>(window);
    if (!target)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the basic plane is one key of two UTF-16 units.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        // The loop's own ++i adds the last unit: a pair at 3 continues at 5.
        i += length - 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QGuiApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QGuiApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
    }
    return true;
}

} // namespace vexo::test_support
