#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include "tests/support/QtPrinters.h"
// The printers first, so that every comparison of texts below prints them as text.
#include "app/FilledPage.h"
#include "app/PictureGroupBox.h"
#include "app/ValueLabel.h"
#include "app/pin_u.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/ImageDifference.h"

using namespace orvek;
using orvek::testing::firstDifference;
using orvek::testing::WindowTest;

namespace {

// The tab a control sits on and the caption of the group holding it ("" when none).
struct Placement {
    QString tab;
    QString group;
};

Placement placementOf(const QWidget* w, const QTabWidget* tabs) {
    Placement p;
    for (const QWidget* at = w->parentWidget(); at; at = at->parentWidget()) {
        if (const auto* group = qobject_cast<const QGroupBox*>(at); group && p.group.isEmpty())
            p.group = group->title();
        const int index = tabs->indexOf(const_cast<QWidget*>(at));
        if (index >= 0) {
            p.tab = tabs->tabText(index);
            break;
        }
    }
    return p;
}

constexpr int k8pt = 11, k12pt = 16, k14pt = 19;

struct FieldRow {
    Field field;
    const char* tab;
    const char* group;
    int left, top;
    int pixels;
};

// Where each value field's label sits, as the window was designed.
const FieldRow kFieldRows[] = {
    {Field::DeviceTime, "Данные", "", 16, 72, k12pt},
    {Field::DeviceDate, "Данные", "", 16, 112, k12pt},
    {Field::DeviceNumber, "Данные", "", 16, 152, k12pt},
    {Field::RecordsSpan, "Данные", "", 0, 192, k12pt},
    {Field::VoltageA, "Данные", "Напряжние и частота", 8, 65, k8pt},
    {Field::VoltageB, "Данные", "Напряжние и частота", 56, 65, k8pt},
    {Field::VoltageC, "Данные", "Напряжние и частота", 104, 64, k8pt},
    {Field::Frequency, "Данные", "Напряжние и частота", 160, 65, k8pt},
    {Field::CurrentA, "Данные", "Ток", 7, 59, k8pt},
    {Field::CurrentB, "Данные", "Ток", 70, 59, k8pt},
    {Field::CurrentC, "Данные", "Ток", 118, 59, k8pt},
    {Field::CurrentN, "Данные", "Ток", 167, 59, k8pt},
    {Field::PowerSA, "Данные", "Мощности", 48, 64, k8pt},
    {Field::PowerSB, "Данные", "Мощности", 112, 64, k8pt},
    {Field::PowerSC, "Данные", "Мощности", 176, 64, k8pt},
    {Field::PowerPA, "Данные", "Мощности", 48, 96, k8pt},
    {Field::PowerPB, "Данные", "Мощности", 112, 96, k8pt},
    {Field::PowerPC, "Данные", "Мощности", 176, 96, k8pt},
    {Field::PowerQA, "Данные", "Мощности", 48, 128, k8pt},
    {Field::PowerQB, "Данные", "Мощности", 112, 128, k8pt},
    {Field::PowerQC, "Данные", "Мощности", 176, 128, k8pt},
    {Field::AngleUA, "Данные", "Углы", 56, 56, k8pt},
    {Field::AngleUB, "Данные", "Углы", 112, 56, k8pt},
    {Field::AngleUC, "Данные", "Углы", 168, 56, k8pt},
    {Field::AngleIA, "Данные", "Углы", 56, 96, k8pt},
    {Field::AngleIB, "Данные", "Углы", 112, 96, k8pt},
    {Field::AngleIC, "Данные", "Углы", 168, 96, k8pt},
    {Field::AngleUIA, "Данные", "Углы", 56, 128, k8pt},
    {Field::AngleUIB, "Данные", "Углы", 112, 128, k8pt},
    {Field::AngleUIC, "Данные", "Углы", 168, 128, k8pt},
    {Field::CosA, "Данные", "COS", 48, 56, k8pt},
    {Field::CosB, "Данные", "COS", 112, 56, k8pt},
    {Field::CosC, "Данные", "COS", 176, 56, k8pt},
    {Field::PortStatus, "Данные", "Порт", 8, 154, k14pt},
    {Field::PcDate, "Настройка", "Установка времени", 56, 32, k8pt},
    {Field::PcTime, "Настройка", "Установка времени", 56, 51, k8pt},
    {Field::PcDay, "Настройка", "Установка времени", 12, 32, k8pt},
    {Field::PcMonth, "Настройка", "Установка времени", 32, 32, k8pt},
    {Field::PcYear, "Настройка", "Установка времени", 49, 32, k8pt},
    {Field::PcHour, "Настройка", "Установка времени", 12, 51, k8pt},
    {Field::PcMinute, "Настройка", "Установка времени", 32, 51, k8pt},
    {Field::PcSecond, "Настройка", "Установка времени", 49, 51, k8pt},
};

}  // namespace

