/*
 * Turns a finished report into an .xlsx workbook of five sheets, each filled by its own function
 * from the same read-only data. writeXlsx makes the workbook, then one shared set of cell formats,
 * then the sheets in tab order, and closing the workbook puts the file on disk. Cell writes go
 * through a thin wrapper that settles how text, numbers, missing values and times are stored. Each
 * sheet function keeps row 0 for the header and counts its data rows from 1. The formats and
 * worksheets belong to the workbook, so nothing may use them once it is closed.
 */
#include "report/ReportXlsx.h"

#include <xlsxwriter.h>

#include <QFile>
#include <cmath>

#include "core/NumericLocale.h"
#include "report/ReportJson.h"

namespace orvek::report {
namespace {

// Excel's day 0 is 1899-12-30: 25569 days before 1970-01-01.
constexpr double kExcelDayOf1970 = 25569.0;

// Whole days since Excel's day 0, with the time of day as the fraction, taken from the local
// milliseconds. Noon on 1970-01-01 is 43,200,000 ms, so 0.5 + 25569 = 25569.5. The cell shows as a
// date only through a date format; without one it is a bare number.
double excelTime(const Instant& t) {
    return static_cast<double>(t.localMs()) / 86'400'000.0 + kExcelDayOf1970;
}

// Borrows a worksheet that the workbook owns and frees. Rows and columns count from 0, and a null
// format means the default one.
class Sheet {
  public:
    Sheet(lxw_worksheet* ws) : ws_(ws) {}

    void text(int row, int col, const QString& s, lxw_format* f = nullptr) {
        worksheet_write_string(ws_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                               s.toUtf8().constData(), f);
    }
    // A number, or an empty cell where there is none: never a text "nan".
    void number(int row, int col, double v, lxw_format* f = nullptr) {
        // Infinities count as missing too. The blank cell keeps its format; with a null format
        // libxlsxwriter writes no cell at all.
        if (std::isfinite(v))
            worksheet_write_number(ws_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), v,
                                   f);
        else
            worksheet_write_blank(ws_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), f);
    }
    void boolean(int row, int col, bool v, lxw_format* f = nullptr) {
        worksheet_write_boolean(ws_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                v ? 1 : 0, f);
    }
    // A header row, frozen, its columns as wide as given.
    void header(const std::vector<std::pair<QString, double>>& columns, lxw_format* f) {
        // A column's index is its place in the list, so the data rows must use the same order:
        // inserting a title here shifts every column number written below it. Widths are in
        // characters.
        for (std::size_t c = 0; c < columns.size(); ++c) {
            text(0, static_cast<int>(c), columns[c].first, f);
            worksheet_set_column(ws_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                 columns[c].second, nullptr);
        }
        // The split is above row 1 and left of column 0, so the header row alone stays in view and
        // no column is frozen.
        worksheet_freeze_panes(ws_, 1, 0);
    }
    // For worksheet calls that have no wrapper here, such as the autofilter.
    lxw_worksheet* handle() const { return ws_; }

  private:
    lxw_worksheet* ws_;
};

// Pointers into the workbook's own formats, made once and shared by all sheets. They are chosen by
// the number of decimals as much as by name: volts (two decimals) also serves percentages and the
// nominal frequency, percent (three decimals) also seconds and energies. Changing one therefore
// changes cells of other kinds.
struct Formats {
    lxw_format* head;
    lxw_format* dateTime;
    lxw_format* dateTimeMs;
    lxw_format* date;
    lxw_format* volts;
    // The code has no percent sign, so Excel does not multiply by 100: values are stored as
    // percentages already, 95 and not 0.95.
    lxw_format* percent;
    lxw_format* hertz;
    lxw_format* whole;
    lxw_format* pass;
    lxw_format* fail;
    lxw_format* none;
    lxw_format* wrap;
};

lxw_format* numberFormat(lxw_workbook* wb, const char* code) {
    lxw_format* f = workbook_add_format(wb);
    format_set_num_format(f, code);
    return f;
}

