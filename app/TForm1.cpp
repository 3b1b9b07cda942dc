#include "app/TForm1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>

#include "app/Fonts.h"
#include "app/LogView.h"
#include "app/TComLed.h"
#include "app/TGroupBox.h"
#include "app/TPaintBox.h"
#include "app/TTabSheet.h"
#include "app/ValueLabel.h"
#include "core/Protocol.h"
#include "serial/QtSerialDevice.h"
#include "serial/SetupDialog.h"

namespace orvek {
namespace {

const QString kAboutText = QStringLiteral(
    "Программа просмотра данных прибора Велорн-Т-A и Велорн-КЭ-A. Версия 6.3. апрель 2019г.");

// A label as the designer left it: plain text (frame data must never be read as markup), and
// sized to its text unless it is a fixed, centred column cell.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QPoint at,
                  const QFont& font, int centredWidth = 0, bool value = false) {
    QLabel* label = value ? new ValueLabel(parent) : new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(text);
    label->setAlignment((centredWidth > 0 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    label->setProperty("autoSize", centredWidth == 0);
    if (centredWidth > 0)
        label->setGeometry(at.x(), at.y(), centredWidth, label->fontMetrics().height());
    else {
        label->move(at);
        label->adjustSize();
    }
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, QRect at) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(at);
    return button;
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& caption, QRect at) {
    auto* group = new TGroupBox(caption, parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(at);
    return group;
}

QCheckBox* makeCheckBox(QWidget* parent, const QString& name, const QString& caption, QPoint at,
                        QSize size) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    // Opaque like the original control: a long value in the label beneath ends under the box.
    box->setAutoFillBackground(true);
    box->setGeometry(QRect(at, size));
    return box;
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
      deps_(std::move(deps)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ORVEK 6.3"));
    setFont(designFont(Face::MsSansSerif, kPx8pt));
    setFixedSize(kClientSize);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(1000);
    refresh_.setSingleShot(true);
    refresh_.setTimerType(Qt::PreciseTimer);
    connect(&refresh_, &QTimer::timeout, this, &TForm1::refresh);

    const auto makePort = [this] {
        if (deps_.makePort) return deps_.makePort(deps_.portMap);
        return std::unique_ptr<SerialPort>(new QtSerialDevice(deps_.portMap));
    };
    ComPort1 = makePort();
    ComPort1->setObjectName(QStringLiteral("ComPort1"));
    ComPort2 = makePort();
    ComPort2->setObjectName(QStringLiteral("ComPort2"));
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
    Timer1.start();
    FormCreate();
}

TForm1::~TForm1() {
    fields().setObserver(nullptr);
}

void TForm1::buildControls() {
    const QFont base = designFont(Face::MsSansSerif, kPx8pt);
    const QFont arial12 = designFont(Face::Arial, kPx12pt);
    const QFont arial14 = designFont(Face::Arial, kPx14pt);
    const QFont arial20 = designFont(Face::Arial, kPx20pt);
    const QFont sans14 = designFont(Face::MsSansSerif, kPx14pt);
    const QFont frameFont = designFont(Face::MsSansSerif, kPx10pt, true);

    auto field = [&](Field f, QWidget* parent, QPoint at, const QFont& font, int centred = 0) {
        const QByteArray name = fieldControl(f).toLatin1();
        fieldLabels_[static_cast<int>(f)] =
            makeLabel(parent, name.constData(), fields().get(f), at, font, centred, true);
        autoSized_[static_cast<int>(f)] = centred == 0;
        return fieldLabels_[static_cast<int>(f)];
    };
    auto view = [&](View v, QWidget* parent, QRect at, const QFont& font) {
        auto* shown = new LogView(parent);
        shown->setObjectName(viewControl(v));
        shown->setFont(font);
        shown->setGeometry(at);
        shown->setLog(&fields().viewLog(v));
        logViews_[static_cast<int>(v)] = shown;
        return shown;
    };
    auto checkBox = [&](CheckBox c, QWidget* parent, const QString& caption, QPoint at,
                        QSize size) {
        auto* box = makeCheckBox(parent, checkBoxControl(c), caption, at, size);
        box->setChecked(fields().ticked(c));
        checkBoxes_[static_cast<int>(c)] = box;
        return box;
    };
    // The column heads "A", "B", "C" above a group's three columns.
    auto columnHeads = [&](QWidget* group, std::array<const char*, 3> names,
                           std::array<int, 3> lefts, int top) {
        const QStringList heads{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        for (int i = 0; i < 3; ++i) makeLabel(group, names[i], heads[i], {lefts[i], top}, arial20);
    };

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(1, 0, 881, 441);
    auto page = [&](const char* name, const QString& caption) {
        auto* sheet = new TTabSheet;
        sheet->setObjectName(QString::fromLatin1(name));
        PageControl1->addTab(sheet, caption);
        return sheet;
    };
    QWidget* data = page("TabSheet1", QStringLiteral("Данные"));
    QWidget* setup = page("TabSheet2", QStringLiteral("Настройка"));
    QWidget* frames = page("TabSheet3", QStringLiteral("Кадры"));
    QWidget* terminal = page("TabSheet4", QStringLiteral("Терминал"));
    // Beside the tabs, visible on every page: the latest frame that did not decode, or the serial
    // devices this user may not open.
    DecodeStatus = new QLabel;
    DecodeStatus->setObjectName(QStringLiteral("DecodeStatus"));
    DecodeStatus->setTextFormat(Qt::PlainText);
    DecodeStatus->setFont(base);
    DecodeStatus->setStyleSheet(QStringLiteral("color: #b00000; padding-right: 4px;"));
    DecodeStatus->setFixedWidth(560);
    PageControl1->setCornerWidget(DecodeStatus, Qt::TopRightCorner);

    // --- "Данные" ---
    Button3 = makeButton(data, "Button3", QStringLiteral("Закрыть"), {8, 0, 81, 25});
    Button5 = makeButton(data, "Button5", QStringLiteral("About"), {8, 32, 81, 25});

    QGroupBox* port = makeGroup(data, "GroupBox6", QStringLiteral("Порт"), {112, 0, 113, 185});
    ComLed1 = new TComLed(port);
    ComLed1->setObjectName(QStringLiteral("ComLed1"));
    ComLed1->setGeometry(40, 8, 25, 25);
    Button1 = makeButton(port, "Button1", QStringLiteral("Настройка"), {16, 34, 76, 22});
    ComboBox1 = new QComboBox(port);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);  // typing a name never adds a port
    ComboBox1->setGeometry(16, 58, 76, 21);
    ComboBox1->setEditText(QStringLiteral("Порт"));
    Button2 = makeButton(port, "Button2", QStringLiteral("Подключить"), {16, 84, 76, 23});
    Button4 = makeButton(port, "Button4", QStringLiteral("Отключить"), {16, 110, 76, 23});
    makeLabel(port, "Label34", QStringLiteral("Подключён к:"), {8, 138}, base);
    field(Field::PortStatus, port, {8, 154}, sans14);

    makeLabel(data, "Label36", QStringLiteral("Время:"), {16, 56}, base);
    field(Field::DeviceTime, data, {16, 72}, arial12);
    makeLabel(data, "Label37", QStringLiteral("Дата:"), {16, 96}, base);
    field(Field::DeviceDate, data, {16, 112}, arial12);
    makeLabel(data, "Label38", QStringLiteral("Номер прибора:"), {16, 136}, base);
    field(Field::DeviceNumber, data, {16, 152}, arial12);
    makeLabel(data, "Label80", QStringLiteral("Записи:"), {0, 176}, base);
    field(Field::RecordsSpan, data, {0, 192}, arial12);
    checkBox(CheckBox::ProcessingOff, data, QStringLiteral("Откл. обработку"), {120, 192},
             {112, 17});

    // Captions above the value columns are as wide as the centred values below them.
    constexpr int kCell = 45;
    QGroupBox* voltage =
        makeGroup(data, "GroupBox1", QStringLiteral("Напряжние и частота"), {0, 216, 225, 97});
    makeLabel(voltage, "Label15", QStringLiteral("Значения напряжения "), {8, 16}, base);
    makeLabel(voltage, "Label16", QStringLiteral("Частота"), {160, 16}, base);
    makeLabel(voltage, "Label1", QStringLiteral("Ua"), {8, 34}, arial20, kCell);
    makeLabel(voltage, "Label3", QStringLiteral("Ub"), {56, 34}, arial20, kCell);
    makeLabel(voltage, "Label5", QStringLiteral("Uc"), {104, 34}, arial20, kCell);
    makeLabel(voltage, "Label21", QStringLiteral("F"), {160, 34}, arial20, kCell);
    field(Field::VoltageA, voltage, {8, 65}, base, kCell);
    field(Field::VoltageB, voltage, {56, 65}, base, kCell);
    field(Field::VoltageC, voltage, {104, 64}, base, kCell);
    field(Field::Frequency, voltage, {160, 65}, base, kCell);

    QGroupBox* current = makeGroup(data, "GroupBox2", QStringLiteral("Ток"), {0, 320, 225, 89});
    makeLabel(current, "Label17", QStringLiteral("Значения тока по фазам"), {8, 14}, base);
    makeLabel(current, "Label7", QStringLiteral("Ia"), {7, 28}, arial20, kCell);
    makeLabel(current, "Label9", QStringLiteral("Ib"), {70, 28}, arial20, kCell);
    makeLabel(current, "Label11", QStringLiteral("Ic"), {118, 28}, arial20, kCell);
    makeLabel(current, "Label13", QStringLiteral("In"), {167, 28}, arial20, kCell);
    field(Field::CurrentA, current, {7, 59}, base, kCell);
    field(Field::CurrentB, current, {70, 59}, base, kCell);
    field(Field::CurrentC, current, {118, 59}, base, kCell);
    field(Field::CurrentN, current, {167, 59}, base, kCell);

    PaintBox1 = new TPaintBox(data);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setGeometry(232, 0, 409, 409);

    QGroupBox* angles = makeGroup(data, "GroupBox4", QStringLiteral("Углы"), {648, 0, 225, 153});
    columnHeads(angles, {"Label61", "Label62", "Label63"}, {56, 112, 168}, 22);
    makeLabel(angles, "Label69", QStringLiteral("U"), {30, 52}, arial14);
    makeLabel(angles, "Label73", QStringLiteral("I"), {30, 92}, arial14);
    makeLabel(angles, "Label68", QStringLiteral("UI"), {30, 124}, arial14);
    checkBox(CheckBox::ShowVoltageVectors, angles, QStringLiteral(" "), {8, 48}, {17, 17});
    checkBox(CheckBox::ShowCurrentVectors, angles, QStringLiteral(" "), {8, 88}, {17, 17});
    const std::array<int, 3> angleColumns{56, 112, 168};
    const std::array<std::array<Field, 3>, 3> angleRows{{
        {Field::AngleUA, Field::AngleUB, Field::AngleUC},
        {Field::AngleIA, Field::AngleIB, Field::AngleIC},
        {Field::AngleUIA, Field::AngleUIB, Field::AngleUIC},
    }};
    const std::array<int, 3> angleTops{56, 96, 128};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            field(angleRows[row][col], angles, {angleColumns[col], angleTops[row]}, base);

    QGroupBox* powers =
        makeGroup(data, "GroupBox3", QStringLiteral("Мощности"), {648, 160, 225, 153});
    makeLabel(powers, "Label18", QStringLiteral("Значения мощности по фазам"), {8, 14}, base);
    columnHeads(powers, {"Label43", "Label44", "Label45"}, {48, 112, 176}, 33);
    makeLabel(powers, "Label46", QStringLiteral("S"), {16, 60}, arial14);
    makeLabel(powers, "Label47", QStringLiteral("P"), {16, 92}, arial14);
    makeLabel(powers, "Label48", QStringLiteral("Q"), {16, 124}, arial14);
    const std::array<int, 3> powerColumns{48, 112, 176};
    const std::array<std::array<Field, 3>, 3> powerRows{{
        {Field::PowerSA, Field::PowerSB, Field::PowerSC},
        {Field::PowerPA, Field::PowerPB, Field::PowerPC},
        {Field::PowerQA, Field::PowerQB, Field::PowerQC},
    }};
    const std::array<int, 3> powerTops{64, 96, 128};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            field(powerRows[row][col], powers, {powerColumns[col], powerTops[row]}, base);

    QGroupBox* cosines = makeGroup(data, "GroupBox5", QStringLiteral("COS"), {648, 320, 225, 89});
    columnHeads(cosines, {"Label77", "Label78", "Label79"}, {48, 112, 176}, 25);
    field(Field::CosA, cosines, {48, 56}, base);
    field(Field::CosB, cosines, {112, 56}, base);
    field(Field::CosC, cosines, {176, 56}, base);

    // Never shown: the frame log and the output buttons, kept for the handlers that use them.
    view(View::FrameLog, data, {0, 216, 225, 97}, base)->hide();
    QGroupBox* control =
        makeGroup(data, "GroupBox7", QStringLiteral("Управление"), {0, 216, 113, 89});
    Button6 = makeButton(control, "Button6", QStringLiteral("Выводить"), {8, 16, 97, 25});
    Button7 = makeButton(control, "Button7", QStringLiteral("Отключть вывод"), {8, 48, 97, 25});
    control->hide();

    // --- "Настройка" ---
    QGroupBox* clock =
        makeGroup(setup, "GroupBox8", QStringLiteral("Установка времени"), {11, 11, 118, 110});
    makeLabel(clock, "Label93", QStringLiteral("Системное время"), {12, 16}, base);
    field(Field::PcDate, clock, {56, 32}, base);
    field(Field::PcTime, clock, {56, 51}, base);
    const std::array<std::pair<Field, QPoint>, 6> pcParts{{
        {Field::PcDay, {12, 32}},
        {Field::PcMonth, {32, 32}},
        {Field::PcYear, {49, 32}},
        {Field::PcHour, {12, 51}},
        {Field::PcMinute, {32, 51}},
        {Field::PcSecond, {49, 51}},
    }};
    for (const auto& [f, at] : pcParts) field(f, clock, at, base)->hide();
    Button12 = makeButton(clock, "Button12", QStringLiteral("Установить"), {19, 70, 75, 25});
    view(View::PinCaptureView, setup, {11, 127, 62, 26}, base)->hide();
    Button11 = makeButton(setup, "Button11", QStringLiteral("Уст автом"), {11, 160, 75, 25});
    Button11->hide();

    // --- "Кадры" ---
    view(View::TechFrameView, frames, {0, 0, 441, 377}, frameFont);
    view(View::KkkFrameView, frames, {440, 0, 441, 377}, frameFont);
    Button8 = makeButton(frames, "Button8", QStringLiteral("Очистить"), {0, 384, 75, 25});
    Button9 = makeButton(frames, "Button9", QStringLiteral("Очистить"), {440, 384, 75, 25});

    // --- "Терминал" ---
    view(View::TerminalView, terminal, {0, 0, 873, 377}, base);
    Button10 = makeButton(terminal, "Button10", QStringLiteral("Очистить"), {0, 384, 75, 25});

    // Labels are drawn beneath the controls beside them, whatever the order they were made in.
    for (QLabel* label : findChildren<QLabel*>()) label->lower();

    PageControl1->setCurrentIndex(0);
}

void TForm1::connectHandlers() {
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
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
    // Timer2 belongs to the clock setting, which runs its ticks.
    // The session's receive handler listens to ComPort1 itself. ComPort2 shares the handler in
    // the design, but nothing ever opens it.
    connect(ComPort2.get(), &SerialPort::readyRead, this, [this] { ComPort1RxChar(); });
    // The lamp follows the port itself, whoever opened or closed it.
    connect(ComPort1.get(), &SerialPort::openChanged, this,
            [this](bool open) { portOpenChanged(open); });
    connect(session_.get(), &Session::frameDecoded, this,
            [this](FrameKind, const DecodeOutput& out) {
                if (out.ok()) frameDecoded();
            });
    connect(session_.get(), &Session::decodeFailed, this,
            [this](const QString& m) { showDecodeProblem(m); });
    connect(session_.get(), &Session::notice, this,
            [this](const QString& m) { showDecodeProblem(m); });
    connect(session_.get(), &Session::serialFailed, this,
            [this](const SerialError& e) { showError(e); });
    // A wire capture that stopped itself says so once; the session queued it already, so the box
    // never opens inside the receive handler.
    connect(session_.get(), &Session::captureStopped, this,
            [this](const QString& text) { showMessage(text); });
    connect(
        session_.get(), &Session::portVanished, this,
        [this](const QString& name, const QString& reason) {
            // Shown after the event that noticed it has returned, never inside the receive
            // handler.
            const QString text = QStringLiteral("Порт %1 отключён: устройство пропало").arg(name);
            QMetaObject::invokeMethod(
                this, [this, text, reason] { showMessage(text, reason); }, Qt::QueuedConnection);
        });
}

void TForm1::FormCreate() {
    probePorts();
    session_->startFresh();
    createDiagram();
}

void TForm1::probePorts() {
    const ProbeResult found = orvek::probePorts(deps_.portMap, deps_.opener);
    for (const QString& name : found.names) {
        const int n = PortMap::comNumber(name);
        addPort(name, portTooltip(n));
    }
    ComPort1->setPortName(found.portName);
    // Said once and without a box: the rights come only with a new login, so the notice stays
    // for the whole run, giving way only to a frame that did not decode.
    if (!found.noRights.isEmpty()) showPortNotice(found.noRights);
}

void TForm1::showPortNotice(const QStringList& paths) {
    // As many paths as fit beside the tabs, so the command is never cut off; the tooltip names
    // them all.
    portNoticeTip_ = noRightsNotice(paths, paths.size());
    DecodeStatus->ensurePolished();
    for (qsizetype named = paths.size(); named >= 1; --named) {
        portNotice_ = noRightsNotice(paths, named);
        DecodeStatus->setText(portNotice_);
        if (DecodeStatus->sizeHint().width() <= DecodeStatus->width()) break;
    }
    showStatus(portNotice_, portNoticeTip_);
}

QString TForm1::portTooltip(int n) const {
    return deps_.portTooltips.value(n, deps_.portMap.path(n));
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
        *session_, std::move(recorders), RecorderWidgets{this, PageControl1->widget(0), PaintBox1});
    for (View v : Recorders::kSavableViews)
        logView(v)->setMenuHook([this, v](QMenu& menu) { recorders_->addViewActions(menu, v); });
}

void TForm1::presentDiagram() {
    if (diagram_) diagram_->presentDiagram();
}

void TForm1::DrawVector(int angle, int width, QColor color, int length, const QString& STR,
                        int STRL) {
    // Only an STRL of 1 draws an arrowhead.
    diagram_->drawVector(angle, width, color, length, STR, STRL == 1);
}

void TForm1::DecodeKkkFrame() {
    session_->decodeFrame(FrameKind::Kkk);
}

void TForm1::DecodeTechFrame() {
    session_->decodeFrame(FrameKind::Tech);
}

void TForm1::showStatus(const QString& text, const QString& tip) {
    DecodeStatus->setText(text);
    DecodeStatus->setToolTip(tip);
}

void TForm1::showDecodeProblem(const QString& message) {
    // Not a modal box: garbled frames may come once a second, and the user must not be stopped.
    ++decodeProblems_;
    const QString text = QStringLiteral("Ошибка кадра (%1): %2").arg(decodeProblems_).arg(message);
    showStatus(text, text);
}

void TForm1::frameDecoded() {
    // Every frame that decodes comes here; a label set again to what it shows would lay out the
    // tab bar again. A standing notice about the ports stays; a frame problem goes.
    if (DecodeStatus->text() == portNotice_ && DecodeStatus->toolTip() == portNoticeTip_) return;
    showStatus(portNotice_, portNoticeTip_);
}

QString TForm1::decodeStatus() const {
    return DecodeStatus->text();
}

void TForm1::portOpenChanged(bool open) {
    ComLed1->setLit(open);
    fieldLabel(Field::PortStatus)
        ->setToolTip(open ? portTooltip(PortMap::comNumber(ComPort1->portName())) : QString());
}

template <typename Steps>
void TForm1::guarded(Steps&& steps) {
    try {
        steps();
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
    guarded([&] { session_->connectPort(items, pickedPort()); });
}

void TForm1::Button4Click() {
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
}

void TForm1::Timer1Timer() {
    setPcClockFields(fields(), deps_.clock());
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
}

void TForm1::addPort(const QString& name, const QString& devicePath) {
    // An empty list picks the first item added to it; the user is the one who picks here.
    const int picked = ComboBox1->currentIndex();
    const QString shown = ComboBox1->currentText();
    ComboBox1->addItem(name);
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
    return ComboBox1->itemText(index);
}

void TForm1::showMessage(const QString& text, const QString& detail) {
    if (deps_.message) {
        deps_.message(text, detail);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, this);
    if (!detail.isEmpty()) box.setDetailedText(detail);
    box.exec();
}

void TForm1::fieldChanged(Field f, const QString& text) {
    QLabel* label = fieldLabel(f);
    // Most values come again unchanged frame after frame; only a new text costs a repaint.
    if (label->text() == text) return;
    label->setText(text);
    const int i = static_cast<int>(f);
    if (!autoSized_[i]) return;
    // Sizing lays the text out. A label not shown (the PC clock's parts, a tab not looked at)
    // is sized when its tab is shown.
    if (!label->isVisibleTo(this)) {
        unsized_[i] = true;
        return;
    }
    const QSize before = label->size();
    label->adjustSize();
    if (label->size() != before) settleAround(label);
}

void TForm1::sizeLabelsShown() {
    if (unsized_.none()) return;
    for (int i = 0; i < kFieldCount; ++i) {
        if (!unsized_[i] || !fieldLabels_[i]->isVisibleTo(this)) continue;
        const QSize before = fieldLabels_[i]->size();
        fieldLabels_[i]->adjustSize();
        unsized_[i] = false;
        if (fieldLabels_[i]->size() != before) settleAround(fieldLabels_[i]);
    }
}

void TForm1::settleBackdrops() {
    // The tab widget drawn alone over the window's background: where its current page lies, it
    // shows one colour in the styles the window is drawn in; any other look leaves the pages
    // and boxes as Qt paints them.
    paneColour_ = QColor();
    // Only in the style the window is drawn in (app/main.cpp), which draws frames and captions
    // straight onto the window; Fusion, for one, stretches a picture into a group box's frame,
    // and that blends a shade differently drawn into the box's own picture first. Only on a
    // screen of one pixel per point: on a scaled one the pictures would be stretched.
    const bool drawnStraight =
        style()->name() == QLatin1String("windows") && devicePixelRatioF() == 1.0;
    const QWidget* page = PageControl1->currentWidget();
    QImage image(PageControl1->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    if (drawnStraight)
        PageControl1->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QRect area = QRect(page->mapTo(PageControl1, QPoint()), page->size()) & image.rect();
    if (drawnStraight && !area.isEmpty()) {
        const QRgb first = image.pixel(area.topLeft());
        bool one = true;
        for (int y = area.top(); y <= area.bottom() && one; ++y)
            for (int x = area.left(); x <= area.right() && one; ++x)
                one = image.pixel(x, y) == first;
        if (one) paneColour_ = QColor(first);
    }
    for (TTabSheet* sheet : findChildren<TTabSheet*>()) {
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
        auto* box = qobject_cast<TGroupBox*>(o);
        if (!box) continue;
        box->setBackdrop(filled && !overSibling(box) ? paneColour_ : QColor());
        settleLabelBackdrops(box);
    }
    settleLabelBackdrops(page);
}

void TForm1::settleLabelBackdrops(QWidget* parent) {
    Backdrop* beneath = nullptr;
    if (auto* box = qobject_cast<TGroupBox*>(parent); box && box->backdrop().isValid())
        beneath = box;
    if (auto* sheet = qobject_cast<TTabSheet*>(parent); sheet && sheet->backdrop().isValid())
        beneath = sheet;
    for (QObject* o : parent->children()) {
        if (auto* label = qobject_cast<ValueLabel*>(o))
            label->setBackdrop(beneath && !overSibling(label) ? beneath : nullptr);
    }
}

void TForm1::settleAround(QLabel* label) {
    QWidget* parent = label->parentWidget();
    if (qobject_cast<TTabSheet*>(parent))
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
    if (!lastPaint_.isValid()) return 0;
    const qint64 left = refreshNs_ - lastPaint_.nsecsElapsed();
    return left <= 0 ? 0 : static_cast<int>(left / 1000000);
}

void TForm1::scheduleRefresh() {
    if (!refresh_.isActive()) refresh_.start(msUntilRefresh());
}

void TForm1::refresh() {
    flushViews();
    if (!paintHeld_) return;
    paintHeld_ = false;
    QEvent request(QEvent::UpdateRequest);
    event(&request);
}

bool TForm1::event(QEvent* event) {
    if (event->type() == QEvent::ScreenChangeInternal && isVisible()) {
        // Another screen may have another pixel ratio: the boxes' pictures and the values'
        // glyph drawing hold only on a screen of one pixel per point.
        const bool handled = QWidget::event(event);
        unsized_ |= autoSized_;
        sizeLabelsShown();
        settleBackdrops();
        return handled;
    }
    // Qt paints the window's changes once the events that made them are handled; frames and
    // chunks may come closer together than the screen refreshes. A paint that comes too soon is
    // held back to the next refresh, and the changes made meanwhile are painted with it.
    if (event->type() == QEvent::UpdateRequest) {
        if (msUntilRefresh() > 0) {
            paintHeld_ = true;
            scheduleRefresh();
            return true;
        }
        lastPaint_.start();
    }
    return QWidget::event(event);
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
    sizeLabelsShown();
    settleBackdrops();
    if (const QScreen* shownOn = screen(); shownOn && shownOn->refreshRate() >= 1)
        refreshNs_ = static_cast<qint64>(1e9 / std::clamp(shownOn->refreshRate(), 24.0, 240.0));
    if (placed_ || event->spontaneous()) return;
    placed_ = true;
    move(centredOnDesktop(desktopArea(), frameGeometry().size()));
}

void TForm1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    FormPaint();
}

}  // namespace orvek