TEST_F(WindowTest, EveryValueFieldSitsAtItsDesignedPlaceInItsFont) {
    static_assert(std::size(kFieldRows) == kFieldCount, "one row per field");
    auto* tabs = control<QTabWidget>("PageControl1");
    for (const FieldRow& row : kFieldRows) {
        const QString name = fieldControl(row.field);
        SCOPED_TRACE(name.toStdString());
        auto* label = control<QLabel>(name.toLatin1().constData());
        ASSERT_NE(label, nullptr);
        const Placement p = placementOf(label, tabs);
        EXPECT_EQ(p.tab, QString::fromUtf8(row.tab));
        EXPECT_EQ(p.group, QString::fromUtf8(row.group));
        EXPECT_EQ(label->pos(), QPoint(row.left, row.top));
        EXPECT_EQ(label->font().pixelSize(), row.pixels);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);  // frame text is never read as markup
    }
}

TEST_F(WindowTest, ValueLabelsFollowTheirFieldsAndGrowWithTheirText) {
    DisplayFields& d = form->fields();
    d.set(Field::DeviceNumber, QStringLiteral("<b>000123</b>"));
    auto* label = control<QLabel>("Label41");
    EXPECT_EQ(label->text(), QStringLiteral("<b>000123</b>"));
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    d.set(Field::DeviceNumber, QString());
    EXPECT_TRUE(label->text().isEmpty());
}

TEST_F(WindowTest, ControlsSitAtTheirDesignedPlacesWithTheirCaptions) {
    struct Row {
        const char* name;
        const char* caption;
        const char* tab;
        const char* group;
        QRect at;  // an empty size: only the position is designed
    };
    const Row rows[] = {
        {"PageControl1", "", "", "", {1, 0, 881, 441}},
        {"Button3", "Закрыть", "Данные", "", {8, 0, 81, 25}},
        {"Button5", "About", "Данные", "", {8, 32, 81, 25}},
        {"GroupBox6", "Порт", "Данные", "", {112, 0, 113, 185}},
        {"ComLed1", "", "Данные", "Порт", {40, 8, 25, 25}},
        {"ComboBox1", "", "Данные", "Порт", {16, 58, 76, 21}},
        {"Button1", "Настройка", "Данные", "Порт", {}},
        {"Button2", "Подключить", "Данные", "Порт", {}},
        {"Button4", "Отключить", "Данные", "Порт", {}},
        {"GroupBox1", "Напряжние и частота", "Данные", "", {0, 216, 225, 97}},
        {"GroupBox2", "Ток", "Данные", "", {0, 320, 225, 89}},
        {"PaintBox1", "", "Данные", "", {232, 0, 409, 409}},
        {"GroupBox4", "Углы", "Данные", "", {648, 0, 225, 153}},
        {"GroupBox3", "Мощности", "Данные", "", {648, 160, 225, 153}},
        {"GroupBox5", "COS", "Данные", "", {648, 320, 225, 89}},
        {"CheckBox1", "Откл. обработку", "Данные", "", {120, 192, 0, 0}},
        {"CheckBox2", " ", "Данные", "Углы", {8, 48, 0, 0}},
        {"CheckBox3", " ", "Данные", "Углы", {8, 88, 0, 0}},
        {"GroupBox7", "Управление", "Данные", "", {}},
        {"Button6", "Выводить", "Данные", "Управление", {}},
        {"Button7", "Отключть вывод", "Данные", "Управление", {}},
        {"GroupBox8", "Установка времени", "Настройка", "", {11, 11, 118, 110}},
        {"Button12", "Установить", "Настройка", "Установка времени", {19, 70, 75, 25}},
        {"Button11", "Уст автом", "Настройка", "", {}},
        {"RichEdit5", "", "Настройка", "", {11, 127, 62, 26}},
        {"RichEdit2", "", "Кадры", "", {0, 0, 441, 377}},
        {"RichEdit3", "", "Кадры", "", {440, 0, 441, 377}},
        {"Button8", "Очистить", "Кадры", "", {0, 384, 0, 0}},
        {"Button9", "Очистить", "Кадры", "", {440, 384, 0, 0}},
        {"RichEdit4", "", "Терминал", "", {0, 0, 873, 377}},
        {"Button10", "Очистить", "Терминал", "", {0, 384, 0, 0}},
        {"RichEdit1", "", "Данные", "", {}},
    };
    auto* tabs = control<QTabWidget>("PageControl1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* w = control<QWidget>(row.name);
        ASSERT_NE(w, nullptr);
        if (std::string_view(row.name) != "PageControl1") {
            const Placement p = placementOf(w, tabs);
            EXPECT_EQ(p.tab, QString::fromUtf8(row.tab));
            EXPECT_EQ(p.group, QString::fromUtf8(row.group));
        }
        if (!row.at.isNull()) {
            EXPECT_EQ(w->pos(), row.at.topLeft());
            if (row.at.width() > 0) {
                EXPECT_EQ(w->size(), row.at.size());
            }
        }
        const QString caption = QString::fromUtf8(row.caption);
        if (auto* group = qobject_cast<QGroupBox*>(w)) {
            EXPECT_EQ(group->title(), caption);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(button->text(), caption);
        }
    }
}

