#include "application_main.h"

#include "app/controllers/application_controller.h"
#include "app/items/register_frame_items.h"
#include "app/termination_signals.h"
#include "app/translation_catalogues.h"
#include "diagnostics/semantic_debug_service.h"
#include "media/temporary_video.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTranslator>
#include <QtDebug>

#include <memory>

namespace vexo::ui {

namespace {

QString applicationText(const char* text)
{
    return QCoreApplication::translate("Application", text);
}

void loadAndInstall(QTranslator& translator, const QLocale& locale, const QString& baseName)
{
    // A locale without a catalogue (English) keeps the source texts.
    if (loadTranslationCatalogue(translator, locale, baseName))
        QCoreApplication::installTranslator(&translator);
}

} // namespace

int runApplication(int argc, char** argv, const QUrl& mainQml)
{
    // Everything below lives in this frame and goes in reverse order: the engine and its windows
    // first, then the diagnostic service, then the controllers with their threads, and only then
    // the translators and the application object.
    QGuiApplication application(argc, argv);
    project_data::TemporaryVideo::removeStaleResults();

    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/ui/icons/application.png")));
    QCoreApplication::setOrganizationName(QStringLiteral("VEXO"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.3.37 build 74"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("vexo-motion 0.3.37 build 74"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    const QLocale locale = QLocale::system();
    const QStringList catalogues = translationCatalogueBaseNames();
    QTranslator interfaceTranslator;
    QTranslator engineTranslator;
    QTranslator mediaTranslator;
    loadAndInstall(interfaceTranslator, locale, catalogues.at(0));
    loadAndInstall(engineTranslator, locale, catalogues.at(1));
    loadAndInstall(mediaTranslator, locale, catalogues.at(2));

    QCoreApplication::setApplicationName(QStringLiteral("vexo-motion"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        applicationText(QT_TRANSLATE_NOOP("Application",
                                          "Video motion amplification for technical equipment.")));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption debugOption(
        QStringLiteral("mcp-debug"),
        applicationText(QT_TRANSLATE_NOOP(
            "Application", "Enable the local MCP diagnostics interface in read-only mode.")));
    const QCommandLineOption controlOption(
        QStringLiteral("mcp-control"),
        applicationText(QT_TRANSLATE_NOOP(
            "Application", "Allow the local MCP diagnostics interface to change application state.")));
    parser.addOption(debugOption);
    parser.addOption(controlOption);
    // Help, version and unknown options end the process here, as Qt's parser does.
    parser.process(application);

    items::registerFrameItems();

    // From here on SIGTERM, SIGINT and SIGHUP end the program through the orderly teardown.
    TerminationSignals terminationSignals;

    controllers::ApplicationController applicationController;

    std::unique_ptr<diagnostics::service::SemanticDebugService> diagnosticService;
    const bool controlEnabled = parser.isSet(controlOption);
    if (parser.isSet(debugOption) || controlEnabled) {
        diagnosticService =
            std::make_unique<diagnostics::service::SemanticDebugService>(&applicationController);
        QString errorCode;
        if (diagnosticService->start(controlEnabled, &errorCode)) {
            qInfo().noquote() << applicationText(QT_TRANSLATE_NOOP(
                "Application", "MCP diagnostics are enabled for this application instance."));
        } else {
            qCritical().noquote()
                << applicationText(QT_TRANSLATE_NOOP("Application",
                                                     "Could not start MCP diagnostics: %1"))
                       .arg(errorCode);
            diagnosticService.reset();
        }
    }

    OrderlyTermination orderlyTermination(terminationSignals, &applicationController,
                                          diagnosticService.get());

    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("applicationController"),
                                  QVariant::fromValue<QObject*>(&applicationController)}});
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &application,
        [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
    engine.load(mainQml);

    const int result = engine.rootObjects().isEmpty() ? -1 : application.exec();
    return result;
}

} // namespace vexo::ui
