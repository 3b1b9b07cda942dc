#include "core/Protocol.h"

#include <QString>
#include <algorithm>
#include <array>
#include <utility>

#include "core/Error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvek::protocol {
namespace {

enum class LineKind { Other, TechStart, KkkStart, Status, TimeLine };

// The text at `at` is `what`, whole, before `n`.
bool holdsAt(const QChar* s, qsizetype n, qsizetype at, QLatin1StringView what) {
    return n - at >= what.size() && QStringView(s + at, what.size()) == what;
}

qsizetype nextTelling(const QChar* text, qsizetype i, qsizetype n);

// One line, up to and including its LF, or up to an end marker inside it: what its text before
// the marker (its head) is, and where the next line starts.
struct Line {
    LineKind kind = LineKind::Other;
    qsizetype next = 0;       // after the LF, after the end marker, or the text's end
    qsizetype markerLen = 0;  // the head ended at an end marker of this length; 0: none
};

// What a character is to the tests of readLine; most are none of these.
enum class Mark : unsigned char { None, Lf, K, E, Hash, Colon, Blank, T };
constexpr std::array<Mark, 128> kMarks = [] {
    std::array<Mark, 128> m{};
    m[u'\n'] = Mark::Lf;
    m[u'k'] = Mark::K;
    m[u'e'] = Mark::E;
    m[u'#'] = Mark::Hash;
    m[u':'] = Mark::Colon;
    m[u' '] = Mark::Blank;
    m[u't'] = Mark::T;
    return m;
}();

// One look at each character, since this runs on every byte received: a "###" run, the first
// "kkk" (a start unless it could still become "kkkend" at the text's end), the first ":" and a
// blank after it, any "#", and "kkkend" or "techend".
Line readLine(const QChar* s, qsizetype pos, qsizetype n) {
    qsizetype colon = -1;
    bool blankAfterColon = false;
    bool hash = false;
    bool tech = false;
    int hashRun = 0;
    int kRun = 0;
    qsizetype firstKkk = -1;
    Line line;
    qsizetype i = pos;
    qsizetype headEnd = n;
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        const Mark mark = c < kMarks.size() ? kMarks[c] : Mark::None;
        // Most characters only end a run of "k" or "#": one look at the table tells.
        if (mark == Mark::None) {
            kRun = 0;
            hashRun = 0;
            continue;
        }
        if (mark == Mark::Lf) {
            headEnd = ++i;
            break;
        }
        if (mark == Mark::K) {
            if (++kRun == 3 && firstKkk < 0) firstKkk = i - 2;
            hashRun = 0;
            continue;
        }
        if (mark == Mark::E && kRun >= 3 && holdsAt(s, n, i - 3, kKkkEnd)) {
            headEnd = i - 3;
            line.markerLen = kKkkEnd.size();
            i += 3;
            break;
        }
        kRun = 0;
        if (mark == Mark::Hash) {
            hash = true;
            if (++hashRun == 3) tech = true;
            continue;
        }
        hashRun = 0;
        if (mark == Mark::Colon) {
            if (colon < 0) colon = i;
        } else if (mark == Mark::Blank) {
            if (colon >= 0) blankAfterColon = true;
        } else if (mark == Mark::T && holdsAt(s, n, i, kTechEnd)) {
            headEnd = i;
            line.markerLen = kTechEnd.size();
            i += kTechEnd.size();
            break;
        }
    }
    line.next = i;

    const bool kkk = firstKkk >= 0 && firstKkk + 3 <= headEnd;
    if (tech) {
        line.kind = LineKind::TechStart;
    } else if (kkk && !kKkkEnd.startsWith(QStringView(s + firstKkk, headEnd - firstKkk))) {
        line.kind = LineKind::KkkStart;
    } else if (colon >= 0) {
        // The same test the status-line rule makes on a chunk, here on one line.
        line.kind = !kkk && !hash && blankAfterColon ? LineKind::Status : LineKind::TimeLine;
    }
    return line;
}

