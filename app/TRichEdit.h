#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>
#include <functional>

class QMenu;

namespace orvek {

// A text view of the window. Its text is a mirror of a DisplayFields view: the received bytes
// (one character each, U+0000..U+00FF) with CR LF, a lone CR or a lone LF shown as one line break.
//
// Appends arrive once per received chunk, far more often than the screen refreshes, and the view
// may hold tens of megabytes. So an append only queues its text; a short single-shot timer then
// inserts everything queued at the end of the document in one step, which costs time in
// proportion to the new text, not to the text already shown.
class TRichEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    static constexpr int kFlushDelayMs = 20;

    explicit TRichEdit(QWidget* parent = nullptr);

    // Replaces the whole text at once; anything still queued is dropped with the old text.
    void replaceText(const QString& text);
    // Queues `chunk` behind the text already shown; it reaches the screen at the next flush.
    void appendText(const QString& chunk);
    // Shows the queued text now. A reader at the bottom follows the new text; one who has
    // scrolled up keeps their place.
    void flush();
    bool hasQueuedText() const { return !queued_.isEmpty(); }

    // Lets the window add its own actions to the context menu just before it opens.
    using MenuHook = std::function<void(QMenu&)>;
    void setMenuHook(MenuHook hook) { menuHook_ = std::move(hook); }
    // The context menu as it would open now (the text edit's own, then the hook's actions); the
    // caller owns it.
    QMenu* createContextMenu();

    // The received text as the view shows it. `crPending` carries a CR that ended the previous
    // piece, so that a CR LF torn between two chunks still makes one line break.
    static QString forDisplay(const QString& text, bool& crPending);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    MenuHook menuHook_;
    QString queued_;
    bool crPending_ = false;
    QTimer flushTimer_;
};

}  // namespace orvek
