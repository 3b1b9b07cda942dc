#include "core/Protocol.h"

#include <QString>

namespace orvek::protocol {
namespace {

enum class LineKind { Other, TechStart, KkkStart, Status, TimeLine };

// "kkk" that does not begin "kkkend". At the end of a text that stops before its line does, a
// "kkk" that could still become "kkkend" is no start yet.
bool holdsKkkStart(QStringView line) {
    qsizetype from = 0;
    for (;;) {
        const qsizetype k = line.indexOf(kKkkStart, from);
        if (k < 0) return false;
        const QStringView rest = line.sliced(k);
        if (!rest.startsWith(kKkkEnd) && !kKkkEnd.startsWith(rest)) return true;
        from = k + kKkkStart.size();
    }
}

LineKind classify(QStringView line) {
    if (line.contains(kTechStart)) return LineKind::TechStart;
    if (holdsKkkStart(line)) return LineKind::KkkStart;
    const qsizetype colon = line.indexOf(QLatin1Char(kTimeColon));
    if (colon < 0) return LineKind::Other;
    // The same test the status-line rule makes on a chunk, here on one line.
    if (!line.contains(kKkkStart) && !line.contains(QLatin1Char(kStatusNoHash)) &&
        line.indexOf(QLatin1Char(' '), colon + 1) >= 0)
        return LineKind::Status;
    return LineKind::TimeLine;
}

struct Scan {
    MessageCuts cuts;
    QList<qsizetype> starts;  // where each message begins, whether or not a cut falls there
};

Scan scan(QStringView text) {
    Scan out;
    const qsizetype n = text.size();
    qsizetype pieceStart = 0;
    // The current piece holds the start of a message. Until it does, what it holds (line ends,
    // noise after a message's end) belongs to the next message, just as it would had it come in
    // a read of its own: text before a status line's time is part of DeviceTime.
    bool pieceHasMessage = false;
    const auto startAt = [&](qsizetype p) {
        if (!out.starts.isEmpty() && out.starts.last() == p) return;  // the same message
        out.starts.append(p);
        if (pieceHasMessage && p > pieceStart && p < n) {
            out.cuts.cuts.append(p);
            pieceStart = p;
        }
        pieceHasMessage = true;
    };
    const auto endAt = [&](qsizetype p) {
        if (p > pieceStart && p < n) {
            out.cuts.cuts.append(p);
            pieceStart = p;
        }
        pieceHasMessage = false;
    };

    bool inFrame = false;
    qsizetype prevStart = -1;  // the line before, while it is in the current piece
    LineKind prevKind = LineKind::Other;
    // The text ended with an end marker: "techend", which the instrument sends with no line end,
    // or "kkkend" with its line end (without it, the CR LF is still to come).
    bool endedByMarker = false;
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype lf = text.indexOf(u'\n', pos);
        const qsizetype lineEnd = lf < 0 ? n : lf + 1;
        QStringView line = text.sliced(pos, lineEnd - pos);

        // An end marker ends its message inside the line: what follows it (after its line ends)
        // is the next message's, as "techend" comes with no line end.
        qsizetype markerAt = -1;
        qsizetype markerLen = 0;
        const qsizetype te = line.indexOf(kTechEnd);
        const qsizetype ke = line.indexOf(kKkkEnd);
        if (te >= 0 && (ke < 0 || te < ke)) {
            markerAt = te;
            markerLen = kTechEnd.size();
        } else if (ke >= 0) {
            markerAt = ke;
            markerLen = kKkkEnd.size();
        }
        const LineKind kind = classify(markerAt < 0 ? line : line.first(markerAt));
        switch (kind) {
            case LineKind::TechStart:
                startAt(pos);
                inFrame = true;
                break;
            case LineKind::KkkStart:
                // The KkkFrame begins with its time line, the line before "kkk"; the time may
                // be followed by more text on its line, which then looks like a status line.
                startAt((prevKind == LineKind::TimeLine || prevKind == LineKind::Status) &&
                                prevStart >= pieceStart
                            ? prevStart
                            : pos);
                inFrame = true;
                break;
            case LineKind::Status:
                // Inside a frame a line with a time is part of it.
                if (!inFrame) startAt(pos);
                break;
            default:
                break;
        }

        if (markerAt >= 0) {
            qsizetype end = pos + markerAt + markerLen;
            while (end < n && (text[end] == u'\r' || text[end] == u'\n')) ++end;
            endAt(end);
            inFrame = false;
            endedByMarker = markerLen == kTechEnd.size() || text[end - 1] == u'\n';
            prevStart = -1;
            prevKind = LineKind::Other;
            pos = end;
            continue;
        }
        endedByMarker = false;
        prevStart = pos;
        prevKind = kind;
        pos = lineEnd;
    }

    // Whole: ended by an end marker, or outside a frame with its last line ended, unless that
    // line may be the time line of a KkkFrame whose "kkk" is still to come.
    out.cuts.lastWhole = n == 0 || endedByMarker ||
                         (!inFrame && text[n - 1] == u'\n' && prevKind != LineKind::TimeLine);
    return out;
}

}  // namespace

MessageCuts findMessageCuts(QStringView text) {
    return scan(text).cuts;
}

QString secondMessageStart(QStringView frameText) {
    // The first start is the frame's own.
    const QList<qsizetype> starts = scan(frameText).starts;
    if (starts.size() < 2) return {};
    const qsizetype at = starts[1];
    const qsizetype lf = frameText.indexOf(u'\n', at);
    QStringView line = frameText.sliced(at, (lf < 0 ? frameText.size() : lf) - at);
    if (line.endsWith(u'\r')) line.chop(1);
    // Enough to recognise the line by; the frame views hold all of it.
    constexpr qsizetype kShown = 24;
    return line.size() > kShown ? line.first(kShown).toString() + QStringLiteral("…")
                                : line.toString();
}

}  // namespace orvek::protocol
