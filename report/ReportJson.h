#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "report/ReportData.h"

// The report as one JSON object for scripts (orvek-report --json; its manual page lists every
// member). Times are ISO 8601 with milliseconds and the PC's offset, as the readings log's PcTime;
// a figure that does not exist (no data) is null, never 0, and a verdict on nothing is null.
namespace orvek::report {

QJsonObject reportJson(const ReportData& d);

// One entry per limit band of an assessment: two for the voltages and the frequency (the band
// the required share must keep to, then the one all must keep to), one for the unbalance.
QJsonArray criterionEntries(const analysis::Assessment& a);

// The band's limits in the quantity's unit (V, Hz, %): the first or the second.
struct BandFigures {
    analysis::Band band;
    double requiredPercent = 0;
    std::int64_t outside = 0;  // N1 or N2
    double withinPercent = 0;  // NaN without values
    std::optional<bool> pass;  // none without values
};
std::vector<BandFigures> bands(const analysis::Assessment& a);

QString quantityUnit(analysis::Criterion c);  // "V", "Hz", "%"

// A rounded figure, or null for NaN and infinities.
QJsonValue figure(double v, int decimals);

}  // namespace orvek::report