// Colours are 0xRRGGBB.
lxw_format* verdictFormat(lxw_workbook* wb, lxw_color_t background, lxw_color_t font) {
    lxw_format* f = workbook_add_format(wb);
    format_set_bg_color(f, background);
    format_set_font_color(f, font);
    format_set_bold(f);
    return f;
}

Formats formats(lxw_workbook* wb) {
    Formats f{};
    f.head = workbook_add_format(wb);
    format_set_bold(f.head);
    format_set_text_wrap(f.head);
    format_set_bg_color(f.head, 0xDDE4EE);
    format_set_align(f.head, LXW_ALIGN_VERTICAL_TOP);
    f.dateTime = numberFormat(wb, "dd.mm.yyyy hh:mm:ss");
    f.dateTimeMs = numberFormat(wb, "dd.mm.yyyy hh:mm:ss.000");
    f.date = numberFormat(wb, "dd.mm.yyyy");
    f.volts = numberFormat(wb, "0.00");
    f.percent = numberFormat(wb, "0.000");
    f.hertz = numberFormat(wb, "0.000");
    f.whole = numberFormat(wb, "0");
    f.pass = verdictFormat(wb, 0xC6EFCE, 0x006100);
    f.fail = verdictFormat(wb, 0xFFC7CE, 0x9C0006);
    f.none = verdictFormat(wb, 0xEDEDED, 0x595959);
    f.wrap = workbook_add_format(wb);
    format_set_text_wrap(f.wrap);
    format_set_align(f.wrap, LXW_ALIGN_VERTICAL_TOP);
    return f;
}

// Emptiness is tested first, since an empty optional must not be dereferenced. "No data" thus gets
// its own grey look rather than passing for a failure.
lxw_format* verdictCell(const Formats& f, std::optional<bool> pass) {
    return !pass ? f.none : *pass ? f.pass : f.fail;
}

// Tests in the same order as verdictCell, so the word and the colour of a cell agree; change the
// two together.
QString passWord(std::optional<bool> pass) {
    return !pass   ? QStringLiteral("нет данных")
           : *pass ? QStringLiteral("соответствует")
                   : QStringLiteral("не соответствует");
}

