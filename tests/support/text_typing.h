#pragma once

#include <QObject>
#include <QString>

namespace vexo::test_support {

// Types text into a window key by key, as a keyboard does: one press and one release per
// character, each carrying the character as its text. Qt Quick Test's own key clicks carry Latin-1
// characters only, so names in other scripts are typed through this.
class TextTyping : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // window is a QWindow (in QML, an item's Window.window); the focused item receives the keys.
    Q_INVOKABLE bool type(QObject* window, const QString& text) const;
};

} // namespace vexo::test_support
