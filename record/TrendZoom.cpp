#include "record/TrendZoom.h"

#include <algorithm>
#include <cmath>

namespace orvek {
namespace {

qint64 whole(const SpanLimits& limits) {
    return std::max(limits.last - limits.first, limits.shortest);
}

// A span of `length` whose time at `fraction` is `at`, held to the limits.
TrendRange placed(double at, double fraction, double length, const SpanLimits& limits) {
    // The length rounded once, so that the ends' roundings do not change it.
    const qint64 start = std::llround(at - fraction * length);
    return clampSpan({start, start + std::llround(length), false}, limits);
}

}  // namespace

TrendRange wholeSpan(const SpanLimits& limits) {
    return {limits.first, limits.first + whole(limits), false};
}

TrendRange clampSpan(TrendRange span, const SpanLimits& limits) {
    if (span.end < span.start) std::swap(span.start, span.end);
    const qint64 length = std::clamp(span.msecs(), limits.shortest, whole(limits));
    // Lengthened about its middle; then moved inside.
    qint64 start = span.start - (length - span.msecs()) / 2;
    start = std::clamp(start, limits.first, limits.first + whole(limits) - length);
    return {start, start + length, false};
}

TrendRange zoomAbout(TrendRange span, double fraction, double steps, const SpanLimits& limits) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const double length = static_cast<double>(span.msecs());
    const double at = static_cast<double>(span.start) + fraction * length;
    double scaled = length * std::pow(kZoomStep, steps);
    // Held here already so that a span at its shortest stays put under the pointer rather than
    // creeping as the clamp centres it.
    scaled = std::clamp(scaled, static_cast<double>(limits.shortest),
                        static_cast<double>(whole(limits)));
    return placed(at, fraction, scaled, limits);
}

TrendRange panBy(TrendRange span, double fraction, const SpanLimits& limits) {
    const qint64 shift = std::llround(fraction * static_cast<double>(span.msecs()));
    return clampSpan({span.start + shift, span.end + shift, false}, limits);
}

TrendRange spanBetween(qint64 a, qint64 b, const SpanLimits& limits) {
    return clampSpan({std::min(a, b), std::max(a, b), false}, limits);
}

TrendRange spanAbout(TrendRange span, qint64 msecs, const SpanLimits& limits) {
    const qint64 middle = span.start + span.msecs() / 2;
    return clampSpan({middle - msecs / 2, middle - msecs / 2 + msecs, false}, limits);
}

TrendRange spanAtEnd(qint64 msecs, const SpanLimits& limits) {
    const qint64 end = limits.first + whole(limits);
    return clampSpan({end - msecs, end, false}, limits);
}

TrendRange spanAround(qint64 from, qint64 to, double margin, const SpanLimits& limits) {
    if (to < from) std::swap(from, to);
    const qint64 pad =
        std::max<qint64>(1000, std::llround(margin * static_cast<double>(to - from)));
    return clampSpan({from - pad, to + pad, false}, limits);
}

bool reachesEnd(const TrendRange& span, const SpanLimits& limits) {
    return span.end >= limits.first + whole(limits);
}

}  // namespace orvek