// Writes a row per band, not per assessment: an assessment with two bands takes two rows, which
// repeat its counts, extremes and overall verdict and differ in limits, percentages and band
// verdict. One without bands leaves no row.
void summarySheet(lxw_workbook* wb, const Formats& f, const ReportData& d) {
    Sheet s(workbook_add_worksheet(wb, "Сводка"));
    s.header({{QStringLiteral("Период"), 12},
              {QStringLiteral("С"), 19},
              {QStringLiteral("По"), 19},
              {QStringLiteral("Показатель"), 26},
              {QStringLiteral("Код"), 10},
              {QStringLiteral("Нижняя граница"), 10},
              {QStringLiteral("Верхняя граница"), 10},
              {QStringLiteral("Единица"), 8},
              {QStringLiteral("Требуется, %"), 10},
              {QStringLiteral("В пределах, %"), 10},
              {QStringLiteral("N"), 8},
              {QStringLiteral("N1"), 8},
              {QStringLiteral("N2"), 8},
              {QStringLiteral("Исключено (события)"), 11},
              {QStringLiteral("Недостоверно"), 11},
              {QStringLiteral("Минимум"), 10},
              {QStringLiteral("95 %"), 10},
              {QStringLiteral("Максимум"), 10},
              {QStringLiteral("Полоса"), 17},
              {QStringLiteral("Итог показателя"), 17}},
             f.head);
    // The whole span first, then the weeks.
    const auto& criteria = d.analysis.criteria;
    // Pointers into the report's own list, which stays unchanged while the sheet is written. Two
    // passes keep the list's order within each group.
    std::vector<const analysis::Assessment*> ordered;
    for (const auto& a : criteria)
        if (a.wholeSpan) ordered.push_back(&a);
    for (const auto& a : criteria)
        if (!a.wholeSpan) ordered.push_back(&a);
    int row = 1;
    int week = 0;
    std::int64_t lastWeek = kNoTime;
    for (const analysis::Assessment* a : ordered) {
        // The week number goes up when the start differs from that of the weekly assessment
        // before, so the assessments of one week must stand together in the list. Starts A, A, B
        // give weeks 1, 1, 2, but A, B, A would give 1, 2, 3.
        if (!a->wholeSpan && a->from != lastWeek) {
            ++week;
            lastWeek = a->from;
        }
        const QString period =
            a->wholeSpan ? QStringLiteral("весь период") : QStringLiteral("неделя %1").arg(week);
        lxw_format* value = a->criterion == analysis::Criterion::Unbalance   ? f.percent
                            : a->criterion == analysis::Criterion::Frequency ? f.hertz
                                                                             : f.volts;
        // Only NoData becomes empty; any verdict other than NoData and Pass reads as a failure.
        const std::optional<bool> verdict =
            a->verdict == analysis::Verdict::NoData
                ? std::nullopt
                : std::optional<bool>(a->verdict == analysis::Verdict::Pass);
        for (const BandFigures& b : bands(*a)) {
            s.text(row, 0, period);
            // The times stay blank only when nothing was counted and the span has no length. A
            // span with length but no values still shows its dates, and so does a zero-length one
            // with a single invalid value.
            if (a->n + a->invalid + a->flagged > 0 || a->from != a->to) {
                s.number(row, 1, excelTime(d.instant(a->from)), f.dateTime);
                s.number(row, 2, excelTime(d.instant(a->to)), f.dateTime);
            }
            s.text(row, 3, criterionTitle(a->criterion));
            s.text(row, 4, analysis::criterionName(a->criterion));
            s.number(row, 5, b.band.low, value);
            s.number(row, 6, b.band.high, value);
            s.text(row, 7, quantityUnit(a->criterion));
            s.number(row, 8, b.requiredPercent, f.percent);
            s.number(row, 9, b.withinPercent, f.percent);
            s.number(row, 10, static_cast<double>(a->n), f.whole);
            s.number(row, 11, static_cast<double>(a->n1), f.whole);
            s.number(row, 12, static_cast<double>(a->n2), f.whole);
            s.number(row, 13, static_cast<double>(a->flagged), f.whole);
            s.number(row, 14, static_cast<double>(a->invalid), f.whole);
            s.number(row, 15, a->minimum, value);
            s.number(row, 16, a->p95, value);
            s.number(row, 17, a->maximum, value);
            // This is the band's own result; the next column holds the whole criterion's, the same
            // on each of its rows, so the two can differ.
            s.text(row, 18, passWord(b.pass), verdictCell(f, b.pass));
            s.text(row, 19, passWord(verdict), verdictCell(f, verdict));
            ++row;
        }
    }
}

void intervalSheet(lxw_workbook* wb, const Formats& f, const ReportData& d) {
    Sheet s(workbook_add_worksheet(wb, "10 минут"));
    s.header({{QStringLiteral("Начало"), 19},
              {QStringLiteral("Ua, В"), 9},
              {QStringLiteral("Ub, В"), 9},
              {QStringLiteral("Uc, В"), 9},
              {QStringLiteral("u2, %"), 9},
              {QStringLiteral("Показаний"), 10},
              {QStringLiteral("Событие (исключён)"), 11},
              {QStringLiteral("Недостоверен"), 11}},
             f.head);
    int row = 1;
    for (const IntervalRow& r : intervalRows(d)) {
        s.number(row, 0, excelTime(d.instant(r.start)), f.dateTime);
        // Elements 0 to 2 are the phase voltages for columns 1 to 3; element 3 is the unbalance,
        // with its own format. A missing value leaves a blank cell, while the row and its two
        // flags are still written.
        for (int k = 0; k < 3; ++k)
            s.number(row, 1 + k, r.value[static_cast<std::size_t>(k)], f.volts);
        s.number(row, 4, r.value[3], f.percent);
        s.number(row, 5, r.readings, f.whole);
        s.boolean(row, 6, r.flagged);
        s.boolean(row, 7, r.invalid);
        ++row;
    }
    // By now the row counter is one past the last data row: 144 intervals leave it at 145, and the
    // filter covers rows 0 to 144. With no intervals there is nothing to filter and the call is
    // skipped.
    if (row > 1) worksheet_autofilter(s.handle(), 0, 0, static_cast<lxw_row_t>(row - 1), 7);
}

