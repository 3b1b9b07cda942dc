/*
 * Builds the report from the request's load, or from one wrapped round the live recording, writes
 * it to a temporary path and then commits it, returning a message at the first step that fails.
 */
#include "app/TrendsReport.h"

#include <optional>

#include "app/ReportWorker.h"
#include "report/OutputFile.h"
#include "report/ReportData.h"
#include "report/ReportPdf.h"
#include "report/ReportXlsx.h"

namespace orvek {

QString writeTrendsReport(const ReportRequest& request) {
    // The live readings have no load of their own: they stand for one here.
    std::optional<analysis::InstrumentLoad> live;
    if (!request.load) {
        live.emplace();
        live->recording = request.recording;
    }
    const analysis::InstrumentLoad& load = request.load ? *request.load : *live;
    report::ReportOptions options;
    options.analysis.from = request.from;
    options.analysis.to = request.to;
    const report::ReportData d = report::buildReport(load, options);
    // Tested before the output is opened, so a span without readings never reaches the requested
    // path.
    if (d.readings == 0) return QStringLiteral("в показанном промежутке нет показаний");

    report::OutputFile out;
    QString why;
    if (!out.open(request.path, why)) return reasonInRussian(why);
    why = request.path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)
              ? report::writeXlsx(d, out.temporaryPath())
              : report::writePdfFile(d, out.temporaryPath());
    // The commit is tried only after the writer returned an empty string.
    if (!why.isEmpty() || !out.commit(why)) return reasonInRussian(why);
    return {};
}

}  // namespace orvek
