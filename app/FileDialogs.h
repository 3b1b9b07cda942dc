#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace orvek {

// The window's file dialogs, the main window's and the trends window's alike. Each starts in the
// folder last chosen in any of them, for the run; nothing is kept between runs.
//
// They are Qt's own, since the desktop's would speak the system's language, and Russian down to
// the cells of their list: Qt's catalogue has no word for a folder's type there, and Qt writes
// sizes and dates in the system's locale (English under LANG=C) whatever the program's default,
// so the dialog names the types itself and shows sizes and dates the Russian way ("22,61 кБ",
// "16.04.2019 14:07"). Its columns, which Qt sizes for English texts, are widened to their Russian
// heads and cells, and the dialog to show them all. What the dialogs show never reaches a frame or
// a file.
class FileDialogs {
  public:
    // Asks for a file to write, suggesting the path `suggested`; empty when the user cancels.
    using ChooseSaveFile = std::function<QString(const QString& caption, const QString& suggested)>;
    // Asks for a folder, starting in `start`; empty when the user cancels.
    using ChooseFolder = std::function<QString(const QString& caption, const QString& start)>;
    // Asks for existing files to read, starting in `start`; empty when the user cancels.
    using ChooseOpenFiles =
        std::function<QStringList(const QString& caption, const QString& start)>;

    // The first dialog starts in `start`. Empty functions: Qt's dialogs as above; tests answer
    // instead.
    explicit FileDialogs(QString start, ChooseSaveFile chooseSaveFile = {},
                         ChooseFolder chooseFolder = {}, ChooseOpenFiles chooseOpenFiles = {});

    // A file to write over `parent`, suggesting `name` in the last folder.
    QString saveFile(QWidget* parent, const QString& caption, const QString& name);
    // The same with a choice of types ("Отчёт PDF (*.pdf)", …), the first chosen at the start: a
    // name typed without a suffix gets the chosen type's.
    QString saveFile(QWidget* parent, const QString& caption, const QString& name,
                     const QStringList& filters);
    // A folder over `parent`.
    QString folder(QWidget* parent, const QString& caption);
    // Existing files to read over `parent` (Qt's name filter `filter`, "Журналы (*.csv)"); empty
    // when the user cancels.
    QStringList openFiles(QWidget* parent, const QString& caption, const QString& filter);

    // The next dialog starts in `folder` (a folder the program writes to without a dialog).
    void remember(const QString& folder) { last_ = folder; }
    const QString& lastFolder() const { return last_; }

  private:
    QString last_;
    ChooseSaveFile chooseSaveFile_;
    ChooseFolder chooseFolder_;
    ChooseOpenFiles chooseOpenFiles_;
};

}  // namespace orvek
