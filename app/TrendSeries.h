#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "analysis/PlotSeries.h"

namespace orvek {

// The phase colours of the trends: a dark gold for A (the diagram's yellow is unreadable on
// white), green for B, red for C; blue and purple for what belongs to no phase (N, totals, the
// unbalance, energy).
QColor trendPhaseColour(int phase);
enum class TrendColour { PhaseA, PhaseB, PhaseC, First, Second };
QColor trendColour(TrendColour c);

// One series a plot draws: which, its name and its colour.
struct TrendTrace {
    analysis::SeriesId id;
    QString name;  // in the legend and the readout: "Ua", "IN", "u2"
    TrendColour colour;
};

// Limit lines of the report's assessment a plot can show.
enum class TrendBand {
    None,
    Voltage,    // Un ± 10 %
    Frequency,  // fn ± 1 %
    Unbalance,  // u2 = 2 %
};

// One plot the quantities' menu offers: its series on one axis with one unit.
struct TrendGroup {
    QString key;   // for code and tests: "voltages"
    QString menu;  // "Напряжения фаз"
    QString unit;  // "В"; empty for the cosines
    std::vector<TrendTrace> series;
    TrendBand band = TrendBand::None;
    int decimals = 2;  // for the figures under the plots
};

// Every plot there is, in the menu's order.
const std::vector<TrendGroup>& trendGroups();
// The index of a group by key; -1 when there is none.
int trendGroupIndex(const QString& key);
// What a new window shows: the voltages, the currents with N and the active powers.
std::vector<int> defaultTrendGroups();

// The limit values of a band, given the nominal voltage (phase-to-neutral, or line-to-line when
// the voltages are) and frequency.
std::vector<double> bandValues(TrendBand band, double nominalVoltage, double nominalFrequency);

// A value as the plots' figures say it: the float's shortest text ("220.1"), never the locale.
QString trendValueText(float value);
// The double nearest that text: what a spreadsheet cell holds, so it reads 220.1, not the float's
// 220.10000610351562.
double trendDecimal(float value);
// A figure of the statistics at `decimals` places, trailing zeros kept off ("230.04", "0.5").
QString trendFigureText(double value, int decimals);

}  // namespace orvek
