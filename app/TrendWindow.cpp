#include "app/TrendWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "analysis/Analysis.h"
#include "app/ReviewDiagram.h"
#include "app/ReviewEvents.h"
#include "app/ReviewExport.h"
#include "core/ValueRules.h"
#include "record/ReadingsRow.h"
#include "record/ViewExport.h"

namespace orvek {
namespace {

const QString kSavePicture = QStringLiteral("Сохранить картинку…");
const QString kSaveData = QStringLiteral("Сохранить данные…");
const QString kSaveXlsx = QStringLiteral("Сохранить данные в XLSX…");
const QString kTrendsReport = QStringLiteral("Отчёт…");
const QString kReadoutHint =
    QStringLiteral("Наведите указатель на график: здесь появятся значения в тот момент");
const QString kRecordingsFilter = QStringLiteral("Журналы показаний и записи обмена (*.csv *.cap)");

// The live readings' statistics follow new readings at most this often: over a day's history
// they cost some milliseconds a series.
constexpr int kLiveStatisticsMs = 2000;
constexpr int kStatisticsMs = 150;  // after the span stops changing
// The live readings' events are found again at most this often.
constexpr qint64 kLiveAnalysisMs = 60'000;
constexpr std::size_t kMaxBack = 100;

QString spanItemText(int minutes) {
    if (minutes == TrendWindow::kWholeSpan) return QStringLiteral("вся запись");
    return minutes > 60 ? decimalText(minutes / 60) + QStringLiteral(" ч")
                        : decimalText(minutes) + QStringLiteral(" мин");
}

QString shortTime(const analysis::Recording& r, qint64 msecs) {
    return recordingTimeText(r, msecs).left(16);  // "05.01.2026 00:00"
}

}  // namespace

struct TrendWindow::Instrument {
    const analysis::InstrumentLoad* load = nullptr;
    std::unique_ptr<analysis::PlotSeries> series;
    TrendPlotSource source;
    bool analysed = false;
};

void TrendWindow::finishAnalysis() {
    if (shown_ < 0) return;
    Instrument& in = *instruments_[static_cast<std::size_t>(shown_)];
    if (in.analysed) return;
    in.analysed = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const analysis::Analysis a = analysis::analyse(*in.load);
    QApplication::restoreOverrideCursor();
    in.source.events = a.events;
    in.source.gaps = a.quality.gaps;
    // Line-to-line voltages have their own nominal.
    in.source.nominalVoltage = a.wiring.nominal;
    plot_->dataChanged();
}

TrendWindow::TrendWindow(QWidget* parent, TrendWindowDeps deps)
    : QWidget(parent, Qt::Window),
      deps_(std::move(deps)),
      liveSeries_(std::make_unique<analysis::PlotSeries>(live_.recording(),
                                                         analysis::Spacing::kMinimumGapMs)),
      plot_(new TrendPlot(this)),
      spanBox_(new QComboBox(this)),
      backButton_(new QToolButton(this)),
      quantitiesButton_(new QToolButton(this)),
      status_(new QLabel(this)),
      statistics_(new QLabel(this)),
      readout_(new QLabel(kReadoutHint, this)),
      diagram_(new ReviewDiagram(this)),
      idleText_(kReadoutHint),
      notices_(this, deps_.show),
      dialogs_(deps_.dialogs
                   ? deps_.dialogs
                   : std::make_shared<FileDialogs>(QDir::homePath(), deps_.chooseSaveFile)) {
    liveSource_.series = liveSeries_.get();
    view_.follow = true;
    view_.followMsecs = qint64(kDefaultSpan) * 60'000;
    plot_->setSource(&liveSource_);
    plot_->setRange(shownRange());
    plot_->describeMark = [this](const TrendMark& m) { return describeMark(m); };

    spanBox_->setObjectName(QStringLiteral("trendSpan"));
    for (int minutes : kSpans) spanBox_->addItem(spanItemText(minutes), minutes);
    spanBox_->addItem(spanItemText(kWholeSpan), kWholeSpan);
    connect(spanBox_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) setSpanMinutes(spanBox_->itemData(index).toInt());
    });
    backButton_->setObjectName(QStringLiteral("trendBack"));
    backButton_->setText(QStringLiteral("Назад"));
    backButton_->setToolTip(QStringLiteral("К прежнему периоду"));
    connect(backButton_, &QToolButton::clicked, this, [this] { goBack(); });
    quantitiesButton_->setObjectName(QStringLiteral("trendQuantities"));
    quantitiesButton_->setText(QStringLiteral("Величины"));
    quantitiesButton_->setPopupMode(QToolButton::InstantPopup);
    auto* quantities = new QMenu(quantitiesButton_);
    connect(quantities, &QMenu::aboutToShow, this, [this, quantities] {
        quantities->clear();
        const std::unique_ptr<QMenu> full(createMenu());
        for (QAction* a : full->actions())
            if (a->menu() && a->text() == QStringLiteral("Величины"))
                quantities->addActions(a->menu()->actions());
    });
    quantitiesButton_->setMenu(quantities);
    status_->setObjectName(QStringLiteral("trendStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Two lines' room whatever it says, so a readout never resizes the plots under the pointer.
    readout_->setObjectName(QStringLiteral("trendReadout"));
    readout_->setWordWrap(true);
    readout_->setTextFormat(Qt::PlainText);
    readout_->setFixedHeight(2 * readout_->fontMetrics().lineSpacing() + 4);
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    statistics_->setObjectName(QStringLiteral("trendStatistics"));
    statistics_->setTextFormat(Qt::RichText);
    statistics_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statistics_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    connect(plot_, &TrendPlot::readoutChanged, this, &TrendWindow::showReadout);
    connect(plot_, &TrendPlot::painted, this, [this] {
        if (shown_ >= 0 && !instruments_[static_cast<std::size_t>(shown_)]->analysed)
            QTimer::singleShot(0, this, [this] { finishAnalysis(); });
    });
    connect(plot_, &TrendPlot::pointerAt, this, &TrendWindow::pointerAt);
    connect(plot_, &TrendPlot::zoomRequested, this, &TrendWindow::zoom);
    connect(plot_, &TrendPlot::panRequested, this, [this](const TrendRange& from, double f) {
        const TrendRange moved = panBy(from, f, limits());
        if (moved == shownRange()) return;
        // A drag from another press is another step back.
        const bool first = newGesture(Gesture::Drag) || !(from == dragFrom_);
        dragFrom_ = from;
        showSpan(moved, first);
    });
    connect(plot_, &TrendPlot::spanSelected, this,
            [this](qint64 a, qint64 b) { showSpan(spanBetween(a, b, limits())); });
    connect(plot_, &TrendPlot::menuRequested, this, [this](const QPoint& global) {
        const std::unique_ptr<QMenu> menu(createMenu());
        menu->exec(global);
    });

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Период:"), this));
    bar->addWidget(spanBox_);
    bar->addWidget(backButton_);
    bar->addWidget(quantitiesButton_);
    bar->addWidget(status_, 1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(plot_, 1);
    middle->addWidget(diagram_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(middle, 1);
    layout->addWidget(statistics_);
    layout->addWidget(readout_);

    statisticsTimer_.setSingleShot(true);
    connect(&statisticsTimer_, &QTimer::timeout, this,
            [this] { statistics_->setText(statisticsText()); });

    setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const std::unique_ptr<QMenu> menu(createMenu());
        menu->exec(mapToGlobal(at));
    });
    resize(900, 600);
    sourceChanged();
}

TrendWindow::~TrendWindow() = default;

TrendPlotSource* TrendWindow::source() {
    return shown_ < 0 ? &liveSource_ : &instruments_[static_cast<std::size_t>(shown_)]->source;
}

analysis::PlotSeries* TrendWindow::series() {
    return source()->series;
}

const analysis::Recording& TrendWindow::shownRecording() const {
    return shown_ < 0 ? live_.recording()
                      : instruments_[static_cast<std::size_t>(shown_)]->load->recording;
}

SpanLimits TrendWindow::limits() const {
    const analysis::Recording& r = shownRecording();
    if (r.empty()) return {0, 0};
    return {r.time.front(), r.time.back()};
}

TrendRange TrendWindow::shownRange() const {
    const analysis::Recording& r = shownRecording();
    if (view_.follow) {
        if (r.empty()) return {0, view_.followMsecs, false};
        return orvek::shownRange(r.time.front(), r.time.back(), view_.followMsecs);
    }
    return clampSpan(view_.span, limits());
}

void TrendWindow::addReading(const Reading& reading) {
    const qint64 dropped = live_.droppedByCount();
    const analysis::LiveRecording::Change change = live_.add(reading);
    if (change != analysis::LiveRecording::Change::Appended) {
        liveSeries_->reset();
        if (shown_ < 0) moment_.reset();
    }
    if ((dropped == 0) != (live_.droppedByCount() == 0) && readout_->text() == idleText_)
        showReadout(QString());
    if (shown_ >= 0) return;  // kept for when the live readings are shown again
    plot_->dataChanged();
    plot_->setRange(shownRange());
    if (live_.recording().size() == 1 || change == analysis::LiveRecording::Change::Restarted)
        updateTitle();
    if (!isVisible()) return;
    if (!liveAnalysed_.isValid() || liveAnalysed_.elapsed() > kLiveAnalysisMs) analyseLive();
    if (!statisticsTimer_.isActive()) statisticsTimer_.start(kLiveStatisticsMs);
}

void TrendWindow::analyseLive() {
    liveAnalysed_.start();
    const analysis::Recording& r = live_.recording();
    if (r.size() < 2) return;
    const analysis::Analysis a = analysis::analyse(r);
    liveSource_.events = a.events;
    liveSource_.gaps = a.quality.gaps;
    liveSource_.nominalVoltage = a.wiring.nominal;
    if (shown_ < 0) plot_->dataChanged();
}

bool TrendWindow::openRecordings(const QStringList& paths) {
    if (paths.isEmpty()) return false;
    // Loading runs beside the event loop, so the window still paints and a long load can be
    // cancelled; the box shows itself only when it takes a while.
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{1};
    analysis::LoadResult result;
    std::thread worker([&] {
        analysis::LoadOptions options;
        options.cancel = &cancel;
        options.progress = [&](std::int64_t d, std::int64_t t) {
            done = d;
            total = std::max<std::int64_t>(1, t);
        };
        result = analysis::load(paths, options);
        finished = true;
    });
    QProgressDialog progress(QStringLiteral("Чтение записи…"), QStringLiteral("Отменить"), 0, 1000,
                             this);
    progress.setWindowTitle(QStringLiteral("Открытие записи — ORVEK"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    QEventLoop loop;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (finished) {
            loop.quit();
            return;
        }
        progress.setValue(static_cast<int>(1000 * done / std::max<qint64>(1, total)));
    });
    tick.start(20);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    loop.exec();
    QApplication::restoreOverrideCursor();
    worker.join();
    progress.close();
    if (result.cancelled) return false;
    if (!result.ok()) {
        notices_.post(QStringLiteral("Запись не открыта: %1").arg(result.error));
        return false;
    }
    return showRecordings(std::move(result));
}

bool TrendWindow::showRecordings(analysis::LoadResult loaded) {
    bool any = false;
    for (const analysis::InstrumentLoad& in : loaded.instruments)
        any = any || !in.recording.empty();
    if (!any) {
        notices_.post(QStringLiteral("Запись не открыта: в файлах нет ни одного показания"));
        return false;
    }
    // What was shown goes only now that the new recording is in: a failed open loses nothing.
    if (events_) events_->hide();
    shown_ = -1;
    instruments_.clear();
    loaded_ = std::move(loaded);
    for (const analysis::InstrumentLoad& in : loaded_.instruments) {
        auto instrument = std::make_unique<Instrument>();
        instrument->load = &in;
        instruments_.push_back(std::move(instrument));
    }
    int first = 0;
    while (instruments_[static_cast<std::size_t>(first)]->load->recording.empty()) ++first;
    return showInstrument(first);
}

bool TrendWindow::showInstrument(int index) {
    if (index < 0 || index >= instrumentCount()) return false;
    Instrument& in = *instruments_[static_cast<std::size_t>(index)];
    if (in.load->recording.empty()) return false;
    if (!in.series) {
        // The gap rule first, which the lines need; the events, gaps and the nominal of the limit
        // lines once the plots are on screen (finishAnalysis), a quarter of a second later.
        const analysis::Recording& r = in.load->recording;
        const analysis::Spacing spacing = analysis::readingSpacing(r, {0, r.size()});
        in.series = std::make_unique<analysis::PlotSeries>(r, spacing.gapMs);
        in.source.series = in.series.get();
        in.source.silenceMs = spacing.gapMs;
        in.analysed = false;
    }
    shown_ = index;
    view_ = View{false, 0, wholeSpan(limits())};
    back_.clear();
    moment_.reset();
    sourceChanged();
    return true;
}

void TrendWindow::showLive() {
    if (shown_ < 0) return;
    shown_ = -1;
    view_ = View{true, qint64(kDefaultSpan) * 60'000, {}};
    back_.clear();
    moment_.reset();
    sourceChanged();
}

void TrendWindow::sourceChanged() {
    plot_->setSource(source());
    plot_->setRange(shownRange());
    plot_->setMoment(std::nullopt);
    diagram_->showReading(*series(), moment_);
    updateTitle();
    updateSpanBox();
    updateStatus();
    backButton_->setEnabled(canGoBack());
    // After the plots are on screen: a week's figures take a tenth of a second.
    statistics_->clear();
    scheduleStatistics();
    if (events_ && events_->isVisible()) showEvents();
}

bool TrendWindow::newGesture(Gesture g) {
    const bool fresh = g != lastGesture_;
    lastGesture_ = g;
    return fresh;
}

void TrendWindow::applyView(const View& v, bool remember) {
    const TrendRange before = shownRange();
    if (remember) {
        back_.push_back(view_);
        if (back_.size() > kMaxBack) back_.erase(back_.begin());
    }
    view_ = v;
    if (remember && shownRange() == before) back_.pop_back();  // nothing to come back to
    rangeChanged();
}

void TrendWindow::rangeChanged() {
    plot_->setRange(shownRange());
    updateSpanBox();
    backButton_->setEnabled(canGoBack());
    if (moment_) plot_->setMoment(shownRecording().time[*moment_]);
    statisticsTimer_.start(kStatisticsMs);
}

void TrendWindow::showSpan(TrendRange span, bool remember) {
    if (remember) lastGesture_ = Gesture::None;  // what comes next is a step of its own
    const SpanLimits l = limits();
    span = clampSpan(span, l);
    View v;
    if (shown_ < 0 && reachesEnd(span, l)) {
        v.follow = true;  // live: it keeps up with the readings to come
        v.followMsecs = span.msecs();
    } else {
        v.span = span;
    }
    applyView(v, remember);
}

void TrendWindow::showWhole() {
    if (shown_ < 0 && live_.recording().empty()) return;
    showSpan(wholeSpan(limits()));
}

bool TrendWindow::goBack() {
    lastGesture_ = Gesture::None;
    if (back_.empty()) return false;
    view_ = back_.back();
    back_.pop_back();
    rangeChanged();
    return true;
}

// Each gesture keeps its own kind after showSpan, which forgets it when it remembers a step.
void TrendWindow::zoom(double fraction, double steps) {
    const TrendRange zoomed = zoomAbout(shownRange(), fraction, steps, limits());
    const bool first = newGesture(Gesture::Wheel);
    showSpan(zoomed, first);
    lastGesture_ = Gesture::Wheel;
}

void TrendWindow::zoomKey(double steps) {
    const bool first = newGesture(Gesture::KeyZoom);
    showSpan(zoomAbout(shownRange(), 0.5, steps, limits()), first);
    lastGesture_ = Gesture::KeyZoom;
}

void TrendWindow::pan(double fraction) {
    const bool first = newGesture(Gesture::KeyPan);
    showSpan(panBy(shownRange(), fraction, limits()), first);
    lastGesture_ = Gesture::KeyPan;
}

bool TrendWindow::setSpanMinutes(int minutes) {
    if (minutes == kWholeSpan) {
        showWhole();
        updateSpanBox();
        return true;
    }
    if (std::find(kSpans.begin(), kSpans.end(), minutes) == kSpans.end()) return false;
    const qint64 msecs = qint64(minutes) * 60'000;
    if (shown_ < 0)
        applyView(View{true, msecs, {}}, true);
    else
        showSpan(spanAbout(shownRange(), msecs, limits()));
    updateSpanBox();
    return true;
}

int TrendWindow::spanMinutes() const {
    const qint64 msecs = view_.follow ? view_.followMsecs : shownRange().msecs();
    for (int m : kSpans)
        if (qint64(m) * 60'000 == msecs) return m;
    return 0;
}

void TrendWindow::updateSpanBox() {
    const QSignalBlocker quiet(spanBox_);
    const bool whole =
        !shownRecording().empty() && !view_.follow && shownRange() == wholeSpan(limits());
    const int index = spanBox_->findData(whole ? kWholeSpan : spanMinutes());
    if (index >= 0 && (whole || spanMinutes() != 0)) {
        spanBox_->setCurrentIndex(index);
        return;
    }
    // A span of its own: the box says how long it is.
    spanBox_->setPlaceholderText(durationText(shownRange().msecs()));
    spanBox_->setCurrentIndex(-1);
}

void TrendWindow::setGroups(const std::vector<int>& groups) {
    if (groups.empty()) return;
    plot_->setGroups(groups);
    statisticsTimer_.start(kStatisticsMs);
}

const std::vector<int>& TrendWindow::groups() const {
    return plot_->groups();
}

void TrendWindow::setBandsShown(bool shown) {
    bands_ = shown;
    plot_->setBandsShown(shown);
}

void TrendWindow::setDiagramShown(bool shown) {
    diagram_->setVisible(shown);
}

void TrendWindow::setMoment(std::optional<std::size_t> reading) {
    const analysis::Recording& r = shownRecording();
    if (reading && *reading >= r.size()) reading.reset();
    moment_ = reading;
    plot_->setMoment(reading ? std::optional<qint64>(r.time[*reading]) : std::nullopt);
    diagram_->showReading(*series(), reading);
}

void TrendWindow::stepMoment(int readings) {
    const analysis::Recording& r = shownRecording();
    if (r.empty()) return;
    const TrendRange shown = shownRange();
    std::size_t i = 0;
    if (moment_) {
        const qint64 to = static_cast<qint64>(*moment_) + readings;
        i = static_cast<std::size_t>(std::clamp<qint64>(to, 0, qint64(r.size()) - 1));
    } else {
        i = std::min(indexRange(r, shown.start + shown.msecs() / 2, shown.end).begin, r.size() - 1);
    }
    setMoment(i);
    // The span follows a moment that leaves it, so the line stays in sight.
    const qint64 t = r.time[i];
    if (t < shown.start || t > shown.end) {
        const bool first = newGesture(Gesture::Moment);
        showSpan({t - shown.msecs() / 2, t - shown.msecs() / 2 + shown.msecs(), false}, first);
        lastGesture_ = Gesture::Moment;
    }
}

void TrendWindow::pointerAt(int x) {
    if (const std::optional<std::size_t> i = plot_->readingAt(x)) setMoment(i);
}

ReviewEvents* TrendWindow::events() {
    if (!events_) {
        events_ = new ReviewEvents(this);
        connect(events_, &ReviewEvents::chosen, this, &TrendWindow::chooseEvent);
    }
    return events_;
}

void TrendWindow::showEvents() {
    if (shown_ < 0) analyseLive();
    finishAnalysis();
    events()->setItems(shownRecording(), reviewEventItems(source()->events, source()->gaps));
    events_->show();
    events_->raise();
}

void TrendWindow::chooseEvent(std::int64_t start, std::int64_t end) {
    showSpan(spanAround(start, end, 0.5, limits()));
    // The diagram at the event's first reading: the vectors as the dip began.
    const analysis::Recording& r = shownRecording();
    const std::size_t i = indexRange(r, start, std::numeric_limits<std::int64_t>::max()).begin;
    if (i < r.size()) setMoment(i);
}

QString TrendWindow::describeMark(const TrendMark& mark) {
    finishAnalysis();
    const TrendPlotSource& s = *source();
    const analysis::Recording& r = shownRecording();
    if (mark.kind == TrendMarkKind::Gap) {
        const analysis::Gap& g = s.gaps[mark.item];
        return QStringLiteral("Пропуск данных: %1, %2")
            .arg(recordingTimeText(r, g.start), durationText(g.lengthMs));
    }
    const std::vector<ReviewEventItem> one = reviewEventItems({s.events[mark.item]}, {});
    return QStringLiteral("%1, %2: %3, %4, %5")
        .arg(one[0].kind, one[0].phases, recordingTimeText(r, one[0].start),
             durationText(one[0].end - one[0].start), one[0].value);
}

QString TrendWindow::deviceText() const {
    const QString device = shownRecording().device;
    return device.isEmpty() ? QStringLiteral("прибор без номера")
                            : QStringLiteral("прибор %1").arg(device);
}

QString TrendWindow::spanText() const {
    const analysis::Recording& r = shownRecording();
    const TrendRange shown = shownRange();
    return QStringLiteral("%1 — %2 (%3)")
        .arg(recordingTimeText(r, shown.start).left(19), recordingTimeText(r, shown.end).left(19),
             durationText(shown.msecs()));
}

void TrendWindow::updateTitle() {
    const analysis::Recording& r = shownRecording();
    QString title = QStringLiteral("Графики — ORVEK — ");
    if (shown_ < 0)
        title += (r.device.isEmpty() ? QString() : QStringLiteral("прибор %1, ").arg(r.device)) +
                 QStringLiteral("в реальном времени");
    else
        title += QStringLiteral("%1, %2 — %3")
                     .arg(deviceText(), shortTime(r, r.time.front()), shortTime(r, r.time.back()));
    setWindowTitle(title);
}

void TrendWindow::updateStatus() {
    if (shown_ < 0) {
        status_->setText(QStringLiteral("В реальном времени"));
        return;
    }
    const analysis::InstrumentLoad& in = *instruments_[static_cast<std::size_t>(shown_)]->load;
    QString text = QStringLiteral("Файлов: %1, показаний: %2")
                       .arg(decimalText(in.files.size()), decimalText(qint64(in.recording.size())));
    if (in.rowsFailed > 0)
        text += QStringLiteral(", строк не прочитано: %1").arg(decimalText(in.rowsFailed));
    if (instrumentCount() > 1)
        text += QStringLiteral(", приборов: %1 (выбор в меню)").arg(decimalText(instrumentCount()));
    status_->setText(text);
}

QString TrendWindow::statisticsText() {
    const analysis::Recording& r = shownRecording();
    const TrendRange shown = shownRange();
    const analysis::IndexRange range = indexRange(r, shown.start, shown.end + 1);
    if (range.empty()) return QStringLiteral("За период показаний нет");
    QString html = QStringLiteral(
        "<table cellspacing=0 cellpadding=1><tr><td colspan=30>За период, без отмеченных "
        "проверкой показаний: мин · среднее · макс · 95 %</td></tr><tr>");
    std::size_t marked = 0;
    int inRow = 0;
    for (int g : groups()) {
        const TrendGroup& group = trendGroups()[static_cast<std::size_t>(g)];
        if (inRow == 3) {
            html += QStringLiteral("</tr><tr>");
            inRow = 0;
        }
        ++inRow;
        html += QStringLiteral("<td style='padding-right:14px' valign=top>");
        for (const TrendTrace& s : group.series) {
            const analysis::SeriesStats st =
                analysis::seriesStats(r, series()->values(s.id), range, analysis::cumulative(s.id));
            marked = std::max(marked, st.markedLeftOut);
            const QString unit = group.unit.isEmpty() ? QString() : QLatin1Char(' ') + group.unit;
            QString figures;
            if (analysis::cumulative(s.id))
                figures = QStringLiteral("за период %1%2")
                              .arg(trendFigureText(st.added, group.decimals), unit);
            else if (st.stats.count == 0)
                figures = QStringLiteral("нет значений");
            else
                figures = QStringLiteral("%1 · %2 · %3 · %4%5")
                              .arg(trendFigureText(st.stats.minimum, group.decimals),
                                   trendFigureText(st.stats.mean, group.decimals),
                                   trendFigureText(st.stats.maximum, group.decimals),
                                   trendFigureText(st.stats.p95, group.decimals), unit);
            html += QStringLiteral("<span style='color:%1'>■</span> <b>%2</b> %3<br>")
                        .arg(trendColour(s.colour).name(), s.name.toHtmlEscaped(), figures);
        }
        html += QStringLiteral("</td>");
    }
    html += QStringLiteral("</tr></table>");
    if (marked > 0)
        html += QStringLiteral(
                    "Отмеченных проверкой показаний в периоде: %1 (на графиках, но не "
                    "в цифрах)")
                    .arg(decimalText(qint64(marked)));
    return html;
}

void TrendWindow::scheduleStatistics() {
    statisticsTimer_.start(kStatisticsMs);
}

void TrendWindow::showReadout(const QString& text) {
    // Frames faster than the history holds for a day push its oldest out early: the plots then
    // show less than the span, and this says why.
    idleText_ = live_.droppedByCount() == 0
                    ? kReadoutHint
                    : kReadoutHint + QStringLiteral(
                                         ". Старые значения отброшены: история держит "
                                         "не больше %1 кадров")
                                         .arg(decimalText(analysis::LiveRecording::kMaxReadings));
    readout_->setText(text.isEmpty() ? idleText_ : text);
}

QMenu* TrendWindow::createMenu() {
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Открыть запись…"), this, [this] { openAsked(false); });
    menu->addAction(QStringLiteral("Открыть папку с записью…"), this, [this] { openAsked(true); });
    QMenu* sources = menu->addMenu(QStringLiteral("Прибор"));
    auto* group = new QActionGroup(sources);
    QAction* live =
        sources->addAction(QStringLiteral("В реальном времени"), this, [this] { showLive(); });
    live->setCheckable(true);
    live->setChecked(shown_ < 0);
    group->addAction(live);
    for (int k = 0; k < instrumentCount(); ++k) {
        const analysis::InstrumentLoad& in = *instruments_[static_cast<std::size_t>(k)]->load;
        QAction* a =
            sources->addAction(QStringLiteral("%1 из записи: %2 показаний")
                                   .arg(in.recording.device.isEmpty() ? QStringLiteral("Без номера")
                                                                      : in.recording.device,
                                        decimalText(qint64(in.recording.size()))),
                               this, [this, k] { showInstrument(k); });
        a->setCheckable(true);
        a->setChecked(shown_ == k);
        a->setEnabled(!in.recording.empty());
        group->addAction(a);
    }
    menu->addSeparator();

    QMenu* quantities = menu->addMenu(QStringLiteral("Величины"));
    const std::vector<int>& shown = groups();
    for (std::size_t g = 0; g < trendGroups().size(); ++g) {
        const int index = static_cast<int>(g);
        const bool on = std::find(shown.begin(), shown.end(), index) != shown.end();
        QAction* a = quantities->addAction(trendGroups()[g].menu, this, [this, index, on] {
            std::vector<int> next = groups();
            if (on)
                next.erase(std::remove(next.begin(), next.end(), index), next.end());
            else
                next.push_back(index);
            // The menu's order, whatever order they were chosen in.
            std::sort(next.begin(), next.end());
            setGroups(next);
        });
        a->setCheckable(true);
        a->setChecked(on);
        a->setEnabled(!(on && shown.size() == 1));  // one plot at least
    }
    QAction* bands = menu->addAction(QStringLiteral("Границы норм (Un ± 10 %, f ± 1 %, u2 2 %)"),
                                     this, [this] { setBandsShown(!bands_); });
    bands->setCheckable(true);
    bands->setChecked(bands_);
    QAction* vectors = menu->addAction(QStringLiteral("Векторная диаграмма"), this,
                                       [this] { setDiagramShown(!diagram_->isVisible()); });
    vectors->setCheckable(true);
    vectors->setChecked(!diagram_->isHidden());
    menu->addSeparator();

    const bool empty = shownRecording().empty();
    menu->addAction(QStringLiteral("Назад"), this, [this] { goBack(); })->setEnabled(canGoBack());
    menu->addAction(QStringLiteral("Вся запись"), this, [this] { showWhole(); })
        ->setEnabled(!empty);
    menu->addAction(QStringLiteral("События…"), this, [this] { showEvents(); })->setEnabled(!empty);
    menu->addSeparator();

    menu->addAction(kSavePicture, this, [this] { savePicture(); });
    const TrendRange range = shownRange();
    const bool data = !indexRange(shownRecording(), range.start, range.end + 1).empty();
    menu->addAction(kSaveData, this, [this] { saveData(false); })->setEnabled(data);
    menu->addAction(kSaveXlsx, this, [this] { saveData(true); })->setEnabled(data);
    menu->addAction(kTrendsReport, this, [this] { saveReport(); })
        ->setEnabled(data && static_cast<bool>(deps_.writeReport));
    return menu;
}

void TrendWindow::openAsked(bool folder) {
    const QString caption =
        folder ? QStringLiteral("Открыть папку с записью") : QStringLiteral("Открыть запись");
    QStringList paths;
    if (deps_.chooseRecordings) {
        paths = deps_.chooseRecordings(caption, folder);
    } else if (folder) {
        const QString chosen = dialogs_->folder(this, caption);
        if (!chosen.isEmpty()) paths << chosen;
    } else {
        paths = dialogs_->openFiles(this, caption, kRecordingsFilter);
    }
    if (!paths.isEmpty()) openRecordings(paths);
}

void TrendWindow::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int sign = event->key() == Qt::Key_Left ? -1 : 1;
            if (event->modifiers() & Qt::AltModifier) {
                if (sign < 0) goBack();
            } else if (ctrl) {
                stepMoment(sign * (event->modifiers() & Qt::ShiftModifier ? 10 : 1));
            } else {
                pan(sign * kPanStep);
            }
            return;
        }
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomKey(1);
            return;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            zoomKey(-1);
            return;
        case Qt::Key_Home:
            showWhole();
            return;
        case Qt::Key_End:
            showSpan(spanAtEnd(shownRange().msecs(), limits()));
            return;
        case Qt::Key_Backspace:
            goBack();
            return;
        case Qt::Key_Menu: {
            const std::unique_ptr<QMenu> menu(createMenu());
            menu->exec(plot_->mapToGlobal(plot_->rect().center()));
            return;
        }
        default:
            QWidget::keyPressEvent(event);
    }
}

void TrendWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool local = !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) {
        return u.isLocalFile();
    });
    if (local) event->acceptProposedAction();
}

void TrendWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile()) paths << u.toLocalFile();
    event->acceptProposedAction();
    // After the drop returns: the load runs its own event loop, which a drag must not be inside.
    QTimer::singleShot(0, this, [this, paths] { openRecordings(paths); });
}

void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_ < 0) {
        plot_->dataChanged();
        plot_->setRange(shownRange());
        statisticsTimer_.start(kStatisticsMs);
    }
}

QString TrendWindow::chooseSaveFile(const QString& caption, const QString& suffix) {
    const analysis::Recording& r = shownRecording();
    const qint64 at = r.empty() ? QDateTime::currentMSecsSinceEpoch()
                                : std::min<qint64>(shownRange().end, r.time.back());
    return dialogs_->saveFile(
        this, caption,
        QStringLiteral("orvek-trends-%1%2")
            .arg(fileTimeStamp(QDateTime::fromMSecsSinceEpoch(at, QTimeZone::systemTimeZone())),
                 suffix));
}

std::vector<std::pair<QColor, QString>> TrendWindow::colourKey() {
    // Each colour once, with every series drawn in it.
    std::vector<std::pair<QColor, QString>> key;
    const QString roles[5] = {QStringLiteral("фаза A"), QStringLiteral("фаза B"),
                              QStringLiteral("фаза C"), QString(), QString()};
    std::array<QStringList, 5> names;
    for (int g : groups())
        for (const TrendTrace& s : trendGroups()[static_cast<std::size_t>(g)].series)
            if (!names[static_cast<int>(s.colour)].contains(s.name))
                names[static_cast<int>(s.colour)] << s.name;
    for (int c = 0; c < 5; ++c) {
        if (names[c].isEmpty()) continue;
        const QString list = names[c].join(QStringLiteral(", "));
        key.emplace_back(trendColour(static_cast<TrendColour>(c)),
                         roles[c].isEmpty() ? list : roles[c] + QStringLiteral(": ") + list);
    }
    std::set<TrendMarkKind> kinds;
    for (const TrendMark& m : plot_->marks()) kinds.insert(m.kind);
    const std::pair<TrendMarkKind, QString> marks[] = {
        {TrendMarkKind::Dip, QStringLiteral("провал")},
        {TrendMarkKind::Swell, QStringLiteral("перенапряжение")},
        {TrendMarkKind::Interruption, QStringLiteral("прерывание")},
        {TrendMarkKind::Gap, QStringLiteral("пропуск данных")}};
    for (const auto& [kind, text] : marks)
        if (kinds.count(kind))
            key.emplace_back(trendMarkColour(kind), QStringLiteral("под графиками: ") + text);
    return key;
}

