#include "qml_test_setup.h"

#include "app/items/register_frame_items.h"
#include "app/translation_catalogues.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQuickStyle>

namespace vexo::test_app {

void QmlTestSetup::applicationAvailable()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    ui::items::registerFrameItems();
    const QLocale locale;
    for (const QString& baseName : ui::translationCatalogueBaseNames()) {
        auto translator = std::make_unique<QTranslator>();
        if (ui::loadTranslationCatalogue(*translator, locale, baseName)) {
            QCoreApplication::installTranslator(translator.get());
            m_translators.push_back(std::move(translator));
        }
    }
}

} // namespace vexo::test_app
