/*
 * Gives a test process its own standard-paths folders through a process id in the application
 * name, and removes its local data folder.
 */
#include "process_test_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace vexo::test_support {

void useProcessTestFolders()
{
    QStandardPaths::setTestModeEnabled(true);
    const QString suffix = QStringLiteral("-%1").arg(QCoreApplication::applicationPid());
    if (!QCoreApplication::applicationName().endsWith(suffix))
        QCoreApplication::setApplicationName(QCoreApplication::applicationName() + suffix);
}

void removeProcessTestFolders()
{
    // The path contains the application name, so useProcessTestFolders() must have run before.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
}

} // namespace vexo::test_support