QImage TrendWindow::savedPicture() {
    const QImage plots = plot_->picture();
    const QString who =
        shown_ < 0 ? QStringLiteral("%1, в реальном времени").arg(deviceText()) : deviceText();
    QStringList lines{
        QStringLiteral("ORVEK — графики, %1").arg(who),
        QStringLiteral("Период: %1, время ПК").arg(spanText()),
        QStringLiteral("Сохранено %1")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")))};
    if (bands_) lines << QStringLiteral("Пунктир — границы норм: Un ± 10 %, f ± 1 %, u2 2 %");
    return captionedPicture(plots, lines, colourKey(), font());
}

void TrendWindow::savePicture() {
    // What was on screen when asked, not what the frames made of it while the dialog was open.
    const QImage image = savedPicture();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const bool encoded = !image.isNull() && image.save(&buffer, "PNG");
    const QString path = chooseSaveFile(kSavePicture, QStringLiteral(".png"));
    if (path.isEmpty()) return;
    const QString why = encoded ? writeWholeFile(path, png) : QStringLiteral("нет изображения");
    if (!why.isEmpty())
        notices_.post(QStringLiteral("Картинка графиков не сохранена: %1 (%2)").arg(why, path));
}

void TrendWindow::saveData(bool xlsx) {
    const TrendRange shown = shownRange();
    const analysis::IndexRange range = indexRange(shownRecording(), shown.start, shown.end + 1);
    std::vector<ExportColumn> columns;
    std::set<analysis::SeriesId> taken;
    for (int g : groups()) {
        const TrendGroup& group = trendGroups()[static_cast<std::size_t>(g)];
        for (const TrendTrace& s : group.series)
            if (taken.insert(s.id).second)
                columns.push_back({s.id, group.unit.isEmpty()
                                             ? s.name
                                             : s.name + QStringLiteral(", ") + group.unit});
    }
    const QStringList about{QStringLiteral("ORVEK — данные графиков"),
                            QStringLiteral("Прибор: %1").arg(shownRecording().device),
                            QStringLiteral("Период: %1").arg(spanText()),
                            QStringLiteral("Время — часы ПК в момент показания"),
                            QStringLiteral("Пустая ячейка — в показании нет этой величины")};
    // Taken when asked: a live span moves on while the dialog is open.
    const QByteArray csv = xlsx ? QByteArray() : spanCsv(*series(), range, columns);
    const QString path = chooseSaveFile(xlsx ? kSaveXlsx : kSaveData,
                                        xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv"));
    if (path.isEmpty()) return;
    // A name ending in .xlsx is a workbook whichever item asked.
    QString why;
    if (xlsx || path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        why = writeSpanXlsx(path, *series(), range, columns, about);
        QApplication::restoreOverrideCursor();
    } else {
        why = writeWholeFile(path, csv);
    }
    if (!why.isEmpty())
        notices_.post(QStringLiteral("Данные графиков не сохранены: %1 (%2)").arg(why, path));
}

void TrendWindow::saveReport() {
    if (!deps_.writeReport) return;
    const TrendRange shown = shownRange();
    const QString path = chooseSaveFile(kTrendsReport, QStringLiteral("-report.pdf"));
    if (path.isEmpty()) return;
    const analysis::InstrumentLoad* load =
        shown_ < 0 ? nullptr : instruments_[static_cast<std::size_t>(shown_)]->load;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const QString why =
        deps_.writeReport(ReportRequest{shownRecording(), load, shown.start, shown.end + 1, path});
    QApplication::restoreOverrideCursor();
    if (!why.isEmpty()) notices_.post(QStringLiteral("Отчёт не сохранён: %1 (%2)").arg(why, path));
}

}  // namespace orvek
