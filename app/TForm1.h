#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <optional>

#include "app/Notices.h"
#include "app/Recorders.h"
#include "app/StatusLine.h"
#include "core/DisplayFields.h"
#include "core/Error.h"
#include "core/TimeSource.h"
#include "diagram/VectorDiagram.h"
#include "receive/ReceiveHandler.h"
#include "serial/DeviceWatch.h"
#include "serial/PortMap.h"
#include "serial/SerialPort.h"
#include "session/Session.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QWindow;

namespace orvek {

class LogView;
class TComLed;
class ValueLabel;
class DiagramSurface;

// The style the window is drawn in, as QApplication::setStyle takes it: the classic one puts a
// group's caption on its frame line and keeps controls flat, which is what the fixed pixel layout
// was drawn for.
inline constexpr char kWindowStyle[] = "Windows";

// The window's ways of drawing less per frame, all on in the program; a benchmark switches each
// off to measure what it saves (bench/frame_paint_bench.cpp).
struct DrawingShortcuts {
    bool glyphLabels = true;  // value labels drawn from glyph runs
    bool backdrops = true;    // opaque pages, boxes and labels
    bool boxPictures = true;  // boxes painted from a picture
};

// What the window takes from outside, so tests can run it at a fixed instant and capture its
// messages instead of opening modal boxes.
struct TForm1Deps {
    LocalClock clock = systemClock();
    // Shows `text` alone in a modal box; `detail` (the system's explanation) may be empty.
    // Empty function: a QMessageBox over the window.
    std::function<void(const QString& text, const QString& detail)> message;
    // Shows a notice that stops nothing (see Notices), once the event that raised it has
    // returned. Empty function: a non-modal box over the window.
    std::function<void(const QString& text, const QString& detail)> notice;
    // The pauses of the command sequences; tests record them instead of sleeping.
    Pause pause = systemPause();
    // COM numbers and the device paths behind them, with the user's --port mappings applied.
    PortMap portMap;
    // How the probe tries a device: an exclusive open and close.
    PortOpener opener = openExclusively;
    // The serial devices the system lists now; the port list follows them as they come and go.
    std::function<QStringList()> listDevices = PortMap::systemDevicePaths;
    // Whether to watch /dev for devices coming and going (tests call devicesChanged() instead).
    bool watchDevices = true;
    // The numbers --port gave: listed even while their device is not there yet.
    QList<int> givenPorts;
    // Whether a device path leads to something now.
    std::function<bool(const QString& path)> deviceExists = [](const QString& path) {
        return QFileInfo::exists(path);
    };
    // A list item's tooltip where it should say more than the device path (the demo port).
    QMap<int, QString> portTooltips;
    // The COM number that plays a capture back (orvek --replay) and the capture's file; the
    // window marks that port as a replay wherever it names it. 0: none.
    struct Replay {
        int comNumber = 0;
        QString file;
        bool hasClock = false;  // the capture says when it began: readings keep their times
    } replay;
    // The port component ComPort1; empty: the QSerialPort device on portMap.
    std::function<std::unique_ptr<SerialPort>(const PortMap&)> makePort;
    // Shows the PIN dialog modally; bound once pin_form exists.
    std::function<void()> showPinDialog;
    // The readings log, snapshots, saved views and trends; they read the PC clock above.
    RecordersDeps recorders;
    // A device that goes away is waited for and connected again (--reconnect); the user may
    // change it in the Данные page's menu.
    bool reconnect = false;
    DrawingShortcuts drawing;
};

// Where the window goes when first shown: the middle of the desktop by integer halving, never
// left of or above the desktop's top-left corner.
QPoint centredOnDesktop(const QRect& desktop, const QSize& window);
// The area all screens together span.
QRect desktopArea();

// The main window: it builds its controls, mirrors the session's fields into them and forwards
// its events to the session. Handlers carry the names of the control and the event they serve.
class TForm1 : public QWidget, private DisplayObserver {
    Q_OBJECT
  public:
    static constexpr QSize kClientSize{882, 439};

