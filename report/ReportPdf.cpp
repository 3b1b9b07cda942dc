#include "report/ReportPdf.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "core/DisplayFields.h"
#include "core/ValueRules.h"
#include "core/VectorGeometry.h"
#include "decode/DecodeWriter.h"
#include "diagram/VectorDiagram.h"
#include "report/PlotScale.h"
#include "report/ReportJson.h"

namespace orvek::report {
namespace {

using analysis::Assessment;
using analysis::Criterion;

constexpr int kDpi = 300;
constexpr double kLeft = 16;  // mm
constexpr double kRight = 194;
constexpr double kWidth = kRight - kLeft;
constexpr double kTop = 15;
constexpr double kBottom = 279;
// Events listed in the PDF: a supply that dips all day would fill hundreds of pages a client
// does not read; the spreadsheet and the JSON hold them all.
constexpr int kListedEvents = 500;

double u(double mm) {
    return mm * kDpi / 25.4;
}

QRectF box(double x, double y, double w, double h) {
    return {u(x), u(y), u(w), u(h)};
}

const QColor kPhase[3] = {QColor(184, 134, 11), QColor(0, 128, 0), QColor(200, 0, 0)};
const QColor kPassFill(198, 239, 206);
const QColor kPassText(0, 97, 0);
const QColor kFailFill(255, 199, 206);
const QColor kFailText(156, 0, 6);
const QColor kNoneFill(237, 237, 237);
const QColor kNoneText(89, 89, 89);
const QColor kHeadFill(221, 228, 238);
const QColor kRule(150, 160, 175);

struct Cell {
    Cell(QString t = {}, QColor f = {}, QColor c = {}, bool b = false)
        : text(std::move(t)), fill(f), color(c), bold(b) {}
    QString text;
    QColor fill;   // invalid: none
    QColor color;  // invalid: black
    bool bold = false;
};

struct Column {
    Column(QString t, double w, Qt::Alignment a = Qt::AlignLeft)
        : title(std::move(t)), width(w), align(a) {}
    QString title;
    double width;  // mm
    Qt::Alignment align;
};

Cell verdictCell(analysis::Verdict v) {
    switch (v) {
        case analysis::Verdict::Pass:
            return {verdictWord(v), kPassFill, kPassText, true};
        case analysis::Verdict::Fail:
            return {verdictWord(v), kFailFill, kFailText, true};
        case analysis::Verdict::NoData:
            break;
    }
    return {verdictWord(v), kNoneFill, kNoneText, true};
}

QString unitWord(Criterion c) {
    switch (c) {
        case Criterion::Frequency:
            return QStringLiteral("Гц");
        case Criterion::Unbalance:
            return QStringLiteral("%");
        default:
            return QStringLiteral("В");
    }
}

// "207,0–253,0 В", "≤ 2,0 %"
QString bandText(const analysis::Band& b, Criterion c) {
    const int places = c == Criterion::Frequency ? 2 : 1;
    if (!std::isfinite(b.low))
        return QStringLiteral("≤ %1 %2").arg(decimal(b.high, places), unitWord(c));
    return QStringLiteral("%1–%2 %3")
        .arg(decimal(b.low, places), decimal(b.high, places), unitWord(c));
}

QString durationText(double seconds) {
    if (!std::isfinite(seconds)) return QStringLiteral("—");
    if (seconds < 60) return QStringLiteral("%1 с").arg(decimal(seconds, 1));
    const auto s = static_cast<std::int64_t>(std::llround(seconds));
    if (s < 3600) return QStringLiteral("%1 мин %2 с").arg(s / 60).arg(s % 60);
    if (s < 86400) return QStringLiteral("%1 ч %2 мин").arg(s / 3600).arg(s / 60 % 60);
    return QStringLiteral("%1 сут %2 ч").arg(s / 86400).arg(s / 3600 % 24);
}

QString phaseWord(int k) {
    return QString(QLatin1Char(static_cast<char>('A' + k)));
}

// The page, a cursor down it in mm, and the drawing helpers every section uses.
class Pages {
  public:
    Pages(QPdfWriter& writer, const ReportData& d) : writer_(writer), d_(d) {}

    bool begin() {
        if (!painter_.begin(&writer_)) return false;
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setRenderHint(QPainter::TextAntialiasing);
        footer();
        return true;
    }
    bool end() { return painter_.end(); }
    QPainter& painter() { return painter_; }
    double y() const { return y_; }
    void advance(double mm) { y_ += mm; }
    int page() const { return page_; }

    QFont font(double points, bool bold = false) const {
        QFont f;
        f.setFamilies(reportFontFamilies());
        f.setStyleHint(QFont::SansSerif);
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    }

    void newPage() {
        writer_.newPage();
        ++page_;
        y_ = kTop;
        footer();
    }
    // Room for `mm` more on this page, or a new page.
    void need(double mm) {
        if (y_ + mm > kBottom) newPage();
    }

    // The height of `text` wrapped to `width` mm, in mm.
    double height(const QString& text, const QFont& f, double width) {
        painter_.setFont(f);
        const QRectF r = painter_.boundingRect(QRectF(0, 0, u(width), 1e6),
                                               Qt::TextWordWrap | Qt::AlignLeft, text);
        return r.height() * 25.4 / kDpi;
    }

    void paragraph(const QString& text, double points = 9.5, bool bold = false,
                   const QColor& color = Qt::black, double after = 2) {
        const QFont f = font(points, bold);
        const double h = height(text, f, kWidth);
        need(h);
        painter_.setFont(f);
        painter_.setPen(color);
        painter_.drawText(box(kLeft, y_, kWidth, h + 1), Qt::TextWordWrap | Qt::AlignLeft, text);
        y_ += h + after;
    }

    void heading(const QString& text, double points = 13) {
        need(30);  // a heading never stands alone at a page's foot
        y_ += 2;
        const QFont f = font(points, true);
        const double h = height(text, f, kWidth);
        painter_.setFont(f);
        painter_.setPen(QColor(25, 45, 80));
        painter_.drawText(box(kLeft, y_, kWidth, h + 1), Qt::AlignLeft, text);
        y_ += h + 0.8;
        painter_.setPen(QPen(kRule, u(0.3)));
        painter_.drawLine(QPointF(u(kLeft), u(y_)), QPointF(u(kRight), u(y_)));
        y_ += 2.5;
    }

