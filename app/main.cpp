/*
 * Starts the application with the main QML file from the built-in resources.
 */
#include "app/application_main.h"

int main(int argc, char** argv)
{
    return vexo::ui::runApplication(argc, argv, QUrl(QStringLiteral("qrc:/ui/qml/Main.qml")));
}
