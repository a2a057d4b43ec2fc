/*
 * Prepares the process for the QML views under test and makes the pictures they show. The setup
 * slot runs before any test QML is loaded, and its object then owns the installed translators. A
 * test paints a frame of known colours and reads single pixels back to see which part ended up
 * where.
 */
#include "spectrum_views_setup.h"

#include "app/controllers/application_controller.h"
#include "app/items/register_frame_items.h"
#include "app/translation_catalogues.h"
#include "vibration_clips.h"
#include "spectrum_controller_double.h"

#include "tests/support/text_typing.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPainter>
#include <QQuickStyle>
#include <QtQml/qqml.h>

namespace vexo::test_spectrum {

QImage TestFrames::quadrants(int width, int height) const
{
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_RGBA8888);
    QPainter painter(&image);
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    painter.fillRect(0, 0, halfWidth, halfHeight, QColor(200, 40, 40));
    // The right and bottom quadrants take the odd column or row, since a new QImage is
    // uninitialised and must be painted completely: a width of 5 splits into 2 and 3.
    painter.fillRect(halfWidth, 0, width - halfWidth, halfHeight, QColor(40, 200, 40));
    painter.fillRect(0, halfHeight, halfWidth, height - halfHeight, QColor(40, 40, 200));
    painter.fillRect(halfWidth, halfHeight, width - halfWidth, height - halfHeight, QColor(220, 220, 40));
    return image;
}

QColor TestFrames::pixel(const QImage& image, int x, int y) const
{
    // Also catches a null image; the caller then gets an invalid colour, not black.
    if (!image.valid(x, y))
        return {};
    return image.pixelColor(x, y);
}

void SpectrumViewsSetup::applicationAvailable()
{
    // The style must be chosen before any QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    ui::items::registerFrameItems();
    qmlRegisterType<SpectrumControllerDouble>("VexoTest", 1, 0, "SpectrumControllerDouble");
    qmlRegisterType<TestFrames>("VexoTest", 1, 0, "TestFrames");
    qmlRegisterType<VibrationClips>("VexoTest", 1, 0, "VibrationClips");
    qmlRegisterType<test_support::TextTyping>("VexoTest", 1, 0, "TextTyping");
    // The real controllers, for the views driven through a whole analysis.
    qmlRegisterType<ui::controllers::ApplicationController>("VexoTest", 1, 0,
                                                             "ApplicationController");
    const QLocale locale;
    for (const QString& baseName : ui::translationCatalogueBaseNames()) {
        auto translator = std::make_unique<QTranslator>();
        if (ui::loadTranslationCatalogue(*translator, locale, baseName)) {
            QCoreApplication::installTranslator(translator.get());
            // installTranslator takes no ownership, so the member keeps the translator alive; one
            // that failed to load is destroyed with its iteration.
            m_translators.push_back(std::move(translator));
        }
    }
}

} // namespace vexo::test_spectrum
