#include "app/TrendPlot.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QTimeZone>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "core/DisplayFields.h"

namespace orvek {
namespace {

// A press that moves less than this is a click, not a drag.
constexpr int kDragThreshold = 4;

QString twoDigits(int v) {
    return (v < 10 ? QStringLiteral("0") : QString()) + decimalText(v);
}

}  // namespace

QColor trendMarkColour(TrendMarkKind kind) {
    switch (kind) {
        case TrendMarkKind::Dip:
            return QColor(230, 140, 0);
        case TrendMarkKind::Swell:
            return QColor(150, 0, 170);
        case TrendMarkKind::Interruption:
            return QColor(210, 0, 0);
        case TrendMarkKind::Gap:
            break;
    }
    return QColor(150, 150, 150);
}

std::vector<TrendMark> trendMarks(const TrendPlotSource& source, const TrendGeometry& g) {
    std::vector<TrendMark> out;
    for (std::size_t i = 0; i < source.gaps.size(); ++i) {
        const analysis::Gap& gap = source.gaps[i];
        if (const auto px = markPixels(g, gap.start, gap.start + gap.lengthMs))
            out.push_back({TrendMarkKind::Gap, px->first, px->second, i});
    }
    for (std::size_t i = 0; i < source.events.size(); ++i) {
        const analysis::Event& e = source.events[i];
        const TrendMarkKind kind = e.kind == analysis::EventKind::Dip ? TrendMarkKind::Dip
                                   : e.kind == analysis::EventKind::Swell
                                       ? TrendMarkKind::Swell
                                       : TrendMarkKind::Interruption;
        if (const auto px = markPixels(g, e.start, e.end))
            out.push_back({kind, px->first, px->second, i});
    }
    return out;
}

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent), groups_(defaultTrendGroups()) {
    setObjectName(QStringLiteral("trendPlot"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(320, 300);
    // A right click opens the window's menu on release, so that a right drag can select.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setFocusPolicy(Qt::StrongFocus);
}

void TrendPlot::setSource(const TrendPlotSource* source) {
    source_ = source;
    dataChanged();
}

void TrendPlot::dataChanged() {
    columnsValid_ = false;
    laidOut_ = false;
    update();
}

void TrendPlot::setRange(const TrendRange& shown) {
    if (shown == range_) return;
    range_ = shown;
    laidOut_ = false;
    update();
}

void TrendPlot::setGroups(const std::vector<int>& groups) {
    groups_ = groups;
    dataChanged();
}

void TrendPlot::setBandsShown(bool shown) {
    bands_ = shown;
    laidOut_ = false;
    update();
}

void TrendPlot::setMoment(std::optional<qint64> msecs) {
    if (msecs == moment_) return;
    updateStrip(momentX());
    moment_ = msecs;
    updateStrip(momentX());
}

void TrendPlot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        textWidths_.clear();
        laidOut_ = false;
    }
    QWidget::changeEvent(event);
}

void TrendPlot::resizeEvent(QResizeEvent* event) {
    laidOut_ = false;
    QWidget::resizeEvent(event);
}

