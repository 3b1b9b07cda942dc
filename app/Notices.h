#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace orvek {

// The title of every box the window shows. Not Qt's application display name: set, Qt would add
// it to every window's title on X11, the main window's "ORVEK 6.3" too.
inline constexpr char kBoxTitle[] = "ORVEK";

// The one way the window tells the user something that stops nothing: a readings log or a wire
// capture that stopped itself, a file that could not be written, a replay that cannot go on, a
// port whose device went away. Each is said in Russian, in a box that blocks nothing, and only
// once the event that raised it has returned: a notice may be raised inside the receive handler,
// which must never wait on a window. Notices come in the order they were posted.
class Notices : public QObject {
    Q_OBJECT
  public:
    // Shows one notice; `detail` (the system's or the reader's words) may be empty.
    using Show = std::function<void(const QString& text, const QString& detail)>;

    // Without `show`, a non-modal box over `window`.
    explicit Notices(QWidget* window, Show show = {}, QObject* parent = nullptr);

    void post(const QString& text, const QString& detail = QString());

  private:
    void showBox(const QString& text, const QString& detail);

    QPointer<QWidget> window_;
    Show show_;
};

}  // namespace orvek
