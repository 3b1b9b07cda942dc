#include "tests/app/VisibleTexts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

namespace orvek::testing {
namespace {

// As a person reads it: no mnemonic marks, no shortcut column.
QString asShown(QString text) {
    if (const qsizetype tab = text.indexOf(QLatin1Char('\t')); tab >= 0) text.truncate(tab);
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

struct Texts {
    QStringList list;
    void add(const QString& text) {
        const QString shown = asShown(text);
        if (!shown.trimmed().isEmpty() && !list.contains(shown)) list << shown;
    }
};

void addMenu(Texts& out, const QMenu* menu) {
    out.add(menu->title());
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        out.add(a->text());
        if (menu->toolTipsVisible()) out.add(a->toolTip());
        if (a->menu()) addMenu(out, a->menu());
    }
}

void addItemView(Texts& out, const QAbstractItemView* view) {
    const QAbstractItemModel* model = view->model();
    if (!model) return;
    const auto* tree = qobject_cast<const QTreeView*>(view);
    if (tree && !tree->isHeaderHidden()) {
        for (int c = 0; c < model->columnCount(tree->rootIndex()); ++c)
            if (!tree->header()->isSectionHidden(c))
                out.add(model->headerData(c, Qt::Horizontal).toString());
    }
    const auto* list = qobject_cast<const QListView*>(view);
    const QModelIndex root = view->rootIndex();
    const int rows = std::min(model->rowCount(root), 200);
    for (int r = 0; r < rows; ++r) {
        if ((tree && tree->isRowHidden(r, root)) || (list && list->isRowHidden(r))) continue;
        // Every column a person sees: a file dialog's list says a file's size, type and date
        // beside its name.
        for (int c = 0; c < model->columnCount(root); ++c) {
            if ((tree && tree->isColumnHidden(c)) || (list && c != list->modelColumn())) continue;
            const QModelIndex at = model->index(r, c, root);
            out.add(model->data(at, Qt::DisplayRole).toString());
            out.add(model->data(at, Qt::ToolTipRole).toString());
        }
    }
}

QString labelText(const QLabel* label) {
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
}

void addWidget(Texts& out, const QWidget* w) {
    if (w->isWindow()) out.add(w->windowTitle());
    out.add(w->toolTip());
    if (const auto* label = qobject_cast<const QLabel*>(w)) out.add(labelText(label));
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) out.add(button->text());
    if (const auto* group = qobject_cast<const QGroupBox*>(w)) out.add(group->title());
    if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            out.add(tabs->tabText(i));
            out.add(tabs->tabToolTip(i));
        }
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        out.add(combo->currentText());
        for (int i = 0; i < combo->count(); ++i) {
            out.add(combo->itemText(i));
            out.add(combo->itemData(i, Qt::ToolTipRole).toString());
        }
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        if (edit->echoMode() == QLineEdit::Normal) out.add(edit->text());
        out.add(edit->placeholderText());
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(w)) out.add(text->toPlainText());
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(w)) out.add(text->toPlainText());
    if (const auto* view = qobject_cast<const QAbstractItemView*>(w)) addItemView(out, view);
    if (const auto* menu = qobject_cast<const QMenu*>(w)) addMenu(out, menu);
    if (const auto* box = qobject_cast<const QMessageBox*>(w)) {
        out.add(box->text());
        out.add(box->informativeText());
        out.add(box->detailedText());
    }
    for (const QAction* a : w->actions())
        if (a->isVisible()) out.add(a->text());
}

}  // namespace

QStringList visibleTexts(const QWidget* root) {
    Texts out;
    addWidget(out, root);
    for (const QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisibleTo(root)) addWidget(out, w);
    // Actions a dialog keeps for the menus it builds when asked (a file dialog's "Rename").
    for (const QAction* a : root->findChildren<QAction*>())
        if (a->isVisible() && !a->isSeparator()) out.add(a->text());
    return out.list;
}

QStringList latinWords(const QString& text, const LatinAllowance& allowed) {
    QString rest = text;
    // Paths and file names first: a phrase may stand inside one.
    for (const QRegularExpression& p : allowed.patterns) rest.replace(p, QStringLiteral(" "));
    QStringList phrases = allowed.phrases;
    std::sort(phrases.begin(), phrases.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& phrase : phrases) {
        const QRegularExpression whole(QStringLiteral("(?<![A-Za-z])") +
                                       QRegularExpression::escape(phrase) +
                                       QStringLiteral("(?![A-Za-z])"));
        rest.replace(whole, QStringLiteral(" "));
    }
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList found;
    for (auto it = word.globalMatch(rest); it.hasNext();) found << it.next().captured();
    return found;
}

QStringList textsOfModal(const std::function<void()>& open,
                         const std::function<void(QWidget*)>& seen) {
    QStringList texts;
    bool came = false;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown) shown = QApplication::activeModalWidget();
        if (!shown || came) return;
        came = true;
        probe.stop();
        if (seen) seen(shown);
        texts = visibleTexts(shown);
        if (auto* dialog = qobject_cast<QDialog*>(shown))
            dialog->reject();
        else
            shown->close();
    });
    probe.start();
    open();
    // A menu may pop up without waiting, and a box may come from a timer a moment later.
    if (!came) came = QTest::qWaitFor([&] { return came; }, 5000);
    probe.stop();
    if (!came) ADD_FAILURE() << "no dialog, box or menu came up";
    return texts;
}

QStringList textsOfContextMenu(QWidget* target) {
    QWidget* receiver = target;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) receiver = area->viewport();
    const QPoint at = receiver->rect().center();
    return textsOfModal([&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, receiver->mapToGlobal(at));
        QApplication::sendEvent(receiver, &event);
    });
}

}  // namespace orvek::testing