// The first position at or after `i` holding a character that a start, a time or an end marker
// needs (":", "#", "k", "t"), or `n`. Most of what the instrument sends is rows of numbers, so
// eight characters are looked at in one step where the processor can.
qsizetype nextTelling(const QChar* text, qsizetype i, qsizetype n) {
    const auto* s = reinterpret_cast<const char16_t*>(text);
#if defined(__SSE2__)
    const __m128i colon = _mm_set1_epi16(u':');
    const __m128i hash = _mm_set1_epi16(u'#');
    const __m128i k = _mm_set1_epi16(u'k');
    const __m128i t = _mm_set1_epi16(u't');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, colon), _mm_cmpeq_epi16(v, hash)),
                         _mm_or_si128(_mm_cmpeq_epi16(v, k), _mm_cmpeq_epi16(v, t)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = s[i];
        if (c == u':' || c == u'#' || c == u'k' || c == u't') return i;
    }
    return n;
}

struct Scan {
    MessageCuts cuts;
    // Where the first and the second message begin, whether or not a cut falls there; -1: none.
    qsizetype firstStart = -1;
    qsizetype secondStart = -1;
};

// `cuts`: the cuts are wanted. Without them the scan only looks for the second message's start, and
// ends once it is found. `frames`: [from, to) of each frame in the text, in order, when asked for.
using FrameSpans = QList<std::pair<qsizetype, qsizetype>>;

Scan scan(QStringView text, bool inFrameAtStart, bool cuts = true, FrameSpans* frames = nullptr) {
    Scan out;
    const qsizetype n = text.size();
    qsizetype pieceStart = 0;
    // The current piece holds the start of a message. Until it does, what it holds (line ends,
    // noise after a message's end) belongs to the next message, just as it would had it come in
    // a read of its own: text before a status line's time is part of DeviceTime.
    bool pieceHasMessage = false;
    qsizetype lastStart = -1;
    const auto startAt = [&](qsizetype p) {
        if (p == lastStart) return;  // the same message
        lastStart = p;
        if (out.firstStart < 0)
            out.firstStart = p;
        else if (out.secondStart < 0)
            out.secondStart = p;
        if (pieceHasMessage && p > pieceStart && p < n) {
            if (cuts) out.cuts.cuts.append(p);
            pieceStart = p;
        }
        pieceHasMessage = true;
    };
    const auto endAt = [&](qsizetype p) {
        if (p > pieceStart && p < n) {
            if (cuts) out.cuts.cuts.append(p);
            pieceStart = p;
        }
        pieceHasMessage = false;
    };

    bool inFrame = inFrameAtStart;
    qsizetype frameFrom = inFrameAtStart ? 0 : -1;  // where the frame being read began
    const auto frameStartsAt = [&](qsizetype p) {
        if (frameFrom < 0) frameFrom = p;  // a frame whose end was lost runs on into the next
    };
    qsizetype prevStart = -1;  // the line before, while it is in the current piece
    LineKind prevKind = LineKind::Other;
    // The last line outside a frame that holds a time (a status line or a KkkFrame's time line),
    // since the last start or end: a "kkk" line that follows it within the piece is its frame's.
    qsizetype timeLine = -1;
    // The text ended with an end marker: "techend", which the instrument sends with no line end,
    // or "kkkend" with its line end (without it, the CR LF is still to come).
    bool endedByMarker = false;
    qsizetype pos = 0;  // where a line starts
    const QChar* const chars = text.data();
    while (pos < n) {
        if (!cuts && out.secondStart >= 0) break;  // nothing later changes it
        // Lines without any character that a start, a time or an end marker needs are neither:
        // only the lines that hold one are read.
        const qsizetype telling = nextTelling(chars, pos, n);
        if (telling == n) break;
        qsizetype lineStart = telling;
        while (lineStart > pos && chars[lineStart - 1] != u'\n') --lineStart;
        if (lineStart != pos) {
            endedByMarker = false;
            prevKind = LineKind::Other;
            pos = lineStart;
        }
        const Line line = readLine(chars, pos, n);
        const LineKind kind = line.kind;
        switch (kind) {
            case LineKind::TechStart:
                startAt(pos);
                frameStartsAt(pos);
                inFrame = true;
                timeLine = -1;
                break;
            case LineKind::KkkStart:
                // The KkkFrame begins with its time line: the line right before "kkk", or a line
                // with a time a few lines before it (lines may stand between them). The time may
                // be followed by more text on its line, which then looks like a status line.
                {
                    qsizetype from = pos;
                    if ((prevKind == LineKind::TimeLine || prevKind == LineKind::Status) &&
                        prevStart >= pieceStart)
                        from = prevStart;
                    else if (timeLine >= pieceStart)
                        from = timeLine;
                    startAt(from);
                    frameStartsAt(from);
                }
                inFrame = true;
                timeLine = -1;
                break;
            case LineKind::Status:
                // Inside a frame a line with a time is part of it.
                if (!inFrame) {
                    startAt(pos);
                    timeLine = pos;
                }
                break;
            case LineKind::TimeLine:
                if (!inFrame) timeLine = pos;
                break;
            default:
                break;
        }

        if (line.markerLen > 0) {
            qsizetype end = line.next;
            // "kkkend" may have more text after it on its line; it is the frame's unless it is
            // the start of something else. "techend" comes with no line end: what follows it is
            // the next message's.
            if (line.markerLen == kKkkEnd.size()) {
                const qsizetype lf = text.indexOf(u'\n', end);
                const qsizetype lineEnd = lf < 0 ? n : lf + 1;
                if (nextTelling(chars, end, lineEnd) == lineEnd) end = lineEnd;
            }
            while (end < n && (chars[end] == u'\r' || chars[end] == u'\n')) ++end;
            endAt(end);
            if (frames && frameFrom >= 0) frames->append({frameFrom, end});
            frameFrom = -1;
            timeLine = -1;
            inFrame = false;
            endedByMarker = line.markerLen == kTechEnd.size() || chars[end - 1] == u'\n';
            prevStart = -1;
            prevKind = LineKind::Other;
            pos = end;
            continue;
        }
        endedByMarker = false;
        prevStart = pos;
        prevKind = kind;
        pos = line.next;
    }

    if (pos < n) {  // the lines after the last one read hold nothing of a message's shape
        endedByMarker = false;
        prevKind = LineKind::Other;
    }
    if (frames && frameFrom >= 0) frames->append({frameFrom, n});

    // Whole: ended by an end marker, or outside a frame with its last line ended, unless a line
    // with a time may be the time line of a KkkFrame whose "kkk" is still to come.
    out.cuts.lastWhole =
        n == 0 || endedByMarker || (!inFrame && text[n - 1] == u'\n' && timeLine < 0);
    return out;
}

}  // namespace

