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
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTreeWidget>
#include <QWheelEvent>
#include <clocale>
#include <cmath>
#include <limits>

#include "app/DiagramSurface.h"
#include "app/ReviewDiagram.h"
#include "app/ReviewEvents.h"
#include "app/TrendWindow.h"
#include "app/TrendsReport.h"
#include "record/ReadingsRow.h"
#include "tests/record/RecordTesting.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogWriter.h"
#include "tests/support/SampleReadings.h"

namespace orvek {
namespace {

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 kT0 = 1'797'400'000'000;  // 2026-12-16T05:46:40Z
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

// A kkk reading at `ms` whose voltage, current and active power of phase A are `a` (a text that is
// no number for kGap), of B `b`, of C `c`.
Reading reading(qint64 ms, double a, double b = 1, double c = 1) {
    DisplayFields f;
    const Field fields[3][3] = {{Field::VoltageA, Field::VoltageB, Field::VoltageC},
                                {Field::CurrentA, Field::CurrentB, Field::CurrentC},
                                {Field::PowerPA, Field::PowerPB, Field::PowerPC}};
    for (const auto& plot : fields) {
        const double v[3] = {a, b, c};
        for (int k = 0; k < 3; ++k)
            f.set(plot[k], std::isnan(v[k]) ? QStringLiteral("4.83?")
                                            : FormatGeneral(static_cast<Extended>(v[k])));
    }
    return testing::readingFrom(FrameKind::Kkk,
                                QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::systemTimeZone()), f);
}

// The window as the integrator uses it, its file dialogs answered with `chosen` and its notices
// kept.
class TrendWindowTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString chosen;  // what the file dialog answers; empty: the user cancels
    QString suggested;
    QStringList notices;
    QStringList recordings;  // what "Открыть запись…" answers
    TrendWindow window{
        nullptr, TrendWindowDeps{[this](const QString&, const QString& s) {
                                     suggested = s;
                                     return chosen;
                                 },
                                 [this](const QString& text, const QString&) { notices << text; },
                                 {},
                                 [this](const QString&, bool) { return recordings; },
                                 {}}};

    // Two frames a second over [from, to] (after kT0), each plot's A phase at `a`.
    void fill(qint64 from, qint64 to, double a = 230) {
        for (qint64 t = from; t <= to; t += 500) window.addReading(reading(kT0 + t, a));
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
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent e(type, QPointF(at), window.plot()->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
        QCoreApplication::sendEvent(window.plot(), &e);
    }
    void pointAt(int x) {
        mouse(QEvent::MouseMove, QPoint(x, window.plot()->height() / 2), Qt::NoButton);
    }
    void drag(int fromX, int toX, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {}) {
        const int y = window.plot()->height() / 2;
        mouse(QEvent::MouseButtonPress, QPoint(fromX, y), button, modifiers);
        mouse(QEvent::MouseMove, QPoint((fromX + toX) / 2, y), button, modifiers);
        mouse(QEvent::MouseMove, QPoint(toX, y), button, modifiers);
        mouse(QEvent::MouseButtonRelease, QPoint(toX, y), button, modifiers);
    }
    void wheel(int x, int notches) {
        const QPointF at(x, window.plot()->height() / 2);
        QWheelEvent e(at, window.plot()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.plot(), &e);
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, k, modifiers);
        QCoreApplication::sendEvent(&window, &e);
    }
    void trigger(const QString& text) {
        const std::unique_ptr<QMenu> menu(window.createMenu());
        action(*menu, text)->trigger();
        QCoreApplication::processEvents();  // notices come after the action returns
    }
};