TEST_F(WindowTest, CaptionsAndHeadsReadAsDesigned) {
    struct Row {
        const char* name;
        const char* text;
        const char* group;
        int pixels;
    };
    const Row rows[] = {
        {"Label36", "Время:", "", k8pt},
        {"Label37", "Дата:", "", k8pt},
        {"Label38", "Номер прибора:", "", k8pt},
        {"Label80", "Записи:", "", k8pt},
        {"Label34", "Подключён к:", "Порт", k8pt},
        {"Label1", "Ua", "Напряжние и частота", 27},
        {"Label3", "Ub", "Напряжние и частота", 27},
        {"Label5", "Uc", "Напряжние и частота", 27},
        {"Label21", "F", "Напряжние и частота", 27},
        {"Label7", "Ia", "Ток", 27},
        {"Label9", "Ib", "Ток", 27},
        {"Label11", "Ic", "Ток", 27},
        {"Label13", "In", "Ток", 27},
        {"Label46", "S", "Мощности", k14pt},
        {"Label47", "P", "Мощности", k14pt},
        {"Label48", "Q", "Мощности", k14pt},
        {"Label69", "U", "Углы", k14pt},
        {"Label73", "I", "Углы", k14pt},
        {"Label68", "UI", "Углы", k14pt},
        {"Label93", "Системное время", "Установка времени", k8pt},
    };
    auto* tabs = control<QTabWidget>("PageControl1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* label = control<QLabel>(row.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(row.text));
        EXPECT_EQ(placementOf(label, tabs).group, QString::fromUtf8(row.group));
        EXPECT_EQ(label->font().pixelSize(), row.pixels);
    }
    // Headings and the column heads of the power, angle and cosine groups.
    const struct {
        const char* group;
        QStringList texts;
    } groups[] = {
        {"GroupBox1", {"Значения напряжения ", "Частота", "Ua", "Ub", "Uc", "F"}},
        {"GroupBox2", {"Значения тока по фазам", "Ia", "Ib", "Ic", "In"}},
        {"GroupBox3", {"Значения мощности по фазам", "A", "B", "C", "S", "P", "Q"}},
        {"GroupBox4", {"A", "B", "C", "U", "I", "UI"}},
        {"GroupBox5", {"A", "B", "C"}},
    };
    for (const auto& g : groups) {
        QStringList captions;
        for (QLabel* label : control<QGroupBox>(g.group)->findChildren<QLabel*>()) {
            captions << label->text();  // the value fields are blank at start-up
        }
        for (const QString& text : g.texts)
            EXPECT_TRUE(captions.contains(text)) << g.group << " " << text.toStdString();
    }
}

