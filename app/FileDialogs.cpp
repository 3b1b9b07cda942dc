#include "app/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace orvek {
namespace {

// The columns of Qt's file list (QFileSystemModel's order).
enum Column { kNameColumn, kSizeColumn, kTypeColumn, kDateColumn };

QLocale russian() {
    return QLocale(QLocale::Russian, QLocale::Russia);
}

// What the list says an entry is. A file keeps Qt's word, its MIME type's comment, which already
// follows the program's Russian locale ("Документ Markdown"); Qt's other words are English.
class RussianTypes : public QFileIconProvider {
  public:
    QString type(const QFileInfo& info) const override {
        if (info.isFile()) return QFileIconProvider::type(info);
        if (info.isDir()) return QStringLiteral("Папка");
        if (info.isSymLink()) return QStringLiteral("Ссылка");  // one that leads nowhere
        return QStringLiteral("Особый файл");                   // a device, a socket, a FIFO
    }
};

// The one provider for the run: the dialog's model asks it from a thread of its own, which may
// still run while a dialog is being deleted.
QAbstractFileIconProvider* russianTypes() {
    static RussianTypes types;
    return &types;
}

// Sizes and dates as a Russian reader writes them, where Qt's model asks the system's locale.
class RussianCells : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
            case kSizeColumn:
                return files->isDir(source) ? QString() : sizeText(files->size(source));
            case kDateColumn:
                return locale_.toString(files->lastModified(source), QLocale::ShortFormat);
            default:
                return QIdentityProxyModel::data(index, role);
        }
    }

  private:
    // "5 Б", "1 023 Б", then "2,93 кБ", "4,77 МБ": the locale's own word for bytes is a plural
    // that reads wrong after most numbers ("5 байты"), and its binary units are English (KiB).
    QString sizeText(qint64 bytes) const {
        if (bytes < 1024) return QStringLiteral("%1 Б").arg(locale_.toString(bytes));
        return locale_.formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
    }

    const QLocale locale_ = russian();
};

// Qt's own dialog, Russian in its list too. Qt sizes the list's columns for English texts ("Date
// Modified", "mp3Folder", "10/29/81 02:02PM"): as the dialog opens, and as a folder's listing
// comes, each column is widened to what its head needs, and the size, type and date columns to
// what they list ("Изображение PNG"); then the dialog to show every column, as far as the screen
// allows. On a screen too narrow the names' column gives up to half its width; past that the
// list scrolls sideways, since a name is what one chooses by.
class RussianFileDialog : public QFileDialog {
  public:
    RussianFileDialog(QWidget* parent, const QString& caption, const QString& folder)
        : QFileDialog(parent, caption, folder) {
        setOption(QFileDialog::DontUseNativeDialog);
        setLocale(russian());
        setIconProvider(russianTypes());
        auto* cells = new RussianCells(this);  // the dialog owns it
        setProxyModel(cells);
        if (auto* files = qobject_cast<QFileSystemModel*>(cells->sourceModel()))
            connect(files, &QFileSystemModel::directoryLoaded, this, [this] {
                if (isVisible()) fitColumns();
            });
    }

  protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        fitColumns();
    }

  private:
    void fitColumns() {
        auto* list = findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!list) return;
        QHeaderView* heads = list->header();
        if (qtNameWidth_ == 0) qtNameWidth_ = heads->sectionSize(kNameColumn);
        const QAbstractItemView& cells = *list;  // measures the widest cell in sight
        for (int c = 0; c < heads->count(); ++c) {
            const int listed = c == kNameColumn ? 0 : cells.sizeHintForColumn(c);
            heads->resizeSection(
                c, std::max({heads->sectionSize(c), heads->sectionSizeHint(c), listed}));
        }
        int missing = heads->length() - list->viewport()->width();
        if (missing <= 0) return;
        if (const QScreen* on = screen()) {
            // Wider, and moved left as far as it would pass the screen's right edge.
            const QRect area = on->availableGeometry();
            const int wider = std::clamp(area.width() - frameGeometry().width(), 0, missing);
            const int over = frameGeometry().right() + wider - area.right();
            setGeometry(
                geometry().adjusted(over > 0 ? -over : 0, 0, over > 0 ? wider - over : wider, 0));
            missing -= wider;
        }
        if (missing > 0)
            heads->resizeSection(kNameColumn,
                                 std::max({heads->sectionSizeHint(kNameColumn), qtNameWidth_ / 2,
                                           heads->sectionSize(kNameColumn) - missing}));
    }

    int qtNameWidth_ = 0;  // the names' column as Qt made it
};

// The first file or folder chosen; empty when the dialog was cancelled.
QString run(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return QString();
    return dialog.selectedFiles().value(0);
}

// "pdf" of "Отчёт PDF (*.pdf)".
QString filterSuffix(const QString& filter) {
    const qsizetype star = filter.indexOf(QLatin1String("(*."));
    return star < 0 ? QString() : filter.mid(star + 3).section(u')', 0, 0).section(u' ', 0, 0);
}

QString askSaveFile(QWidget* parent, const QString& caption, const QString& suggested,
                    const QStringList& filters = {}) {
    const QFileInfo file(suggested);
    RussianFileDialog dialog(parent, caption, file.absolutePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
        dialog.setDefaultSuffix(filterSuffix(filters.first()));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString& f) { dialog.setDefaultSuffix(filterSuffix(f)); });
    }
    dialog.selectFile(file.fileName());
    return run(dialog);
}

QString askFolder(QWidget* parent, const QString& caption, const QString& start) {
    RussianFileDialog dialog(parent, caption, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return run(dialog);
}

QStringList askOpenFiles(QWidget* parent, const QString& caption, const QString& start,
                         const QString& filter) {
    RussianFileDialog dialog(parent, caption, start);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters({filter, QStringLiteral("Все файлы (*)")});
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

}  // namespace

FileDialogs::FileDialogs(QString start, ChooseSaveFile chooseSaveFile, ChooseFolder chooseFolder,
                         ChooseOpenFiles chooseOpenFiles)
    : last_(std::move(start)),
      chooseSaveFile_(std::move(chooseSaveFile)),
      chooseFolder_(std::move(chooseFolder)),
      chooseOpenFiles_(std::move(chooseOpenFiles)) {}

QString FileDialogs::saveFile(QWidget* parent, const QString& caption, const QString& name,
                              const QStringList& filters) {
    const QString suggested = QDir(last_).filePath(name);
    const QString path = chooseSaveFile_ ? chooseSaveFile_(caption, suggested)
                                         : askSaveFile(parent, caption, suggested, filters);
    if (!path.isEmpty()) last_ = QFileInfo(path).absolutePath();
    return path;
}

QStringList FileDialogs::openFiles(QWidget* parent, const QString& caption, const QString& filter) {
    const QStringList chosen = chooseOpenFiles_ ? chooseOpenFiles_(caption, last_)
                                                : askOpenFiles(parent, caption, last_, filter);
    if (!chosen.isEmpty()) last_ = QFileInfo(chosen.first()).absolutePath();
    return chosen;
}

QString FileDialogs::saveFile(QWidget* parent, const QString& caption, const QString& name) {
    return saveFile(parent, caption, name, {});
}

QString FileDialogs::folder(QWidget* parent, const QString& caption) {
    const QString chosen =
        chooseFolder_ ? chooseFolder_(caption, last_) : askFolder(parent, caption, last_);
    if (!chosen.isEmpty()) last_ = chosen;
    return chosen;
}

}  // namespace orvek