    // A table; its header is drawn again atop each page it runs on to.
    void table(const std::vector<Column>& columns, const std::vector<std::vector<Cell>>& rows,
               double points = 8.5, bool withHeader = true) {
        const QFont regular = font(points);
        const QFont bold = font(points, true);
        const double pad = 1.0;
        const auto rowHeight = [&](const std::vector<Cell>& row, bool head) {
            double h = 0;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const QString& text = head ? columns[c].title : row[c].text;
                h = std::max(h, height(text, head || row[c].bold ? bold : regular,
                                       columns[c].width - 2 * pad));
            }
            return h + 2 * pad;
        };
        const auto drawRow = [&](const std::vector<Cell>& row, bool head) {
            const double h = rowHeight(row, head);
            double x = kLeft;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const QRectF cell = box(x, y_, columns[c].width, h);
                const QColor fill = head ? kHeadFill : row[c].fill;
                if (fill.isValid()) painter_.fillRect(cell, fill);
                painter_.setFont(head || row[c].bold ? bold : regular);
                painter_.setPen(head || !row[c].color.isValid() ? QColor(Qt::black) : row[c].color);
                painter_.drawText(box(x + pad, y_ + pad, columns[c].width - 2 * pad, h - 2 * pad),
                                  Qt::TextWordWrap | Qt::AlignVCenter | columns[c].align,
                                  head ? columns[c].title : row[c].text);
                x += columns[c].width;
            }
            painter_.setPen(QPen(kRule, u(0.15)));
            painter_.drawLine(QPointF(u(kLeft), u(y_ + h)), QPointF(u(x), u(y_ + h)));
            y_ += h;
        };
        const std::vector<Cell> none(columns.size());
        const double headerHeight = withHeader ? rowHeight(none, true) : 0;
        need(headerHeight + (rows.empty() ? 0 : rowHeight(rows.front(), false)));
        if (withHeader) drawRow(none, true);
        for (const auto& row : rows) {
            const double h = rowHeight(row, false);
            if (y_ + h > kBottom) {
                newPage();
                if (withHeader) drawRow(none, true);
            }
            drawRow(row, false);
        }
        y_ += 3;
    }

  private:
    void footer() {
        painter_.setFont(font(7.5));
        painter_.setPen(kNoneText);
        const QString left =
            QStringLiteral("ORVEK · оценка качества электроэнергии · прибор %1").arg(d_.device);
        painter_.drawText(box(kLeft, 285, kWidth, 5), Qt::AlignLeft | Qt::AlignVCenter, left);
        painter_.drawText(box(kLeft, 285, kWidth, 5), Qt::AlignRight | Qt::AlignVCenter,
                          QStringLiteral("стр. %1").arg(page_));
        painter_.setPen(QPen(kRule, u(0.2)));
        painter_.drawLine(QPointF(u(kLeft), u(284)), QPointF(u(kRight), u(284)));
    }

    QPdfWriter& writer_;
    const ReportData& d_;
    QPainter painter_;
    double y_ = kTop;
    int page_ = 1;
};

// A series of points in time (a 10-minute or 10-second value each), broken where a value is
// missing, invalid or not next to the one before.
struct Line {
    QColor color;
    QString label;
    std::vector<std::pair<std::int64_t, double>> points;  // NaN: a break
};

// Per-column minima and maxima, filled, and their mean as a line.
struct Envelope {
    QColor color;
    QString label;
    std::vector<PlotCell> cells;
};

struct Limit {
    double value;
    QColor color;
    bool dashed;
};

struct ReportChart {
    ReportChart(QString t, QString u, double h = 58)
        : title(std::move(t)), unit(std::move(u)), heightMm(h) {}
    QString title;
    QString unit;
    double heightMm;
    std::vector<Line> lines;
    std::vector<Envelope> envelopes;
    std::vector<std::pair<double, double>> allowedBands;  // shaded: the first band
    std::vector<Limit> limits;
    std::vector<double> include;  // values the axis must show
    QString note;                 // under the title, right
};

class Plotter {
  public:
    Plotter(Pages& pages, const ReportData& d) : pages_(pages), d_(d) {}