TEST_F(WindowTest, ViewsUseTheirDesignedFonts) {
    const struct {
        const char* name;
        int pixels;
        bool bold;
    } rows[] = {
        {"RichEdit4", k8pt, false}, {"RichEdit2", 13, true},    {"RichEdit3", 13, true},
        {"RichEdit1", k8pt, false}, {"RichEdit5", k8pt, false},
    };
    for (const auto& row : rows) {
        auto* view = control<QWidget>(row.name);
        EXPECT_EQ(view->font().pixelSize(), row.pixels) << row.name;
        EXPECT_EQ(view->font().bold(), row.bold) << row.name;
    }
}

// Every caption in a box of fixed size must be whole in its font: a clipped caption reads as
// another word ("Введите PIN-ко"). Auto-sized labels grow with their text and need no check.
TEST_F(WindowTest, EveryFixedCaptionFitsItsBoxInBothWindows) {
    Tpin_form pinForm(form->pinState(), form.get());
    struct Box {
        QString name;
        QString text;
        QFont font;
        int room;  // pixels the text may take
    };
    QList<Box> boxes;
    // The PIN dialog is a child of the main window: each control is seen once.
    for (QWidget* window : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(&pinForm)}) {
        const auto own = [&](QWidget* w) { return w->window() == window; };
        for (QLabel* l : window->findChildren<QLabel*>()) {
            if (!own(l)) continue;
            if (l->property("autoSize").toBool() || l->text().isEmpty()) continue;
            boxes.append({l->objectName(), l->text(), l->font(), l->width()});
        }
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (!own(b) || b->text().trimmed().isEmpty()) continue;
            // A push button keeps a few pixels of frame on each side; a check box its indicator.
            const bool box = qobject_cast<QCheckBox*>(b) != nullptr;
            boxes.append({b->objectName(), b->text(), b->font(), b->width() - (box ? 20 : 6)});
        }
        for (QGroupBox* g : window->findChildren<QGroupBox*>())
            if (own(g)) boxes.append({g->objectName(), g->title(), g->font(), g->width() - 16});
    }
    ASSERT_GT(boxes.size(), 30);
    for (const Box& b : boxes) {
        const int width = QFontMetrics(b.font).horizontalAdvance(b.text);
        EXPECT_LE(width, b.room) << b.name.toStdString() << " '" << b.text.toStdString()
                                 << "' needs " << width << " px of " << b.room;
    }
}