TEST_F(TrendWindowTest, IsASeparateWindowWithASpanControl) {
    EXPECT_TRUE(window.isWindow());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Графики — ORVEK — в реальном времени"));
    EXPECT_FALSE(window.isModal());
    QComboBox* box = window.spanBox();
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    EXPECT_EQ(texts,
              (QStringList{"5 мин", "15 мин", "30 мин", "60 мин", "6 ч", "24 ч", "вся запись"}));
    EXPECT_EQ(box->currentText(), QStringLiteral("15 мин"));

    box->setCurrentIndex(0);
    emit box->activated(0);
    EXPECT_EQ(window.spanMinutes(), 5);
    EXPECT_TRUE(window.setSpanMinutes(1440));
    EXPECT_EQ(box->currentText(), QStringLiteral("24 ч"));
    EXPECT_EQ(window.spanMinutes(), 1440);
    EXPECT_FALSE(window.setSpanMinutes(7));
    EXPECT_EQ(window.spanMinutes(), 1440);
    window.addReading(reading(kT0, 230));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Графики — ORVEK — в реальном времени"));
}

// Empty, a single point, a series with gaps, a changed span: each paints, and values show.
TEST_F(TrendWindowTest, PaintsEmptySinglePointGappedAndAfterASpanChange) {
    window.resize(900, 600);
    const int legendOnly = phaseAPixels();

    window.addReading(reading(kT0, 230));
    const int onePoint = phaseAPixels();
    EXPECT_GT(onePoint, legendOnly) << "a lone value must be seen";

    for (int i = 1; i < 600; ++i)
        window.addReading(reading(kT0 + i * 1000, i % 50 < 10 ? kGap : 220 + i % 7));
    const int gapped = phaseAPixels();
    EXPECT_GT(gapped, onePoint);

    ASSERT_TRUE(window.setSpanMinutes(5));
    EXPECT_GT(phaseAPixels(), legendOnly);
    // Every value of series A is a gap: nothing of A beyond the legend.
    for (int i = 600; i < 1000; ++i) window.addReading(reading(kT0 + i * 1000, kGap));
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
    for (int i = 0; i < 20; ++i) window.addReading(reading(kT0 + i * 500, 230 + i));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    window.hide();
    QCoreApplication::processEvents();
    counter.paints = 0;
    for (int i = 20; i < 40; ++i) window.addReading(reading(kT0 + i * 500, 230 + i));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(window.live().recording().size(), 40u);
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
    EXPECT_EQ(window.live().recording().time.front(), kT0);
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
    Reading r = reading(kT0, 230);
    const auto n = static_cast<qint64>(analysis::LiveRecording::kMaxReadings +
                                       analysis::LiveRecording::kTrimReadings);
    for (qint64 i = 0; i <= n; ++i) {
        r.pcTime = QDateTime::fromMSecsSinceEpoch(kT0 + i * 100, QTimeZone::systemTimeZone());
        window.addReading(r);
        if (i == n - 1) {
            EXPECT_FALSE(window.readout()->text().contains(QStringLiteral("отброшены")));
        }
    }
    EXPECT_TRUE(window.readout()->text().contains(
        QStringLiteral("Старые значения отброшены: история держит не больше 259200 кадров")))
        << window.readout()->text().toStdString();
}

// The labels as the window's own font draws them: whole, apart, for every span and a few widths.
TEST_F(TrendWindowTest, EveryLabelIsWholeInTheWindowsFont) {
    for (qint64 t = 0; t <= 25 * 60 * kMin; t += 2000)
        window.addReading(reading(kT0 + t, 220 + (t / 1000) % 13 * 0.1, 5.01, -1200 + t % 7));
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
            EXPECT_GE(times, 2);
            EXPECT_GE(values, 6);
        }
    }
}

