#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "analysis/PlotSeries.h"

namespace orvek {

// A column of a saved span: the series, its name in a CSV header (the readings log's, "VoltageA")
// and its heading in a spreadsheet ("Ua, В").
struct ExportColumn {
    analysis::SeriesId id;
    QString heading;
};

// The readings of `range` as CSV by the readings log's rules: UTF-8 without a byte order mark,
// CRLF, a "." decimal point. Columns PcTime (ISO 8601 at the reading's own UTC offset, as the log
// writes it) and each series' name (seriesKey); a value is the float's shortest text, which gives
// back the text the instrument sent ("220.1"), and no value is an empty field.
QByteArray spanCsv(analysis::PlotSeries& series, analysis::IndexRange range,
                   const std::vector<ExportColumn>& columns);

// The same as an XLSX workbook (libxlsxwriter): the time as a real date-time at the reading's
// UTC offset, each value a number (none: an empty cell), headings in Russian; a sheet holds at
// most a million readings, and more go on to the next. A sheet "Сведения" says what the numbers
// are. Written beside `path` and renamed over it, so a failure leaves the old file; returns why
// it failed, in the user's words, empty on success.
QString writeSpanXlsx(const QString& path, analysis::PlotSeries& series, analysis::IndexRange range,
                      const std::vector<ExportColumn>& columns, const QStringList& about);
// Readings per sheet: Excel's 1 048 576 rows, less the heading, rounded down.
inline constexpr std::size_t kXlsxRowsPerSheet = 1'000'000;

// The plots with a caption above them that lets the picture stand alone: `lines` (the device,
// the span, the date) and a key of what each colour is.
QImage captionedPicture(const QImage& plots, const QStringList& lines,
                        const std::vector<std::pair<QColor, QString>>& key, const QFont& font);

}  // namespace orvek
