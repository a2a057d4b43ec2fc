#include "translation_catalogues.h"

#include <QLibraryInfo>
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

bool loadQtTranslationCatalogue(QTranslator& translator, const QLocale& locale)
{
    // "qt" is Qt's own collection: the base texts and those of its QML controls and dialogs.
    return translator.load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

} // namespace vexo::ui