// Under the pointer the readout names each plot's series at that time; a value that was no number
// and a pause say so, and the pointer leaving brings back the hint.
TEST_F(TrendWindowTest, TheReadoutFollowsThePointer) {
    for (int s = 0; s <= 120; ++s) {
        if (s > 60 && s < 90) continue;
        window.addReading(reading(kT0 + s * 1000, 200 + s, s == 30 ? kGap : 300 + s));
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString hint = window.readout()->text();
    const TrendGeometry& g = window.plot()->layout().geometry;

    pointAt(g.xOfTime(kT0 + 5000));
    EXPECT_TRUE(window.readout()->text().contains(QStringLiteral("Ua 205  Ub 305  Uc 1 В")))
        << window.readout()->text().toStdString();
    // A kkk frame carries no N current.
    EXPECT_TRUE(window.readout()->text().contains(QStringLiteral("Ic 1  IN нет А")))
        << window.readout()->text().toStdString();
    const QTime local = QDateTime::fromMSecsSinceEpoch(kT0 + 5000).time();
    EXPECT_TRUE(window.readout()->text().contains(local.toString(QStringLiteral("HH:mm:ss"))));
    pointAt(g.xOfTime(kT0 + 30'000));
    EXPECT_TRUE(window.readout()->text().contains(QStringLiteral("Ua 230  Ub не число  Uc 1 В")));
    pointAt(g.xOfTime(kT0 + 75'000));
    EXPECT_TRUE(window.readout()->text().endsWith(QStringLiteral("нет данных")));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window.plot(), &leave);
    EXPECT_EQ(window.readout()->text(), hint);
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Наведите указатель")));
}

// The picture saved is the plots as drawn under a caption, through the injected dialog, under a
// name with the newest reading's time.
TEST_F(TrendWindowTest, SavesThePictureAsDrawnUnderACaption) {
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
    const QImage saved = QImage(chosen).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(saved.isNull());
    const QImage drawn = window.plot()->picture().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.width(), drawn.width());
    const int caption = saved.height() - drawn.height();
    ASSERT_GT(caption, 3 * window.fontMetrics().lineSpacing()) << "device, span, date, colours";
    EXPECT_EQ(saved.copy(0, caption, drawn.width(), drawn.height()), drawn);
    // The colours' key has a swatch of each phase's colour.
    const QImage top = saved.copy(0, 0, saved.width(), caption);
    for (int phase = 0; phase < 3; ++phase) {
        bool found = false;
        for (int y = 0; y < top.height() && !found; ++y)
            for (int x = 0; x < top.width() && !found; ++x)
                found = top.pixel(x, y) == trendPhaseColour(phase).rgb();
        EXPECT_TRUE(found) << phase;
    }
    EXPECT_TRUE(notices.isEmpty());
}

// The data saved are the shown span's readings and no others, one row each, in the log's columns
// of the series shown.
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
                           "CurrentC", "CurrentN", "PowerPA", "PowerPB", "PowerPC"}));
    const auto pcTime = [](qint64 msecs) {
        return isoPcTime(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::systemTimeZone()));
    };
    EXPECT_EQ(csv.records[1].value(0), pcTime(kT0 + 15 * kMin));
    EXPECT_EQ(csv.records.back().value(0), pcTime(kT0 + 30 * kMin));
    EXPECT_EQ(csv.records.back().value(1), QStringLiteral("231.5"));
    EXPECT_EQ(csv.records.back().value(7), QString()) << "a kkk frame has no N current";
}

TEST_F(TrendWindowTest, OffersToSaveDataOnlyWhenThereAreSomeAndACancelWritesNothing) {
    const auto enabled = [&](const QString& text) {
        const std::unique_ptr<QMenu> menu(window.createMenu());
        return action(*menu, text)->isEnabled();
    };
    EXPECT_FALSE(enabled(QStringLiteral("Сохранить данные…")));
    EXPECT_FALSE(enabled(QStringLiteral("Сохранить данные в XLSX…")));
    window.addReading(reading(kT0, 230));
    EXPECT_TRUE(enabled(QStringLiteral("Сохранить данные…")));
    // No report writer given: the item is there but cannot be chosen.
    EXPECT_FALSE(enabled(QStringLiteral("Отчёт…")));
    chosen.clear();
    trigger(QStringLiteral("Сохранить данные…"));
    trigger(QStringLiteral("Сохранить данные в XLSX…"));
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
                                                         "Данные графиков не сохранены: "},
                                           FailedSaveRow{"Workbook", "Сохранить данные в XLSX…",
                                                         "Данные графиков не сохранены: "}),
                         [](const auto& info) { return std::string(info.param.name); });

