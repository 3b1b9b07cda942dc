#pragma once

#include <QtGlobal>

#include "record/TrendScale.h"

// How the plots' span moves under the wheel, a drag and the keys: pure arithmetic on spans of
// milliseconds, so each gesture is a function of a span and a pointer, and the window only asks.
namespace orvek {

// A span never gets shorter than this: a few of the instrument's readings, two a second.
inline constexpr qint64 kShortestSpanMsecs = 2000;
// One notch of the wheel (or one press of + and −) narrows the span to this part of itself, or
// widens it by its inverse: about five notches halve or double it.
inline constexpr double kZoomStep = 0.87;
// A press of ← or → moves the span by this part of its length.
inline constexpr double kPanStep = 0.1;

// Where a span may lie: the recording's first and last reading. A span is held inside them and
// is at least kShortestSpanMsecs long; a recording shorter than that is shown in a span of that
// length from its first reading.
struct SpanLimits {
    qint64 first = 0;
    qint64 last = 0;
    qint64 shortest = kShortestSpanMsecs;
};

// The whole recording: first to last reading.
TrendRange wholeSpan(const SpanLimits& limits);
// `span` held to the limits: no shorter than the shortest, no longer than the whole, moved (not
// shrunk) to lie inside.
TrendRange clampSpan(TrendRange span, const SpanLimits& limits);
// `steps` notches (positive: in, negative: out; a fraction for a touchpad's smaller steps) about
// the time at `fraction` of the span (0 its start, 1 its end), which stays at the same place.
TrendRange zoomAbout(TrendRange span, double fraction, double steps, const SpanLimits& limits);
// Moved by `fraction` of its length (positive: later), its length kept.
TrendRange panBy(TrendRange span, double fraction, const SpanLimits& limits);
// The span between two times chosen by a drag, in either order.
TrendRange spanBetween(qint64 a, qint64 b, const SpanLimits& limits);
// A span of `msecs` about the middle of `span` (the preset spans).
TrendRange spanAbout(TrendRange span, qint64 msecs, const SpanLimits& limits);
// A span of `msecs` that ends at the recording's last reading.
TrendRange spanAtEnd(qint64 msecs, const SpanLimits& limits);
// The span that shows [from, to] with a margin either side of `margin` of its length (at least
// a second), as an event chosen from the list is shown.
TrendRange spanAround(qint64 from, qint64 to, double margin, const SpanLimits& limits);
// Whether `span` reaches the recording's last reading: a live plot then keeps up with new
// readings.
bool reachesEnd(const TrendRange& span, const SpanLimits& limits);

}  // namespace orvek
