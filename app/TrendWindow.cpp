#include "app/TrendWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <vector>

#include "core/ValueRules.h"

namespace orvek {
namespace {

struct Panel {
    const char* names[3];
    const char* unit;
};
// UTF-8 literals: the units are Cyrillic.
const Panel kPanels[3] = {
    {{"Ua", "Ub", "Uc"}, "В"},
    {{"Ia", "Ib", "Ic"}, "А"},
    {{"Pa", "Pb", "Pc"}, "Вт"},
};

constexpr int kLegendHeight = 20;  // above each plot
constexpr int kTimeHeight = 16;    // below each plot, for the clock labels
constexpr int kPanelGap = 6;
constexpr int kTimeLabelSpacing = 80;  // "hh:mm:ss" is about 55 px wide in the default font
constexpr int kValueTicks = 4;

// Local time's offset at `msecs`, for the clock labels.
int localOffset(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc();
}

}  // namespace

QColor trendPhaseColour(int phase) {
    switch (phase) {
        case 0:
            return QColor(184, 134, 11);
        case 1:
            return QColor(0, 128, 0);
        default:
            return QColor(200, 0, 0);
    }
}

TrendPlot::TrendPlot(const TrendHistory& history, QWidget* parent)
    : QWidget(parent), history_(history) {
    setObjectName(QStringLiteral("trendPlot"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 300);
}

void TrendPlot::sampleAdded(bool restarted) {
    if (!isVisible() || window()->isMinimized()) {
        stale_ = true;  // nothing is drawn; the next paint catches up from the history
        return;
    }
    if (restarted) stale_ = true;
    if (!stale_) columns_.add(history_.samples().back());
    update();
}

void TrendPlot::spanChanged() {
    stale_ = true;
    update();
}

void TrendPlot::resizeEvent(QResizeEvent* event) {
    stale_ = true;
    QWidget::resizeEvent(event);
}

void TrendPlot::rebuild() {
    // One column per pixel inside the frame, and two more for the line in from the left edge.
    const int columns = dataWidth();
    columns_.rebuild(history_.samples(), static_cast<double>(history_.spanMsecs()) / columns,
                     columns + 2);
    stale_ = false;
}

void TrendPlot::paintEvent(QPaintEvent*) {
    if (stale_) rebuild();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);

    const int w = dataWidth() + 2;  // the frame's two pixels around the data
    const double columnMs = columns_.columnMsecs();
    const bool any = !history_.empty();
    const qint64 end = any ? history_.samples().back().msecs : 0;
    const qint64 start = end - history_.spanMsecs();
    // The newest column is the last pixel inside the frame; the plot scrolls a column at a time.
    const qint64 lastIndex = columns_.indexOf(end);
    const qint64 firstVisible = lastIndex - (dataWidth() - 1);
    const double xLast = kLeft + dataWidth();
    const auto xOfTime = [&](qint64 t) {
        return xLast + (static_cast<double>(t) / columnMs - static_cast<double>(lastIndex));
    };
    const auto xOf = [&](qint64 index) {
        return xLast + 0.5 - static_cast<double>(lastIndex - index);
    };
    const int offset = any ? localOffset(end) : 0;
    const std::vector<qint64> ticks =
        any ? timeTicks(start, end, columnMs, kTimeLabelSpacing, offset) : std::vector<qint64>{};

    const QFontMetrics fm = p.fontMetrics();
    const int panelHeight = (height() - 2 * kPanelGap) / 3;
    const QPen gridPen(QColor(225, 225, 225), 1);
    const QPen framePen(QColor(150, 150, 150), 1);

    std::vector<QLineF> lines;
    std::vector<QPointF> points;
    for (int k = 0; k < 3; ++k) {
        const int top = k * (panelHeight + kPanelGap);
        const QRect area(kLeft, top + kLegendHeight, w,
                         std::max(1, panelHeight - kLegendHeight - kTimeHeight));

        // The legend: a stroke of each phase's colour, its name and the unit.
        int lx = kLeft;
        for (int s = 0; s < 3; ++s) {
            p.setPen(QPen(trendPhaseColour(s), 3));
            const int ly = top + kLegendHeight / 2;
            p.drawLine(lx, ly, lx + 16, ly);
            const QString label = QString::fromLatin1(kPanels[k].names[s]) + QStringLiteral(", ") +
                                  QString::fromUtf8(kPanels[k].unit);
            p.setPen(Qt::black);
            p.drawText(lx + 20, top, fm.horizontalAdvance(label) + 2, kLegendHeight,
                       Qt::AlignVCenter | Qt::AlignLeft, label);
            lx += 20 + fm.horizontalAdvance(label) + 16;
        }

        // The range of this plot's three series over the visible columns.
        double lo = 0, hi = 0;
        bool has = false;
        for (int i = 0; i < columns_.count(); ++i) {
            if (columns_.firstIndex() + i < firstVisible) continue;
            for (int s = 3 * k; s < 3 * k + 3; ++s) {
                const TrendCell& c = columns_.cell(i, s);
                if (!c.has) continue;
                lo = has ? std::min(lo, double(c.lo)) : c.lo;
                hi = has ? std::max(hi, double(c.hi)) : c.hi;
                has = true;
            }
        }

        p.setPen(framePen);
        p.drawRect(area.adjusted(0, 0, -1, -1));
        p.setPen(Qt::darkGray);
        for (qint64 t : ticks) {
            const int x = static_cast<int>(std::floor(xOfTime(t)));
            p.setPen(gridPen);
            p.drawLine(x, area.top() + 1, x, area.bottom() - 1);
            p.setPen(Qt::darkGray);
            p.drawText(QRect(x - 40, area.bottom() + 1, 80, kTimeHeight), Qt::AlignCenter,
                       clockText(t, offset));
        }
        if (!has) {
            p.drawText(area, Qt::AlignCenter, QStringLiteral("нет данных"));
            continue;
        }

        // A little room above and below, so a line at a whole step does not run on the frame.
        const double room = (hi - lo) * 0.02;
        const TrendAxis axis = niceAxis(lo - room, hi + room, kValueTicks);
        const double scale = (area.height() - 1) / (axis.hi - axis.lo);
        const double yBase = area.bottom();
        const auto yOf = [&](double v) { return yBase - (v - axis.lo) * scale; };
        const int steps = static_cast<int>(std::lround((axis.hi - axis.lo) / axis.step));
        for (int j = 0; j <= steps; ++j) {
            const Extended v = static_cast<Extended>(axis.lo) + Extended(j) * axis.step;
            const int y = static_cast<int>(std::lround(yOf(static_cast<double>(v))));
            if (j > 0 && j < steps) {
                p.setPen(gridPen);
                p.drawLine(area.left() + 1, y, area.right() - 1, y);
            }
            p.setPen(Qt::darkGray);
            p.drawText(QRect(0, y - 8, kLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                       FormatGeneral(v));
        }

        p.save();
        p.setClipRect(area.adjusted(1, 1, -1, -1));
        for (int s = 0; s < 3; ++s) {
            lines.clear();
            points.clear();
            bool havePrev = false;
            QPointF prev;
            for (int i = 0; i < columns_.count(); ++i) {
                const TrendCell& c = columns_.cell(i, 3 * k + s);
                if (!c.has) continue;
                const double x = xOf(columns_.firstIndex() + i);
                const QPointF first(x, yOf(c.first));
                if (c.joined && havePrev)
                    lines.emplace_back(prev, first);
                else
                    points.push_back(first);  // a lone value is still seen
                if (c.lo != c.hi) lines.emplace_back(x, yOf(c.lo), x, yOf(c.hi));
                prev = QPointF(x, yOf(c.last));
                havePrev = true;
            }
            // One-pixel lines take the raster engine's fast path, at half the cost of wider ones
            // (trend_window_bench); a lone value gets a bigger dot so it is still seen.
            p.setPen(QPen(trendPhaseColour(s), 1));
            p.drawLines(lines.data(), static_cast<int>(lines.size()));
            p.setPen(QPen(trendPhaseColour(s), 3));
            p.drawPoints(points.data(), static_cast<int>(points.size()));
        }
        p.restore();
    }
}

TrendWindow::TrendWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      plot_(new TrendPlot(history_, this)),
      spanBox_(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("Графики — ORVEK"));
    spanBox_->setObjectName(QStringLiteral("trendSpan"));
    for (int minutes : kSpans)
        spanBox_->addItem(decimalText(minutes) + QStringLiteral(" мин"), minutes);
    spanBox_->setCurrentIndex(spanBox_->findData(history_.spanMinutes()));
    connect(spanBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        history_.setSpanMinutes(spanBox_->itemData(index).toInt());
        plot_->spanChanged();
    });

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Период:"), this));
    bar->addWidget(spanBox_);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(plot_, 1);
    resize(900, 600);
}

void TrendWindow::addFrame(const QDateTime& pcTime, const DisplayFields& fields) {
    addSample(trendSample(pcTime, fields));
}

void TrendWindow::addSample(const TrendSample& sample) {
    plot_->sampleAdded(history_.add(sample));
}

bool TrendWindow::setSpanMinutes(int minutes) {
    const int index = spanBox_->findData(minutes);
    if (index < 0) return false;
    spanBox_->setCurrentIndex(index);  // the box's signal sets the history
    return true;
}

}  // namespace orvek
