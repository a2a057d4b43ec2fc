#include "mcp/mcp_stdio_server.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <csignal>

int main(int argc, char* argv[])
{
    // A host that closes its end of the output pipe must not kill the bridge silently: the failed
    // write is reported on standard error and ends the program with status 1.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vexo-motion-mcp"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.3.37 build 74"));

    QTranslator translator;
    if (translator.load(QLocale::system(), QStringLiteral("vexo-zavara_mcp"), QStringLiteral("_"),
                        QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&translator);

    vexo::mcp::McpStdioServer server;
    return server.run();
}