    explicit TForm1(TForm1Deps deps = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    Session& session() { return *session_; }
    DisplayFields& fields() { return session_->fields(); }
    QTimer& timer1() { return Timer1; }
    QTimer& timer2() { return *session_->clockSetting().timer2(); }
    SerialPort& comPort1() { return *ComPort1; }
    PinState& pinState() { return session_->pin(); }
    VectorDiagram& diagram() { return *diagram_; }
    Recorders& recorders() { return *recorders_; }
    // The status line beside the tabs as shown (empty when all is well); see StatusLine.
    QString decodeStatus() const;
    // Devices came or went: new ones join the list after those listed, one that came back under
    // another node keeps its name, and each item's tooltip says whether its device is there.
    void devicesChanged();
    // What the line says, for whatever else the window is in (automatic reconnection).
    StatusLine& statusLine() { return status_; }
    DiagramSurface& paintBox() { return *PaintBox1; }
    TComLed& comLed() { return *ComLed1; }
    // Shows every view's new text now instead of at the next screen refresh. A view that is not
    // shown catches up when it is.
    void flushViews();

    // PortList (ComboBox1): the ports found, in the order added; nothing picked until the user
    // picks one. `devicePath` becomes the item's tooltip. portAt gives the port's name, whatever
    // mark the list shows beside it.
    void addPort(const QString& name, const QString& devicePath = QString());
    int portCount() const;
    int pickedPort() const;  // -1 when no item is picked
    QString portAt(int index) const;

    // Draws one labelled vector into the diagram's work bitmap.
    void DrawVector(int angle, int width, QColor color, int length, const QString& STR, int STRL);

    // Handlers.
    void FormCreate();
    bool FormCanResize(int newWidth, int newHeight) const;
    void FormPaint();
    void PageControl1Change();
    void Timer1Timer();
    void Button3Click();
    void Button5Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button1Click();
    void Button2Click();
    void Button4Click();
    void Button6Click();
    void Button7Click();
    void Button11Click();
    void Button12Click();
    void ComPort1RxChar();

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void buildControls();
    void connectHandlers();
    void probePorts();
    void insertPort(int n);
    QStringList absentGivenPorts() const;
    void showPortNotices();
    void createDiagram();
    void createRecorders();
    void showMessage(const QString& text, const QString& detail = QString());
    void showError(const Error& e) { showMessage(e.text(), e.detail()); }
    // Runs a button's steps; a serial failure skips the rest and reaches the user in a box.
    template <typename Steps>
    void guarded(Steps&& steps);
    void presentDiagram();
    void showStatusLine();
    void showLogState();
    void showCaptureState();
    void showPublishState();
    void showDecodeProblem(const QString& message);
    void frameDecoded();
    // The PC clock ticks while it is shown, the values' age is looked at while it can change.
    void followPcClock();
    void followValuesAge();
    void portOpenChanged(bool open);
    QString portTooltip(int comNumber) const;  // the device path, or what stands for it
    // A port's name as the window shows it: the replay's is marked as one.
    QString portShown(const QString& name) const;
    void viewChanged(View v);
    void sizeLabelsShown();
    // The pages, group boxes and value labels paint what lies beneath them themselves (the
    // colour the tab widget shows inside its frame, a box's frame and caption), so a changed value
    // repaints its label alone.
    void settleBackdrops();
    // A page's group boxes and the value labels on it and in its boxes: one over a widget beneath
    // it lets that show through, so it does not paint over it.
    void settleBackdropsOn(QWidget* page);
    void settleLabelBackdrops(QWidget* parent);
    // After a value label changed its size.
    void settleAround(ValueLabel* label);
    // Milliseconds until the views may take new text again: at most once per screen refresh.
    int msUntilRefresh() const;
    void scheduleRefresh();
    void takeRefreshRate();
    // The window was moved to another screen.
    void screenChanged();

    ValueLabel* fieldLabel(Field f) const { return fieldLabels_[static_cast<int>(f)]; }
    LogView* logView(View v) const { return logViews_[static_cast<int>(v)]; }

    // DisplayObserver: the widgets follow the fields.
    void fieldChanged(Field f, const QString& text) override;
    void viewReplaced(View v, const QString& text) override;
    void viewAppended(View v, const QString& chunk) override;

    TForm1Deps deps_;
    QTimer Timer1;
    QTimer valuesAge_;  // runs out when the values may have grown old
    std::unique_ptr<SerialPort> ComPort1;
    std::unique_ptr<Session> session_;
    std::optional<VectorDiagram> diagram_;
    Notices notices_;
    std::unique_ptr<Recorders> recorders_;
    QLabel* DecodeStatus = nullptr;  // the status line, in the corner of the tab bar
    StatusLine status_;
    StatusLine::Tone shownTone_ = StatusLine::Tone::Plain;
    bool placed_ = false;

    std::array<ValueLabel*, kFieldCount> fieldLabels_{};
    std::array<LogView*, kViewCount> logViews_{};
    std::bitset<kViewCount> viewsChanged_;  // shown views whose new text waits for the refresh
    std::bitset<kFieldCount> autoSized_;    // labels that take the width of their text
    std::bitset<kFieldCount> unsized_;      // of those, set while not shown and not sized since
    QColor paneColour_;                     // inside the tab widget's frame; invalid: not one

    QTimer refresh_;           // the next screen refresh, when the views take their new text
    QElapsedTimer lastFlush_;  // since the views last took their new text
    qint64 refreshNs_ = 1000000000 / 60;
    QPointer<QWindow> watchedWindow_;  // whose screen changes are followed
    std::array<QCheckBox*, kCheckBoxCount> checkBoxes_{};

    QTabWidget* PageControl1 = nullptr;
    DiagramSurface* PaintBox1 = nullptr;
    TComLed* ComLed1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    std::unique_ptr<DeviceWatch> deviceWatch_;
    QStringList noRights_;            // the devices this user may not open, as the probe found them
    QPushButton* Button1 = nullptr;   // "Настройка": serial setup
    QPushButton* Button2 = nullptr;   // "Подключить"
    QPushButton* Button3 = nullptr;   // "Закрыть"
    QPushButton* Button4 = nullptr;   // "Отключить"
    QPushButton* Button5 = nullptr;   // "About"
    QPushButton* Button6 = nullptr;   // "Выводить" (hidden)
    QPushButton* Button7 = nullptr;   // "Отключть вывод" (hidden)
    QPushButton* Button8 = nullptr;   // "Очистить" TechFrameView
    QPushButton* Button9 = nullptr;   // "Очистить" KkkFrameView
    QPushButton* Button10 = nullptr;  // "Очистить" TerminalView
    QPushButton* Button11 = nullptr;  // "Уст автом" (hidden)
    QPushButton* Button12 = nullptr;  // "Установить": clock setting
};

}  // namespace orvek