// A recording of an hour in two readings logs, two readings a second: phase voltages 230, 231
// and 229 V, a dip on B to 180 V for 4 s at 10 minutes, a swell at 40 minutes, and no reading
// from 20 to 22 minutes (a gap between the files).
constexpr std::int64_t kRecStart = 1767571200000LL;  // 2026-01-05 00:00 UTC
constexpr std::int64_t kDipAt = 600;                 // s
constexpr std::int64_t kSwellAt = 2400;

class TrendWindowReview : public TrendWindowTest {
  protected:
    void SetUp() override {
        const auto script = [](std::int64_t offset) {
            return [offset](std::int64_t second, testing::LogReading& r) {
                const std::int64_t s = second + offset;
                r.u = {230, 231, 229};
                r.angleU = {0, -120, 120};
                if (s >= kDipAt && s < kDipAt + 4) {
                    r.u[1] = 180;
                    r.angleU[1] = -100;  // the vector turns in the dip
                }
                if (s >= kSwellAt && s < kSwellAt + 10) r.u = {256, 257, 255};
            };
        };
        testing::Series first;
        first.startUtcMs = kRecStart;
        first.seconds = 1200;
        first.script = script(0);
        testing::Series second = first;
        second.startUtcMs = kRecStart + 1320'000;
        second.seconds = 3600 - 1320;
        second.script = script(1320);
        ASSERT_TRUE(testing::writeLog(dir.filePath("orvek-000123-1.csv").toStdString(), first));
        ASSERT_TRUE(testing::writeLog(dir.filePath("orvek-000123-2.csv").toStdString(), second));
        window.resize(900, 600);
        recordings = {dir.path()};
        trigger(QStringLiteral("Открыть папку с записью…"));
        ASSERT_EQ(window.shownInstrument(), 0) << notices.join('\n').toStdString();
        window.finishAnalysis();
        layOut();
    }
    const TrendGeometry& geometry() { return window.plot()->layout().geometry; }
    const analysis::Recording& rec() { return window.shownRecording(); }
};

TEST_F(TrendWindowReview, OpensARecordingAndSaysWhatItShows) {
    const std::size_t readings = 2 * (1200 + 3600 - 1320);
    EXPECT_EQ(rec().size(), readings);
    EXPECT_TRUE(
        window.windowTitle().startsWith(QStringLiteral("Графики — ORVEK — прибор 000123, ")))
        << window.windowTitle().toStdString();
    EXPECT_EQ(window.status()->text(),
              QStringLiteral("Файлов: 2, показаний: %1").arg(decimalText(qint64(readings))));
    EXPECT_EQ(window.spanBox()->currentText(), QStringLiteral("вся запись"));
    EXPECT_EQ(window.shownRange().start, rec().time.front());
    EXPECT_EQ(window.shownRange().end, rec().time.back());
    // The live readings still come and wait.
    window.addReading(reading(kT0, 230));
    EXPECT_EQ(window.live().recording().size(), 1u);
    EXPECT_EQ(window.shownInstrument(), 0);
    window.showLive();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Графики — ORVEK — в реальном времени"));
}

