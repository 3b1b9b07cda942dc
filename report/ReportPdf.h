#pragma once

#include <QIODevice>
#include <QString>
#include <functional>

#include "report/ReportData.h"

// The report a client is handed: an A4 PDF in Russian drawn with QPainter on a QPdfWriter (Qt Gui,
// a QGuiApplication must exist; the offscreen platform will do). First page: the instrument, the
// span and the files, what the assessment can and cannot say, the verdicts in colour; then the
// plots over the whole span (the 10-minute voltages with their limit bands, the frequency, the
// unbalance, the currents, the active power), the events, the wiring checks, data quality and the
// phasor diagram of one reading, drawn by the window's own diagram code.
namespace orvek::report {

// Writes the PDF to `out`; empty on success, else why (English). `progress(done, total)` is told
// as each page is finished.
QString writePdf(const ReportData& d, QIODevice& out,
                 const std::function<void(int done, int total)>& progress = {});
// The same into the file `path` (made or emptied), flushed; empty on success, else why.
QString writePdfFile(const ReportData& d, const QString& path,
                     const std::function<void(int done, int total)>& progress = {});

// The fonts with Cyrillic the window uses (app/Fonts.h: Liberation Sans for Arial, DejaVu Sans).
QStringList reportFontFamilies();

}  // namespace orvek::report
