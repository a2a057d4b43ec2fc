#pragma once

#include <QUrl>

namespace vexo::ui {

// The desktop program from start-up to teardown, with mainQml as the window to load (the
// program passes "qrc:/ui/qml/Main.qml"). Returns the process exit code: -1 when the window
// cannot be created. Every worker thread has been joined when it returns.
int runApplication(int argc, char** argv, const QUrl& mainQml);

} // namespace vexo::ui