void eventSheet(lxw_workbook* wb, const Formats& f, const ReportData& d) {
    Sheet s(workbook_add_worksheet(wb, "События"));
    s.header({{QStringLiteral("Вид"), 24},
              {QStringLiteral("Код"), 12},
              {QStringLiteral("Фазы"), 7},
              {QStringLiteral("Начало"), 23},
              {QStringLiteral("Конец"), 23},
              {QStringLiteral("Длительность, с"), 12},
              {QStringLiteral("Остаточное / наибольшее, % Un"), 14},
              {QStringLiteral("То же, В"), 10},
              {QStringLiteral("Фазы без напряжения"), 11}},
             f.head);
    const double nominal = d.analysis.wiring.nominal;
    int row = 1;
    for (const analysis::Event& e : d.analysis.events) {
        s.text(row, 0, eventWord(e));
        s.text(row, 1, eventCode(e.kind));
        s.text(row, 2, analysis::phaseNames(e.phases));
        s.number(row, 3, excelTime(d.instant(e.start)), f.dateTimeMs);
        s.number(row, 4, excelTime(d.instant(e.end)), f.dateTimeMs);
        // The three-decimal format shows the duration to the millisecond, like the start and end.
        s.number(row, 5, e.durationS(), f.percent);
        s.number(row, 6, e.extremePercent, f.volts);
        // The percentage turned into volts of the nominal: 40 % of 230 V is 92 V.
        s.number(row, 7, e.extremePercent * nominal / 100, f.volts);
        s.text(row, 8, analysis::phaseNames(e.missingPhases));
        ++row;
    }
}

void qualitySheet(lxw_workbook* wb, const Formats& f, const ReportData& d) {
    Sheet s(workbook_add_worksheet(wb, "Качество данных"));
    s.header({{QStringLiteral("Дата"), 12},
              {QStringLiteral("Получено показаний"), 12},
              {QStringLiteral("Ожидалось"), 12},
              {QStringLiteral("Полнота, %"), 10},
              {QStringLiteral("Помечено"), 10}},
             f.head);
    int row = 1;
    for (const analysis::DayQuality& day : d.analysis.quality.days) {
        // The day is a count from 1970-01-01, so only the offset is added: day 1 gives 25570, a
        // whole number, which is midnight.
        s.number(row, 0, static_cast<double>(day.day) + kExcelDayOf1970, f.date);
        s.number(row, 1, static_cast<double>(day.received), f.whole);
        // Rounded for display only; the completeness in the next column divides by the unrounded
        // figure, so it can differ slightly from what the two shown counts give.
        s.number(row, 2, std::round(day.expected), f.whole);
        // With nothing expected there is no ratio, and the NaN becomes a blank cell. Otherwise
        // 86,000 received of 86,400 expected shows as 99.54.
        s.number(row, 3,
                 day.expected > 0 ? 100.0 * static_cast<double>(day.received) / day.expected
                                  : std::nan(""),
                 f.volts);
        s.number(row, 4, static_cast<double>(day.marked), f.whole);
        ++row;
    }
}

