#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include "app/DiagramSurface.h"
#include "app/LogView.h"
#include "app/TComLed.h"
#include "tests/app/WindowFixture.h"

using namespace orvek;
using orvek::testing::WindowTest;

namespace {

QStringList allViewTexts(const DisplayFields& d) {
    QStringList texts;
    for (int i = 0; i < kViewCount; ++i) texts << d.view(static_cast<View>(i));
    return texts;
}

}  // namespace

TEST_F(WindowTest, StartsWithBlankFieldsPortDisconnectedAndTheDataTabShown) {
    const DisplayFields& d = form->fields();
    for (int i = 0; i < kFieldCount; ++i) {
        const auto f = static_cast<Field>(i);
        const QString expected = f == Field::PortStatus ? QStringLiteral("отключён") : QString();
        EXPECT_EQ(d.get(f), expected) << fieldName(f).toStdString();
        EXPECT_EQ(control<QLabel>(fieldControl(f).toLatin1().constData())->text(), expected)
            << fieldName(f).toStdString();
    }
    for (View v : {View::FrameLog, View::TechFrameView, View::KkkFrameView, View::TerminalView})
        EXPECT_TRUE(d.view(v).isEmpty()) << viewName(v).toStdString();
    // Creation leaves the PIN capture view alone; only a clock-setting exchange empties it.
    EXPECT_EQ(d.view(View::PinCaptureView), QStringLiteral("RichEdit5"));

    EXPECT_FALSE(control<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("CheckBox3")->isChecked());
    EXPECT_FALSE(d.ticked(CheckBox::ProcessingOff));
    EXPECT_TRUE(d.ticked(CheckBox::ShowVoltageVectors));
    EXPECT_TRUE(d.ticked(CheckBox::ShowCurrentVectors));

    auto* ports = control<QComboBox>("ComboBox1");
    EXPECT_TRUE(ports->isEditable());
    EXPECT_EQ(ports->currentText(), QStringLiteral("Порт"));
    EXPECT_EQ(form->pickedPort(), -1);

    auto* tabs = control<QTabWidget>("PageControl1");
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Данные"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Настройка"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Кадры"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("Терминал"));
    EXPECT_EQ(tabs->currentIndex(), 0);

    EXPECT_FALSE(form->timer2().isActive());
    EXPECT_EQ(form->timer2().interval(), 10000);

    EXPECT_EQ(form->session().assembler().store().fillIndex(), 1);
    EXPECT_FALSE(form->comLed().isLit());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ORVEK 6.3"));
    EXPECT_EQ(form->size(), QSize(882, 439));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WindowTest, HiddenControlsStayHiddenWhileTheirTabIsShown) {
    form->show();
    auto* tabs = control<QTabWidget>("PageControl1");
    const struct {
        const char* name;
        bool shown;
    } rows[] = {
        {"RichEdit1", false}, {"RichEdit5", false}, {"Label85", false},  {"Label86", false},
        {"Label87", false},   {"Label88", false},   {"Label89", false},  {"Label90", false},
        {"Button11", false},  {"GroupBox7", false}, {"Button6", false},  {"Button7", false},
        {"Label91", true},    {"Label92", true},    {"Button12", true},  {"RichEdit2", true},
        {"RichEdit3", true},  {"RichEdit4", true},  {"PaintBox1", true}, {"ComLed1", true},
    };
    for (const auto& row : rows) {
        QWidget* w = control<QWidget>(row.name);
        QWidget* page = w;
        while (page && tabs->indexOf(page) < 0) page = page->parentWidget();
        ASSERT_NE(page, nullptr) << row.name;
        tabs->setCurrentWidget(page);
        EXPECT_EQ(w->isVisible(), row.shown) << row.name;
    }
}

struct ClockCase {
    QDateTime at;
    const char* date;
    const char* time;
    std::array<const char*, 6> parts;  // day, month, year, hour, minute, second
};

TEST_F(WindowTest, PcClockShowsDecimalPartsWithoutLeadingZeros) {
    const ClockCase cases[] = {
        {{QDate(2019, 4, 3), QTime(9, 5, 7)},
         "3/4/2019",
         "9:5:7",
         {"3", "4", "2019", "9", "5", "7"}},
        {{QDate(2019, 12, 31), QTime(23, 59, 59)},
         "31/12/2019",
         "23:59:59",
         {"31", "12", "2019", "23", "59", "59"}},
        // One second later every part rolls over at once.
        {{QDate(2020, 1, 1), QTime(0, 0, 0)},
         "1/1/2020",
         "0:0:0",
         {"1", "1", "2020", "0", "0", "0"}},
        {{QDate(2010, 10, 20), QTime(10, 30, 40)},
         "20/10/2010",
         "10:30:40",
         {"20", "10", "2010", "10", "30", "40"}},
    };
    const Field parts[] = {Field::PcDay,  Field::PcMonth,  Field::PcYear,
                           Field::PcHour, Field::PcMinute, Field::PcSecond};
    for (const ClockCase& c : cases) {
        now = c.at;
        form->Timer1Timer();
        const DisplayFields& d = form->fields();
        EXPECT_EQ(d.get(Field::PcDate), QString::fromLatin1(c.date));
        EXPECT_EQ(d.get(Field::PcTime), QString::fromLatin1(c.time));
        for (int i = 0; i < 6; ++i) EXPECT_EQ(d.get(parts[i]), QString::fromLatin1(c.parts[i]));
        EXPECT_EQ(control<QLabel>("Label91")->text(), QString::fromLatin1(c.date));
        EXPECT_EQ(control<QLabel>("Label92")->text(), QString::fromLatin1(c.time));
    }
}

