#include "record/TrendLayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orvek {
namespace {

constexpr int kPanelGap = 6;
constexpr int kStroke = 16;     // a legend's line of the phase's colour
constexpr int kLabelGap = 4;    // between a value label and its frame
constexpr int kTickSpace = 12;  // at least this much between two time labels
constexpr int kMaxValueSteps = 8;

// Places a label only where it is whole and clear of every label placed before it.
struct Placer {
    QRect bounds;
    std::vector<TrendLabel>& placed;
    bool place(const TrendLabel& label) {
        if (!bounds.contains(label.rect)) return false;
        for (const TrendLabel& p : placed)
            if (p.rect.intersects(label.rect)) return false;
        placed.push_back(label);
        return true;
    }
};

// An axis for a plot `innerHeight` pixels high: as many steps as leave a line and a little
// between two labels.
TrendAxis fitAxis(double lo, double hi, int innerHeight, int lineHeight) {
    // A little room above and below, so a line at a whole step does not run on the frame.
    const double room = (hi - lo) * 0.02;
    int ticks = std::clamp(innerHeight / (2 * lineHeight), 1, kMaxValueSteps);
    for (;; --ticks) {
        const TrendAxis axis = niceAxis(lo - room, hi + room, ticks);
        if (ticks == 1 || (innerHeight - 1) / std::max(1, axis.steps()) >= lineHeight + 2)
            return axis;
    }
}

}  // namespace

double TrendPanel::yOf(double value) const {
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    if (!axis) return inner.bottom();
    return inner.bottom() - (value - axis->lo) * (inner.height() - 1) / (axis->hi - axis->lo);
}