// The window draws its values from glyphs, its group boxes from pictures of themselves and fills
// its pages; with all of that off it is made of plain Qt widgets. Both must give the same
// picture on every tab, for values short and long, ones that run past their group box's edge,
// Cyrillic ones and ones with a CR. CTest runs this once more on a screen scaled by 2
// (test_app_scaled), where the pictures would be stretched: there the window draws as plain
// widgets do.
TEST_F(WindowTest, FastDrawingGivesThePicturePlainWidgetsGive) {
    auto* tabs = control<QTabWidget>("PageControl1");
    // Plain, then back as the window had it.
    std::vector<std::pair<QWidget*, QColor>> backdrops;
    std::vector<std::pair<ValueLabel*, Backdrop*>> beneath;
    auto plain = [&](bool on) {
        for (ValueLabel* label : form->findChildren<ValueLabel*>()) label->setGlyphDrawing(!on);
        if (on) {
            beneath.clear();
            for (ValueLabel* label : form->findChildren<ValueLabel*>()) {
                beneath.emplace_back(label, label->backdrop());
                label->setBackdrop(nullptr);
            }
            backdrops.clear();
            for (PictureGroupBox* box : form->findChildren<PictureGroupBox*>()) {
                backdrops.emplace_back(box, box->backdrop());
                box->setBackdrop(QColor());
            }
            for (FilledPage* sheet : form->findChildren<FilledPage*>()) {
                backdrops.emplace_back(sheet, sheet->backdrop());
                sheet->setBackdrop(QColor());
            }
            return;
        }
        for (const auto& [widget, colour] : backdrops) {
            if (auto* box = qobject_cast<PictureGroupBox*>(widget)) box->setBackdrop(colour);
            if (auto* sheet = qobject_cast<FilledPage*>(widget)) sheet->setBackdrop(colour);
        }
        for (const auto& [label, backdrop] : beneath) label->setBackdrop(backdrop);
    };
    const struct {
        const char* name;
        QString value;
        bool carried;  // the box paints it: its glyphs are plain and lie clear of its neighbours
    } rows[] = {
        {"blank", QString(), false},
        {"a typical value", QStringLiteral("-120.15"), true},
        {"past its group box's edge", QStringLiteral("-123456789012345.123456789"), false},
        {"Cyrillic", QStringLiteral("99 дн. 23 ч. 59 м."), false},
        {"with a CR", QStringLiteral("000123\r"), true},
    };
    // The default palette, and one whose every role has its own colour, so that the colour the
    // pages and boxes take for the window's background must be the very one beneath them.
    QPalette distinct;
    const QPalette::ColorRole roles[] = {
        QPalette::Window,        QPalette::Button,   QPalette::Base, QPalette::Light,
        QPalette::Midlight,      QPalette::Mid,      QPalette::Dark, QPalette::Shadow,
        QPalette::AlternateBase, QPalette::Highlight};
    for (int i = 0; i < static_cast<int>(std::size(roles)); ++i)
        distinct.setColor(roles[i], QColor::fromHsv(i * 36, 120, 150 + i * 10));
    const struct {
        const char* name;
        QPalette palette;
    } palettes[] = {{"the default palette", form->palette()},
                    {"a palette of distinct roles", distinct}};
    // In the style the program draws its window in.
    const QString styleBefore = QApplication::style()->name();
    QApplication::setStyle(QString::fromLatin1(kWindowStyle));
    form->show();
    for (const auto& palette : palettes)
        for (const auto& row : rows) {
            form->setPalette(palette.palette);
            for (int i = 0; i < kFieldCount; ++i)
                form->fields().set(static_cast<Field>(i), row.value);
            for (int tab = 0; tab < tabs->count(); ++tab) {
                SCOPED_TRACE(QStringLiteral("%1, %2, tab %3")
                                 .arg(QString::fromUtf8(palette.name), QString::fromUtf8(row.name))
                                 .arg(tab)
                                 .toStdString());
                tabs->setCurrentIndex(tab);
                const qreal ratio = form->devicePixelRatioF();
                auto* value = form->findChild<ValueLabel*>(QStringLiteral("Label58"));
                if (ratio == 1.0) {
                    EXPECT_TRUE(form->findChild<FilledPage*>()->backdrop().isValid());
                    // A short value lies clear of its neighbours and paints its box's look itself,
                    // or its box paints it.
                    if (row.value.size() < 10) {
                        EXPECT_NE(value->backdrop(), nullptr);
                    }
                    EXPECT_EQ(value->carried(), row.carried);
                } else {
                    EXPECT_FALSE(form->findChild<FilledPage*>()->backdrop().isValid());
                    EXPECT_EQ(value->backdrop(), nullptr);
                    EXPECT_FALSE(value->drawsFromGlyphs());
                    EXPECT_FALSE(value->carried());
                }
                // Into the formats a window's backing store comes in, at the screen's pixel ratio.
                for (const QImage::Format format :
                     {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
                    QImage fast(form->size() * ratio, format);
                    QImage reference(form->size() * ratio, format);
                    fast.setDevicePixelRatio(ratio);
                    reference.setDevicePixelRatio(ratio);
                    form->render(&fast);
                    plain(true);
                    form->render(&reference);
                    plain(false);
                    EXPECT_EQ(firstDifference(fast, reference).toStdString(), "") << format;
                }
            }
        }
    QApplication::setStyle(styleBefore);
}

// A new value repaints only what it changed: its label, or in its box the pixels of the glyphs
// that differ. What is on the screen after a run of values, each painted as it came, must be
// what the window draws afresh: nothing of an old value left, nothing of a new one missing,
// for values that keep their width, grow, shrink, empty and go QLabel's way and back.
TEST_F(WindowTest, EachValuePaintedAsItComesLeavesThePictureTheWindowDrawsAfresh) {
    const QString styleBefore = QApplication::style()->name();
    QApplication::setStyle(QString::fromLatin1(kWindowStyle));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const struct {
        const char* name;
        QString value;
    } rows[] = {
        {"a typical value", QStringLiteral("-120.15")},
        {"its last digit changed", QStringLiteral("-120.18")},
        {"two digits changed", QStringLiteral("-121.48")},
        {"shorter", QStringLiteral("-9.5")},
        {"the same width, every glyph another", QStringLiteral("+8.4")},
        {"longer than the column", QStringLiteral("-123456789012345.123456789")},
        {"blank", QString()},
        {"Cyrillic, QLabel's way", QStringLiteral("99 дн. 23 ч.")},
        {"back to glyphs", QStringLiteral("-120.15")},
        {"its last two digits swapped", QStringLiteral("-120.51")},
        {"with a CR", QStringLiteral("000123\r")},
        {"the same without its CR, as the next frame has it", QStringLiteral("000123")},
        {"a voltage", QStringLiteral("230.10")},
        {"its first digit changed", QStringLiteral("330.10")},
        {"a digit in the middle changed", QStringLiteral("330.70")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int i = 0; i < kFieldCount; ++i) form->fields().set(static_cast<Field>(i), row.value);
        QCoreApplication::processEvents();  // the window paints what changed, as it would
        const QImage shown = form->screen()->grabWindow(form->winId()).toImage();
        QImage fresh(form->size() * form->devicePixelRatioF(), shown.format());
        fresh.setDevicePixelRatio(form->devicePixelRatioF());
        form->render(&fresh);
        ASSERT_EQ(shown.size(), fresh.size());
        EXPECT_EQ(firstDifference(shown, fresh).toStdString(), "");
    }
    QApplication::setStyle(styleBefore);
}

// A value that narrows moves no widget: past its text the label shows what lies beneath it, so
// it keeps its width, and a value whose width goes to and fro repaints nothing around it. It
// keeps it only while that overlaps nothing and stays inside its box; else it takes its text's.
TEST_F(WindowTest, AValueThatNarrowsKeepsItsLabelWideOnlyWhileThatOverlapsNothing) {
    const QString styleBefore = QApplication::style()->name();
    QApplication::setStyle(QString::fromLatin1(kWindowStyle));
    form->show();
    auto* label = control<ValueLabel>(fieldControl(Field::AngleUA).toLatin1().constData());
    auto* beside = control<ValueLabel>(fieldControl(Field::AngleUB).toLatin1().constData());
    const auto show = [&](const char* value) {
        form->fields().set(Field::AngleUA, QString::fromLatin1(value));
        return label->width();
    };
    form->fields().set(Field::AngleUB, QStringLiteral("119.85"));
    const int wide = show("-120.15");
    EXPECT_GE(wide, label->fontMetrics().horizontalAdvance(QStringLiteral("-120.15")));
    EXPECT_EQ(show("-9.5"), wide);
    EXPECT_GT(show("-123456789012345.123456789"), beside->x() - label->x());
    show("-9.5");
    QLabel reference;  // the size QLabel gives the text
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(label->font());
    reference.setText(QStringLiteral("-9.5"));
    EXPECT_EQ(label->size(), reference.sizeHint());
    if (form->devicePixelRatioF() == 1.0) {
        EXPECT_TRUE(label->carried());  // clear of its neighbours again
        EXPECT_TRUE(beside->carried());
    }
    QApplication::setStyle(styleBefore);
}

// The window knows the style it may settle its backdrops in by the style's name. Should the style
// the program sets ever report another name, every value would again repaint its group box and
// page, with nothing to show for it but the CPU time.
TEST_F(WindowTest, BackdropsAreSettledInTheStyleTheProgramSetsAndOnlyThere) {
    const QString styleBefore = QApplication::style()->name();
    QApplication::setStyle(QString::fromLatin1(kWindowStyle));
    form->show();
    if (form->devicePixelRatioF() != 1.0) {
        QApplication::setStyle(styleBefore);
        GTEST_SKIP() << "the pictures hold only at one pixel per point";
    }
    auto* page = control<FilledPage>("TabSheet1");
    auto* angles = control<PictureGroupBox>("GroupBox4");
    auto* value = control<ValueLabel>(fieldControl(Field::AngleUA).toLatin1().constData());
    EXPECT_TRUE(page->backdrop().isValid());
    EXPECT_TRUE(angles->backdrop().isValid());
    EXPECT_EQ(value->backdrop(), angles);
    // A style sheet draws what it says, whatever the style: the window is plain widgets then.
    qApp->setStyleSheet(QStringLiteral("QGroupBox { background: white }"));
    EXPECT_FALSE(page->backdrop().isValid());
    EXPECT_EQ(value->backdrop(), nullptr);
    qApp->setStyleSheet(QString());
    QApplication::setStyle(QString::fromLatin1(kWindowStyle));
    EXPECT_TRUE(page->backdrop().isValid());
    // Fusion draws group boxes otherwise: there the window is plain widgets.
    QApplication::setStyle(QStringLiteral("Fusion"));
    EXPECT_FALSE(page->backdrop().isValid());
    EXPECT_FALSE(angles->backdrop().isValid());
    EXPECT_EQ(value->backdrop(), nullptr);
    QApplication::setStyle(styleBefore);
}

// The figures of what each drawing shortcut saves are worth something only if its switch really
// turns it off, and only it.
TEST(WindowDrawingShortcuts, EachSwitchTurnsOffItsShortcutAlone) {
    const struct {
        const char* name;
        DrawingShortcuts on;
    } rows[] = {
        {"all on", {}},
        {"plain labels", {.glyphLabels = false}},
        {"plain backdrops", {.backdrops = false}},
        {"no box pictures", {.boxPictures = false}},
    };
    const QString styleBefore = QApplication::style()->name();
    QApplication::setStyle(QString::fromLatin1(kWindowStyle));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TForm1Deps deps;
        deps.portMap = PortMap();
        deps.message = [](const QString&, const QString&) {};
        deps.drawing = row.on;
        TForm1 form(std::move(deps));
        form.show();
        if (form.devicePixelRatioF() != 1.0) {
            QApplication::setStyle(styleBefore);
            GTEST_SKIP() << "the shortcuts hold only at one pixel per point";
        }
        auto* value =
            form.findChild<ValueLabel*>(fieldControl(Field::AngleUA), Qt::FindChildrenRecursively);
        auto* angles = form.findChild<PictureGroupBox*>(QStringLiteral("GroupBox4"));
        ASSERT_NE(value, nullptr);
        ASSERT_NE(angles, nullptr);
        form.fields().set(Field::AngleUA, QStringLiteral("-120.15"));
        EXPECT_EQ(value->drawsFromGlyphs(), row.on.glyphLabels);
        EXPECT_EQ(angles->backdrop().isValid(), row.on.backdrops);
        EXPECT_EQ(value->backdrop() != nullptr, row.on.backdrops);
        EXPECT_EQ(angles->pictures(), row.on.boxPictures);
    }
    QApplication::setStyle(styleBefore);
}

// Another screen may have another pixel ratio, on which the pictures would be stretched: the
// window settles its backdrops again when its window moves to another screen.
TEST_F(WindowTest, AMoveToAnotherScreenSettlesTheBackdropsAgain) {
    const QString styleBefore = QApplication::style()->name();
    QApplication::setStyle(QString::fromLatin1(kWindowStyle));
    form->show();
    auto* page = control<FilledPage>("TabSheet1");
    const QColor settled = page->backdrop();
    page->setBackdrop(settled.isValid() ? QColor() : QColor(Qt::red));
    ASSERT_NE(page->backdrop(), settled);
    ASSERT_NE(form->windowHandle(), nullptr);
    // The offscreen platform has one screen; the window hears of a move as it would of any.
    emit form->windowHandle()->screenChanged(form->screen());
    EXPECT_EQ(page->backdrop(), settled);
    QApplication::setStyle(styleBefore);
}
