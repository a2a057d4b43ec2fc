#include "translation_catalogues.h"

#include <QTranslator>

namespace vexo::ui {

QStringList translationCatalogueBaseNames()
{
    return {QStringLiteral("vexo-motion"), QStringLiteral("vexo-zavara_zavara_core"),
            QStringLiteral("vexo-zavara_media")};
}

bool loadTranslationCatalogue(QTranslator& translator, const QLocale& locale,
                              const QString& baseName)
{
    return translator.load(locale, baseName, QStringLiteral("_"), QStringLiteral(":/i18n"));
}

} // namespace vexo::ui