ChunkMarkers markersIn(QStringView chunk) {
    ChunkMarkers m;
    const QChar* const s = chunk.data();
    const qsizetype n = chunk.size();
    const auto follows = [&](qsizetype at, QLatin1StringView what) {
        return holdsAt(s, n, at, what);
    };
    for (qsizetype i = nextTelling(s, 0, n); i < n; i = nextTelling(s, i + 1, n)) {
        switch (s[i].unicode()) {
            case u':':
                if (m.firstColon < 0) m.firstColon = i;
                break;
            case u'#':
                m.hash = true;
                m.techStart = m.techStart || follows(i, kTechStart);
                break;
            case u'k':
                if (follows(i, kKkkStart)) {
                    m.kkk = true;
                    m.kkkEnd = m.kkkEnd || follows(i, kKkkEnd);
                }
                break;
            default:  // "t"
                m.techEnd = m.techEnd || follows(i, kTechEnd);
                break;
        }
    }
    return m;
}

MessageCuts findMessageCuts(QStringView text, bool inFrame) {
    return scan(text, inFrame).cuts;
}

qsizetype firstMessageStart(QStringView text) {
    return scan(text, false).firstStart;
}

void maskDigits(QString& text, qsizetype from, qsizetype to) {
    to = std::min(to, text.size());
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to; ++i)
        if (text[i] >= u'0' && text[i] <= u'9') text[i] = u'*';
}

QString digitsMaskedOutsideFrames(QStringView text, bool inFrame) {
    FrameSpans frames;
    scan(text, inFrame, true, &frames);
    QString out = text.toString();
    qsizetype from = 0;
    for (const auto& [begin, end] : frames) {
        maskDigits(out, from, begin);
        from = end;
    }
    maskDigits(out, from, out.size());
    return out;
}

QString secondMessageStart(QStringView frameText) {
    // The first start is the frame's own.
    const qsizetype at = scan(frameText, false, false).secondStart;
    if (at < 0) return {};
    const qsizetype lf = frameText.indexOf(u'\n', at);
    QStringView line = frameText.sliced(at, (lf < 0 ? frameText.size() : lf) - at);
    if (line.endsWith(u'\r')) line.chop(1);
    // Enough to recognise the line by; the frame views hold all of it.
    constexpr qsizetype kShown = 24;
    return line.size() > kShown ? visibleText(line.first(kShown)) + QStringLiteral("…")
                                : visibleText(line);
}

}  // namespace orvek::protocol