void aboutSheet(lxw_workbook* wb, const Formats& f, const ReportData& d) {
    Sheet s(workbook_add_worksheet(wb, "Сведения"));
    s.header({{QStringLiteral("Сведение"), 34}, {QStringLiteral("Значение"), 90}}, f.head);
    int row = 1;
    // Writes the name in column 0, has the callback fill column 1 of the same row, then moves on.
    // The callback runs at once and is not kept, so it may capture locals by reference.
    const auto line = [&](const QString& name, const auto& write) {
        s.text(row, 0, name, f.wrap);
        write(row);
        ++row;
    };
    const analysis::Quality& q = d.analysis.quality;
    line(QStringLiteral("Прибор"), [&](int r) { s.text(r, 1, d.device); });
    // Without readings there is no first or last time, so both lines are left out and the later
    // ones move up.
    if (d.readings > 0) {
        line(QStringLiteral("Первое показание"),
             [&](int r) { s.number(r, 1, excelTime(d.first), f.dateTimeMs); });
        line(QStringLiteral("Последнее показание"),
             [&](int r) { s.number(r, 1, excelTime(d.last), f.dateTimeMs); });
    }
    line(QStringLiteral("Показаний"), [&](int r) { s.number(r, 1, double(d.readings), f.whole); });
    line(QStringLiteral("Номинальное напряжение, В"),
         [&](int r) { s.number(r, 1, d.analysis.wiring.nominal, f.volts); });
    line(QStringLiteral("Номинальная частота, Гц"),
         [&](int r) { s.number(r, 1, d.nominalFrequency, f.volts); });
    line(QStringLiteral("Помеченных показаний (не учтены)"),
         [&](int r) { s.number(r, 1, double(q.marked), f.whole); });
    line(QStringLiteral("Строк, которые не прочитаны"),
         [&](int r) { s.number(r, 1, double(q.rowsFailed), f.whole); });
    line(QStringLiteral("Сбоев декодирования"),
         [&](int r) { s.number(r, 1, double(q.failedDecodes), f.whole); });
    const analysis::EnergyTotals& e = d.analysis.energy;
    // Divided by 1000 to suit the kilo units in the labels: 12,345 is written as 12.345.
    line(QStringLiteral("Активная энергия, приём, кВт·ч"),
         [&](int r) { s.number(r, 1, e.activeImport[3] / 1000, f.percent); });
    line(QStringLiteral("Активная энергия, отдача, кВт·ч"),
         [&](int r) { s.number(r, 1, e.activeExport[3] / 1000, f.percent); });
    line(QStringLiteral("Реактивная энергия, приём, квар·ч"),
         [&](int r) { s.number(r, 1, e.reactiveImport[3] / 1000, f.percent); });
    line(QStringLiteral("Реактивная энергия, отдача, квар·ч"),
         [&](int r) { s.number(r, 1, e.reactiveExport[3] / 1000, f.percent); });
    line(QStringLiteral("Оговорка"),
         [&](int r) { s.text(r, 1, indicativeNote(d.analysis.voltageSpacingMs), f.wrap); });
    for (const QString& file : d.files)
        line(QStringLiteral("Файл показаний"), [&](int r) { s.text(r, 1, file); });
}

}  // namespace

// The cells are gathered first and the file is finished in workbook_close, so a full disk, for
// one, may show only there.
QString writeXlsx(const ReportData& d, const QString& path) {
    // Must outlive workbook_close, which is where numbers are still being printed into the file,
    // hence a local of the whole function.
    const NumericLocaleC numbers;  // libxlsxwriter's printf must write "230.15" in any locale
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    if (!wb) return QStringLiteral("cannot write %1").arg(path);
    const Formats f = formats(wb);
    summarySheet(wb, f, d);
    intervalSheet(wb, f, d);
    eventSheet(wb, f, d);
    qualitySheet(wb, f, d);
    aboutSheet(wb, f, d);
    // The properties hold bare pointers, so both byte arrays are named locals that live until
    // workbook_set_properties has read them. A temporary would be gone by then.
    QByteArray title = QStringLiteral("Качество электроэнергии: прибор %1").arg(d.device).toUtf8();
    QByteArray creator("ORVEK orvek-report");
    lxw_doc_properties properties{};
    properties.title = title.data();
    properties.author = creator.data();
    workbook_set_properties(wb, &properties);
    // Frees the workbook with its sheets and formats whether or not it succeeds, so on an error
    // there is nothing left to release, only the reason to return.
    const lxw_error error = workbook_close(wb);
    if (error != LXW_NO_ERROR)
        return QStringLiteral("cannot write %1: %2")
            .arg(path, QString::fromUtf8(lxw_strerror(error)));
    return {};
}

}  // namespace orvek::report
