/*
 * Exports a span of readings as CSV text or an XLSX workbook, and puts a caption with a colour key
 * above a picture of the plots. Both table writers fetch the chosen columns from the series first
 * and then walk the recording by reading index, leaving a cell empty where a reading has no value.
 * The workbook is built under a temporary name beside the target, closed, synced and then renamed
 * over it, so a failure before the rename leaves an existing target as it was. Failures come back
 * as a reason in words, success as an empty string.
 */
#include "app/ReviewExport.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QTimeZone>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "app/TrendSeries.h"
#include "core/NumericLocale.h"
#include "core/RowFile.h"
#include "record/ReadingsRow.h"

namespace orvek {
namespace {

// Days from Excel's day 0 (1899-12-30) to the epoch.
constexpr double kExcelEpochDays = 25569.0;

// A path beside `target` that nothing else uses, created empty so that no other writer takes it.
QByteArray besideTarget(const QByteArray& target, int& error) {
    // For target a.xlsx and process 4711 the first try is a.xlsx.orvek-4711-0. O_EXCL makes the
    // creation fail if the name exists, and just that failure moves on to the next number; any
    // other, such as a folder that cannot be written, ends the search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = target + ".orvek-" +
                                QByteArray::number(QCoreApplication::applicationPid()) + '-' +
                                QByteArray::number(attempt);
        int fd = -1;
        do {
            fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            ::close(fd);
            return temp;
        }
        if (errno != EEXIST) break;
    }
    error = errno;
    return {};
}

// Returns 0 or the errno of the step that failed, taken before close can change it.
int syncFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace

QByteArray spanCsv(analysis::PlotSeries& series, analysis::IndexRange range,
                   const std::vector<ExportColumn>& columns) {
    const analysis::Recording& r = series.recording();
    QStringList header{QStringLiteral("PcTime")};
    // Pointers into the series' columns, held through the whole loop: a column must stay where it
    // is while later ones are fetched. They are in the header's order, so cell and heading match.
    std::vector<const std::vector<float>*> values;
    for (const ExportColumn& c : columns) {
        header << analysis::seriesKey(c.id);
        values.push_back(&series.values(c.id));
    }
    QByteArray out = csvRecord(header);
    QStringList row;
    // A range reaching past the recording is cut at its last reading; an empty one gives the
    // header line alone.
    for (std::size_t i = range.begin; i < range.end && i < r.size(); ++i) {
        row.clear();
        row << isoPcTime(QDateTime::fromMSecsSinceEpoch(r.time[i], QTimeZone(r.offset[i] * 60)));
        for (const auto* v : values)
            row << (analysis::hasValue((*v)[i]) ? trendValueText((*v)[i]) : QString());
        out += csvRecord(row);
    }
    return out;
}

QString writeSpanXlsx(const QString& path, analysis::PlotSeries& series, analysis::IndexRange range,
                      const std::vector<ExportColumn>& columns, const QStringList& about) {
    const analysis::Recording& r = series.recording();
    const QByteArray target = QFile::encodeName(path);
    int error = 0;
    const QByteArray temp = besideTarget(target, error);
    if (temp.isEmpty()) return recordFailureReason(error);

    // Constant memory: each row goes to the file as it is written, so a week's span needs no
    // more memory than a day's.
    const NumericLocaleC numbers;  // libxlsxwriter's printf must write "230.15" in any locale
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(temp.constData(), &options);
    if (!book) {
        // Saved before unlink, which may set errno itself. A zero errno becomes EIO, so that the
        // failure is not reported as error 0.
        error = errno;
        ::unlink(temp.constData());
        return recordFailureReason(error ? error : EIO);
    }
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* when = workbook_add_format(book);
    format_set_num_format(when, "dd.mm.yyyy hh:mm:ss.000");

    std::vector<const std::vector<float>*> values;
    for (const ExportColumn& c : columns) values.push_back(&series.values(c.id));
    range.end = std::min(range.end, r.size());
    std::size_t i = range.begin;
    int sheetNo = 0;
    // The body runs at least once, so an empty range still gives a sheet with headings. i carries
    // on from sheet to sheet while the row number starts again at 1 under each heading.
    do {
        ++sheetNo;
        const QByteArray name =
            (sheetNo == 1 ? QStringLiteral("Данные") : QStringLiteral("Данные %1").arg(sheetNo))
                .toUtf8();
        // In constant-memory mode a row can no longer be changed once a later one is begun, so the
        // headings go in before the readings and rows are written in ascending order.
        lxw_worksheet* sheet = workbook_add_worksheet(book, name.constData());
        worksheet_set_column(sheet, 0, 0, 24, nullptr);
        worksheet_set_column(sheet, 1, static_cast<lxw_col_t>(columns.size()), 12, nullptr);
        worksheet_freeze_panes(sheet, 1, 1);
        worksheet_write_string(sheet, 0, 0, "Время (часы ПК)", bold);
        for (std::size_t c = 0; c < columns.size(); ++c)
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c + 1),
                                   columns[c].heading.toUtf8().constData(), bold);
        const std::size_t stop = std::min(range.end, i + kXlsxRowsPerSheet);
        for (lxw_row_t row = 1; i < stop; ++i, ++row) {
            // The PC's local time as it read then: a date-time a spreadsheet shows and sorts.
            const double local = static_cast<double>(r.time[i] + r.offset[i] * 60'000LL);
            // Milliseconds to days, counted from the spreadsheet's day 0. Time 0 at an offset of
            // 180 minutes is 10,800,000 / 86,400,000 = 0.125, stored as 25569.125 and shown as
            // 01.01.1970 03:00.
            worksheet_write_number(sheet, row, 0, local / 86'400'000.0 + kExcelEpochDays, when);
            for (std::size_t c = 0; c < values.size(); ++c) {
                const float v = (*values[c])[i];
                if (analysis::hasValue(v))
                    worksheet_write_number(sheet, row, static_cast<lxw_col_t>(c + 1),
                                           trendDecimal(v), nullptr);
            }
        }
    } while (i < range.end);
    lxw_worksheet* info = workbook_add_worksheet(book, "Сведения");
    worksheet_set_column(info, 0, 0, 90, nullptr);
    for (int k = 0; k < about.size(); ++k)
        worksheet_write_string(info, static_cast<lxw_row_t>(k), 0, about[k].toUtf8().constData(),
                               k == 0 ? bold : nullptr);

