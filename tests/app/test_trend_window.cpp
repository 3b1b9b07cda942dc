#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/TrendWindow.h"
#include "record/ReadingsRow.h"
#include "tests/record/RecordTesting.h"
#include "tests/record/TrendTesting.h"
#include "tests/support/FileSizeLimit.h"

namespace orvek {
namespace {

using testing::kGap;
using testing::kT0;
using testing::sample;

constexpr qint64 kMin = 60'000;

QAction* action(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    ADD_FAILURE() << "no action " << text.toStdString();
    return nullptr;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window as the integrator uses it, with its history filled one frame at a time, its file
// dialogs answered with `chosen` and its notices kept.
class TrendWindowTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString chosen;  // what the file dialog answers; empty: the user cancels
    QString suggested;
    QStringList notices;
    TrendWindow window{
        nullptr, TrendWindowDeps{[this](const QString&, const QString& s) {
                                     suggested = s;
                                     return chosen;
                                 },
                                 [this](const QString& text, const QString&) { notices << text; },
                                 {}}};

    // Two frames a second over [from, to] (after kT0), each plot's A phase at `a`.
    void fill(qint64 from, qint64 to, double a = 230) {
        for (qint64 t = from; t <= to; t += 500) window.addSample(sample(kT0 + t, a));
    }
    void layOut() {
        window.layout()->activate();  // a hidden window lays out only when asked
    }
    QImage render() {
        layOut();
        QImage image(window.plot()->size(), QImage::Format_RGB32);
        window.plot()->render(&image);
        return image;
    }
    // Pixels of phase A's colour in `area` (all of the plots when empty): the legend has some,
    // plotted values add more.
    int phaseAPixels(QRect area = QRect()) {
        const QImage image = render();
        if (area.isNull()) area = image.rect();
        int n = 0;
        const QRgb a = trendPhaseColour(0).rgb();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += image.pixel(x, y) == a;
        return n;
    }
    void pointAt(int x) {
        const QPointF at(x, window.plot()->height() / 2);
        QMouseEvent move(QEvent::MouseMove, at, window.plot()->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.plot(), &move);
    }
    void trigger(const QString& text) {
        const std::unique_ptr<QMenu> menu(window.createMenu());
        action(*menu, text)->trigger();
        QCoreApplication::processEvents();  // notices come after the action returns
    }
};

TEST_F(TrendWindowTest, IsASeparateWindowWithASpanControl) {
    EXPECT_TRUE(window.isWindow());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Графики — ORVEK"));
    EXPECT_FALSE(window.isModal());
    QComboBox* box = window.spanBox();
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    EXPECT_EQ(texts, (QStringList{"5 мин", "15 мин", "30 мин", "60 мин", "6 ч", "24 ч"}));
    EXPECT_EQ(box->currentText(), QStringLiteral("15 мин"));

    box->setCurrentIndex(0);
    EXPECT_EQ(window.spanMinutes(), 5);
    EXPECT_TRUE(window.setSpanMinutes(1440));
    EXPECT_EQ(box->currentText(), QStringLiteral("24 ч"));
    EXPECT_EQ(window.spanMinutes(), 1440);
    EXPECT_FALSE(window.setSpanMinutes(7));
    EXPECT_EQ(window.spanMinutes(), 1440);
}

// Empty, a single point, a series with gaps, a changed span: each paints, and values show.
TEST_F(TrendWindowTest, PaintsEmptySinglePointGappedAndAfterASpanChange) {
    window.resize(900, 600);
    const int legendOnly = phaseAPixels();

    window.addSample(sample(kT0, 230));
    const int onePoint = phaseAPixels();
    EXPECT_GT(onePoint, legendOnly) << "a lone value must be seen";

    for (int i = 1; i < 600; ++i)
        window.addSample(sample(kT0 + i * 1000, i % 50 < 10 ? kGap : 220 + i % 7));
    const int gapped = phaseAPixels();
    EXPECT_GT(gapped, onePoint);

    ASSERT_TRUE(window.setSpanMinutes(5));
    EXPECT_GT(phaseAPixels(), legendOnly);
    // Every value of series A is a gap: nothing of A beyond the legend.
    for (int i = 600; i < 1000; ++i) window.addSample(sample(kT0 + i * 1000, kGap));
    EXPECT_EQ(phaseAPixels(), legendOnly);
}

// Counts paint events reaching a widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// A frame asks for a repaint and the event loop merges them; a hidden window paints nothing.
TEST_F(TrendWindowTest, RepaintsAreCoalescedAndNoneWhileHidden) {
    PaintCounter counter;
    window.plot()->installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    counter.paints = 0;
    for (int i = 0; i < 20; ++i) window.addSample(sample(kT0 + i * 500, 230 + i));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    window.hide();
    QCoreApplication::processEvents();
    counter.paints = 0;
    for (int i = 20; i < 40; ++i) window.addSample(sample(kT0 + i * 500, 230 + i));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(window.history().samples().size(), 40u);
}

// Five minutes chosen for a while, then an hour: the hour is all there.
TEST_F(TrendWindowTest, AShortSpanTakesNothingFromALongerOne) {
    fill(0, 2 * 60 * kMin);
    ASSERT_TRUE(window.setSpanMinutes(5));
    EXPECT_EQ(window.shownRange().msecs(), 5 * kMin);
    fill(2 * 60 * kMin + 500, 2 * 60 * kMin + 10'000);
    ASSERT_TRUE(window.setSpanMinutes(60));
    const TrendRange shown = window.shownRange();
    EXPECT_TRUE(shown.scrolling);
    EXPECT_EQ(shown.msecs(), 60 * kMin);
    EXPECT_EQ(window.history().samples().front().msecs, kT0);
}

// A minute and forty seconds of a day's span: the values reach most of the way across the plot,
// not one column at its right edge.
TEST_F(TrendWindowTest, AShortHistoryFillsTheWidthOfALongSpan) {
    window.resize(900, 600);
    ASSERT_TRUE(window.setSpanMinutes(1440));
    fill(0, 100'000);
    const TrendLayout& layout = window.plot()->layout();
    const TrendGeometry& g = layout.geometry;
    const QRect voltages = layout.panels[0].frame.adjusted(1, 1, -1, -1);
    const auto band = [&](double from, double to) {
        return QRect(g.left + int(from * g.width), voltages.top(), int((to - from) * g.width),
                     voltages.height());
    };
    EXPECT_GT(phaseAPixels(band(0, 0.05)), 0) << "the oldest value at the left";
    EXPECT_GT(phaseAPixels(band(0.75, 0.8)), 0) << "the newest value past three quarters";
    EXPECT_EQ(phaseAPixels(band(0.85, 1)), 0) << "nothing past the newest";
}

// Frames far faster than the instrument's fill the history before a day: the plots then show
// less than the span, and the line under them says why.
TEST_F(TrendWindowTest, AHistoryCutShortBeforeADaySaysSo) {
    const auto n = static_cast<qint64>(TrendHistory::kMaxSamples);
    for (qint64 i = 0; i < n; ++i) window.addSample(sample(kT0 + i * 100, 230));
    EXPECT_FALSE(window.readout()->text().contains(QStringLiteral("отброшены")));
    window.addSample(sample(kT0 + n * 100, 230));
    EXPECT_TRUE(window.readout()->text().contains(
        QStringLiteral("Старые значения отброшены: история держит не больше 259200 кадров")))
        << window.readout()->text().toStdString();
}

// The labels as the window's own font draws them: whole, apart, for every span and a few widths.
TEST_F(TrendWindowTest, EveryLabelIsWholeInTheWindowsFont) {
    for (qint64 t = 0; t <= 25 * 60 * kMin; t += 2000)
        window.addSample(sample(kT0 + t, 220 + (t / 1000) % 13 * 0.1, 5.01, -1200 + t % 7));
    for (int minutes : TrendWindow::kSpans) {
        ASSERT_TRUE(window.setSpanMinutes(minutes));
        for (int width : {340, 600, 900, 1500}) {
            window.resize(width, 600);
            layOut();
            SCOPED_TRACE(::testing::Message() << minutes << " min, " << width << " px");
            const QRect plot = window.plot()->rect();
            const std::vector<TrendLabel>& labels = window.plot()->layout().labels;
            int times = 0;
            int values = 0;
            for (std::size_t i = 0; i < labels.size(); ++i) {
                EXPECT_TRUE(plot.contains(labels[i].rect)) << labels[i].text.toStdString();
                EXPECT_EQ(labels[i].rect.width(),
                          window.plot()->fontMetrics().horizontalAdvance(labels[i].text));
                for (std::size_t j = 0; j < i; ++j)
                    EXPECT_FALSE(labels[i].rect.intersects(labels[j].rect))
                        << labels[i].text.toStdString() << " / " << labels[j].text.toStdString();
                times += labels[i].kind == TrendLabelKind::Time;
                values += labels[i].kind == TrendLabelKind::Value;
            }
            EXPECT_GE(times, 6);
            EXPECT_GE(values, 6);
        }
    }
}

// Under the pointer the readout names the three phases of each plot at that time; a value that
// was no number and a pause say so, and the pointer leaving brings back the hint.
TEST_F(TrendWindowTest, TheReadoutFollowsThePointer) {
    for (int s = 0; s <= 120; ++s) {
        if (s > 60 && s < 90) continue;
        window.addSample(sample(kT0 + s * 1000, 200 + s, s == 30 ? kGap : 300 + s));
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString hint = window.readout()->text();
    const TrendGeometry& g = window.plot()->layout().geometry;

    pointAt(g.xOfTime(kT0 + 5000));
    EXPECT_TRUE(window.readout()->text().contains(QStringLiteral("Ua 205  Ub 305  Uc 1 В")))
        << window.readout()->text().toStdString();
    EXPECT_TRUE(window.readout()->text().contains(clockText(kT0 + 5000, 0).mid(3)));
    pointAt(g.xOfTime(kT0 + 30'000));
    EXPECT_TRUE(window.readout()->text().contains(QStringLiteral("Ua 230  Ub не число  Uc 1 В")));
    pointAt(g.xOfTime(kT0 + 75'000));
    EXPECT_TRUE(window.readout()->text().endsWith(QStringLiteral("нет данных")));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window.plot(), &leave);
    EXPECT_EQ(window.readout()->text(), hint);
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Наведите указатель")));
}

// The picture saved is the plots as drawn, through the injected dialog, under a name with the
// newest sample's time.
TEST_F(TrendWindowTest, SavesThePictureAsDrawn) {
    window.resize(900, 600);
    fill(0, 20 * kMin);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    chosen = QDir(dir.path()).filePath(QStringLiteral("plots.png"));
    trigger(QStringLiteral("Сохранить картинку…"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^orvek-trends-\\d{8}-\\d{6}\\.png$"))
                    .match(QFileInfo(suggested).fileName())
                    .hasMatch())
        << suggested.toStdString();
    const QImage saved(chosen);
    ASSERT_FALSE(saved.isNull());
    const QImage drawn = window.plot()->grab().toImage();
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              drawn.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(notices.isEmpty());
}

// The data saved are the shown span's samples and no others, one row each, in the log's columns.
TEST_F(TrendWindowTest, SavesTheShownSpanAsCsv) {
    fill(0, 30 * kMin, 231.5);
    chosen = QDir(dir.path()).filePath(QStringLiteral("span.csv"));
    trigger(QStringLiteral("Сохранить данные…"));
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".csv")));
    const auto csv = testing::readCsv(fileBytes(chosen));
    ASSERT_EQ(csv.error, QString());
    ASSERT_EQ(csv.records.size(), std::size_t(1 + 15 * 120 + 1));
    EXPECT_EQ(csv.records[0],
              (QStringList{"PcTime", "VoltageA", "VoltageB", "VoltageC", "CurrentA", "CurrentB",
                           "CurrentC", "PowerPA", "PowerPB", "PowerPC"}));
    const auto pcTime = [](qint64 msecs) {
        return isoPcTime(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::systemTimeZone()));
    };
    EXPECT_EQ(csv.records[1].value(0), pcTime(kT0 + 15 * kMin));
    EXPECT_EQ(csv.records.back().value(0), pcTime(kT0 + 30 * kMin));
    EXPECT_EQ(csv.records.back().value(1), QStringLiteral("231.5"));
}

TEST_F(TrendWindowTest, OffersToSaveDataOnlyWhenThereAreSomeAndACancelWritesNothing) {
    const auto dataAction = [&] {
        const std::unique_ptr<QMenu> menu(window.createMenu());
        return action(*menu, QStringLiteral("Сохранить данные…"))->isEnabled();
    };
    EXPECT_FALSE(dataAction());
    window.addSample(sample(kT0, 230));
    EXPECT_TRUE(dataAction());
    chosen.clear();
    trigger(QStringLiteral("Сохранить данные…"));
    trigger(QStringLiteral("Сохранить картинку…"));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(notices.isEmpty());
}

struct FailedSaveRow {
    const char* name;
    const char* action;
    const char* notice;
};

class TrendWindowFailedSave : public TrendWindowTest,
                              public ::testing::WithParamInterface<FailedSaveRow> {};

// A save that fails says so once, without a box that blocks, and leaves no cut file: the file
// chosen keeps what it held, and no half-written copy lies beside it.
TEST_P(TrendWindowFailedSave, SaysSoAndLeavesNoCutFile) {
    fill(0, 10 * kMin);
    const QString action = QString::fromUtf8(GetParam().action);
    const QString notice = QString::fromUtf8(GetParam().notice);

    chosen = QDir(dir.path()).filePath(QStringLiteral("gone/trends"));
    trigger(action);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(notice)) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].endsWith(QStringLiteral("(") + chosen + QStringLiteral(")")));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    chosen = QDir(dir.path()).filePath(QStringLiteral("trends"));
    {
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("kept");
    }
    {
        testing::FileSizeLimit full(1000);  // far less than either file
        ASSERT_TRUE(full.ok());
        trigger(action);
    }
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[1].startsWith(notice)) << notices[1].toStdString();
    EXPECT_EQ(fileBytes(chosen), QByteArray("kept"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"trends"});
}

INSTANTIATE_TEST_SUITE_P(Trends, TrendWindowFailedSave,
                         ::testing::Values(FailedSaveRow{"Picture", "Сохранить картинку…",
                                                         "Картинка графиков не сохранена: "},
                                           FailedSaveRow{"Data", "Сохранить данные…",
                                                         "Данные графиков не сохранены: "}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvek
