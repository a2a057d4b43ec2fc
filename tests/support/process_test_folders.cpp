#include "process_test_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace vexo::test_support {

void useProcessTestFolders()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("%1-%2").arg(QCoreApplication::applicationName())
                                             .arg(QCoreApplication::applicationPid()));
}

void removeProcessTestFolders()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
}

} // namespace vexo::test_support
