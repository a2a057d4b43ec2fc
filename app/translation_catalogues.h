#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QTranslator;

namespace vexo::ui {

// The translation catalogues embedded under ":/i18n", in loading order: the interface and its
// controllers, the motion engine, the media code.
QStringList translationCatalogueBaseNames();

// Loads "<baseName>_<locale>.qm" from ":/i18n", trying the locale's interface languages as Qt
// does. False when no catalogue fits, which is normal for English.
bool loadTranslationCatalogue(QTranslator& translator, const QLocale& locale,
                              const QString& baseName);

// Loads Qt's own catalogue for the locale from the Qt installation (standard buttons, file
// dialogs, message boxes). False when the installation has none for it.
bool loadQtTranslationCatalogue(QTranslator& translator, const QLocale& locale);

} // namespace vexo::ui
