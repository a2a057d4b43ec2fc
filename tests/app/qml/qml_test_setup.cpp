/*
 * Prepares the QML test process once its application object exists and before test files load: it
 * picks the controls style, makes C++ types known to QML, then installs translations. Qt Quick
 * Test finds the slot by its name, so renaming it would silently skip all of this. The translators
 * live in the setup object because installing one does not hand over ownership.
 */
#include "qml_test_setup.h"

#include "app/controllers/application_controller.h"
#include "app/items/register_frame_items.h"
#include "test_application_controller.h"
#include "test_clips.h"
#include "app/translation_catalogues.h"

#include "tests/support/text_typing.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQuickStyle>
#include <QtQml/qqml.h>

namespace vexo::test_app {

void QmlTestSetup::applicationAvailable()
{
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    ui::items::registerFrameItems();
    // The real controllers and generated clips for views that are tested on the whole workflow.
    qmlRegisterType<ui::controllers::ApplicationController>("VexoTest", 1, 0,
                                                             "ApplicationController");
    qmlRegisterType<TestClips>("VexoTest", 1, 0, "TestClips");
    qmlRegisterType<test_support::TextTyping>("VexoTest", 1, 0, "TextTyping");
    qmlRegisterType<HeldPreviewApplicationController>("VexoTest", 1, 0,
                                                      "HeldPreviewApplicationController");
    qmlRegisterType<CameraTestHooks>("VexoTest", 1, 0, "CameraTestHooks");
    qmlRegisterType<FakeCameraRig>("VexoTest", 1, 0, "FakeCameraRig");
    qmlRegisterType<FakeCameraApplicationController>("VexoTest", 1, 0,
                                                     "FakeCameraApplicationController");
    const QLocale locale;
    {
        auto translator = std::make_unique<QTranslator>();
        if (ui::loadQtTranslationCatalogue(*translator, locale)) {
            QCoreApplication::installTranslator(translator.get());
            m_translators.push_back(std::move(translator));
        }
    }
    // Qt asks the translator installed last first, so for a text found in several catalogues the
    // ones loaded here win over Qt's own.
    for (const QString& baseName : ui::translationCatalogueBaseNames()) {
        auto translator = std::make_unique<QTranslator>();
        if (ui::loadTranslationCatalogue(*translator, locale, baseName)) {
            QCoreApplication::installTranslator(translator.get());
            m_translators.push_back(std::move(translator));
        }
    }
}

} // namespace vexo::test_app