    void plot(const ReportChart& s) {
        const double titleH = 6;
        pages_.need(s.heightMm + titleH + 4);
        QPainter& p = pages_.painter();
        const double top = pages_.y();
        p.setFont(pages_.font(9.5, true));
        p.setPen(Qt::black);
        p.drawText(box(kLeft, top, kWidth, titleH), Qt::AlignLeft | Qt::AlignVCenter,
                   s.title + QStringLiteral(", ") + s.unit);
        legend(s, top, titleH);

        const double left = kLeft + 16;
        const double right = kRight - 2;
        const double plotTop = top + titleH + 1;
        const double plotBottom = top + titleH + s.heightMm - 9;
        area_ = QRectF(QPointF(u(left), u(plotTop)), QPointF(u(right), u(plotBottom)));

        double lo = HUGE_VAL, hi = -HUGE_VAL;
        const auto take = [&](double v) {
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
        };
        for (const Line& l : s.lines)
            for (const auto& [t, v] : l.points) take(v);
        for (const Envelope& e : s.envelopes)
            for (const PlotCell& c : e.cells)
                if (c.count > 0) take(c.minimum), take(c.maximum);
        for (double v : s.include) take(v);
        axis_ = valueAxis(lo, hi, 6);

        p.fillRect(area_, QColor(252, 252, 252));
        for (const auto& [bl, bh] : s.allowedBands) {
            const double y1 = yOf(std::min(bh, axis_.high));
            const double y2 = yOf(std::max(bl, axis_.low));
            if (y2 > y1)
                p.fillRect(QRectF(area_.left(), y1, area_.width(), y2 - y1), QColor(225, 243, 228));
        }
        grid();
        p.save();
        p.setClipRect(area_);
        for (const Limit& l : s.limits) {
            QPen pen(l.color, u(0.35));
            if (l.dashed) pen.setDashPattern({6, 4});
            p.setPen(pen);
            p.drawLine(QPointF(area_.left(), yOf(l.value)), QPointF(area_.right(), yOf(l.value)));
        }
        for (const Envelope& e : s.envelopes) envelope(e);
        for (const Line& l : s.lines) line(l);
        p.restore();
        p.setPen(QPen(QColor(90, 90, 90), u(0.25)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(area_);
        if (!s.note.isEmpty()) {
            p.setFont(pages_.font(7.5));
            p.setPen(kNoneText);
            p.drawText(QRectF(area_.left(), area_.bottom() + u(4.5), area_.width(), u(4)),
                       Qt::AlignRight | Qt::AlignTop, s.note);
        }
        pages_.advance(s.heightMm + titleH + 3);
    }

    double xOf(std::int64_t t) const {
        const double span = static_cast<double>(d_.last.utcMs + 1 - d_.first.utcMs);
        return area_.left() + static_cast<double>(t - d_.first.utcMs) / span * area_.width();
    }
    double yOf(double v) const {
        return area_.bottom() - (v - axis_.low) / (axis_.high - axis_.low) * area_.height();
    }

  private:
    void legend(const ReportChart& s, double top, double h) {
        QPainter& p = pages_.painter();
        p.setFont(pages_.font(8));
        QFontMetricsF m(p.font(), p.device());
        double x = u(kRight);
        std::vector<std::pair<QColor, QString>> items;
        for (const Line& l : s.lines)
            if (!l.label.isEmpty()) items.emplace_back(l.color, l.label);
        for (const Envelope& e : s.envelopes)
            if (!e.label.isEmpty()) items.emplace_back(e.color, e.label);
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            const double w = m.horizontalAdvance(it->second);
            x -= w;
            p.setPen(Qt::black);
            p.drawText(QRectF(x, u(top), w + 2, u(h)), Qt::AlignLeft | Qt::AlignVCenter,
                       it->second);
            x -= u(6);
            p.setPen(QPen(it->first, u(0.8)));
            p.drawLine(QPointF(x, u(top + h / 2)), QPointF(x + u(4.5), u(top + h / 2)));
            x -= u(3);
        }
    }

    void grid() {
        QPainter& p = pages_.painter();
        p.setFont(pages_.font(7.5));
        for (double v : axis_.ticks) {
            const double y = yOf(v);
            p.setPen(QPen(QColor(220, 220, 220), u(0.15)));
            p.drawLine(QPointF(area_.left(), y), QPointF(area_.right(), y));
            p.setPen(QColor(60, 60, 60));
            p.drawText(QRectF(area_.left() - u(15), y - u(2), u(14), u(4)),
                       Qt::AlignRight | Qt::AlignVCenter, decimal(v, axis_.decimals));
        }
        const std::vector<TimeTick> ticks =
            timeTicks(d_.first.utcMs, d_.last.utcMs, d_.first.offsetMinutes, 15);
        for (const TimeTick& t : ticks) {
            const double x = xOf(t.utcMs);
            p.setPen(QPen(t.midnight ? QColor(190, 190, 190) : QColor(225, 225, 225), u(0.15)));
            p.drawLine(QPointF(x, area_.top()), QPointF(x, area_.bottom()));
            p.setPen(QColor(60, 60, 60));
            p.drawText(QRectF(x - u(10), area_.bottom() + u(0.8), u(20), u(4)),
                       Qt::AlignHCenter | Qt::AlignTop, t.label);
            if (!t.date.isEmpty())
                p.drawText(QRectF(x - u(10), area_.bottom() + u(3.8), u(20), u(4)),
                           Qt::AlignHCenter | Qt::AlignTop, t.date);
        }
    }

    void envelope(const Envelope& e) {
        QPainter& p = pages_.painter();
        QColor fill = e.color;
        fill.setAlpha(55);
        const auto columns = static_cast<int>(e.cells.size());
        const auto xOfColumn = [&](int c) {
            return area_.left() + (c + 0.5) * area_.width() / columns;
        };
        for (int c = 0; c < columns;) {
            if (e.cells[static_cast<std::size_t>(c)].count == 0) {
                ++c;
                continue;
            }
            int end = c;
            while (end < columns && e.cells[static_cast<std::size_t>(end)].count > 0) ++end;
            QPolygonF band;
            QPolygonF mean;
            for (int k = c; k < end; ++k) {
                const PlotCell& cell = e.cells[static_cast<std::size_t>(k)];
                band << QPointF(xOfColumn(k), yOf(cell.maximum));
                mean << QPointF(xOfColumn(k), yOf(cell.sum / cell.count));
            }
            for (int k = end; k-- > c;)
                band << QPointF(xOfColumn(k), yOf(e.cells[static_cast<std::size_t>(k)].minimum));
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawPolygon(band);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(e.color, u(0.3)));
            if (mean.size() == 1)
                p.drawPoint(mean.front());
            else
                p.drawPolyline(mean);
            c = end;
        }
    }

