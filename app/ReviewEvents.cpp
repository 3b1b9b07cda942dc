/*
 * Puts the analysis's events and gaps into words and lists them in a dialog that reports the time
 * span of the chosen row. reviewEventItems merges both lists in order of start; setItems keeps the
 * items and builds one tree row from each in the same order, so a row's index in the tree is also
 * its index in items_. The button, an activated row and outside callers all go through choose,
 * which looks the item up by that index and emits chosen. Times are written at the recording's own
 * offset, so setItems needs the recording the items came from.
 */
#include "app/ReviewEvents.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/TrendSeries.h"
#include "core/DisplayFields.h"

namespace orvek {
namespace {

// An interruption leaves the switch and is named by its length; a kind without a case of its own
// would get the same wording. Missing phases alter the name of a dip alone, though
// reviewEventItems lists them for any kind.
QString eventKind(const analysis::Event& e) {
    switch (e.kind) {
        case analysis::EventKind::Dip:
            return e.missingPhases ? QStringLiteral("Провал (обрыв фазы)")
                                   : QStringLiteral("Провал напряжения");
        case analysis::EventKind::Swell:
            return QStringLiteral("Перенапряжение");
        case analysis::EventKind::Interruption:
            break;
    }
    return e.longInterruption() ? QStringLiteral("Длительное прерывание")
                                : QStringLiteral("Кратковременное прерывание");
}

// For an event cut short by the readings stopping, its end is where the data ends and not a
// recovery that was seen. The text brings its own comma, so the caller can append it without a
// test.
QString endNote(analysis::Event::End end) {
    switch (end) {
        case analysis::Event::End::Gap:
            return QStringLiteral(", до пропуска данных");
        case analysis::Event::End::RecordingEnd:
            return QStringLiteral(", до конца записи");
        default:
            return QString();
    }
}

}  // namespace

QString durationText(std::int64_t msecs) {
    const auto d = [](std::int64_t v) { return decimalText(v); };
    const auto two = [](std::int64_t v) {
        return (v < 10 ? QStringLiteral("0") : QString()) + decimalText(v);
    };
    // 1449 ms gives (1449 + 50) / 100 = 14 tenths, "1,4 с"; 2000 ms gives 20 tenths with no
    // remainder, so the decimal is left out: "2 с".
    if (msecs < 60'000) {
        // Tenths below a minute: an event lasts at least the spacing of the readings.
        const std::int64_t tenths = (msecs + 50) / 100;
        return d(tenths / 10) + (tenths % 10 ? QLatin1Char(',') + d(tenths % 10) : QString()) +
               QStringLiteral(" с");
    }
    // Rounded once to whole seconds, then split by integer division, which drops the units below
    // the two shown. 7,500,000 ms is 7500 s: 7500 / 3600 = 2 and 7500 / 60 % 60 = 5, so "2 ч 05
    // мин".
    const std::int64_t s = (msecs + 500) / 1000;
    if (s < 3600) return d(s / 60) + QStringLiteral(" мин ") + two(s % 60) + QStringLiteral(" с");
    if (s < 86400)
        return d(s / 3600) + QStringLiteral(" ч ") + two(s / 60 % 60) + QStringLiteral(" мин");
    return d(s / 86400) + QStringLiteral(" сут ") + d(s / 3600 % 24) + QStringLiteral(" ч");
}

QString recordingTimeText(const analysis::Recording& r, std::int64_t msecs) {
    // An empty recording has no offset to take, so the system's zone at that moment stands in.
    int offset = QTimeZone::systemTimeZone().offsetFromUtc(
        QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
    if (!r.empty()) {
        // The offset comes from the first reading at or after the time, or from the last reading
        // when the time lies beyond it. The binary search needs r.time in ascending order.
        const auto it = std::lower_bound(r.time.begin(), r.time.end(), msecs);
        const std::size_t i =
            std::min<std::size_t>(static_cast<std::size_t>(it - r.time.begin()), r.size() - 1);
        offset = r.offset[i] * 60;
    }
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone(offset))
        .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
}

std::vector<ReviewEventItem> reviewEventItems(const std::vector<analysis::Event>& events,
                                              const std::vector<analysis::Gap>& gaps) {
    std::vector<ReviewEventItem> out;
    for (const analysis::Event& e : events) {
        // A swell's extreme is its highest voltage; a dip's or an interruption's is its lowest.
        const bool high = e.kind == analysis::EventKind::Swell;
        QString value = (high ? QStringLiteral("макс. ") : QStringLiteral("мин. ")) +
                        trendFigureText(e.extremePercent, 1) + QStringLiteral(" % Un") +
                        endNote(e.ended);
        QString phases = analysis::phaseNames(e.phases);
        if (e.missingPhases)
            phases += QStringLiteral(" (нет %1)").arg(analysis::phaseNames(e.missingPhases));
        out.push_back({e.start, e.end, eventKind(e), phases, value});
    }
    for (const analysis::Gap& g : gaps)
        out.push_back({g.start, g.start + g.lengthMs, QStringLiteral("Пропуск данных"), QString(),
                       QStringLiteral("нет показаний")});
    // Events went in before gaps and the sort is stable, so an event and a gap with the same start
    // keep that order.
    std::stable_sort(
        out.begin(), out.end(),
        [](const ReviewEventItem& a, const ReviewEventItem& b) { return a.start < b.start; });
    return out;
}

ReviewEvents::ReviewEvents(QWidget* parent)
    : QDialog(parent), list_(new QTreeWidget(this)), summary_(new QLabel(this)) {
    setObjectName(QStringLiteral("reviewEvents"));
    setWindowTitle(QStringLiteral("События — ORVEK"));
    setModal(false);
    list_->setObjectName(QStringLiteral("reviewEventList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels({QStringLiteral("Начало"), QStringLiteral("Длительность"),
                            QStringLiteral("Событие"), QStringLiteral("Фазы"),
                            QStringLiteral("Значение")});
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* show =
        buttons->addButton(QStringLiteral("Показать"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    // The dialog stays open after a choice, since nothing here closes it on acceptance. With no
    // current row the index is -1, which choose ignores.
    connect(show, &QPushButton::clicked, this,
            [this] { choose(list_->indexOfTopLevelItem(list_->currentItem())); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(list_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { choose(list_->indexOfTopLevelItem(item)); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);
    resize(720, 420);
}

void ReviewEvents::setItems(const analysis::Recording& r, std::vector<ReviewEventItem> items) {
    items_ = std::move(items);
    list_->clear();
    int gaps = 0;
    for (const ReviewEventItem& e : items_) {
        // An item without phases counts as a gap, so an event must carry at least one phase name
        // for the summary to be right.
        gaps += e.phases.isEmpty();
        list_->addTopLevelItem(
            new QTreeWidgetItem({recordingTimeText(r, e.start), durationText(e.end - e.start),
                                 e.kind, e.phases, e.value}));
    }
    for (int c = 0; c < list_->columnCount(); ++c) list_->resizeColumnToContents(c);
    const int events = static_cast<int>(items_.size()) - gaps;
    summary_->setText(
        items_.empty()
            ? QStringLiteral("Провалов, перенапряжений, прерываний и пропусков данных нет")
            : QStringLiteral("Событий: %1, пропусков данных: %2. Выберите строку, "
                             "чтобы показать её на графиках.")
                  .arg(decimalText(events), decimalText(gaps)));
    // Makes "Показать" usable at once. Setting the current row is not an activation, so filling
    // the list emits no chosen.
    if (!items_.empty()) list_->setCurrentItem(list_->topLevelItem(0));
}

// Row and item match by position: sorting the tree by a column would break this lookup unless
// items_ were reordered with it.
void ReviewEvents::choose(int row) {
    if (row < 0 || row >= static_cast<int>(items_.size())) return;
    list_->setCurrentItem(list_->topLevelItem(row));
    emit chosen(items_[static_cast<std::size_t>(row)].start,
                items_[static_cast<std::size_t>(row)].end);
}

}  // namespace orvek
