#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "app/pin_u.h"

using namespace orvek;

namespace {

struct Dialog {
    PinState pin;
    Tpin_form form{pin};

    // Each character arrives as a key press carrying it, as a keyboard layout would deliver it.
    void openAndType(const QString& keys) {
        form.show();
        for (const QChar c : keys) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(form.Edit1, &press);
        }
    }
};

}  // namespace

TEST(PinForm, DesignGeometryAndTexts) {
    Dialog d;
    EXPECT_EQ(d.form.windowTitle(), QStringLiteral("pin_form"));
    EXPECT_EQ(d.form.size(), QSize(120, 102));
    EXPECT_EQ(d.form.font().pixelSize(), 11);
    EXPECT_EQ(d.form.font().families().value(0), QStringLiteral("Tahoma"));
    const struct {
        const char* name;
        QRect geometry;
    } controls[] = {{"Label1", {19, 8, 86, 13}},
                    {"Edit1", {18, 35, 59, 21}},
                    {"SpeedButton1", {77, 33, 25, 25}},
                    {"Button11", {19, 69, 75, 25}}};
    for (const auto& c : controls) {
        auto* w = d.form.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
    }
    EXPECT_EQ(d.form.Label1->text(), QStringLiteral("Введите PIN-код"));
    EXPECT_EQ(d.form.Button11->text(), QStringLiteral("OK"));
    EXPECT_TRUE(d.form.Edit1->text().isEmpty());
    EXPECT_TRUE(d.form.findChildren<QPushButton*>().size() == 1) << "no Cancel";
}

TEST(PinForm, RefusesEveryResize) {
    Dialog d;
    d.form.show();
    d.form.resize(300, 200);
    EXPECT_EQ(d.form.size(), QSize(120, 102));
    // The window manager is told the one size there is, so it offers no edge to drag.
    ASSERT_NE(d.form.windowHandle(), nullptr);
    EXPECT_EQ(d.form.windowHandle()->minimumSize(), QSize(120, 102));
    EXPECT_EQ(d.form.windowHandle()->maximumSize(), QSize(120, 102));
}

TEST(PinForm, OpensAtTheTopLeftOfItsMonitor) {
    QWidget main;
    main.setGeometry(200, 150, 400, 300);
    main.show();
    PinState pin;
    Tpin_form form(pin, &main);
    form.show();
    EXPECT_EQ(form.pos(), main.screen()->geometry().topLeft());
}

TEST(PinForm, OkAndEnterStoreTheTypedTextAndClose) {
    const struct {
        const char* why;
        QString typed;
        bool byEnter;
    } rows[] = {{"Enter in the edit presses OK", "1234", true},
                {"OK clicked", "56", false},
                {"OK with an empty edit stores an empty pin", "", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Dialog d;
        d.pin.enteredPin = QStringLiteral("9999");
        d.openAndType(row.typed);
        if (row.byEnter)
            QTest::keyClick(d.form.Edit1, Qt::Key_Return);
        else
            QTest::mouseClick(d.form.Button11, Qt::LeftButton);
        EXPECT_EQ(d.pin.enteredPin, row.typed);
        EXPECT_FALSE(d.form.isVisible());
        EXPECT_EQ(d.form.result(), QDialog::Accepted);
    }
}

TEST(PinForm, EnterEndsTheModalWait) {
    Dialog d;
    d.form.Edit1->setText(QStringLiteral("4321"));
    QTimer::singleShot(0, d.form.Edit1, [&] { QTest::keyClick(d.form.Edit1, Qt::Key_Enter); });
    EXPECT_EQ(d.form.exec(), QDialog::Accepted);
    EXPECT_EQ(d.pin.enteredPin, QStringLiteral("4321"));
}

TEST(PinForm, EditTakesAtMostFourDigitsAndNothingElse) {
    const struct {
        QString typed;
        QString kept;
    } rows[] = {{"12345", "1234"}, {"1a2b", "12"}, {"-+ .,", ""}, {"۱۲", ""}, {"007", "007"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        Dialog d;
        d.openAndType(row.typed);
        EXPECT_EQ(d.form.Edit1->text(), row.kept);
    }
}

TEST(PinForm, ThePinIsShownOnlyWhileAButtonIsHeldOnTheEye) {
    const QString masked = QStringLiteral("****");
    const QString plain = QStringLiteral("2468");
    Dialog d;
    d.openAndType(plain);
    QToolButton* eye = d.form.SpeedButton1;
    EXPECT_EQ(d.form.Edit1->displayText(), masked);

    for (const Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) {
        QTest::mousePress(eye, b);
        EXPECT_EQ(d.form.Edit1->displayText(), plain);
        QTest::mouseRelease(eye, b);
        EXPECT_EQ(d.form.Edit1->displayText(), masked);
    }

    // Dragged off while still held: hidden at once.
    QTest::mousePress(eye, Qt::LeftButton);
    ASSERT_EQ(d.form.Edit1->displayText(), plain);
    QTest::mouseMove(eye, QPoint(40, 40));
    EXPECT_EQ(d.form.Edit1->displayText(), masked);
    QTest::mouseRelease(eye, Qt::LeftButton, {}, QPoint(40, 40));

    // The toolkit's own leave event while held.
    QTest::mousePress(eye, Qt::LeftButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(eye, &leave);
    EXPECT_EQ(d.form.Edit1->displayText(), masked);
    QTest::mouseRelease(eye, Qt::LeftButton);
    EXPECT_EQ(d.form.Edit1->text(), plain) << "the eye never changes the text";
}

TEST(PinForm, CloseButtonKeepsTheEarlierPinAndTheEditKeepsItsText) {
    Dialog d;
    d.pin.enteredPin = QStringLiteral("1234");
    d.openAndType(QStringLiteral("99"));
    d.form.close();
    EXPECT_FALSE(d.form.isVisible());
    EXPECT_EQ(d.pin.enteredPin, QStringLiteral("1234"));
    EXPECT_EQ(d.form.Edit1->text(), QStringLiteral("99"));
}

TEST(PinForm, EscapeDoesNotCloseTheDialog) {
    Dialog d;
    d.pin.enteredPin = QStringLiteral("1234");
    d.openAndType(QStringLiteral("5"));
    QTest::keyClick(d.form.Edit1, Qt::Key_Escape);
    EXPECT_TRUE(d.form.isVisible());
    EXPECT_EQ(d.pin.enteredPin, QStringLiteral("1234"));
}

TEST(PinForm, EveryOpeningFocusesTheEditWithItsWholeTextSelected) {
    Dialog d;
    d.openAndType(QStringLiteral("135"));
    QTest::mouseClick(d.form.Button11, Qt::LeftButton);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        d.form.show();
        EXPECT_EQ(d.form.focusWidget(), d.form.Edit1);
        EXPECT_EQ(d.form.Edit1->selectedText(), QStringLiteral("135"));
        // Left with the focus on OK and nothing selected, as after tabbing away.
        d.form.Edit1->deselect();
        d.form.Button11->setFocus();
        d.form.close();
    }
    // New typing replaces the old pin.
    d.openAndType(QStringLiteral("7"));
    EXPECT_EQ(d.form.Edit1->text(), QStringLiteral("7"));
}

// OK holds tab position 0 and the edit 1; the eye button takes no focus.
TEST(PinForm, TabOrderIsOkThenTheEdit) {
    Dialog d;
    QList<QWidget*> chain;
    for (QWidget* w = d.form.nextInFocusChain(); w != &d.form; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) chain << w;
    EXPECT_EQ(chain, (QList<QWidget*>{d.form.Button11, d.form.Edit1}));
}
