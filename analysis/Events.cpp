#include "analysis/Events.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvek::analysis {
namespace {

struct Open {
    bool active = false;
    Event event;
};

void begin(Open& o, EventKind kind, std::int64_t t) {
    o.active = true;
    o.event = Event{};
    o.event.kind = kind;
    o.event.start = t;
}

void finish(Open& o, std::int64_t t, Event::End how, std::vector<Event>& out) {
    if (!o.active) return;
    o.event.end = t;
    o.event.ended = how;
    out.push_back(o.event);
    o.active = false;
}

}  // namespace

QString phaseNames(std::uint8_t phases) {
    QString s;
    for (int k = 0; k < 3; ++k)
        if (phases & (1u << k)) s += QLatin1Char(static_cast<char>('A' + k));
    return s;
}

std::vector<Event> findEvents(const Recording& r, IndexRange range, double nominal,
                              std::int64_t gapMs, const EventThresholds& th,
                              MarkedReadings marked) {
    std::vector<Event> out;
    const std::array<const std::vector<float>*, 3> u{&r.column(Quantity::VoltageA),
                                                     &r.column(Quantity::VoltageB),
                                                     &r.column(Quantity::VoltageC)};
    std::array<bool, 3> inDip{};
    std::array<bool, 3> inSwell{};
    Open dip;
    Open swell;
    Open interruption;
    bool havePrevious = false;
    std::int64_t previous = 0;

    for (std::size_t i = range.begin; i < range.end; ++i) {
        if (!takesPart(r, i, marked)) continue;
        std::array<double, 3> pct{};
        std::array<bool, 3> present{};
        bool any = false;
        for (int k = 0; k < 3; ++k) {
            const float v = (*u[k])[i];
            present[k] = hasValue(v);
            pct[k] = present[k] ? v / nominal * 100.0 : std::nan("");
            any = any || present[k];
        }
        if (!any) continue;
        const std::int64_t t = r.time[i];
        if (havePrevious && t - previous > gapMs) {
            finish(dip, previous, Event::End::Gap, out);
            finish(swell, previous, Event::End::Gap, out);
            finish(interruption, previous, Event::End::Gap, out);
            inDip = {};
            inSwell = {};
        }
        havePrevious = true;
        previous = t;

        for (int k = 0; k < 3; ++k) {
            if (!present[k]) continue;
            if (!inDip[k] && pct[k] < th.dip) inDip[k] = true;
            if (inDip[k] && pct[k] > th.dipEnd) inDip[k] = false;
            if (!inSwell[k] && pct[k] > th.swell) inSwell[k] = true;
            if (inSwell[k] && pct[k] < th.swellEnd) inSwell[k] = false;
        }

        const bool allBelow = present[0] && present[1] && present[2] &&
                              std::max({pct[0], pct[1], pct[2]}) < th.interruption;
        bool anyBack = false;
        for (int k = 0; k < 3; ++k)
            anyBack = anyBack || (present[k] && pct[k] > th.interruptionEnd);
        if (!interruption.active && allBelow) {
            finish(dip, t, Event::End::Interruption, out);
            begin(interruption, EventKind::Interruption, t);
            interruption.event.phases = 0b111;
            interruption.event.extremePercent = std::min({pct[0], pct[1], pct[2]});
        } else if (interruption.active) {
            if (anyBack) {
                finish(interruption, t, Event::End::Back, out);
            } else {
                for (int k = 0; k < 3; ++k)
                    if (present[k])
                        interruption.event.extremePercent =
                            std::min(interruption.event.extremePercent, pct[k]);
            }
        }

        if (!interruption.active) {
            std::uint8_t dipping = 0;
            for (int k = 0; k < 3; ++k)
                if (inDip[k]) dipping |= static_cast<std::uint8_t>(1u << k);
            if (dipping != 0 && !dip.active) {
                begin(dip, EventKind::Dip, t);
                dip.event.extremePercent = HUGE_VAL;
            }
            if (dipping == 0) finish(dip, t, Event::End::Back, out);
            if (dip.active) {
                bool someoneThere = false;
                for (int k = 0; k < 3; ++k)
                    someoneThere = someoneThere || (present[k] && pct[k] >= th.interruption);
                dip.event.phases |= dipping;
                for (int k = 0; k < 3; ++k) {
                    if (!(dipping & (1u << k)) || !present[k]) continue;
                    dip.event.extremePercent = std::min(dip.event.extremePercent, pct[k]);
                    if (pct[k] < th.interruption && someoneThere)
                        dip.event.missingPhases |= static_cast<std::uint8_t>(1u << k);
                }
            }
        }

        std::uint8_t swelling = 0;
        for (int k = 0; k < 3; ++k)
            if (inSwell[k]) swelling |= static_cast<std::uint8_t>(1u << k);
        if (swelling != 0 && !swell.active) {
            begin(swell, EventKind::Swell, t);
            swell.event.extremePercent = -HUGE_VAL;
        }
        if (swelling == 0) finish(swell, t, Event::End::Back, out);
        if (swell.active) {
            swell.event.phases |= swelling;
            for (int k = 0; k < 3; ++k)
                if ((swelling & (1u << k)) && present[k])
                    swell.event.extremePercent = std::max(swell.event.extremePercent, pct[k]);
        }
    }
    finish(dip, previous, Event::End::RecordingEnd, out);
    finish(swell, previous, Event::End::RecordingEnd, out);
    finish(interruption, previous, Event::End::RecordingEnd, out);
    std::stable_sort(out.begin(), out.end(),
                     [](const Event& a, const Event& b) { return a.start < b.start; });
    return out;
}

}  // namespace orvek::analysis