    // Cleared so that a value left by an earlier call is not taken for the reason the close
    // failed; if the close sets none, EIO is reported.
    errno = 0;
    const lxw_error closed = workbook_close(book);
    // The contents are synced before the rename: the other way round, a crash could leave the
    // target's name on a file whose data never reached the disk.
    error = closed == LXW_NO_ERROR ? syncFile(temp) : (errno ? errno : EIO);
    // Both names are in one folder, hence on one file system, where rename replaces the target in
    // a single step.
    if (error == 0 && std::rename(temp.constData(), target.constData()) != 0) error = errno;
    if (error == 0) return {};
    ::unlink(temp.constData());
    return recordFailureReason(error);
}

QImage captionedPicture(const QImage& plots, const QStringList& lines,
                        const std::vector<std::pair<QColor, QString>>& key, const QFont& font) {
    const QFontMetrics m(font);
    const int pad = 8;
    const int line = m.lineSpacing();
    const int swatch = m.height() - 4;
    // The key wraps to as many lines as the width needs.
    std::vector<std::vector<std::size_t>> keyLines(1);
    int x = pad;
    for (std::size_t k = 0; k < key.size(); ++k) {
        // The width an entry takes when drawn below: swatch, 4, text, 14. The two places must
        // agree, or the wrapping no longer fits the drawing.
        const int w = swatch + 4 + m.horizontalAdvance(key[k].second) + 14;
        // With a picture 300 wide and entries of 90, x goes 8, 98, 188, 278; a fourth entry would
        // end at 368, past 292, and starts a new line. An entry wider than the picture stays on a
        // line of its own, as an empty line is not wrapped again.
        if (x + w > plots.width() - pad && !keyLines.back().empty()) {
            keyLines.emplace_back();
            x = pad;
        }
        keyLines.back().push_back(k);
        x += w;
    }
    // keyLines holds one empty line even without a key, hence the test. Two text lines and two key
    // lines of 16 make 8 + 64 + 8 = 80 pixels.
    const int captionHeight =
        pad + static_cast<int>(lines.size() + (key.empty() ? 0 : keyLines.size())) * line + pad;
    QImage out(plots.width(), captionHeight + plots.height(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setFont(font);
    p.setPen(Qt::black);
    int y = pad;
    for (const QString& text : lines) {
        // A text wider than the picture less its padding is cut at the right, not wrapped; the
        // height above allows one line for each.
        p.drawText(QRect(pad, y, plots.width() - 2 * pad, line), Qt::AlignLeft | Qt::AlignVCenter,
                   text);
        y += line;
    }
    if (!key.empty())
        for (const auto& row : keyLines) {
            x = pad;
            for (std::size_t k : row) {
                p.fillRect(QRect(x, y + (line - swatch) / 2, swatch, swatch), key[k].first);
                x += swatch + 4;
                const int w = m.horizontalAdvance(key[k].second);
                p.drawText(QRect(x, y, w, line), Qt::AlignLeft | Qt::AlignVCenter, key[k].second);
                x += w + 14;
            }
            y += line;
        }
    p.drawImage(0, captionHeight, plots);
    return out;
}

}  // namespace orvek