TrendLayout layoutTrends(const TrendLayoutInput& in) {
    TrendLayout out;
    const auto width = [&](const QString& text) { return in.text.width(text); };
    const int h = std::max(1, in.text.height);
    const int legendHeight = h + 6;
    const int timeHeight = h + 4;
    const int n = std::max<int>(1, static_cast<int>(in.panels.size()));
    const int marksHeight = std::max(0, in.marksHeight);
    const int bottom = marksHeight + 2 + timeHeight;
    const int frameHeight =
        std::max(8, (in.size.height() - (n - 1) * kPanelGap - bottom) / n - legendHeight);
    out.panels.resize(in.panels.size());

    // The axes first: the widest of their labels sets the left margin, the same for every plot
    // so that their times line up.
    std::vector<std::vector<QString>> valueTexts(in.panels.size());
    int widest = 0;
    for (std::size_t k = 0; k < in.panels.size(); ++k) {
        TrendPanel& panel = out.panels[k];
        if (!in.panels[k].range) continue;
        panel.axis =
            fitAxis(in.panels[k].range->first, in.panels[k].range->second, frameHeight - 2, h);
        for (int j = 0; j <= panel.axis->steps(); ++j) {
            valueTexts[k].push_back(FormatGeneral(panel.axis->value(j)));
            widest = std::max(widest, width(valueTexts[k].back()));
        }
    }
    const int left = std::max(8, widest + kLabelGap + 2);
    // Room on the right for half a time label, so a tick at the right edge keeps its label.
    const int clockWidth =
        std::max({width(QStringLiteral("00:00:00")), width(QStringLiteral("00:00")),
                  width(QStringLiteral("00.00"))});
    const int right = clockWidth / 2 + 3;
    const int frameWidth = std::max(4, in.size.width() - left - right);

    for (std::size_t k = 0; k < in.panels.size(); ++k) {
        TrendPanel& panel = out.panels[k];
        const int top = static_cast<int>(k) * (legendHeight + frameHeight + kPanelGap);
        panel.frame = QRect(left, top + legendHeight, frameWidth, frameHeight);
        if (panel.axis)
            for (int j = 0; j <= panel.axis->steps(); ++j)
                panel.stepY.push_back(static_cast<int>(
                    std::lround(panel.yOf(static_cast<double>(panel.axis->value(j))))));
    }
    out.geometry = trendGeometry(in.shown, left + 1, frameWidth - 2);
    const int lowest =
        out.panels.empty() ? legendHeight + frameHeight : out.panels.back().frame.bottom() + 1;
    out.marks = QRect(left + 1, lowest + 1, frameWidth - 2, marksHeight);

    // Seconds while labels that far apart fit, else minutes, which are narrower and may come
    // closer together.
    const TrendGeometry& g = out.geometry;
    const int endOffset = in.offsetAt(in.shown.end);
    std::vector<qint64> ticks =
        timeTicks(in.shown.start, in.shown.end, g.columnMsecs,
                  width(QStringLiteral("00:00:00")) + kTickSpace, endOffset, &out.tickStepMsecs);
    if (out.tickStepMsecs > 60'000) {
        qint64 step = 0;
        std::vector<qint64> minutes = timeTicks(
            in.shown.start, in.shown.end, g.columnMsecs,
            std::max(width(QStringLiteral("00:00")), width(QStringLiteral("00.00"))) + kTickSpace,
            endOffset, &step);
        if (step >= 60'000) {
            ticks = std::move(minutes);
            out.tickStepMsecs = step;
        }
    }
    std::vector<std::pair<int, qint64>> shownTicks;
    for (qint64 t : ticks) {
        const int x = g.xOfTime(t);
        if (!g.inside(x)) continue;
        out.tickX.push_back(x);
        shownTicks.emplace_back(x, t);
    }

    Placer placer{QRect(QPoint(0, 0), in.size), out.labels};
    for (std::size_t k = 0; k < in.panels.size(); ++k) {
        TrendPanel& panel = out.panels[k];
        const int middle = panel.frame.top() - legendHeight / 2;
        int x = left;
        panel.strokes.assign(in.panels[k].names.size(), QRect());
        for (std::size_t s = 0; s < in.panels[k].names.size(); ++s) {
            const QString text =
                in.panels[k].unit.isEmpty()
                    ? in.panels[k].names[s]
                    : in.panels[k].names[s] + QStringLiteral(", ") + in.panels[k].unit;
            const int w = width(text);
            const QRect stroke(x, middle - 1, kStroke, 3);
            if (placer.bounds.contains(stroke) &&
                placer.place({TrendLabelKind::Legend, static_cast<int>(k),
                              QRect(x + kStroke + 4, middle - h / 2, w, h), text}))
                panel.strokes[s] = stroke;
            x += kStroke + 4 + w + 14;
        }
    }
    for (std::size_t k = 0; k < in.panels.size(); ++k) {
        const TrendPanel& panel = out.panels[k];
        for (std::size_t j = 0; j < valueTexts[k].size(); ++j) {
            const int w = width(valueTexts[k][j]);
            placer.place({TrendLabelKind::Value, static_cast<int>(k),
                          QRect(left - kLabelGap - w, panel.stepY[j] - h / 2, w, h),
                          valueTexts[k][j]});
        }
    }
    const int lowestPlot = static_cast<int>(in.panels.size()) - 1;
    for (const auto& [x, t] : shownTicks) {
        const QString text = tickText(t, out.tickStepMsecs, in.offsetAt(t));
        const int w = width(text);
        placer.place({TrendLabelKind::Time, std::max(0, lowestPlot),
                      QRect(x - w / 2, out.marks.bottom() + 3, w, h), text});
    }
    for (std::size_t k = 0; k < in.panels.size(); ++k) {
        const TrendPanel& panel = out.panels[k];
        if (panel.axis) continue;
        const QString text = QStringLiteral("нет данных");
        const int w = width(text);
        placer.place(
            {TrendLabelKind::NoData, static_cast<int>(k),
             QRect(panel.frame.center().x() - w / 2, panel.frame.center().y() - h / 2, w, h),
             text});
    }
    return out;
}

}  // namespace orvek
