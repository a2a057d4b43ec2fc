#include "application_main.h"

#include "app/controllers/application_controller.h"
#include "app/items/register_frame_items.h"
#include "app/termination_signals.h"
#include "app/translation_catalogues.h"
#include "app/window_placement.h"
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
#include <QWindow>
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

// Qt's own catalogue (standard buttons, file dialogs) and the program's three, for the
// lifetime of the application object.
struct InstalledTranslators {
    QTranslator qt;
    QTranslator interface;
    QTranslator engine;
    QTranslator media;

    explicit InstalledTranslators(const QLocale& locale)
    {
        if (loadQtTranslationCatalogue(qt, locale))
            QCoreApplication::installTranslator(&qt);
        const QStringList catalogues = translationCatalogueBaseNames();
        loadAndInstall(interface, locale, catalogues.at(0));
        loadAndInstall(engine, locale, catalogues.at(1));
        loadAndInstall(media, locale, catalogues.at(2));
    }
};

struct CommandLineOptions {
    QCommandLineOption debug{QStringLiteral("mcp-debug"),
                             applicationText(QT_TRANSLATE_NOOP(
                                 "Application",
                                 "Enable the local MCP diagnostics interface in read-only mode."))};
    QCommandLineOption control{
        QStringLiteral("mcp-control"),
        applicationText(QT_TRANSLATE_NOOP(
            "Application", "Allow the local MCP diagnostics interface to change application state."))};
};

void describeCommandLine(QCommandLineParser& parser, const CommandLineOptions& options)
{
    parser.setApplicationDescription(
        applicationText(QT_TRANSLATE_NOOP("Application",
                                          "Video motion amplification for technical equipment.")));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(options.debug);
    parser.addOption(options.control);
}

// Help and version are answered in text only, so they need no display; the GUI application
// object cannot even be created without one.
bool asksForTextOnly(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const CommandLineOptions options;
    describeCommandLine(parser, options);
    // An unknown option leaves the rest parsed; the GUI start reports it as before.
    parser.parse(arguments);
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))
        || parser.isSet(QStringLiteral("version"));
}

constexpr char kVersion[] = "0.3.37 build 74";

void nameOrganisationAndVersion()
{
    QCoreApplication::setOrganizationName(QStringLiteral("VEXO"));
    QCoreApplication::setApplicationVersion(QLatin1String(kVersion));
}

// The translators, installed for as long as this lives, and the command line processed with
// them: the option texts are translated when the options are made, after the catalogues are in.
// Help, version and an unknown option end the process while this is made, as Qt's parser does.
struct ProcessedCommandLine {
    explicit ProcessedCommandLine(const QCoreApplication& application)
        : translators(QLocale::system())
    {
        QCoreApplication::setApplicationName(QStringLiteral("vexo-motion"));
        describeCommandLine(parser, options);
        parser.process(application);
    }

    const InstalledTranslators translators;
    const CommandLineOptions options;
    QCommandLineParser parser;
};

int answerInText(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    nameOrganisationAndVersion();
    // Prints the help or the version (or the parser's error) and ends the process.
    const ProcessedCommandLine commandLine(application);
    return 0;
}

} // namespace

int runApplication(int argc, char** argv, const QUrl& mainQml)
{
    // Everything below lives in this frame and goes in reverse order: the engine and its windows
    // first, then the diagnostic service, then the controllers with their threads, and only then
    // the translators and the application object.
    if (asksForTextOnly(argc, argv))
        return answerInText(argc, argv);
    QGuiApplication application(argc, argv);
    project_data::TemporaryVideo::removeStaleResults();

    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/ui/icons/application.png")));
    nameOrganisationAndVersion();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("vexo-motion ") + QLatin1String(kVersion));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    const ProcessedCommandLine commandLine(application);
    const QCommandLineParser& parser = commandLine.parser;
    const QCommandLineOption& debugOption = commandLine.options.debug;
    const QCommandLineOption& controlOption = commandLine.options.control;

    items::registerFrameItems();

    // From here on SIGTERM, SIGINT, SIGHUP and SIGQUIT end the program through the orderly
    // teardown.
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
    if (!engine.rootObjects().isEmpty())
        keepFrameOnScreen(qobject_cast<QWindow*>(engine.rootObjects().constFirst()));

    const int result = engine.rootObjects().isEmpty() ? -1 : application.exec();
    return result;
}

} // namespace vexo::ui