// The joined texts change only at a tick, and each tick shows the PC clock of that moment: a
// clock that moves between ticks leaves the shown date and time as the last tick left them.
TEST_F(WindowTest, PcDateAndTimeChangeOnlyAtATickToTheClockOfThatTick) {
    const struct {
        QDateTime at;
        bool tick;
        const char* date;
        const char* time;
    } steps[] = {
        {{QDate(2019, 4, 3), QTime(9, 5, 7)}, false, "", ""},  // no tick yet: still blank
        {{QDate(2019, 4, 3), QTime(9, 5, 7)}, true, "3/4/2019", "9:5:7"},
        {{QDate(2019, 4, 3), QTime(9, 5, 8)}, false, "3/4/2019", "9:5:7"},
        {{QDate(2019, 4, 3), QTime(9, 5, 9)}, true, "3/4/2019", "9:5:9"},
        {{QDate(2019, 4, 4), QTime(0, 0, 0)}, true, "4/4/2019", "0:0:0"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.toString(Qt::ISODate).toStdString());
        now = step.at;
        if (step.tick) form->Timer1Timer();
        EXPECT_EQ(form->fields().get(Field::PcDate), QString::fromLatin1(step.date));
        EXPECT_EQ(form->fields().get(Field::PcTime), QString::fromLatin1(step.time));
        EXPECT_EQ(control<QLabel>("Label91")->text(), QString::fromLatin1(step.date));
        EXPECT_EQ(control<QLabel>("Label92")->text(), QString::fromLatin1(step.time));
    }
}

// The PC clock beside "Установить" shows the clock's time as soon as its tab is shown, and then
// turns with each of the clock's seconds; while no one sees it, nothing wakes the window for it.
TEST_F(WindowTest, ThePcClockTurnsWithEachSecondWhileItsTabIsShown) {
    auto* tabs = control<QTabWidget>("PageControl1");
    auto* time = control<QLabel>("Label92");
    now = QDateTime(QDate(2019, 4, 3), QTime(9, 5, 7, 999));
    form->show();
    EXPECT_TRUE(time->text().isEmpty());  // not shown yet, not looked at
    tabs->setCurrentIndex(1);
    EXPECT_EQ(time->text(), QStringLiteral("9:5:7"));
    // A millisecond on, the clock's next second has come, and the label turns with it.
    now = QDateTime(QDate(2019, 4, 3), QTime(9, 5, 8));
    EXPECT_TRUE(QTest::qWaitFor([&] { return time->text() == QStringLiteral("9:5:8"); }, 5000));
    tabs->setCurrentIndex(0);
    EXPECT_FALSE(form->timer1().isActive());
    // Shown again, it says the time of that moment at once, not what it said when it went.
    now = QDateTime(QDate(2019, 4, 3), QTime(9, 7, 30, 500));
    tabs->setCurrentIndex(1);
    EXPECT_EQ(time->text(), QStringLiteral("9:7:30"));
}

TEST_F(WindowTest, ResizingAndMaximisingLeaveTheDesignedSize) {
    form->show();
    // The window manager is told the one size there is, so it offers no edge to drag, and no
    // maximise button.
    ASSERT_NE(form->windowHandle(), nullptr);
    EXPECT_EQ(form->windowHandle()->minimumSize(), QSize(882, 439));
    EXPECT_EQ(form->windowHandle()->maximumSize(), QSize(882, 439));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);

    form->resize(1000, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(882, 439));

    form->showMaximized();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(882, 439));
    EXPECT_FALSE(form->isMaximized());

    form->showFullScreen();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(882, 439));
}