    void line(const Line& l) {
        QPainter& p = pages_.painter();
        p.setPen(QPen(l.color, u(0.3), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF run;
        const bool dots = l.points.size() < 60;
        const auto flush = [&] {
            if (run.size() > 1) p.drawPolyline(run);
            if (dots || run.size() == 1)
                for (const QPointF& pt : run) {
                    p.setBrush(l.color);
                    p.drawEllipse(pt, u(0.5), u(0.5));
                    p.setBrush(Qt::NoBrush);
                }
            run.clear();
        };
        for (const auto& [t, v] : l.points) {
            if (!std::isfinite(v)) {
                flush();
                continue;
            }
            run << QPointF(xOf(t), yOf(v));
        }
        flush();
    }

    Pages& pages_;
    const ReportData& d_;
    QRectF area_;
    ValueAxis axis_;
};

// The 10-minute values of one series, broken at an invalid interval and where one is missing.
Line tenMinuteLine(const analysis::AggregateSeries& s, const QColor& color, const QString& label) {
    Line l{color, label, {}};
    std::int64_t previous = kNoTime;
    for (const analysis::AggregateValue& v : s.values) {
        if (previous != kNoTime && v.start - previous > s.lengthMs)
            l.points.emplace_back(previous, std::nan(""));
        l.points.emplace_back(v.start + s.lengthMs / 2, v.invalid ? std::nan("") : v.value);
        previous = v.start;
    }
    return l;
}

void titlePage(Pages& pages, const ReportData& d) {
    QPainter& p = pages.painter();
    pages.paragraph(QStringLiteral("Оценка качества электроэнергии"), 20, true, QColor(25, 45, 80),
                    1);
    pages.paragraph(QStringLiteral("по показаниям прибора № %1, по нормам EN 50160 "
                                   "(ориентировочно)")
                        .arg(d.device),
                    11.5, false, QColor(60, 70, 90), 5);

    const analysis::WiringUse& w = d.analysis.wiring;
    QString wiring =
        w.lineToLine ? QStringLiteral("линейные напряжения, номинал %1 В (√3 · %2 В)")
                           .arg(decimal(w.nominal, 1), decimal(w.nominal / std::sqrt(3.0), 0))
                     : QStringLiteral("фазные напряжения, номинал %1 В").arg(decimal(w.nominal, 1));
    wiring += w.basis == analysis::WiringBasis::Given ? QStringLiteral(" (задано)")
              : w.basis == analysis::WiringBasis::Mark ? QStringLiteral(" (по отметке прибора)")
                                                       : QStringLiteral(" (по уровню напряжений)");
    QStringList files;
    for (qsizetype k = 0; k < d.files.size() && k < 8; ++k) files << d.files[k];
    if (d.files.size() > 8) files << QStringLiteral("и ещё %1").arg(d.files.size() - 8);
    const double days = static_cast<double>(d.last.utcMs - d.first.utcMs) / 86'400'000.0;
    const std::vector<std::vector<Cell>> info{
        {{QStringLiteral("Прибор")}, {d.device}},
        {{QStringLiteral("Период")},
         {QStringLiteral("с %1 по %2 (%3), время ПК, UTC%4")
              .arg(localText(d.first), localText(d.last), durationText(days * 86400))
              .arg(isoTime(d.first).right(6))}},
        {{QStringLiteral("Показаний")},
         {QStringLiteral("%1, примерно через %2 с")
              .arg(d.readings)
              .arg(decimal(d.analysis.quality.spacing.medianMs / 1000, 1))}},
        {{QStringLiteral("Подключение")}, {wiring}},
        {{QStringLiteral("Номинальная частота")},
         {QStringLiteral("%1 Гц").arg(decimal(d.nominalFrequency, 1))}},
        {{QStringLiteral("Файлы показаний")}, {files.join(u'\n')}},
    };
    pages.table({{QString(), 40}, {QString(), kWidth - 40}}, info, 9, false);

    // What the assessment can and cannot say, in a box of its own.
    const QString note = indicativeNote(d.analysis.voltageSpacingMs);
    const QFont f = pages.font(9);
    const double h = pages.height(note, f, kWidth - 8) + 12;
    pages.need(h);
    const double top = pages.y();
    p.setPen(QPen(QColor(214, 180, 60), u(0.4)));
    p.setBrush(QColor(255, 248, 220));
    p.drawRoundedRect(box(kLeft, top, kWidth, h), u(1.5), u(1.5));
    p.setBrush(Qt::NoBrush);
    p.setFont(pages.font(10, true));
    p.setPen(QColor(110, 80, 0));
    p.drawText(box(kLeft + 4, top + 2, kWidth - 8, 6), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Что этот отчёт может сказать и чего не может"));
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(box(kLeft + 4, top + 9, kWidth - 8, h - 10), Qt::TextWordWrap | Qt::AlignLeft, note);
    pages.advance(h + 4);
}

// The verdicts in one sentence, for whoever reads no further.
QString overallVerdict(const std::vector<Assessment>& criteria) {
    QStringList failed, unknown;
    for (const Assessment& a : criteria) {
        if (!a.wholeSpan) continue;
        QString name = criterionTitle(a.criterion);
        name[0] = name[0].toLower();
        if (a.verdict == analysis::Verdict::Fail) failed << name;
        if (a.verdict == analysis::Verdict::NoData) unknown << name;
    }
    QStringList said;
    if (failed.isEmpty() && unknown.isEmpty())
        said << QStringLiteral("Все показатели за весь период в пределах норм.");
    if (!failed.isEmpty())
        said << QStringLiteral("Не соответствуют нормам: %1.")
                    .arg(failed.join(QStringLiteral(", ")));
    if (!unknown.isEmpty())
        said
            << QStringLiteral("Нет данных для оценки: %1.").arg(unknown.join(QStringLiteral(", ")));
    return said.join(u' ');
}

void summary(Pages& pages, const ReportData& d) {
    pages.heading(QStringLiteral("Итоги за весь период"));
    std::vector<std::vector<Cell>> rows;
    const auto& criteria = d.analysis.criteria;
    const auto any = [&](analysis::Verdict v) {
        return std::any_of(criteria.begin(), criteria.end(),
                           [v](const Assessment& a) { return a.wholeSpan && a.verdict == v; });
    };
    const QColor headline = any(analysis::Verdict::Fail)     ? kFailText
                            : any(analysis::Verdict::NoData) ? kNoneText
                                                             : kPassText;
    pages.paragraph(overallVerdict(criteria), 10.5, true, headline, 3);
    for (const Assessment& a : criteria) {
        if (!a.wholeSpan) continue;
        QStringList norm, within;
        for (const BandFigures& b : bands(a)) {
            norm << QStringLiteral("%1 %: %2")
                        .arg(decimal(b.requiredPercent, b.requiredPercent == 99.5 ? 1 : 0),
                             bandText(b.band, a.criterion));
            within << (std::isfinite(b.withinPercent)
                           ? decimal(b.withinPercent, 2) + QStringLiteral(" %")
                           : QStringLiteral("—"));
        }
        const bool values = a.n > 0;
        const int places = a.criterion == Criterion::Frequency ? 3 : 2;
        rows.push_back({{criterionTitle(a.criterion)},
                        {norm.join(u'\n')},
                        {within.join(u'\n'), {}, {}, false},
                        {QString::number(a.n)},
                        {QString::number(a.n1)},
                        {QString::number(a.n2)},
                        {QString::number(a.flagged)},
                        {QString::number(a.invalid)},
                        {values ? QStringLiteral("%1 … %2").arg(decimal(a.minimum, places),
                                                                decimal(a.maximum, places))
                                : QStringLiteral("—")},
                        verdictCell(a.verdict)});
    }
    pages.table({{QStringLiteral("Показатель"), 26},
                 {QStringLiteral("Норма (доля значений в пределах)"), 33},
                 {QStringLiteral("В пределах"), 17, Qt::AlignRight},
                 {QStringLiteral("N"), 14, Qt::AlignRight},
                 {QStringLiteral("N1"), 8, Qt::AlignRight},
                 {QStringLiteral("N2"), 8, Qt::AlignRight},
                 {QStringLiteral("Искл."), 10, Qt::AlignRight},
                 {QStringLiteral("Недост."), 13, Qt::AlignRight},
                 {QStringLiteral("Мин … макс"), 20, Qt::AlignRight},
                 {QStringLiteral("Итог"), 29}},
                rows);
    pages.paragraph(
        QStringLiteral("N — число 10-минутных значений (для частоты — 10-секундных), вошедших в "
                       "оценку; N1 — из них вне первой полосы, N2 — вне второй. «Искл.» — "
                       "интервалы, задетые провалом, перенапряжением или прерыванием (учтены в "
                       "списке событий, а не здесь); событие длиннее интервала считается "
                       "длительным отклонением, и его интервалы учтены. «Недост.» — интервалы, в "
                       "которых меньше двух третей ожидаемых показаний. Соответствие: доля N1 не "
                       "больше %1 % (для частоты 0,5 %) и N2 = 0.")
            .arg(5),
        7.5, false, kNoneText, 3);

    // Each week, when the span has more than one.
    std::vector<const Assessment*> weekly;
    for (const Assessment& a : criteria)
        if (!a.wholeSpan) weekly.push_back(&a);
    if (weekly.size() > 5) {
        pages.heading(QStringLiteral("По неделям"), 11);
        std::vector<std::vector<Cell>> weekRows;
        for (std::size_t k = 0; k + 5 <= weekly.size(); k += 5) {
            std::vector<Cell> row{
                {QStringLiteral("%1 — %2").arg(localText(d.instant(weekly[k]->from), false),
                                               localText(d.instant(weekly[k]->to), false))}};
            for (std::size_t c = 0; c < 5; ++c) row.push_back(verdictCell(weekly[k + c]->verdict));
            weekRows.push_back(row);
        }
        pages.table({{QStringLiteral("Неделя"), 53},
                     {QStringLiteral("Фаза A"), 25},
                     {QStringLiteral("Фаза B"), 25},
                     {QStringLiteral("Фаза C"), 25},
                     {QStringLiteral("Частота"), 25},
                     {QStringLiteral("Несимметрия"), 25}},
                    weekRows, 8);
    }

    const analysis::Quality& q = d.analysis.quality;
    QStringList facts;
    facts << QStringLiteral("Событий: %1 (провалов %2, перенапряжений %3, прерываний %4).")
                 .arg(d.analysis.events.size())
                 .arg(std::count_if(
                     d.analysis.events.begin(), d.analysis.events.end(),
                     [](const analysis::Event& e) { return e.kind == analysis::EventKind::Dip; }))
                 .arg(std::count_if(
                     d.analysis.events.begin(), d.analysis.events.end(),
                     [](const analysis::Event& e) { return e.kind == analysis::EventKind::Swell; }))
                 .arg(std::count_if(d.analysis.events.begin(), d.analysis.events.end(),
                                    [](const analysis::Event& e) {
                                        return e.kind == analysis::EventKind::Interruption;
                                    }));
    const analysis::EnergyTotals& e = d.analysis.energy;
    facts << QStringLiteral(
                 "Активная энергия за период: приём %1 кВт·ч, отдача %2 кВт·ч; "
                 "реактивная: %3 и %4 квар·ч.")
                 .arg(decimal(e.activeImport[3] / 1000, 2), decimal(e.activeExport[3] / 1000, 2),
                      decimal(e.reactiveImport[3] / 1000, 2),
                      decimal(e.reactiveExport[3] / 1000, 2));
    if (q.marked > 0)
        facts << QStringLiteral("Показаний с пометкой о необычном виде: %1; %2.")
                     .arg(q.marked)
                     .arg(d.analysis.marked == analysis::MarkedReadings::LeftOut
                              ? QStringLiteral("они не учтены ни в оценке, ни в событиях, ни в "
                                               "энергии (см. «Качество данных»)")
                              : QStringLiteral("они учтены наравне с другими"));
    if (q.rowsFailed > 0)
        facts << QStringLiteral(
                     "Строк журнала, которые не удалось прочитать: %1 (см. «Качество "
                     "данных»).")
                     .arg(q.rowsFailed);
    pages.paragraph(facts.join(u'\n'), 9, false, Qt::black, 2);
}

void plots(Pages& pages, const ReportData& d) {
    Plotter plotter(pages, d);
    pages.heading(QStringLiteral("Графики за весь период"));
    const analysis::Aggregates& a = d.analysis.intervals;
    const double un = d.analysis.wiring.nominal;
    const QString names[3] = {QStringLiteral("фаза A"), QStringLiteral("фаза B"),
                              QStringLiteral("фаза C")};
    ReportChart voltage{QStringLiteral("Напряжение, 10-минутные значения"), QStringLiteral("В")};
    for (int k = 0; k < 3; ++k)
        voltage.lines.push_back(tenMinuteLine(a.voltage[k], kPhase[k], names[k]));
    voltage.allowedBands = {{un * 0.9, un * 1.1}};
    voltage.limits = {{un * 0.9, QColor(0, 120, 60), true},
                      {un * 1.1, QColor(200, 30, 30), false},
                      {un * 0.85, QColor(200, 30, 30), false},
                      {un, QColor(120, 120, 120), true}};
    voltage.include = {un * 0.85, un * 1.1};
    voltage.note = QStringLiteral("зелёная полоса: ±10 %; красные линии: +10 % и −15 %");
    plotter.plot(voltage);

    ReportChart frequency{QStringLiteral("Частота, 10-секундные значения"), QStringLiteral("Гц")};
    const double fn = d.nominalFrequency;
    Envelope f{QColor(30, 70, 160), QStringLiteral("мин … макс и среднее"),
               std::vector<PlotCell>(ReportData::kPlotColumns)};
    for (const analysis::AggregateValue& v : a.frequency.values) {
        if (v.invalid || !std::isfinite(v.value)) continue;
        PlotCell& c =
            f.cells[static_cast<std::size_t>(d.column(v.start + a.frequency.lengthMs / 2))];
        const auto x = static_cast<float>(v.value);
        if (c.count == 0) c.minimum = c.maximum = x;
        c.minimum = std::min(c.minimum, x);
        c.maximum = std::max(c.maximum, x);
        c.sum += x;
        ++c.count;
    }
    frequency.envelopes.push_back(f);
    frequency.allowedBands = {{fn * 0.99, fn * 1.01}};
    frequency.limits = {{fn, QColor(120, 120, 120), true}};
    frequency.include = {fn * 0.99, fn * 1.01};
    frequency.note = QStringLiteral("зелёная полоса: ±1 %");
    frequency.heightMm = 48;
    plotter.plot(frequency);

    ReportChart unbalance{QStringLiteral("Несимметрия напряжений u2, 10-минутные значения"),
                          QStringLiteral("%")};
    unbalance.lines.push_back(tenMinuteLine(a.unbalance, QColor(110, 40, 140), QString()));
    unbalance.allowedBands = {{0, 2}};
    unbalance.limits = {{2, QColor(200, 30, 30), false}};
    unbalance.include = {0, 2.5};
    unbalance.note = QStringLiteral("красная линия: 2 %");
    unbalance.heightMm = 48;
    plotter.plot(unbalance);

    ReportChart current{QStringLiteral("Токи фаз"), QStringLiteral("А")};
    for (int k = 0; k < 3; ++k)
        current.envelopes.push_back({kPhase[k], names[k], d.current.phases[k]});
    current.include = {0};
    current.note = QStringLiteral("полоса: мин … макс, линия: среднее");
    plotter.plot(current);

    ReportChart power{QStringLiteral("Активная мощность фаз"), QStringLiteral("Вт")};
    for (int k = 0; k < 3; ++k) power.envelopes.push_back({kPhase[k], names[k], d.power.phases[k]});
    power.include = {0};
    power.limits = {{0, QColor(120, 120, 120), true}};
    power.note = QStringLiteral("полоса: мин … макс, линия: среднее");
    plotter.plot(power);
}

void events(Pages& pages, const ReportData& d) {
    pages.heading(QStringLiteral("События: провалы, перенапряжения, прерывания"));
    const std::vector<analysis::Event>& list = d.analysis.events;
    if (list.empty()) {
        pages.paragraph(QStringLiteral("Событий не обнаружено."));
    } else {
        std::vector<std::vector<Cell>> rows;
        const double un = d.analysis.wiring.nominal;
        int n = 0;
        for (const analysis::Event& e : list) {
            if (n == kListedEvents) break;
            QString end;
            switch (e.ended) {
                case analysis::Event::End::Gap:
                    end = QStringLiteral("до пропуска в данных");
                    break;
                case analysis::Event::End::RecordingEnd:
                    end = QStringLiteral("продолжалось в конце записи");
                    break;
                case analysis::Event::End::Interruption:
                    end = QStringLiteral("перешло в прерывание");
                    break;
                case analysis::Event::End::Back:
                    break;
            }
            if (e.missingPhases != 0)
                end =
                    (end.isEmpty() ? QString() : end + QStringLiteral("; ")) +
                    QStringLiteral("нет напряжения: %1").arg(analysis::phaseNames(e.missingPhases));
            const Cell kind{
                eventWord(e),
                {},
                e.kind == analysis::EventKind::Swell ? QColor(160, 60, 0) : QColor(20, 60, 140),
                false};
            rows.push_back(
                {{QString::number(++n)},
                 kind,
                 {analysis::phaseNames(e.phases)},
                 {localText(d.instant(e.start))},
                 {durationText(e.durationS())},
                 {QStringLiteral("%1 % (%2 В)")
                      .arg(decimal(e.extremePercent, 1), decimal(e.extremePercent * un / 100, 1))},
                 {end}});
        }
        pages.table({{QStringLiteral("№"), 9, Qt::AlignRight},
                     {QStringLiteral("Вид"), 33},
                     {QStringLiteral("Фазы"), 12},
                     {QStringLiteral("Начало"), 32},
                     {QStringLiteral("Длительность"), 22, Qt::AlignRight},
                     {QStringLiteral("Остаточное / наибольшее"), 32, Qt::AlignRight},
                     {QStringLiteral("Примечание"), 38}},
                    rows, 8);
    }
    if (list.size() > static_cast<std::size_t>(kListedEvents))
        pages.paragraph(QStringLiteral("Показаны первые %1 событий из %2; все они есть в "
                                       "таблице XLSX того же отчёта.")
                            .arg(kListedEvents)
                            .arg(list.size()),
                        9, true);
    pages.paragraph(QStringLiteral("Провал: напряжение ниже 90 % номинала (до возврата выше 92 %); "
                                   "перенапряжение: выше 110 % (до возврата ниже 108 %); "
                                   "прерывание: все три фазы ниже 5 % (кратковременное — до 3 "
                                   "минут). Для провала указано наименьшее остаточное напряжение, "
                                   "для перенапряжения — наибольшее. Время начала — по часам ПК; "
                                   "длительность известна с точностью до промежутка между "
                                   "показаниями."),
                    7.5, false, kNoneText, 3);
}

void wiringSection(Pages& pages, const ReportData& d) {
    pages.heading(QStringLiteral("Проверка подключения"));
    const analysis::WiringChecks& w = d.analysis.wiringChecks;
    std::vector<std::vector<Cell>> rows;
    const Cell ok{QStringLiteral("в порядке"), kPassFill, kPassText, true};
    const Cell bad{QStringLiteral("проверить"), kFailFill, kFailText, true};
    const Cell none{QStringLiteral("нет данных"), kNoneFill, kNoneText, true};

    const analysis::SequenceCheck& s = w.sequence;
    const std::int64_t decided = s.positive + s.negative + s.undetermined;
    QString sequence = QStringLiteral(
                           "прямой (A–B–C): %1, обратный (A–C–B): %2, не определён: %3 "
                           "показаний")
                           .arg(s.positive)
                           .arg(s.negative)
                           .arg(s.undetermined);
    rows.push_back({{QStringLiteral("Порядок чередования фаз")},
                    {sequence},
                    decided == 0                                     ? none
                    : s.verdict == analysis::PhaseSequence::Positive ? ok
                                                                     : bad});

    const analysis::ReversalCheck& r = w.reversal;
    QStringList reversed;
    for (int k = 0; k < 3; ++k)
        if (r.reversed[k])
            reversed << QStringLiteral(
                            "фаза %1 (обратный знак мощности в %2 из %3 показаний, "
                            "медианный угол U–I %4°)")
                            .arg(phaseWord(k))
                            .arg(r.opposite[k])
                            .arg(r.compared)
                            .arg(decimal(r.medianAngleUI[k], 1));
    QString angles = QStringLiteral("медианные углы U–I: %1°, %2°, %3°")
                         .arg(decimal(r.medianAngleUI[0], 1), decimal(r.medianAngleUI[1], 1),
                              decimal(r.medianAngleUI[2], 1));
    rows.push_back({{QStringLiteral("Направление токов (трансформаторы тока)")},
                    {reversed.isEmpty() ? QStringLiteral("согласовано; ") + angles
                                        : QStringLiteral("похоже, включён наоборот: ") +
                                              reversed.join(QStringLiteral("; "))},
                    std::isnan(r.medianAngleUI[0]) && r.compared == 0 ? none
                    : reversed.isEmpty()                              ? ok
                                                                      : bad});

    const analysis::MissingPhaseCheck& m = w.missingPhase;
    QStringList missing;
    for (int k = 0; k < 3; ++k)
        if (m.missingAtTimes[k])
            missing << QStringLiteral("фаза %1: %2 из %3 показаний%4")
                           .arg(phaseWord(k))
                           .arg(m.missing[k])
                           .arg(m.readings)
                           .arg(m.missingMostly[k] ? QStringLiteral(" (большую часть времени)")
                                                   : QString());
    rows.push_back(
        {{QStringLiteral("Напряжение ниже 5 % на одной из фаз")},
         {missing.isEmpty() ? QStringLiteral("не было") : missing.join(QStringLiteral("; "))},
         m.readings == 0     ? none
         : missing.isEmpty() ? ok
                             : bad});

    const analysis::NeutralCheck& n = w.neutral;
    rows.push_back(
        {{QStringLiteral("Ток нейтрали и сумма токов фаз")},
         {n.samples == 0 ? QStringLiteral("нет показаний с током нейтрали")
                         : QStringLiteral("векторная сумма токов фаз %1 А, измеренный ток N %2 А, "
                                          "расхождение %3 А при допуске %4 А (медианы по %5 "
                                          "показаниям)")
                               .arg(decimal(n.medianSum, 2), decimal(n.medianMeasured, 2),
                                    decimal(n.medianDifference, 2), decimal(n.tolerance, 2))
                               .arg(n.samples)},
         n.samples == 0 ? none
         : n.agree      ? ok
                        : bad});
    pages.table({{QStringLiteral("Проверка"), 50},
                 {QStringLiteral("Что показали данные"), 103},
                 {QStringLiteral("Итог"), 25}},
                rows);
}

void qualitySection(Pages& pages, const ReportData& d) {
    pages.heading(QStringLiteral("Качество данных"));
    const analysis::Quality& q = d.analysis.quality;
    double expected = 0;
    for (const analysis::DayQuality& day : q.days) expected += day.expected;
    QStringList facts;
    facts << QStringLiteral(
                 "Получено показаний: %1 из ожидаемых около %2 (%3 %); промежуток "
                 "между показаниями — %4 с (медиана).")
                 .arg(q.readings)
                 .arg(std::llround(expected))
                 .arg(decimal(expected > 0 ? 100.0 * q.readings / expected : std::nan(""), 1),
                      decimal(q.spacing.medianMs / 1000, 2));
    facts << QStringLiteral("Пропусков (больше %1 с без показаний): %2, всего %3.")
                 .arg(decimal(static_cast<double>(q.spacing.gapMs) / 1000, 1))
                 .arg(q.gaps.size())
                 .arg(durationText(static_cast<double>(q.gapMs) / 1000));
    facts << QStringLiteral(
                 "Показаний с пометкой о необычном виде (столбец Check журнала: число "
                 "без десятичной точки, угол больше полного оборота, странные время "
                 "или дата): %1 — %2.")
                 .arg(q.marked)
                 .arg(d.analysis.marked == analysis::MarkedReadings::LeftOut
                          ? QStringLiteral("не учтены в оценке, событиях и энергии")
                          : QStringLiteral("учтены наравне с другими"));
    facts << QStringLiteral(
                 "Строк журнала, которые не удалось прочитать: %1; сбоев "
                 "декодирования (из файлов сбоев): %2; повторённых строк (учтены "
                 "один раз): %3.")
                 .arg(q.rowsFailed)
                 .arg(q.failedDecodes)
                 .arg(q.duplicates);
    const analysis::ClockCheck& c = q.clock;
    if (c.samples > 0)
        facts << QStringLiteral(
                     "Часы прибора относительно часов ПК: %1 с в начале, %2 с в конце, "
                     "уход %3 с в сутки.")
                     .arg(decimal(c.offsetAtStartS, 1), decimal(c.offsetAtEndS, 1),
                          decimal(c.driftSPerDay, 2));
    pages.paragraph(facts.join(u'\n'), 9, false, Qt::black, 3);

    if (!d.problems.empty()) {
        std::vector<std::vector<Cell>> rows;
        for (const analysis::RowProblem& p : d.problems)
            rows.push_back({{p.file}, {QString::number(p.line)}, {p.reason}});
        pages.paragraph(QStringLiteral("Строки, которые не удалось прочитать%1:")
                            .arg(q.rowsFailed > static_cast<std::int64_t>(d.problems.size())
                                     ? QStringLiteral(" (первые %1)").arg(d.problems.size())
                                     : QString()),
                        9, true);
        pages.table({{QStringLiteral("Файл"), 80},
                     {QStringLiteral("Строка"), 16, Qt::AlignRight},
                     {QStringLiteral("Причина"), 82}},
                    rows, 7.5);
    }

    std::vector<std::vector<Cell>> days;
    for (const analysis::DayQuality& day : q.days) {
        const double share =
            day.expected > 0 ? 100.0 * static_cast<double>(day.received) / day.expected : NAN;
        Cell completeness{decimal(share, 1) + QStringLiteral(" %")};
        if (std::isfinite(share) && share < 90)
            completeness = {completeness.text, kFailFill, kFailText, true};
        days.push_back({{localDate({day.day * 86'400'000 + 43'200'000, 0})},
                        {QString::number(day.received)},
                        {QString::number(std::llround(day.expected))},
                        completeness,
                        {QString::number(day.marked)}});
    }
    pages.table({{QStringLiteral("Дата (время ПК)"), 40},
                 {QStringLiteral("Получено"), 30, Qt::AlignRight},
                 {QStringLiteral("Ожидалось"), 30, Qt::AlignRight},
                 {QStringLiteral("Полнота"), 30, Qt::AlignRight},
                 {QStringLiteral("Помечено"), 30, Qt::AlignRight}},
                days, 8);

    if (!q.gaps.empty()) {
        std::vector<analysis::Gap> longest = q.gaps;
        std::stable_sort(
            longest.begin(), longest.end(),
            [](const analysis::Gap& a, const analysis::Gap& b) { return a.lengthMs > b.lengthMs; });
        if (longest.size() > 10) longest.resize(10);
        std::vector<std::vector<Cell>> rows;
        for (const analysis::Gap& g : longest)
            rows.push_back({{localText(d.instant(g.start))},
                            {durationText(static_cast<double>(g.lengthMs) / 1000)}});
        pages.paragraph(q.gaps.size() > longest.size()
                            ? QStringLiteral("Самые длинные пропуски (%1 из %2):")
                                  .arg(longest.size())
                                  .arg(q.gaps.size())
                            : QStringLiteral("Пропуски:"),
                        9, true);
        pages.table({{QStringLiteral("После показания"), 50},
                     {QStringLiteral("Длительность"), 40, Qt::AlignRight}},
                    rows, 8);
    }
}

// The reading's six vectors as the decoders draw them: the angles go through the decoders' own
// vector step onto the window's diagram.
QImage phasorImage(const PhasorReading& r, bool lineToLine) {
    VectorDiagram diagram(kDiagramSide, kDiagramSide);
    DecodeOutput out;
    DecodeInputs inputs;
    inputs.radius = diagram.radius();
    DecodeWriter w(out, inputs);
    w.resetDiagram();
    static constexpr Field kVoltage[3] = {Field::AngleUA, Field::AngleUB, Field::AngleUC};
    static constexpr Field kCurrent[3] = {Field::AngleIA, Field::AngleIB, Field::AngleIC};
    for (int k = 0; k < 3; ++k) {
        w.set(kVoltage[k], FormatGeneral(static_cast<Extended>(r.angleU[k])));
        w.set(kCurrent[k], FormatGeneral(static_cast<Extended>(r.angleI[k])));
    }
    drawPhaseVectors(w, lineToLine ? QChar(u'3') : QChar(u' '));
    w.presentDiagram();
    DisplayFields fields;
    applyDecode(out, fields, &diagram);
    return diagram.workImage();
}

void phasorSection(Pages& pages, const ReportData& d) {
    const double side = 78;
    pages.need(side + 30);  // the heading, its line and the picture together
    pages.heading(QStringLiteral("Векторная диаграмма"));
    const PhasorReading& r = d.phasor;
    if (!r.found) {
        pages.paragraph(QStringLiteral("Нет показания со всеми напряжениями, токами и углами."));
        return;
    }
    pages.paragraph(QStringLiteral("Показание %1 (%2), как его рисует окно программы: "
                                   "напряжения — тонкие стрелки, токи — толстые, короче вдвое.")
                        .arg(localText(r.time),
                             r.tech ? QStringLiteral("TechFrame") : QStringLiteral("KkkFrame")),
                    9, false, Qt::black, 2);
    const double top = pages.y();
    pages.painter().drawImage(box(kLeft, top, side, side),
                              phasorImage(r, d.analysis.wiring.lineToLine));
    pages.painter().setPen(QPen(kRule, u(0.2)));
    pages.painter().drawRect(box(kLeft, top, side, side));
    std::vector<std::vector<Cell>> rows;
    for (int k = 0; k < 3; ++k)
        rows.push_back({{phaseWord(k), {}, kPhase[k], true},
                        {decimal(r.voltage[k], 1)},
                        {decimal(r.angleU[k], 2)},
                        {decimal(r.current[k], 2)},
                        {decimal(r.angleI[k], 2)},
                        {decimal(r.angleUI[k], 2)},
                        {decimal(r.activePower[k], 0)}});
    // The table beside the picture: the page's frame moved right by the picture's width.
    pages.painter().save();
    pages.painter().translate(u(side + 4), 0);
    pages.table({{QStringLiteral("Фаза"), 12},
                 {QStringLiteral("U, В"), 14, Qt::AlignRight},
                 {QStringLiteral("∠U, °"), 15, Qt::AlignRight},
                 {QStringLiteral("I, А"), 13, Qt::AlignRight},
                 {QStringLiteral("∠I, °"), 15, Qt::AlignRight},
                 {QStringLiteral("φ, °"), 13, Qt::AlignRight},
                 {QStringLiteral("P, Вт"), 14, Qt::AlignRight}},
                rows, 8);
    pages.painter().restore();
    pages.advance(std::max(0.0, top + side + 4 - pages.y()));
}

}  // namespace

QStringList reportFontFamilies() {
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
            QStringLiteral("DejaVu Sans")};
}

QString writePdf(const ReportData& d, QIODevice& out,
                 const std::function<void(int, int)>& progress) {
    QPdfWriter writer(&out);
    writer.setResolution(kDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("Оценка качества электроэнергии: прибор %1").arg(d.device));
    writer.setCreator(QStringLiteral("ORVEK orvek-report"));
    Pages pages(writer, d);
    if (!pages.begin()) return QStringLiteral("cannot start the PDF");
    const std::function<void(Pages&, const ReportData&)> sections[] = {
        titlePage, summary, plots, events, wiringSection, qualitySection, phasorSection};
    const int total = static_cast<int>(std::size(sections));
    for (int k = 0; k < total; ++k) {
        // The plots start a page of their own.
        if (k == 2) pages.newPage();
        sections[k](pages, d);
        if (progress) progress(k + 1, total);
    }
    if (!pages.end()) return QStringLiteral("cannot finish the PDF");
    return {};
}

QString writePdfFile(const ReportData& d, const QString& path,
                     const std::function<void(int, int)>& progress) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    const QString why = writePdf(d, file, progress);
    if (!why.isEmpty()) return why;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    file.close();
    return {};
}

}  // namespace orvek::report
