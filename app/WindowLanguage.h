#pragma once

#include <QStringList>

namespace orvek {

// The window speaks Russian whatever the system's language (LANG=C, en_US or none): Qt's own
// texts (file dialogs, the standard buttons of message boxes, "Показать подробности...", the
// context menus of text fields) come from Qt's Russian catalogue, Qt's own formats (file sizes
// and dates in the file dialog) from the Russian locale, and boxes are titled "ORVEK". Numbers of
// ours never go through a locale. Call once the application object exists.
//
// Returns the catalogue files that could not be loaded; the window then works with Qt's English
// texts for them.
QStringList speakRussian();

// The Qt catalogues the window's widgets need, by name ("qtbase_ru").
QStringList qtCatalogues();

}  // namespace orvek