TEST(Placement, CentresOnTheDesktopByIntegerHalvingNeverBeyondItsTopLeft) {
    struct Case {
        QRect desktop;
        QSize window;
        QPoint expected;
    };
    const Case cases[] = {
        {{0, 0, 1280, 1024}, {882, 439}, {199, 293}},
        {{0, 0, 1281, 1025}, {883, 440}, {199, 292}},       // each half rounded down on its own
        {{0, 0, 3840, 1080}, {882, 439}, {1479, 321}},      // two screens side by side
        {{-1920, 0, 3840, 1080}, {882, 439}, {-441, 321}},  // a screen left of the primary
        {{0, 0, 800, 400}, {882, 439}, {0, 0}},  // larger than the desktop: pinned to its corner
        {{-100, -50, 800, 400}, {882, 439}, {-100, -50}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(centredOnDesktop(c.desktop, c.window), c.expected)
            << c.desktop.x() << "," << c.desktop.y() << " " << c.desktop.width() << "x"
            << c.desktop.height();
}

TEST_F(WindowTest, WindowIsCentredOnTheDesktopWhenFirstShown) {
    form->show();
    EXPECT_EQ(form->frameGeometry().topLeft(),
              centredOnDesktop(desktopArea(), form->frameGeometry().size()));
}

TEST_F(WindowTest, AboutShowsItsTextAloneAndChangesNothing) {
    form->Timer1Timer();
    const DisplayFields before = form->fields();
    QTest::mouseClick(control<QPushButton>("Button5"), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("Программа просмотра данных прибора Велорн-Т-A и "
                                          "Велорн-КЭ-A. Версия 6.3. апрель 2019г."));
    EXPECT_TRUE(details[0].isEmpty());
    for (int i = 0; i < kFieldCount; ++i)
        EXPECT_EQ(form->fields().get(static_cast<Field>(i)), before.get(static_cast<Field>(i)));
}

TEST_F(WindowTest, EachClearButtonEmptiesOnlyTheViewAboveIt) {
    const struct {
        const char* button;
        View view;
    } cases[] = {
        {"Button8", View::TechFrameView},
        {"Button9", View::KkkFrameView},
        {"Button10", View::TerminalView},
    };
    for (const auto& c : cases) {
        DisplayFields& d = form->fields();
        for (int i = 0; i < kViewCount; ++i)
            d.setView(static_cast<View>(i), viewName(static_cast<View>(i)) + " text");
        d.set(Field::VoltageA, QStringLiteral("230.1"));
        QStringList expected = allViewTexts(d);
        expected[static_cast<int>(c.view)].clear();

        QTest::mouseClick(control<QPushButton>(c.button), Qt::LeftButton);

        EXPECT_EQ(allViewTexts(d), expected) << c.button;
        auto* view = control<LogView>(viewControl(c.view).toLatin1().constData());
        view->selectAll();
        EXPECT_TRUE(view->selectedText().isEmpty());
        EXPECT_EQ(d.get(Field::VoltageA), QStringLiteral("230.1"));
    }
}

TEST_F(WindowTest, ClearedTerminalStartsAgainFromTheNextChunk) {
    DisplayFields& d = form->fields();
    d.appendView(View::TerminalView, QStringLiteral("old"));
    form->Button10Click();
    d.appendView(View::TerminalView, QStringLiteral("new"));
    form->flushViews();
    EXPECT_EQ(d.view(View::TerminalView), QStringLiteral("new"));
    auto* terminal = control<LogView>("RichEdit4");
    terminal->selectAll();
    EXPECT_EQ(terminal->selectedText(), QStringLiteral("new"));
}

TEST_F(WindowTest, CloseButtonClosesTheWindowWithoutAMessage) {
    form->show();
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WindowTest, TickingABoxByHandReachesTheFields) {
    form->show();
    const struct {
        const char* box;
        CheckBox field;
    } cases[] = {
        {"CheckBox1", CheckBox::ProcessingOff},
        {"CheckBox2", CheckBox::ShowVoltageVectors},
        {"CheckBox3", CheckBox::ShowCurrentVectors},
    };
    for (const auto& c : cases) {
        auto* box = control<QCheckBox>(c.box);
        const bool was = form->fields().ticked(c.field);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        EXPECT_EQ(form->fields().ticked(c.field), !was) << c.box;
        EXPECT_EQ(box->isChecked(), !was) << c.box;
    }
}

TEST_F(WindowTest, AddingPortsLeavesThemUnpickedAndThePortCaptionShown) {
    form->addPort(QStringLiteral("COM2"), QStringLiteral("/dev/ttyS1"));
    form->addPort(QStringLiteral("COM5"), QStringLiteral("/dev/ttyUSB0"));
    auto* ports = control<QComboBox>("ComboBox1");
    EXPECT_EQ(form->portCount(), 2);
    EXPECT_EQ(form->portAt(0), QStringLiteral("COM2"));
    EXPECT_EQ(form->portAt(1), QStringLiteral("COM5"));
    EXPECT_EQ(form->pickedPort(), -1);
    EXPECT_EQ(ports->currentText(), QStringLiteral("Порт"));
    EXPECT_EQ(ports->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB0"));
    ports->setCurrentIndex(1);  // as the user picks from the list
    EXPECT_EQ(form->pickedPort(), 1);
}

// The grid is drawn at start-up but reaches the surface only when presented; a vector drawn
// afterwards shows only at the next paint of the window or change of tab.
TEST_F(WindowTest, PaintAndTabChangesPresentTheDiagram) {
    const DiagramSurface& box = form->paintBox();
    EXPECT_TRUE(box.picture().isNull());
    form->PageControl1Change();
    EXPECT_EQ(box.picture(), form->diagram().workImage());

    form->DrawVector(30, 3, QColor(255, 0, 0), 174, QStringLiteral("Ua"), 1);
    EXPECT_NE(box.picture(), form->diagram().workImage());
    control<QTabWidget>("PageControl1")->setCurrentIndex(3);
    EXPECT_EQ(box.picture(), form->diagram().workImage());

    form->DrawVector(-90, 1, QColor(0, 128, 0), 87, QStringLiteral("Ib"), 1);
    form->FormPaint();
    EXPECT_EQ(box.picture(), form->diagram().workImage());
}

TEST_F(WindowTest, PaintBoxShowsBlackUntilGivenAPictureThenThePicture) {
    DiagramSurface& box = form->paintBox();
    EXPECT_EQ(box.size(), QSize(409, 409));
    EXPECT_EQ(box.grab().toImage().pixelColor(204, 204), QColor(Qt::black));

    QImage picture(409, 409, QImage::Format_RGB32);
    picture.fill(QColor(255, 255, 0));
    picture.setPixelColor(30, 40, QColor(255, 0, 0));
    box.setPicture(picture);
    const QImage shown = box.grab().toImage();
    EXPECT_EQ(shown.pixelColor(204, 204), QColor(255, 255, 0));
    EXPECT_EQ(shown.pixelColor(30, 40), QColor(255, 0, 0));
}

// The diagram tells its surface where a frame may have changed; the surface takes and repaints
// only what differs there, and trusts the rest to be as it was.
TEST(DiagramSurface, TakesAndRepaintsOnlyThePixelsThatDifferWhereToldOfAChange) {
    struct Repaints : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } repaints;
    DiagramSurface box;  // on its own: the window's diagram presents into its own box
    box.resize(409, 409);
    box.show();
    QImage first(409, 409, QImage::Format_RGB32);
    first.fill(Qt::black);
    box.setPicture(first, QRegion());  // the first picture is taken whole
    EXPECT_EQ(box.picture(), first);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::qWait(50);  // its first paints are over
    box.installEventFilter(&repaints);

    const QRect change(100, 100, 80, 40);
    QImage next = first.copy();
    next.setPixel(110, 105, qRgb(255, 0, 0));
    next.setPixel(150, 130, qRgb(0, 128, 0));
    next.setPixel(300, 300, qRgb(255, 255, 0));  // outside the change: not looked at
    repaints.painted = QRegion();
    box.setPicture(next, change);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !repaints.painted.isEmpty(); }));
    EXPECT_EQ(repaints.painted, QRegion(QRect(QPoint(110, 105), QPoint(150, 130))));
    EXPECT_EQ(box.picture().pixel(110, 105), qRgb(255, 0, 0));
    EXPECT_EQ(box.picture().pixel(150, 130), qRgb(0, 128, 0));
    EXPECT_EQ(box.picture().pixel(300, 300), qRgb(0, 0, 0));

    repaints.painted = QRegion();
    box.setPicture(next, change);  // told of a change where nothing differs: no repaint
    QTest::qWait(50);
    EXPECT_TRUE(repaints.painted.isEmpty());
}

TEST_F(WindowTest, LampIsGreenWhenLitAndDarkOtherwise) {
    TComLed& led = form->comLed();
    auto centre = [&] { return led.grab().toImage().pixelColor(12, 16); };
    led.setLit(true);
    const QColor lit = centre();
    EXPECT_GT(lit.green(), 180);
    EXPECT_LT(lit.red(), 60);
    led.setLit(false);
    EXPECT_LT(centre().green(), 100);
}

TEST_F(WindowTest, DrawVectorDrawsAnArrowheadOnlyWhenStrlIsOne) {
    const QColor red(255, 0, 0);
    const auto pixel = [this](int x, int y) { return form->diagram().workImage().pixel(x, y); };
    for (const int strl : {0, 2, -1, 1}) {
        form->diagram().resetDiagram();
        form->DrawVector(30, 1, red, 174, QString(), strl);
        EXPECT_EQ(pixel(354, 118), red.rgb()) << strl;  // the shaft is drawn
        EXPECT_EQ(pixel(338, 121) == red.rgb(), strl == 1) << strl;
        EXPECT_EQ(pixel(343, 129) == red.rgb(), strl == 1) << strl;
    }
}
