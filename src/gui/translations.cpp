/*
 * Loads Qt's own qtbase translations in Chinese and installs them on the application. It returns
 * the installed translator, which the application instance owns, or nullptr when none loads or
 * installation fails.
 */
#include "gui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kestrune::gui {

QTranslator* installChineseTranslations(const QLocale& locale) {
    const QString directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(QCoreApplication::instance());
    // The locale's own first (its user-interface languages, in order), then
    // the Chinese Qt has for its script.
    bool loaded = locale.language() == QLocale::Chinese &&
                  translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), directory);
    if (!loaded && locale.language() == QLocale::Chinese && locale.script() == QLocale::TraditionalChineseScript)
        loaded = translator->load(QStringLiteral("qtbase_zh_TW"), directory);
    // Reached for any locale, Chinese or not, when nothing earlier loaded: simplified Chinese is
    // the last try.
    if (!loaded) loaded = translator->load(QStringLiteral("qtbase_zh_CN"), directory);
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

}  // namespace kestrune::gui