TEST_F(TrendWindowReview, AFileThatIsNoRecordingIsToldAndTheShownOneStays) {
    const QString bad = dir.filePath(QStringLiteral("notes.csv"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some text\n");
    }
    recordings = {bad};
    trigger(QStringLiteral("Открыть запись…"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Запись не открыта: ")))
        << notices[0].toStdString();
    EXPECT_EQ(window.shownInstrument(), 0);
    EXPECT_FALSE(rec().empty());
}

// The wheel zooms about the pointer, a left drag pans by what it moved, a right drag (or a Shift
// drag) selects, the keys do the same, and "Назад" walks back through what was shown.
TEST_F(TrendWindowReview, WheelDragSelectionKeysAndBack) {
    const TrendRange whole = window.shownRange();
    const int x = geometry().left + geometry().width / 4;
    const qint64 under = window.plot()->timeAt(x);
    wheel(x, 3);
    const TrendRange zoomed = window.shownRange();
    EXPECT_NEAR(double(zoomed.msecs()), whole.msecs() * std::pow(kZoomStep, 3), 2.0);
    // Columns stand on the epoch's grid, so the time a pixel reads may move by one of them.
    EXPECT_NEAR(double(window.plot()->timeAt(x)), double(under), 2 * geometry().columnMsecs)
        << "the time under the pointer stays";

    // Dragged a tenth of the width to the left: the span moves a tenth later.
    drag(x + geometry().width / 10, x, Qt::LeftButton);
    const TrendRange panned = window.shownRange();
    EXPECT_EQ(panned.msecs(), zoomed.msecs());
    EXPECT_NEAR(double(panned.start - zoomed.start), zoomed.msecs() / 10.0,
                zoomed.msecs() / double(geometry().width));

    const int a = geometry().left + 100;
    const int b = geometry().left + 200;
    const qint64 ta = window.plot()->timeAt(a);
    const qint64 tb = window.plot()->timeAt(b);
    drag(a, b, Qt::RightButton);
    EXPECT_EQ(window.shownRange(), (TrendRange{ta, tb, false}));
    drag(b, a, Qt::LeftButton, Qt::ShiftModifier);
    const TrendRange selected = window.shownRange();
    EXPECT_LT(selected.msecs(), tb - ta);

    key(Qt::Key_Right);
    EXPECT_EQ(window.shownRange().start,
              selected.start + std::llround(selected.msecs() * kPanStep));
    key(Qt::Key_Home);
    EXPECT_EQ(window.shownRange(), whole);
    // Back through the whole, the key's pan, both selections, the drag and the wheel's three
    // notches (one step, as they came together).
    for (const TrendRange& r : {selected, TrendRange{ta, tb, false}, panned, zoomed, whole}) {
        while (window.shownRange() != r && window.goBack()) {
        }
        EXPECT_EQ(window.shownRange(), r);
    }
    EXPECT_FALSE(window.goBack());
}

// The events the analysis found are marked at their pixels under the plots and listed; choosing
// the dip shows it with a margin, and the diagram and its values at the dip's first reading.
TEST_F(TrendWindowReview, EventsAreMarkedListedAndShownWithTheDiagramAtThem) {
    const std::int64_t dipStart = kRecStart + kDipAt * 1000 + 400;  // the kkk row of that second
    bool dip = false, swell = false, gap = false;
    for (const TrendMark& m : window.plot()->marks()) {
        if (m.kind == TrendMarkKind::Dip) {
            dip = true;
            EXPECT_EQ(m.x0, geometry().xOfTime(dipStart));
        }
        swell = swell || m.kind == TrendMarkKind::Swell;
        if (m.kind == TrendMarkKind::Gap) {
            gap = true;
            EXPECT_EQ(m.x0, geometry().xOfTime(kRecStart + 1199'900));
            EXPECT_EQ(m.x1, geometry().xOfTime(kRecStart + 1320'400));
        }
    }
    EXPECT_TRUE(dip && swell && gap);
    // The strip's pixels are the marks' colours.
    const QImage image = render();
    const QRect strip = window.plot()->layout().marks;
    EXPECT_EQ(image.pixel(geometry().xOfTime(dipStart), strip.center().y()),
              trendMarkColour(TrendMarkKind::Dip).rgb());
    EXPECT_EQ(image.pixel(geometry().xOfTime(kRecStart + 1260'000), strip.center().y()),
              trendMarkColour(TrendMarkKind::Gap).rgb());

    window.showEvents();
    QTreeWidget* list = window.events()->list();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Провал напряжения"));
    EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("B"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("4 с"));
    EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("Пропуск данных"));
    EXPECT_EQ(list->topLevelItem(2)->text(2), QStringLiteral("Перенапряжение"));
    window.events()->choose(0);
    const TrendRange shown = window.shownRange();
    EXPECT_EQ(shown, (TrendRange{dipStart - 2000, dipStart + 4000 + 2000, false}));
    ASSERT_TRUE(window.moment());
    EXPECT_EQ(rec().time[*window.moment()], dipStart);
    EXPECT_TRUE(window.diagram()->values()->text().contains(QStringLiteral("Ub 180 В")))
        << window.diagram()->values()->text().toStdString();

    // Phase B's voltage vector is drawn at -100° in the dip and at -120° a step before it: a
    // point on its shaft is the phase's colour in one and not the other.
    const auto onShaft = [&](double degrees) {
        const QImage& picture = window.diagram()->surface()->picture();
        const double r = ReviewDiagram::kSide * 0.3;
        const int x =
            int(std::lround(ReviewDiagram::kSide / 2 + r * std::cos(degrees * M_PI / 180)));
        const int y =
            int(std::lround(ReviewDiagram::kSide / 2 - r * std::sin(degrees * M_PI / 180)));
        // A one-pixel shaft: the point or one beside it.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (QColor(picture.pixel(x + dx, y + dy)) == QColor(0, 128, 0)) return true;
        return false;
    };
    EXPECT_TRUE(onShaft(-100));
    EXPECT_FALSE(onShaft(-120));
    key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(rec().time[*window.moment()], dipStart - 500);
    EXPECT_TRUE(onShaft(-120));
    EXPECT_FALSE(onShaft(-100));
}

// The figures under the plots for the whole hour, worked by hand: Ub is 231 V but for 8 readings
// at 180 and 20 at 257 (the dip and the swell).
TEST_F(TrendWindowReview, TheStatisticsOfTheShownSpan) {
    const double n = double(rec().size());
    const double mean = (231 * (n - 28) + 180 * 8 + 257 * 20) / n;
    const QString text = window.statisticsText();
    EXPECT_TRUE(text.contains(QStringLiteral("<b>Ub</b> 180 · %1 · 257 · 231 В")
                                  .arg(FormatGeneral(std::round(mean * 10) / 10))))
        << text.toStdString();
    // Zoomed into the quiet first minutes, the dip is outside: the figures are flat.
    window.showSpan({rec().time.front(), rec().time.front() + 5 * kMin, false});
    EXPECT_TRUE(
        window.statisticsText().contains(QStringLiteral("<b>Ub</b> 231 · 231 · 231 · 231 В")));
}

// The quantities' menu shows any plot and the limit lines stand at Un ± 10 %.
TEST_F(TrendWindowReview, QuantitiesAndLimitLines) {
    window.setGroups({trendGroupIndex(QStringLiteral("voltages")),
                      trendGroupIndex(QStringLiteral("voltageUnbalance")),
                      trendGroupIndex(QStringLiteral("frequency"))});
    window.setBandsShown(true);
    const TrendLayout& layout = window.plot()->layout();
    ASSERT_EQ(layout.panels.size(), 3u);
    ASSERT_TRUE(layout.panels[0].axis);
    EXPECT_LE(layout.panels[0].axis->lo, 207);
    EXPECT_GE(layout.panels[0].axis->hi, 253);
    ASSERT_TRUE(layout.panels[2].axis);
    EXPECT_LE(layout.panels[2].axis->lo, 49.5);
    EXPECT_GE(layout.panels[2].axis->hi, 50.5);
    // The dashed line at 253 V: dark pixels along its row, in dashes.
    const QImage image = render();
    const int y = int(std::round(layout.panels[0].yOf(253)));
    int dark = 0;
    for (int x = layout.panels[0].frame.left() + 2; x < layout.panels[0].frame.right() - 2; ++x)
        dark += QColor(image.pixel(x, y)) == QColor(90, 90, 90);
    EXPECT_GT(dark, layout.panels[0].frame.width() / 4);
    EXPECT_LT(dark, layout.panels[0].frame.width() - 10);
    const std::unique_ptr<QMenu> menu(window.createMenu());
    QMenu* quantities = action(*menu, QStringLiteral("Величины"))->menu();
    ASSERT_NE(quantities, nullptr);
    EXPECT_EQ(quantities->actions().size(), int(trendGroups().size()));
}

// The workbook read back by a spreadsheet reader (openpyxl): real numbers and date-times in the
// cells, one row a reading of the span.
TEST_F(TrendWindowReview, SavesTheSpanAsAWorkbookOfNumbers) {
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0)
        GTEST_SKIP() << "python3-openpyxl is not installed (scripts/setup test installs it)";
    window.showSpan({rec().time.front(), rec().time.front() + 10 * 1000, false});
    chosen = QDir(dir.path()).filePath(QStringLiteral("span.xlsx"));
    // Under a locale with a decimal comma, as the window takes it from a Russian or German
    // environment: the workbook's numbers must still be numbers (found from outside: the C
    // library's printf wrote "230,15" into the sheet).
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    trigger(QStringLiteral("Сохранить данные в XLSX…"));
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    QProcess p;
    p.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, openpyxl\n"
                        "ws = openpyxl.load_workbook(sys.argv[1])['Данные']\n"
                        "rows = list(ws.iter_rows(values_only=True))\n"
                        "print(rows[0][0], rows[0][1])\n"
                        "print(len(rows) - 1, type(rows[1][0]).__name__, "
                        "rows[1][0].isoformat(timespec='milliseconds'))\n"
                        "number = all(isinstance(v, (int, float)) for v in rows[1][1:7])\n"
                        "print(number, rows[1][1], rows[1][2], rows[1][7], rows[1][8])\n"
                        "fractions = [v for r in rows[1:] for v in r[1:] if isinstance(v, float)]\n"
                        "strings = [v for r in rows[1:] for v in r[1:] if isinstance(v, str)]\n"
                        "print(len(fractions) > 0, strings[:3])\n"),
         chosen});
    ASSERT_TRUE(p.waitForFinished(60'000));
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    ASSERT_GE(out.size(), 3) << p.readAllStandardError().toStdString();
    EXPECT_EQ(out[0], QStringLiteral("Время (часы ПК) Ua, В"));
    // 10 s at two readings a second, both ends taken; the first at 03:00:00.400 on the PC's clock.
    EXPECT_EQ(out[1], QStringLiteral("21 datetime 2026-01-05T03:00:00.400"));
    // Whole numbers read back as int, the others as float; the kkk row has no N.
    EXPECT_TRUE(out[2].startsWith(QStringLiteral("True 230 231 None "))) << out[2].toStdString();
    // Fractions too are numbers, and no value became text.
    ASSERT_GE(out.size(), 4);
    EXPECT_EQ(out[3], QStringLiteral("True []"));
}

// "Отчёт…" of the shown span, written from the readings the window holds: the report's PDF and
// workbook for the span (their pages and cells are orvek-report's own tests'), and a span with no
// reading told in the user's words with nothing written.
TEST_F(TrendWindowReview, TheReportOfTheShownSpanIsWrittenWholeFromTheReadingsHeld) {
    const std::int64_t from = rec().time.front();
    const std::int64_t to = rec().time.back() + 1;
    const QString pdf = dir.filePath(QStringLiteral("span.pdf"));
    EXPECT_EQ(writeTrendsReport(ReportRequest{rec(), nullptr, from, to, pdf}), QString());
    QFile written(pdf);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.read(5) == "%PDF-");
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (text.waitForFinished(60'000) && text.exitCode() == 0) {
        const QString t = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(t.contains(QStringLiteral("000123"))) << t.left(400).toStdString();
        EXPECT_TRUE(t.contains(QStringLiteral("провал"))) << "the dip is in the event list";
    }

    const QString xlsx = dir.filePath(QStringLiteral("span.xlsx"));
    EXPECT_EQ(writeTrendsReport(ReportRequest{rec(), nullptr, from, to, xlsx}), QString());
    QFile book(xlsx);
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_TRUE(book.read(4) == QByteArray("PK\x03\x04"));  // a zip: the workbook

    const QString none = dir.filePath(QStringLiteral("none.pdf"));
    EXPECT_EQ(writeTrendsReport(ReportRequest{rec(), nullptr, to + 60'000, to + 120'000, none}),
              QStringLiteral("в показанном промежутке нет показаний"));
    EXPECT_FALSE(QFileInfo::exists(none));
    EXPECT_EQ(
        QDir(dir.path()).entryList({QStringLiteral("*orvek-report*")}, QDir::Files | QDir::Hidden),
        QStringList());  // no temporary file left
}

}  // namespace
}  // namespace orvek
