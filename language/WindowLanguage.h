#pragma once

#include <QStringList>

namespace orvek {

// The window speaks Russian whatever the system's language (LANG=C, en_US or none): Qt's own
// texts (file dialogs, the standard buttons of message boxes, "Показать подробности...", the
// context menus of text fields) come from Qt's Russian catalogue, and the program's default locale
// is Russian. Qt's file list writes sizes and dates in the system's locale all the same, and its
// catalogue lacks a few of the list's words: FileDialogs.h sees to those. Numbers of ours never go
// through a locale. Call once the application object exists.
//
// Returns the catalogue files that could not be loaded from `folder` (Qt's translations folder
// unless a test names another); the window then works with Qt's English texts for them.
QStringList speakRussian(const QString& folder = QString());

// The Qt catalogues the window's widgets need, by name ("qtbase_ru").
QStringList qtCatalogues();

}  // namespace orvek
