#include "app/pin_u.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QToolButton>

namespace orvek {

namespace {

constexpr int kClientWidth = 120;
constexpr int kClientHeight = 102;

// An eye: an almond outline with a filled pupil, drawn once for the reveal button.
QIcon eyeIcon() {
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.2));
    QPainterPath almond;
    almond.moveTo(1, 8);
    almond.quadTo(8, 1, 15, 8);
    almond.quadTo(8, 15, 1, 8);
    p.setBrush(Qt::white);
    p.drawPath(almond);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
    return QIcon(pix);
}

}  // namespace

Tpin_form::Tpin_form(PinState& pin, QWidget* mainWindow)
    : QDialog(mainWindow), pin_(pin), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("pin_form"));
    setWindowTitle(QStringLiteral("pin_form"));
    QFont f;
    // Where Tahoma is missing, the narrow cut of DejaVu Sans keeps "Введите PIN-код" whole in its
    // 86-pixel box, as it does for the main window's captions.
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                   QStringLiteral("DejaVu Sans")});
    f.setPixelSize(11);
    setFont(f);

    Label1 = new QLabel(QStringLiteral("Введите PIN-код"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(19, 8, 86, 13);

    // Created before the edit, so the focus chain runs OK (tab position 0), then the edit (1).
    Button11 = new QPushButton(QStringLiteral("OK"), this);
    Button11->setObjectName(QStringLiteral("Button11"));
    Button11->setGeometry(19, 69, 75, 25);
    // Enter reaches OK through the edit's key handler only, so it never presses twice.
    Button11->setAutoDefault(false);
    connect(Button11, &QPushButton::clicked, this, &Tpin_form::Button11Click);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(18, 35, 59, 21);
    Edit1->setMaxLength(4);
    // ASCII digits only: the instrument compares the PIN byte for byte.
    Edit1->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit1));
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    Edit1->installEventFilter(this);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(77, 33, 25, 25);
    SpeedButton1->setIcon(eyeIcon());
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->installEventFilter(this);

    setFixedSize(kClientWidth, kClientHeight);
    FormCreate();
}

void Tpin_form::FormCreate() {
    Edit1->clear();
}

void Tpin_form::FormShow() {
    Edit1->setFocus(Qt::OtherFocusReason);
    // New typing replaces the PIN left from the last opening.
    Edit1->selectAll();
}

void Tpin_form::Edit1KeyPress(QKeyEvent* key) {
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) Button11Click();
}

void Tpin_form::Button11Click() {
    pin_.enteredPin = Edit1->text();
    accept();
}

void Tpin_form::SpeedButton1MouseDown() {
    Edit1->setEchoMode(QLineEdit::Normal);
}

void Tpin_form::SpeedButton1MouseUp() {
    Edit1->setEchoMode(QLineEdit::Password);
}

void Tpin_form::SpeedButton1MouseLeave() {
    Edit1->setEchoMode(QLineEdit::Password);
}

bool Tpin_form::FormCanResize(int /*newWidth*/, int /*newHeight*/) {
    return false;
}

bool Tpin_form::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        Edit1KeyPress(static_cast<QKeyEvent*>(event));
        return false;  // the edit still handles the key as usual
    }
    if (watched == SpeedButton1) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                SpeedButton1MouseDown();
                break;
            case QEvent::MouseButtonRelease:
                SpeedButton1MouseUp();
                break;
            case QEvent::MouseMove:
                // While a button is held the widget keeps the mouse and Leave waits for the
                // release; the PIN must be hidden the moment the pointer is off the button.
                if (!SpeedButton1->rect().contains(
                        static_cast<QMouseEvent*>(event)->position().toPoint()))
                    SpeedButton1MouseLeave();
                break;
            case QEvent::Leave:
                SpeedButton1MouseLeave();
                break;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tpin_form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    moveToMonitorOrigin();
    FormShow();
}

void Tpin_form::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QSize fixed(kClientWidth, kClientHeight);
    if (size() != fixed && !FormCanResize(width(), height())) resize(fixed);
}

void Tpin_form::keyPressEvent(QKeyEvent* event) {
    // No Cancel button: only OK and the window's close button end the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tpin_form::moveToMonitorOrigin() {
    QScreen* screen = mainWindow_ ? mainWindow_->screen() : QGuiApplication::primaryScreen();
    if (screen) move(screen->geometry().topLeft());
}

}  // namespace orvek
