#pragma once

#include <QRegularExpression>
#include <QStringList>
#include <functional>

class QWidget;

namespace orvek::testing {

// Every text a person can see in a widget tree, each once: window titles, labels, buttons, group
// and tab captions, the items of lists and their tooltips, text fields, the headers and rows of
// item views (every column shown), menu actions (submenus too), tooltips, a message box's text,
// informative and detailed text (also while the details are folded away), and the texts of the
// actions a widget holds for its menus (a file dialog's "New Folder", "Rename"). Hidden widgets are
// left out; a mnemonic's "&" is dropped and a menu entry's shortcut ("\tCtrl+C") is cut off.
QStringList visibleTexts(const QWidget* root);

// What may stand in Latin letters in a window that speaks Russian.
struct LatinAllowance {
    QStringList phrases;                 // whole, between non-letters: "Baud rate", "ORVEK"
    QList<QRegularExpression> patterns;  // "/dev/ttyUSB0", "orvek-….csv", "(Error: 13)"
};

// The words of two or more Latin letters in `text` that the allowance does not cover.
QStringList latinWords(const QString& text, const LatinAllowance& allowed);

// Runs `open`, which shows a modal dialog, a message box or a menu and returns only once it has
// closed; gathers the texts of what it showed and closes it. `seen` (may be empty) looks at the
// widget first. Fails the test when nothing came up.
QStringList textsOfModal(const std::function<void()>& open,
                         const std::function<void(QWidget*)>& seen = {});

// Right-clicks `target` (a scroll area's viewport for a text view) and gathers the texts of the
// menu that comes up.
QStringList textsOfContextMenu(QWidget* target);

}  // namespace orvek::testing