int TrendPlot::offsetAt(qint64 msecs) const {
    // The recording's own offset at that time: a log from another zone reads as its PC's clock.
    if (source_ && source_->series && !source_->series->recording().empty()) {
        const analysis::Recording& r = source_->series->recording();
        const auto it = std::lower_bound(r.time.begin(), r.time.end(), msecs);
        const std::size_t i =
            std::min<std::size_t>(static_cast<std::size_t>(it - r.time.begin()), r.size() - 1);
        return r.offset[i] * 60;
    }
    return QTimeZone::systemTimeZone().offsetFromUtc(
        QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
}

std::vector<double> TrendPlot::bandsOf(int panel) const {
    if (!bands_ || !source_) return {};
    const TrendGroup& group = trendGroups()[static_cast<std::size_t>(groups_[panel])];
    return bandValues(group.band, source_->nominalVoltage, source_->nominalFrequency);
}

void TrendPlot::computeColumns(const TrendGeometry& g) {
    if (columnsValid_ && columnsFor_.columnMsecs == g.columnMsecs &&
        columnsFor_.firstIndex == g.firstIndex && columnsFor_.width == g.width)
        return;
    columnsFor_ = g;
    columnsValid_ = true;
    panels_.assign(groups_.size(), {});
    for (std::size_t k = 0; k < groups_.size(); ++k)
        panels_[k].traces = trendGroups()[static_cast<std::size_t>(groups_[k])].series;
    bounds_.clear();
    if (!source_ || !source_->series) return;
    const analysis::Recording& r = source_->series->recording();
    // One column left of the frame for the line in, then one per pixel.
    bounds_.resize(static_cast<std::size_t>(g.width) + 2);
    auto from = r.time.begin();
    for (std::size_t k = 0; k < bounds_.size(); ++k) {
        from = std::lower_bound(from, r.time.end(),
                                g.columnStart(g.firstIndex - 1 + static_cast<qint64>(k)));
        bounds_[k] = static_cast<std::size_t>(from - r.time.begin());
    }
    for (PanelSeries& panel : panels_)
        for (const TrendTrace& trace : panel.traces)
            panel.columns.push_back(
                analysis::seriesColumns(*source_->series, trace.id, bounds_, source_->silenceMs));
}

void TrendPlot::refresh() {
    if (laidOut_) return;
    TrendLayoutInput in;
    in.size = size();
    // Measuring a text shapes it, a good part of a layout's cost; the same few dozen labels come
    // back frame after frame.
    in.text = {[this](const QString& text) {
                   const auto known = textWidths_.constFind(text);
                   if (known != textWidths_.cend()) return *known;
                   if (textWidths_.size() > 1000) textWidths_.clear();
                   const int w = fontMetrics().horizontalAdvance(text);
                   textWidths_.insert(text, w);
                   return w;
               },
               fontMetrics().height()};
    in.shown = range_;
    in.offsetAt = [this](qint64 msecs) { return offsetAt(msecs); };
    in.panels.resize(groups_.size());
    for (std::size_t k = 0; k < groups_.size(); ++k) {
        const TrendGroup& group = trendGroups()[static_cast<std::size_t>(groups_[k])];
        in.panels[k].unit = group.unit;
        for (const TrendTrace& s : group.series) in.panels[k].names.push_back(s.name);
    }
    const auto fillRanges = [&] {
        for (std::size_t k = 0; k < panels_.size(); ++k) {
            std::optional<std::pair<double, double>> range;
            const auto take = [&range](double lo, double hi) {
                range = range ? std::pair{std::min(range->first, lo), std::max(range->second, hi)}
                              : std::pair{lo, hi};
            };
            for (const analysis::SeriesColumns& c : panels_[k].columns)
                for (std::size_t i = 1; i < c.cells.size(); ++i)
                    if (c.cells[i].scaled) take(c.cells[i].scaleLo, c.cells[i].scaleHi);
            // Limit lines only beside values: an empty plot stays "нет данных".
            if (range)
                for (double v : bandsOf(static_cast<int>(k))) take(v, v);
            in.panels[k].range = range;
        }
    };
    // The value axes set the left margin, and the margin the columns the values are read from;
    // widths of labels seldom change, so this settles at the first or second pass.
    TrendGeometry g = layout_.geometry;
    if (g.width <= 2) g = trendGeometry(range_, 64, std::max(2, width() - 100));
    for (int pass = 0; pass < 3; ++pass) {
        g = trendGeometry(range_, g.left, g.width);
        computeColumns(g);
        fillRanges();
        layout_ = layoutTrends(in);
        if (layout_.geometry.left == g.left && layout_.geometry.width == g.width) break;
        g = layout_.geometry;
    }
    computeColumns(layout_.geometry);
    marks_ = source_ ? trendMarks(*source_, layout_.geometry) : std::vector<TrendMark>{};
    laidOut_ = true;
}

const TrendLayout& TrendPlot::layout() {
    refresh();
    return layout_;
}

const analysis::SeriesColumns& TrendPlot::columns(int panel, int s) {
    refresh();
    return panels_[static_cast<std::size_t>(panel)].columns[static_cast<std::size_t>(s)];
}

const std::vector<TrendMark>& TrendPlot::marks() {
    refresh();
    return marks_;
}

qint64 TrendPlot::timeAt(int x) {
    const TrendGeometry& g = layout().geometry;
    return g.columnMiddle(g.indexAt(std::clamp(x, g.left, g.left + g.width - 1)));
}

std::optional<std::size_t> TrendPlot::readingAt(int x, qint64* atMsecs) {
    const TrendGeometry& g = layout().geometry;
    const qint64 index = g.indexAt(x);
    if (atMsecs) *atMsecs = g.columnMiddle(index);
    if (!g.inside(x) || !source_ || !source_->series) return std::nullopt;
    return analysis::readingAt(source_->series->recording(), g.columnMiddle(index),
                               g.columnStart(index), g.columnStart(index + 1), source_->silenceMs);
}

QString TrendPlot::readoutText(int x) {
    qint64 at = 0;
    const std::optional<std::size_t> i = readingAt(x, &at);
    const analysis::Recording* r =
        source_ && source_->series ? &source_->series->recording() : nullptr;
    const qint64 t = i ? r->time[*i] : at;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(t, QTimeZone(offsetAt(t)));
    const QDate d = when.date();
    const QTime c = when.time();
    QString text = twoDigits(d.day()) + QLatin1Char('.') + twoDigits(d.month()) + QLatin1Char('.') +
                   decimalText(d.year()) + QLatin1Char(' ') + twoDigits(c.hour()) +
                   QLatin1Char(':') + twoDigits(c.minute()) + QLatin1Char(':') +
                   twoDigits(c.second());
    // Zoomed to minutes, the readings' own milliseconds tell them apart.
    if (range_.msecs() < 10 * 60'000) {
        const int ms = c.msec();
        text += QLatin1Char('.') + (ms < 100 ? QStringLiteral("0") : QString()) + twoDigits(ms);
    }
    if (!i) return text + QStringLiteral("  нет данных");
    for (std::size_t k = 0; k < groups_.size(); ++k) {
        const TrendGroup& group = trendGroups()[static_cast<std::size_t>(groups_[k])];
        text += k == 0 ? QStringLiteral("  ") : QStringLiteral("  ·  ");
        for (std::size_t s = 0; s < group.series.size(); ++s) {
            const analysis::SeriesId id = group.series[s].id;
            // A kkk row carries no frequency or N current: those come from the nearest tech row.
            // Any other value the reading lacks was no number.
            const std::optional<std::size_t> j =
                analysis::techOnly(id)
                    ? analysis::nearestWithValue(*source_->series, id, *i, source_->silenceMs)
                    : std::optional<std::size_t>(*i);
            if (s > 0) text += QStringLiteral("  ");
            text += group.series[s].name + QLatin1Char(' ') +
                    (j ? trendValueText(source_->series->values(id)[*j]) : QStringLiteral("нет"));
        }
        if (!group.unit.isEmpty()) text += QLatin1Char(' ') + group.unit;
    }
    return text;
}

QImage TrendPlot::picture() {
    const std::optional<int> pointer = pointerX_;
    const std::optional<int> select = selectX_;
    const std::optional<qint64> moment = moment_;
    pointerX_.reset();
    selectX_.reset();
    moment_.reset();
    const QImage image = grab().toImage();
    pointerX_ = pointer;
    selectX_ = select;
    moment_ = moment;
    return image;
}

std::optional<int> TrendPlot::momentX() {
    if (!moment_) return std::nullopt;
    const TrendGeometry& g = layout().geometry;
    const int x = g.xOfTime(*moment_);
    return g.inside(x) ? std::optional<int>(x) : std::nullopt;
}

// Only the columns a line leaves and enters are painted again; the raster engine clips the rest,
// which saves most of a whole paint per move (trend_window_bench).
void TrendPlot::updateStrip(std::optional<int> x) {
    if (x) update(QRect(*x, 0, 1, height()));
}

void TrendPlot::mousePressEvent(QMouseEvent* event) {
    pressAt_ = event->position().toPoint();
    pressRange_ = range_;
    moved_ = false;
    const bool select =
        event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    drag_ = select ? Drag::Select : event->button() == Qt::LeftButton ? Drag::Pan : Drag::None;
    if (drag_ == Drag::Pan) setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    updateStrip(pointerX_);
    pointerX_ = at.x();
    updateStrip(pointerX_);
    if (drag_ != Drag::None && (at - pressAt_).manhattanLength() >= kDragThreshold) moved_ = true;
    const TrendGeometry& g = layout().geometry;
    if (drag_ == Drag::Pan && moved_) {
        emit panRequested(pressRange_, -double(at.x() - pressAt_.x()) / std::max(1, g.width));
    } else if (drag_ == Drag::Select && moved_) {
        selectX_ = at.x();
        update();
    }
    if (g.inside(at.x())) emit pointerAt(at.x());
    // An event's mark says what it was.
    QString tip;
    if (describeMark && layout_.marks.adjusted(0, -3, 0, 3).contains(at))
        for (const TrendMark& m : marks_)
            if (at.x() >= m.x0 - 1 && at.x() <= m.x1 + 1) tip = describeMark(m);
    if (tip != toolTip()) setToolTip(tip);
    tellReadout();
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event) {
    const Drag drag = drag_;
    drag_ = Drag::None;
    unsetCursor();
    const QPoint at = event->position().toPoint();
    if (drag == Drag::Select && moved_) {
        const int a = pressAt_.x();
        selectX_.reset();
        update();
        if (std::abs(at.x() - a) >= kDragThreshold) emit spanSelected(timeAt(a), timeAt(at.x()));
        return;
    }
    selectX_.reset();
    if (!moved_ && event->button() == Qt::RightButton)
        emit menuRequested(event->globalPosition().toPoint());
}

void TrendPlot::wheelEvent(QWheelEvent* event) {
    const TrendGeometry& g = layout().geometry;
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    const double fraction =
        std::clamp((event->position().x() - g.left) / std::max(1, g.width - 1), 0.0, 1.0);
    emit zoomRequested(fraction, steps);
    event->accept();
}

void TrendPlot::leaveEvent(QEvent* event) {
    updateStrip(pointerX_);
    pointerX_.reset();
    tellReadout();
    QWidget::leaveEvent(event);
}

void TrendPlot::tellReadout() {
    const QString text =
        pointerX_ && layout().geometry.inside(*pointerX_) ? readoutText(*pointerX_) : QString();
    if (text == readout_) return;
    readout_ = text;
    emit readoutChanged(text);
}

void TrendPlot::paintSeries(QPainter& p, const TrendPanel& panel, const TrendTrace& trace,
                            const analysis::SeriesColumns& c, const TrendGeometry& g) {
    const analysis::Recording& r = source_->series->recording();
    const std::vector<float>& v = source_->series->values(trace.id);
    const double far = 4;  // past the frame, where a line in from afar is cut
    const auto pointOf = [&](std::size_t i) {
        const qint64 index = g.indexOf(r.time[i]);
        return QPointF(g.left + static_cast<double>(index - g.firstIndex) + 0.5, panel.yOf(v[i]));
    };
    // A line from a point far off the plot, cut where it enters, so the raster engine never
    // sees coordinates millions of pixels out.
    const auto cut = [&](QPointF from, QPointF to) {
        const double edge = from.x() < to.x() ? g.left - far : g.left + g.width + far;
        if ((from.x() < to.x() && from.x() >= edge) || (from.x() > to.x() && from.x() <= edge))
            return from;
        const double t = (edge - from.x()) / (to.x() - from.x());
        return QPointF(edge, from.y() + t * (to.y() - from.y()));
    };
    std::vector<QLineF> lines;
    std::vector<QPointF> points;
    lines.reserve(c.cells.size() * 2);
    bool havePrev = c.before.has_value();
    QPointF prev = havePrev ? pointOf(*c.before) : QPointF();
    for (std::size_t k = 0; k < c.cells.size(); ++k) {
        const analysis::ColumnCell& cell = c.cells[k];
        if (!cell.has) continue;
        const double x = g.left - 1 + static_cast<double>(k) + 0.5;
        const QPointF first(x, panel.yOf(cell.first));
        if (c.joined[k] && havePrev)
            lines.emplace_back(cut(prev, first), first);
        else
            points.push_back(first);  // a lone value is still seen
        if (cell.lo != cell.hi) lines.emplace_back(x, panel.yOf(cell.lo), x, panel.yOf(cell.hi));
        prev = QPointF(x, panel.yOf(cell.last));
        havePrev = true;
    }
    if (c.after && c.afterJoined && havePrev) {
        const QPointF next = pointOf(*c.after);
        lines.emplace_back(prev, cut(next, prev));
    }
    // One-pixel lines take the raster engine's fast path, at half the cost of wider ones
    // (trend_window_bench); a lone value gets a bigger dot so it is still seen.
    const QColor colour = trendColour(trace.colour);
    p.setPen(QPen(colour, 1));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
    p.setPen(QPen(colour, 3));
    p.drawPoints(points.data(), static_cast<int>(points.size()));
}

void TrendPlot::paintEvent(QPaintEvent*) {
    refresh();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const TrendGeometry& g = layout_.geometry;
    const QPen gridPen(QColor(225, 225, 225), 1);
    const QPen framePen(QColor(150, 150, 150), 1);

    for (std::size_t k = 0; k < layout_.panels.size(); ++k) {
        const TrendPanel& panel = layout_.panels[k];
        p.setPen(framePen);
        p.drawRect(panel.frame.adjusted(0, 0, -1, -1));
        p.setPen(gridPen);
        for (int x : layout_.tickX)
            p.drawLine(x, panel.frame.top() + 1, x, panel.frame.bottom() - 1);
        for (std::size_t j = 1; j + 1 < panel.stepY.size(); ++j)
            p.drawLine(panel.frame.left() + 1, panel.stepY[j], panel.frame.right() - 1,
                       panel.stepY[j]);
        for (std::size_t s = 0; s < panel.strokes.size(); ++s)
            if (!panel.strokes[s].isNull())
                p.fillRect(panel.strokes[s], trendColour(panels_[k].traces[s].colour));
    }
    for (const TrendLabel& label : layout_.labels) {
        p.setPen(label.kind == TrendLabelKind::Legend ? Qt::black : Qt::darkGray);
        p.drawText(label.rect, Qt::AlignCenter, label.text);
    }
    // The events' strip: gaps in grey, then the events over them.
    p.fillRect(layout_.marks, QColor(242, 242, 242));
    for (const TrendMark& m : marks_)
        p.fillRect(QRect(m.x0, layout_.marks.top(), m.x1 - m.x0 + 1, layout_.marks.height()),
                   trendMarkColour(m.kind));

    if (source_ && source_->series) {
        for (std::size_t k = 0; k < layout_.panels.size(); ++k) {
            const TrendPanel& panel = layout_.panels[k];
            if (!panel.axis) continue;
            p.save();
            p.setClipRect(panel.frame.adjusted(1, 1, -1, -1));
            // The limits first, so the values are drawn over them.
            p.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
            for (double v : bandsOf(static_cast<int>(k))) {
                const double y = std::round(panel.yOf(v));
                p.drawLine(QPointF(panel.frame.left() + 1, y), QPointF(panel.frame.right() - 1, y));
            }
            for (std::size_t s = 0; s < panels_[k].traces.size(); ++s)
                paintSeries(p, panel, panels_[k].traces[s], panels_[k].columns[s], g);
            p.restore();
        }
    }

    if (selectX_) {
        const int a = std::clamp(std::min(pressAt_.x(), *selectX_), g.left, g.left + g.width - 1);
        const int b = std::clamp(std::max(pressAt_.x(), *selectX_), g.left, g.left + g.width - 1);
        for (const TrendPanel& panel : layout_.panels)
            p.fillRect(QRect(a, panel.frame.top() + 1, b - a + 1, panel.frame.height() - 2),
                       QColor(0, 90, 220, 50));
    }
    const auto line = [&](int x, const QPen& pen) {
        p.setPen(pen);
        for (const TrendPanel& panel : layout_.panels)
            p.drawLine(x, panel.frame.top() + 1, x, panel.frame.bottom() - 1);
    };
    if (const auto x = momentX()) line(*x, QPen(QColor(0, 90, 220), 1));
    if (pointerX_ && g.inside(*pointerX_))
        line(*pointerX_, QPen(QColor(110, 110, 110), 1, Qt::DotLine));
    // New readings move the values under a pointer that stands still.
    if (pointerX_) tellReadout();
    emit painted();
}

}  // namespace orvek
