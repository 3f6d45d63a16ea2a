// Qt's own Chinese: the texts Qt draws itself (standard buttons such as
// 确定/取消/是/否, the folder chooser, every dialog Qt builds) come from the
// translations Qt ships (Debian: qt6-translations-l10n), found where
// QLibraryInfo says they are.
//
// The window is Chinese whatever the system locale says, so a locale that is
// not Chinese gets Simplified Chinese; a Chinese one gets its own (zh_TW:
// Traditional), and Simplified where Qt has none for it.
#pragma once

#include <QLocale>

class QTranslator;

namespace kestrune::gui {

// Installs Qt's translation for locale into the running application, which
// owns the translator. Call before any widget is made. Null when no
// translation was found (the texts stay Qt's English).
QTranslator* installChineseTranslations(const QLocale& locale = QLocale::system());

}  // namespace kestrune::gui
