#include "app/TrendSeries.h"

#include <charconv>
#include <cmath>

#include "core/ValueRules.h"

namespace orvek {
namespace {

using analysis::DerivedQuantity;
using analysis::Quantity;
using analysis::seriesOf;

std::vector<TrendTrace> phases(Quantity a, const char* prefix) {
    std::vector<TrendTrace> out;
    const TrendColour colours[3] = {TrendColour::PhaseA, TrendColour::PhaseB, TrendColour::PhaseC};
    for (int k = 0; k < 3; ++k)
        out.push_back({seriesOf(analysis::phaseOf(a, k)),
                       QString::fromUtf8(prefix) + QLatin1Char(static_cast<char>('a' + k)),
                       colours[k]});
    return out;
}

std::vector<TrendGroup> makeGroups() {
    // UTF-8 literals: the texts are Cyrillic.
    const auto u = [](const char* s) { return QString::fromUtf8(s); };
    std::vector<TrendGroup> g;
    g.push_back({u("voltages"), u("Напряжения фаз"), u("В"), phases(Quantity::VoltageA, "U"),
                 TrendBand::Voltage, 1});
    auto currents = phases(Quantity::CurrentA, "I");
    currents.push_back({seriesOf(Quantity::CurrentN), u("IN"), TrendColour::First});
    g.push_back({u("currents"), u("Токи фаз и N"), u("А"), currents, TrendBand::None, 2});
    g.push_back({u("neutral"),
                 u("Ток N: измеренный и векторная сумма токов фаз"),
                 u("А"),
                 {{seriesOf(Quantity::CurrentN), u("IN"), TrendColour::First},
                  {seriesOf(DerivedQuantity::CurrentSum), u("|Ia+Ib+Ic|"), TrendColour::Second}},
                 TrendBand::None,
                 2});
    g.push_back({u("active"), u("Активная мощность по фазам"), u("Вт"),
                 phases(Quantity::PowerPA, "P"), TrendBand::None, 0});
    g.push_back({u("activeTotal"),
                 u("Активная мощность, сумма фаз"),
                 u("Вт"),
                 {{seriesOf(DerivedQuantity::PowerP), u("P"), TrendColour::First}},
                 TrendBand::None,
                 0});
    g.push_back({u("reactive"), u("Реактивная мощность по фазам"), u("вар"),
                 phases(Quantity::PowerQA, "Q"), TrendBand::None, 0});
    g.push_back({u("reactiveTotal"),
                 u("Реактивная мощность, сумма фаз"),
                 u("вар"),
                 {{seriesOf(DerivedQuantity::PowerQ), u("Q"), TrendColour::First}},
                 TrendBand::None,
                 0});
    g.push_back({u("apparent"), u("Полная мощность по фазам"), u("В·А"),
                 phases(Quantity::PowerSA, "S"), TrendBand::None, 0});
    g.push_back({u("apparentTotal"),
                 u("Полная мощность, сумма фаз"),
                 u("В·А"),
                 {{seriesOf(DerivedQuantity::PowerS), u("S"), TrendColour::First}},
                 TrendBand::None,
                 0});
    g.push_back({u("frequency"),
                 u("Частота"),
                 u("Гц"),
                 {{seriesOf(Quantity::Frequency), u("f"), TrendColour::First}},
                 TrendBand::Frequency,
                 3});
    g.push_back({u("cosines"), u("Коэффициенты мощности (cos φ)"), QString(),
                 phases(Quantity::CosA, "cos φ"), TrendBand::None, 3});
    g.push_back({u("voltageAngles"), u("Углы напряжений"), u("°"), phases(Quantity::AngleUA, "φU"),
                 TrendBand::None, 1});
    g.push_back({u("currentAngles"), u("Углы токов"), u("°"), phases(Quantity::AngleIA, "φI"),
                 TrendBand::None, 1});
    g.push_back({u("phaseAngles"), u("Углы между напряжением и током"), u("°"),
                 phases(Quantity::AngleUIA, "φ"), TrendBand::None, 1});
    g.push_back({u("voltageUnbalance"),
                 u("Несимметрия напряжений (u2, u0)"),
                 u("%"),
                 {{seriesOf(DerivedQuantity::VoltageU2), u("u2 U"), TrendColour::First},
                  {seriesOf(DerivedQuantity::VoltageU0), u("u0 U"), TrendColour::Second}},
                 TrendBand::Unbalance,
                 2});
    g.push_back({u("currentUnbalance"),
                 u("Несимметрия токов (u2, u0)"),
                 u("%"),
                 {{seriesOf(DerivedQuantity::CurrentU2), u("u2 I"), TrendColour::First},
                  {seriesOf(DerivedQuantity::CurrentU0), u("u0 I"), TrendColour::Second}},
                 TrendBand::None,
                 2});
    g.push_back({u("activeEnergy"),
                 u("Активная энергия (приём, отдача)"),
                 u("кВт·ч"),
                 {{seriesOf(DerivedQuantity::ActiveImport), u("приём"), TrendColour::First},
                  {seriesOf(DerivedQuantity::ActiveExport), u("отдача"), TrendColour::Second}},
                 TrendBand::None,
                 3});
    g.push_back({u("reactiveEnergy"),
                 u("Реактивная энергия (приём, отдача)"),
                 u("квар·ч"),
                 {{seriesOf(DerivedQuantity::ReactiveImport), u("приём"), TrendColour::First},
                  {seriesOf(DerivedQuantity::ReactiveExport), u("отдача"), TrendColour::Second}},
                 TrendBand::None,
                 3});
    return g;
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

QColor trendColour(TrendColour c) {
    switch (c) {
        case TrendColour::PhaseA:
            return trendPhaseColour(0);
        case TrendColour::PhaseB:
            return trendPhaseColour(1);
        case TrendColour::PhaseC:
            return trendPhaseColour(2);
        case TrendColour::First:
            return QColor(0, 80, 200);
        case TrendColour::Second:
            return QColor(150, 0, 170);
    }
    return Qt::black;
}

const std::vector<TrendGroup>& trendGroups() {
    static const std::vector<TrendGroup> groups = makeGroups();
    return groups;
}

int trendGroupIndex(const QString& key) {
    const auto& g = trendGroups();
    for (std::size_t i = 0; i < g.size(); ++i)
        if (g[i].key == key) return static_cast<int>(i);
    return -1;
}

std::vector<int> defaultTrendGroups() {
    return {trendGroupIndex(QStringLiteral("voltages")),
            trendGroupIndex(QStringLiteral("currents")), trendGroupIndex(QStringLiteral("active"))};
}

std::vector<double> bandValues(TrendBand band, double nominalVoltage, double nominalFrequency) {
    switch (band) {
        case TrendBand::Voltage:
            return {nominalVoltage * 0.9, nominalVoltage * 1.1};
        case TrendBand::Frequency:
            return {nominalFrequency * 0.99, nominalFrequency * 1.01};
        case TrendBand::Unbalance:
            return {2.0};
        case TrendBand::None:
            break;
    }
    return {};
}

QString trendValueText(float value) {
    if (std::isnan(value)) return QStringLiteral("не число");
    // std::to_chars gives the shortest text that reads back as the same float, and no locale
    // reaches it: 220.1 stays "220.1", not 220.10000610351562.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(r.ptr - buffer));
}

double trendDecimal(float value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    double d = value;
    std::from_chars(buffer, r.ptr, d);  // never the locale, unlike strtod
    return d;
}

QString trendFigureText(double value, int decimals) {
    if (!std::isfinite(value)) return QStringLiteral("—");
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return FormatGeneral(static_cast<Extended>(rounded == 0 ? 0.0 : rounded));
}

}  // namespace orvek
