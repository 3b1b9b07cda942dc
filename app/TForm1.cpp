#include "app/TForm1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QWindow>
#include <type_traits>

#include "app/DiagramSurface.h"
#include "app/FilledPage.h"
#include "app/Fonts.h"
#include "app/LogView.h"
#include "app/PictureGroupBox.h"
#include "app/SetupDialog.h"
#include "app/TComLed.h"
#include "app/ValueLabel.h"
#include "app/WindowLayout.h"
#include "core/Protocol.h"
#include "record/ReadingsLog.h"
#include "serial/QtSerialDevice.h"

namespace orvek {
namespace {

const QString kAboutText = QStringLiteral(
    "Программа просмотра данных прибора Велорн-Т-A и Велорн-КЭ-A. Версия 6.3. апрель 2019г.");

// A label as the designer left it: plain text (frame data must never be read as markup), and
// sized to its text unless it is a fixed, centred column cell of the width `at` gives.
template <typename Label>
Label* makeLabel(QWidget* parent, const QString& text, const QRect& at, const QFont& font) {
    auto* label = new Label(parent);
    const bool centred = at.width() > 0;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    label->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    label->setProperty("autoSize", !centred);
    label->move(at.topLeft());
    if (centred)
        label->setFixedSize(at.width(), label->fontMetrics().height());
    else if constexpr (std::is_same_v<Label, ValueLabel>)
        label->fitToText();
    else
        label->adjustSize();
    return label;
}

// A control's object name: its own, or that of the field, check box or view it shows.
QString controlName(const ControlPlace& c) {
    if (const auto* f = std::get_if<Field>(&c.is)) return fieldControl(*f);
    if (const auto* box = std::get_if<CheckBox>(&c.is)) return checkBoxControl(*box);
    if (const auto* v = std::get_if<View>(&c.is)) return viewControl(*v);
    return QString::fromLatin1(std::get<const char*>(c.is));
}

// The devices this user may not open, the first `named` of them by name in COM order, and the
// one command that fixes it: a user joins the serial devices' group, and a new login brings the
// rights.
QString noRightsNotice(const QStringList& paths, qsizetype named) {
    QString devices = paths.mid(0, named).join(QStringLiteral(", "));
    if (paths.size() > named) devices += QStringLiteral(" и ещё %1").arg(paths.size() - named);
    return QStringLiteral("Нет доступа к %1: sudo adduser $USER dialout, затем войдите заново")
        .arg(devices);
}

// Beside a replay's port name: it plays a capture, no instrument is there.
const QString kReplayMark = QStringLiteral(" ▶");

const QColor kAlertColour(0xb0, 0x00, 0x00);

// A tooltip that shows as the plain text it is, even where a frame's bytes in it look like markup.
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>")
        .arg(text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
}

}  // namespace

QPoint centredOnDesktop(const QRect& desktop, const QSize& window) {
    const int left = desktop.left() + desktop.width() / 2 - window.width() / 2;
    const int top = desktop.top() + desktop.height() / 2 - window.height() / 2;
    return {std::max(left, desktop.left()), std::max(top, desktop.top())};
}

QRect desktopArea() {
    QRect area;
    for (const QScreen* screen : QGuiApplication::screens()) area = area.united(screen->geometry());
    return area;
}

TForm1::TForm1(TForm1Deps deps, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      deps_(std::move(deps)),
      notices_(this, deps_.notice) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ORVEK 6.3"));
    setFont(designFont(Face::MsSansSerif, kPx8pt));
    setFixedSize(kClientSize);

    // The PC clock's tick, at each of its whole seconds, while the clock is shown; and the
    // values' age looked at when they may have grown old. Nothing wakes up for either else.
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setSingleShot(true);
    Timer1.setTimerType(Qt::PreciseTimer);
    valuesAge_.setSingleShot(true);
    refresh_.setSingleShot(true);
    refresh_.setTimerType(Qt::PreciseTimer);
    connect(&refresh_, &QTimer::timeout, this, &TForm1::flushViews);

    if (deps_.makePort)
        ComPort1 = deps_.makePort(deps_.portMap);
    else
        ComPort1 = std::make_unique<QtSerialDevice>(deps_.portMap);
    ComPort1->setObjectName(QStringLiteral("ComPort1"));
    SessionDeps session;
    session.port = ComPort1.get();
    session.pause = deps_.pause;
    session.clock = deps_.clock;
    session.message = [this](const QString& text) { showMessage(text); };
    session.showPinDialog = [this] {
        if (deps_.showPinDialog) deps_.showPinDialog();
    };
    session_ = std::make_unique<Session>(std::move(session));

    buildControls();
    createRecorders();
    fields().setObserver(this);
    connectHandlers();
    FormCreate();
}

TForm1::~TForm1() {
    fields().setObserver(nullptr);
}

void TForm1::buildControls() {
    QHash<QString, QWidget*> made;
    for (const ControlPlace& c : windowLayout()) {
        QWidget* parent = *c.parent ? made.value(QString::fromLatin1(c.parent)) : this;
        const QFont font = designFont(c.font.face, c.font.pixels, c.font.bold);
        const QString caption = QString::fromUtf8(c.caption);
        QWidget* w = nullptr;
        switch (c.kind) {
            case ControlKind::Tabs:
                PageControl1 = new QTabWidget(parent);
                w = PageControl1;
                break;
            case ControlKind::Page:
                w = new FilledPage;
                qobject_cast<QTabWidget*>(parent)->addTab(w, caption);
                break;
            case ControlKind::Group:
                w = new PictureGroupBox(caption, parent);
                break;
            case ControlKind::Button:
                w = new QPushButton(caption, parent);
                break;
            case ControlKind::Label:
                w = makeLabel<QLabel>(parent, caption, c.at, font);
                break;
            case ControlKind::Value: {
                const Field f = std::get<Field>(c.is);
                fieldLabels_[static_cast<int>(f)] =
                    makeLabel<ValueLabel>(parent, fields().get(f), c.at, font);
                autoSized_[static_cast<int>(f)] = c.at.width() == 0;
                w = fieldLabels_[static_cast<int>(f)];
                break;
            }
            case ControlKind::CheckBox: {
                const CheckBox which = std::get<CheckBox>(c.is);
                auto* box = new QCheckBox(caption, parent);
                // Opaque like the original control: a long value in the label beneath ends
                // under the box.
                box->setAutoFillBackground(true);
                box->setChecked(fields().ticked(which));
                checkBoxes_[static_cast<int>(which)] = box;
                w = box;
                break;
            }
            case ControlKind::View: {
                const View v = std::get<View>(c.is);
                auto* shown = new LogView(parent);
                shown->setFont(font);
                shown->setLog(&fields().viewLog(v));
                logViews_[static_cast<int>(v)] = shown;
                w = shown;
                break;
            }
            case ControlKind::PortList:
                ComboBox1 = new QComboBox(parent);
                ComboBox1->setEditable(true);
                ComboBox1->setInsertPolicy(QComboBox::NoInsert);  // typing a name never adds a port
                ComboBox1->setEditText(caption);
                w = ComboBox1;
                break;
            case ControlKind::Lamp:
                ComLed1 = new TComLed(parent);
                w = ComLed1;
                break;
            case ControlKind::Diagram:
                PaintBox1 = new DiagramSurface(parent);
                w = PaintBox1;
                break;
        }
        w->setObjectName(controlName(c));
        // A label takes its place as it takes its text; the tab widget places its pages.
        if (c.kind != ControlKind::Label && c.kind != ControlKind::Value &&
            c.kind != ControlKind::Page)
            w->setGeometry(c.at);
        if (c.hidden) w->hide();
        made.insert(w->objectName(), w);
    }
    for (const auto& [button, name] :
         std::initializer_list<std::pair<QPushButton**, const char*>>{{&Button1, "Button1"},
                                                                      {&Button2, "Button2"},
                                                                      {&Button3, "Button3"},
                                                                      {&Button4, "Button4"},
                                                                      {&Button5, "Button5"},
                                                                      {&Button6, "Button6"},
                                                                      {&Button7, "Button7"},
                                                                      {&Button8, "Button8"},
                                                                      {&Button9, "Button9"},
                                                                      {&Button10, "Button10"},
                                                                      {&Button11, "Button11"},
                                                                      {&Button12, "Button12"}})
        *button = qobject_cast<QPushButton*>(made.value(QString::fromLatin1(name)));

    // Beside the tabs, visible on every page: what the window is in that the user should know
    // (StatusLine).
    DecodeStatus = new QLabel;
    DecodeStatus->setObjectName(QStringLiteral("DecodeStatus"));
    DecodeStatus->setTextFormat(Qt::PlainText);
    DecodeStatus->setFont(designFont(Face::MsSansSerif, kPx8pt));
    DecodeStatus->setContentsMargins(0, 0, 4, 0);
    DecodeStatus->setFixedWidth(560);
    PageControl1->setCornerWidget(DecodeStatus, Qt::TopRightCorner);

    // Labels are drawn beneath the controls beside them, whatever the order they were made in.
    for (QLabel* label : findChildren<QLabel*>()) label->lower();
    for (ValueLabel* label : findChildren<ValueLabel*>())
        label->setGlyphDrawing(deps_.drawing.glyphLabels);
    for (PictureGroupBox* box : findChildren<PictureGroupBox*>())
        box->setPictures(deps_.drawing.boxPictures);

    PageControl1->setCurrentIndex(0);
}

void TForm1::connectHandlers() {
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(&valuesAge_, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    for (int i = 0; i < kCheckBoxCount; ++i) {
        const auto c = static_cast<CheckBox>(i);
        connect(checkBoxes_[i], &QCheckBox::toggled, this,
                [this, c](bool on) { fields().setTicked(c, on); });
    }
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
    connect(Button12, &QPushButton::clicked, this, [this] { Button12Click(); });
    // Timer2 belongs to the clock setting, which runs its ticks; the session's receive handler
    // listens to ComPort1 itself.
    // The lamp follows the port itself, whoever opened or closed it.
    connect(ComPort1.get(), &SerialPort::openChanged, this,
            [this](bool open) { portOpenChanged(open); });
    // A replay's end: the port stays open (the lamp lit, "Отключить" as before), the line says it.
    connect(ComPort1.get(), &SerialPort::playedOut, &status_, &StatusLine::replayPlayedOut);
    connect(session_.get(), &Session::frameDecoded, this,
            [this](FrameKind, const DecodeOutput& out) {
                if (out.ok()) frameDecoded();
            });
    connect(session_.get(), &Session::decodeFailed, this,
            [this](const QString& m) { showDecodeProblem(m); });
    connect(session_.get(), &Session::notice, this,
            [this](const QString& m) { showDecodeProblem(m); });
    connect(&status_, &StatusLine::changed, this, &TForm1::showStatusLine);
    connect(session_.get(), &Session::captureChanged, this, &TForm1::showCaptureState);
    connect(recorders_.get(), &Recorders::logChanged, this, &TForm1::showLogState);
    connect(recorders_.get(), &Recorders::publishChanged, this, &TForm1::showPublishState);
    connect(recorders_.get(), &Recorders::snapshotSaved, this,
            [this](const QString& picture, const QString& table) {
                status_.snapshotSaved(picture, table, deps_.clock());
            });
    showPublishState();  // started from the command line before anyone listened
    // A log started from the command line began before anyone listened.
    showLogState();
    connect(session_.get(), &Session::serialFailed, this,
            [this](const SerialError& e) { showError(e); });
    connect(session_.get(), &Session::portVanished, this,
            [this](const QString& name, const QString& reason) {
                notices_.post(QStringLiteral("Порт %1 отключён: устройство пропало").arg(name),
                              reason);
            });
    // With reconnection on, no box: the wait and the return are said beside the tabs.
    session_->setReconnect(deps_.reconnect);
    connect(session_.get(), &Session::portWaiting, this,
            [this] { status_.setReconnect(StatusLine::Reconnect::Waiting); });
    connect(session_.get(), &Session::portRestored, this, [this] {
        status_.setReconnect(StatusLine::Reconnect::Restored, deps_.clock().time());
    });
    connect(session_.get(), &Session::portWaitAbandoned, this,
            [this] { status_.clearReconnect(); });
}

void TForm1::FormCreate() {
    probePorts();
    session_->startFresh();
    createDiagram();
}

void TForm1::probePorts() {
    const ProbeResult found = orvek::probePorts(deps_.portMap, deps_.opener);
    // A --port whose device is not there yet stays in the list, in its place: it may come.
    QList<int> listed;
    for (const QString& name : found.names) listed << PortMap::comNumber(name);
    for (int n : deps_.givenPorts)
        if (!listed.contains(n) && !deps_.deviceExists(deps_.portMap.path(n))) listed << n;
    std::sort(listed.begin(), listed.end());
    for (int n : listed) addPort(PortMap::comName(n), portTooltip(n));
    ComPort1->setPortName(found.portName);
    // Said once and without a box: the rights come only with a new login, so the notice stays
    // for the whole run, giving way only to a frame that did not decode.
    noRights_ = found.noRights;
    // What the system lists from now on is known by the name that survives a re-plug.
    deps_.portMap.follow(deps_.listDevices(),
                         [](const QString& p) { return lastingDeviceName(p); });
    showPortNotices();
    if (deps_.watchDevices) {
        deviceWatch_ = std::make_unique<DeviceWatch>();
        connect(deviceWatch_.get(), &DeviceWatch::devicesChanged, this, &TForm1::devicesChanged);
    }
}

QStringList TForm1::absentGivenPorts() const {
    QStringList out;
    for (int n : deps_.givenPorts)
        if (!deps_.deviceExists(deps_.portMap.path(n)))
            out << QStringLiteral("%1 (%2)").arg(deps_.portMap.path(n), PortMap::comName(n));
    return out;
}

void TForm1::showPortNotices() {
    // Naming fewer and fewer paths, so that the line can keep the command whole; the tooltip
    // names them all. A --port device that is not there yet is said after it, while it is away.
    const QStringList absent = absentGivenPorts();
    const QString away = absent.isEmpty()
                             ? QString()
                             : QStringLiteral(
                                   "Нет устройства %1: оно в списке, подключайтесь, когда "
                                   "появится")
                                   .arg(absent.join(QStringLiteral(", ")));
    QStringList forms;
    for (qsizetype named = noRights_.size(); named >= 1; --named) {
        const QString rights = noRightsNotice(noRights_, named);
        forms << (away.isEmpty() ? rights : rights + QStringLiteral("; ") + away);
    }
    if (!away.isEmpty()) forms << away;
    status_.setPortNotice(forms);
}

void TForm1::devicesChanged() {
    const QList<int> changed = deps_.portMap.follow(
        deps_.listDevices(), [](const QString& p) { return lastingDeviceName(p); });
    if (!changed.isEmpty()) ComPort1->updatePortMap(deps_.portMap);
    for (int n : changed) {
        const QString name = PortMap::comName(n);
        bool listed = false;
        for (int i = 0; i < portCount(); ++i) listed = listed || portAt(i) == name;
        // Listed when it opens, as the probe lists a device at start-up.
        if (!listed && deps_.opener(deps_.portMap.path(n)) == PortAccess::Free) insertPort(n);
    }
    for (int i = 0; i < portCount(); ++i)
        ComboBox1->setItemData(i, portTooltip(PortMap::comNumber(portAt(i))), Qt::ToolTipRole);
    showPortNotices();
}

void TForm1::insertPort(int n) {
    // In the order of the numbers, as the probe lists them; the user's pick stays where it is.
    int at = 0;
    while (at < portCount() && PortMap::comNumber(portAt(at)) < n) ++at;
    const int picked = ComboBox1->currentIndex();
    const QString shown = ComboBox1->currentText();
    ComboBox1->insertItem(at, portShown(PortMap::comName(n)), PortMap::comName(n));
    ComboBox1->setItemData(at, portTooltip(n), Qt::ToolTipRole);
    if (picked < 0) {
        ComboBox1->setCurrentIndex(-1);
        ComboBox1->setEditText(shown);
    }
}

void TForm1::showLogState() {
    const ReadingsLog* log = recorders_->logging() ? recorders_->log() : nullptr;
    status_.setLog(log ? log->folder() : QString(), log ? log->currentFile() : QString());
}

void TForm1::showPublishState() {
    const bool on = recorders_->publishing();
    status_.setPublish(on ? recorders_->publishEndpoint() : QString(),
                       recorders_->publishConnected(), recorders_->publishNotice());
}

void TForm1::showCaptureState() {
    status_.setCapture(session_->captureFile());
}

QString TForm1::portTooltip(int n) const {
    if (deps_.portTooltips.contains(n)) return deps_.portTooltips.value(n);
    const QString path = deps_.portMap.path(n);
    return deps_.deviceExists(path) ? path : QStringLiteral("%1 — нет устройства").arg(path);
}

QString TForm1::portShown(const QString& name) const {
    const bool replay =
        deps_.replay.comNumber > 0 && PortMap::comNumber(name) == deps_.replay.comNumber;
    return replay ? name + kReplayMark : name;
}

void TForm1::createDiagram() {
    diagram_.emplace(PaintBox1->width(), PaintBox1->height());
    diagram_->onPresent = [this](const QImage& picture) {
        PaintBox1->setPicture(picture, diagram_->presentedChange());
    };
    session_->setDiagram(&*diagram_);
}

void TForm1::createRecorders() {
    RecordersDeps recorders = std::move(deps_.recorders);
    recorders.clock = deps_.clock;
    recorders_ = std::make_unique<Recorders>(
        *session_, std::move(recorders), RecorderWidgets{this, PageControl1->widget(0), PaintBox1},
        notices_);
    for (View v : Recorders::kSavableViews)
        logView(v)->setMenuHook([this, v](QMenu& menu) {
            // The terminal shows every byte that came: also with its time, or as hex.
            if (v == View::TerminalView) logView(v)->addDisplayActions(menu);
            recorders_->addViewActions(menu, v);
        });
}

void TForm1::presentDiagram() {
    if (diagram_) diagram_->presentDiagram();
}

void TForm1::DrawVector(int angle, int width, QColor color, int length, const QString& STR,
                        int STRL) {
    // Only an STRL of 1 draws an arrowhead.
    diagram_->drawVector(angle, width, VectorColor{color.red(), color.green(), color.blue()},
                         length, STR, STRL == 1);
}

void TForm1::showStatusLine() {
    DecodeStatus->ensurePolished();
    const QFontMetrics metrics = DecodeStatus->fontMetrics();
    const StatusLine::Shown shown =
        status_.shown(DecodeStatus->contentsRect().width(), [&metrics](const QString& text) {
            // The label lays its text out as a whole, which may take a pixel more than the
            // advance.
            return std::max(metrics.horizontalAdvance(text),
                            metrics.size(Qt::TextSingleLine, text).width());
        });
    // A label set again to what it shows would lay out the tab bar again.
    if (DecodeStatus->text() != shown.text) DecodeStatus->setText(shown.text);
    const QString tip = plainToolTip(shown.toolTip);
    if (DecodeStatus->toolTip() != tip) DecodeStatus->setToolTip(tip);
    if (shown.tone != shownTone_) {
        shownTone_ = shown.tone;
        QPalette palette;  // the window's own text colour, unless red
        if (shown.tone == StatusLine::Tone::Alert)
            palette.setColor(QPalette::WindowText, kAlertColour);
        DecodeStatus->setPalette(palette);
    }
}

void TForm1::showDecodeProblem(const QString& message) {
    // Not a modal box: garbled frames may come once a second, and the user must not be stopped.
    status_.decodeFailed(message);
}

void TForm1::frameDecoded() {
    // Every frame that decodes comes here; the line changes only when a failure or old values
    // go.
    status_.frameComplete(deps_.clock());
    followValuesAge();
}

void TForm1::followValuesAge() {
    // Put off with each frame: at the instrument's pace it never runs out.
    if (status_.ticksMatter())
        valuesAge_.start(StatusLine::kOldAfterMs);
    else
        valuesAge_.stop();
}

QString TForm1::decodeStatus() const {
    return DecodeStatus->text();
}

void TForm1::portOpenChanged(bool open) {
    ComLed1->setLit(open);
    const int n = PortMap::comNumber(ComPort1->portName());
    fieldLabel(Field::PortStatus)->setToolTip(open ? portTooltip(n) : QString());
    status_.setConnected(open, deps_.clock());
    followValuesAge();
    const bool replaying = open && deps_.replay.comNumber > 0 && n == deps_.replay.comNumber;
    status_.setReplay(replaying ? deps_.replay.file : QString(), deps_.replay.hasClock);
}

template <typename Steps>
void TForm1::guarded(Steps&& steps) {
    try {
        steps();
    } catch (const ReplayError& e) {
        notices_.post(e.text(), e.detail());  // a capture that cannot play, like its other notices
    } catch (const Error& e) {
        showError(e);
    }
}

void TForm1::Button1Click() {
    guarded([this] { SetupDialog::run(*ComPort1, deps_.portMap, this); });
}

void TForm1::Button2Click() {
    QStringList items;
    for (int i = 0; i < portCount(); ++i) items << portAt(i);
    status_.clearReconnect();  // whatever the last wait was, the user has moved on
    guarded([&] { session_->connectPort(items, pickedPort()); });
}

void TForm1::Button4Click() {
    status_.clearReconnect();
    guarded([this] { session_->disconnectPort(); });
}

void TForm1::Button6Click() {
    guarded([this] { session_->sendCommand(protocol::kOutputOn); });
}

void TForm1::Button7Click() {
    guarded([this] { session_->sendCommand(protocol::kOutputOff); });
}

void TForm1::Button11Click() {
    guarded([this] { session_->clockSetting().writeTime(); });
}

void TForm1::Button12Click() {
    guarded([this] { session_->clockSetting().start(); });
}

void TForm1::ComPort1RxChar() {
    session_->portReadyRead();
}

bool TForm1::FormCanResize(int, int) const {
    return false;  // the layout is in fixed pixels: every size but the designed one is refused
}

void TForm1::FormPaint() {
    presentDiagram();
}

void TForm1::PageControl1Change() {
    sizeLabelsShown();
    presentDiagram();
    followPcClock();
}

void TForm1::followPcClock() {
    if (!fieldLabel(Field::PcTime)->isVisible())
        Timer1.stop();
    else if (!Timer1.isActive())
        Timer1Timer();  // shown at once, then at each whole second
}

void TForm1::Timer1Timer() {
    const QDateTime now = deps_.clock();
    setPcClockFields(fields(), now);
    if (status_.ticksMatter()) {
        status_.tick(now);
        // The PC clock may say the values are not old yet, though the wait for it ran out.
        if (status_.ticksMatter()) valuesAge_.start(status_.msUntilOld(now));
    }
    if (fieldLabel(Field::PcTime)->isVisible()) Timer1.start(1000 - now.time().msec());
    const QString slash = QStringLiteral("/");
    const QString colon = QStringLiteral(":");
    fields().set(Field::PcDate, fields().get(Field::PcDay) + slash + fields().get(Field::PcMonth) +
                                    slash + fields().get(Field::PcYear));
    fields().set(Field::PcTime, fields().get(Field::PcHour) + colon +
                                    fields().get(Field::PcMinute) + colon +
                                    fields().get(Field::PcSecond));
}

void TForm1::Button3Click() {
    close();  // the last window closing ends the event loop; an open port is closed after it
}

void TForm1::Button5Click() {
    showMessage(kAboutText);
}

void TForm1::Button8Click() {
    fields().clearView(View::TechFrameView);
}

void TForm1::Button9Click() {
    fields().clearView(View::KkkFrameView);
}

void TForm1::Button10Click() {
    fields().clearView(View::TerminalView);
}

void TForm1::flushViews() {
    for (int i = 0; i < kViewCount; ++i)
        if (viewsChanged_[i]) logViews_[i]->logChanged();
    viewsChanged_.reset();
    lastFlush_.start();
}

void TForm1::addPort(const QString& name, const QString& devicePath) {
    // An empty list picks the first item added to it; the user is the one who picks here.
    const int picked = ComboBox1->currentIndex();
    const QString shown = ComboBox1->currentText();
    ComboBox1->addItem(portShown(name), name);
    if (!devicePath.isEmpty())
        ComboBox1->setItemData(ComboBox1->count() - 1, devicePath, Qt::ToolTipRole);
    if (ComboBox1->currentIndex() != picked) {
        ComboBox1->setCurrentIndex(picked);
        ComboBox1->setEditText(shown);
    }
}

int TForm1::portCount() const {
    return ComboBox1->count();
}

int TForm1::pickedPort() const {
    return ComboBox1->currentIndex();
}

QString TForm1::portAt(int index) const {
    return ComboBox1->itemData(index).toString();
}

void TForm1::showMessage(const QString& text, const QString& detail) {
    if (deps_.message) {
        deps_.message(text, detail);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kBoxTitle), text, QMessageBox::Ok,
                    this);
    if (!detail.isEmpty()) box.setDetailedText(detail);
    box.exec();
}

void TForm1::fieldChanged(Field f, const QString& value) {
    ValueLabel* label = fieldLabel(f);
    const QString text = f == Field::PortStatus ? portShown(value) : value;
    // Most values come again unchanged frame after frame; only a new text costs a repaint.
    if (label->text() == text) return;
    const int i = static_cast<int>(f);
    // Sizing lays the text out. A label not shown (the PC clock's parts, a tab not looked at)
    // is sized when its tab is shown.
    const bool fit = autoSized_[i] && label->isVisibleTo(this);
    if (autoSized_[i] && !fit) unsized_[i] = true;
    if (label->setValue(text, fit)) settleAround(label);
}

void TForm1::sizeLabelsShown() {
    if (unsized_.none()) return;
    for (int i = 0; i < kFieldCount; ++i) {
        if (!unsized_[i] || !fieldLabels_[i]->isVisibleTo(this)) continue;
        unsized_[i] = false;
        if (fieldLabels_[i]->fitToText()) settleAround(fieldLabels_[i]);
    }
}

void TForm1::settleBackdrops() {
    // Only in the style the window is drawn in (kWindowStyle, known by the name the style
    // reports), which draws the tab widget's frame as lines and fills nothing inside it, so a
    // page shows the window's own background, and draws group boxes' frames and captions straight
    // onto it; Fusion, for one, stretches a picture into a group box's frame, and that blends a
    // shade differently drawn into the box's own picture first. No style sheet may draw instead.
    // Only on a screen of one pixel per point: on a scaled one the pictures would be stretched.
    // Any other look leaves the pages and boxes as Qt paints them.
    const QBrush& background = palette().brush(backgroundRole());
    const bool drawnStraight =
        deps_.drawing.backdrops &&
        style()->name().compare(QLatin1String(kWindowStyle), Qt::CaseInsensitive) == 0 &&
        qApp->styleSheet().isEmpty() && devicePixelRatioF() == 1.0 &&
        background.style() == Qt::SolidPattern && background.color().alpha() == 255;
    paneColour_ = drawnStraight ? background.color() : QColor();
    for (FilledPage* sheet : findChildren<FilledPage*>()) {
        sheet->setBackdrop(paneColour_);
        settleBackdropsOn(sheet);
    }
}

namespace {

// Whether a widget beneath `w` among its siblings (made or lowered before it) overlaps it.
bool overSibling(const QWidget* w) {
    const QObjectList& siblings = w->parentWidget()->children();
    for (const QObject* o : siblings) {
        if (o == w) return false;
        const auto* below = qobject_cast<const QWidget*>(o);
        if (below && !below->isHidden() && below->geometry().intersects(w->geometry())) return true;
    }
    return false;
}

}  // namespace

void TForm1::settleBackdropsOn(QWidget* page) {
    const bool filled = paneColour_.isValid();
    for (QObject* o : page->children()) {
        auto* box = qobject_cast<PictureGroupBox*>(o);
        if (!box) continue;
        box->setBackdrop(filled && !overSibling(box) ? paneColour_ : QColor());
        settleLabelBackdrops(box);
    }
    settleLabelBackdrops(page);
}

void TForm1::settleLabelBackdrops(QWidget* parent) {
    Backdrop* beneath = nullptr;
    if (auto* box = qobject_cast<PictureGroupBox*>(parent); box && box->backdrop().isValid())
        beneath = box;
    if (auto* sheet = qobject_cast<FilledPage*>(parent); sheet && sheet->backdrop().isValid())
        beneath = sheet;
    for (QObject* o : parent->children()) {
        if (auto* label = qobject_cast<ValueLabel*>(o))
            label->setBackdrop(beneath && !overSibling(label) ? beneath : nullptr);
    }
}

void TForm1::settleAround(ValueLabel* label) {
    QWidget* parent = label->parentWidget();
    if (qobject_cast<FilledPage*>(parent))
        settleBackdropsOn(parent);  // a page's own label may now lie under one of its boxes
    else
        settleLabelBackdrops(parent);
}

void TForm1::viewReplaced(View v, const QString&) {
    viewChanged(v);
}

void TForm1::viewAppended(View v, const QString&) {
    viewChanged(v);
}

void TForm1::viewChanged(View v) {
    LogView* shown = logView(v);
    if (!shown->isVisible()) {
        shown->logChanged();  // only notes it: the view catches up when shown
        return;
    }
    // Chunks come far more often than the screen refreshes; the view takes them all at once.
    viewsChanged_[static_cast<int>(v)] = true;
    scheduleRefresh();
}

int TForm1::msUntilRefresh() const {
    if (!lastFlush_.isValid()) return 0;
    const qint64 left = refreshNs_ - lastFlush_.nsecsElapsed();
    return left <= 0 ? 0 : static_cast<int>(left / 1000000);
}

void TForm1::scheduleRefresh() {
    if (!refresh_.isActive()) refresh_.start(msUntilRefresh());
}

void TForm1::screenChanged() {
    // Another screen may have another pixel ratio: the boxes' pictures and the values' glyph
    // drawing hold only on a screen of one pixel per point. And another refresh rate. A window
    // not shown settles when it is.
    takeRefreshRate();
    if (!isVisible()) return;
    unsized_ |= autoSized_;
    sizeLabelsShown();
    settleBackdrops();
}

void TForm1::takeRefreshRate() {
    if (const QScreen* shownOn = screen(); shownOn && shownOn->refreshRate() >= 1)
        refreshNs_ = static_cast<qint64>(1e9 / std::clamp(shownOn->refreshRate(), 24.0, 240.0));
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) &&
        isVisible())
        settleBackdrops();
    if (event->type() != QEvent::WindowStateChange) return;
    constexpr Qt::WindowStates kResizing = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (windowState() & kResizing) {
        // Changing the state from inside its own change notification confuses some window
        // managers; undo it once the notification is over.
        QMetaObject::invokeMethod(
            this, [this, kResizing] { setWindowState(windowState() & ~kResizing); },
            Qt::QueuedConnection);
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size() == kClientSize ||
        FormCanResize(event->size().width(), event->size().height()))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (size() != kClientSize) resize(kClientSize);
        },
        Qt::QueuedConnection);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followPcClock();
    sizeLabelsShown();
    settleBackdrops();
    takeRefreshRate();
    if (QWindow* shownIn = windowHandle(); shownIn && shownIn != watchedWindow_) {
        watchedWindow_ = shownIn;
        connect(shownIn, &QWindow::screenChanged, this, [this] { screenChanged(); });
    }
    if (placed_ || event->spontaneous()) return;
    placed_ = true;
    move(centredOnDesktop(desktopArea(), frameGeometry().size()));
}

void TForm1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    FormPaint();
}

}  // namespace orvek
