#include "decode/ReadingCheck.h"

#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <bitset>
#include <initializer_list>

#include "core/DisplayFields.h"
#include "core/Error.h"
#include "core/ValueRules.h"
#include "decode/FrameDecoders.h"
#include "decode/FrameLayouts.h"

namespace orvek {
namespace {

using Problem = std::optional<QString>;

constexpr QChar kLf{u'\n'};
constexpr QChar kCr{u'\r'};
constexpr QChar kBlank{u' '};

// The frame text as lines: line n (from 1) runs from start(n) up to its LF at lf(n). Positions
// are indexes into the text; a text after the last LF is no line of its own. The check runs after
// every decode, so it reads the text in place and makes a text only for what it tells.
class FrameLines {
  public:
    explicit FrameLines(const QString& text) : text_(text), chars_(text.constData()) {
        for (qsizetype i = text.indexOf(kLf); i >= 0; i = text.indexOf(kLf, i + 1)) lfs_.append(i);
        lf_ = lfs_.constData();
    }
    FrameLines(const FrameLines&) = delete;  // lf_ points into this one's own array
    FrameLines& operator=(const FrameLines&) = delete;
    int count() const { return static_cast<int>(lfs_.size()); }
    qsizetype start(int n) const { return n == 1 ? 0 : lf_[n - 2] + 1; }
    qsizetype lf(int n) const { return lf_[n - 1]; }
    // The line that holds position `pos`; an LF belongs to the line it ends.
    int lineOf(qsizetype pos) const {
        return static_cast<int>(std::lower_bound(lf_, lf_ + lfs_.size(), pos) - lf_) + 1;
    }
    bool endsInCrLf(int n) const { return lf(n) > start(n) && chars_[lf(n) - 1] == kCr; }
    // The line's text before its CR LF (before its LF, when no CR stands there).
    QStringView body(int n) const {
        const qsizetype end = endsInCrLf(n) ? lf(n) - 1 : lf(n);
        return QStringView(chars_ + start(n), end - start(n));
    }
    // The first `x` at or after `from` and before the line's LF; -1 when the line has none.
    qsizetype inLine(int n, QChar x, qsizetype from) const {
        const qsizetype at = text_.indexOf(x, from);
        return at >= 0 && at < lf(n) ? at : -1;
    }

  private:
    const QString& text_;
    const QChar* chars_;
    // A frame has about twenty lines; only a longer text takes memory for them.
    QVarLengthArray<qsizetype, 32> lfs_;
    const qsizetype* lf_ = nullptr;  // read at every look at a line, without the array's checks
};

// What the check finds: the first problem ends it; marks add up. The numbers it read on the way
// are kept, so that the reading need not read the same texts again.
class Findings {
  public:
    void mark(const QString& why) {
        if (!mark_.isEmpty()) mark_ += QStringLiteral("; ");
        mark_ += why;
    }
    void read(Field f, QStringView text, Extended value) {
        const auto i = static_cast<std::size_t>(f);
        texts_[i] = text;
        values_[i] = value;
        read_[i] = true;
    }
    // The number of `text` in `f`, if the check read that very text there.
    std::optional<Extended> number(Field f, const QString& text) const {
        const auto i = static_cast<std::size_t>(f);
        if (read_[i] && texts_[i] == text) return values_[i];
        return std::nullopt;
    }
    ReadingVerdict verdict(Problem problem) { return {std::move(problem), std::move(mark_)}; }

  private:
    QString mark_;
    std::array<QStringView, kFieldCount> texts_;
    std::array<Extended, kFieldCount> values_{};
    std::bitset<kFieldCount> read_;
};

QString quoted(QStringView text) {
    return QLatin1Char('\'') + visibleText(text) + QLatin1Char('\'');
}

bool isAngle(Field f) {
    return f >= Field::AngleUA && f <= Field::AngleUIC;
}

// A value as the instrument writes it. It must read as a number by the frames' number rule, or
// the frame is no reading. Beyond that rule a line that drops a "." leaves a number all the same
// ("230.6" becomes "2306"), so a measurement without a decimal point (or an exponent), and an
// angle beyond a full turn either way (an angle may come whole, "-180", but a "." dropped from
// "-120.15" makes it -12015), are marked.
Problem checkValue(Findings& found, Field f, QStringView text) {
    const std::optional<Extended> value = TryParseFrameNumber(text);
    if (!value) return QStringLiteral("%1 is not a number: %2").arg(fieldName(f), quoted(text));
    found.read(f, text, *value);
    if (isAngle(f)) {
        if (*value < -360 || *value > 360)
            found.mark(
                QStringLiteral("%1 is beyond a full turn: %2").arg(fieldName(f), quoted(text)));
    } else if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'E')) {
        found.mark(QStringLiteral("%1 has no decimal point: %2").arg(fieldName(f), quoted(text)));
    }
    return std::nullopt;
}

bool digitsAt(QStringView text, std::initializer_list<qsizetype> at) {
    for (qsizetype i : at)
        if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return false;
    return true;
}

// The instrument's clock time, "12:30:45", with what follows it on its line after a blank.
void checkTime(Findings& found, QStringView text) {
    const bool time = digitsAt(text, {0, 1, 3, 4, 6, 7}) && text[2] == u':' && text[5] == u':' &&
                      (text.size() == 8 || text[8] == kBlank);
    if (!time)
        found.mark(
            QStringLiteral("%1 is not a time: %2").arg(fieldName(Field::DeviceTime), quoted(text)));
}

// Its number: any text, but text; noise bytes and control characters are no part of it.
void checkNumber(Findings& found, QStringView text) {
    for (QChar c : text) {
        if (c < u' ' || c > u'~') {
            found.mark(QStringLiteral("%1 holds a character that is no text: %2")
                           .arg(fieldName(Field::DeviceNumber), quoted(text)));
            return;
        }
    }
}

// Its date, "15.04.19".
void checkDate(Findings& found, QStringView text) {
    if (text.size() == 8 && digitsAt(text, {0, 1, 3, 4, 6, 7}) && text[2] == u'.' &&
        text[5] == u'.')
        return;
    found.mark(
        QStringLiteral("%1 is not a date: %2").arg(fieldName(Field::DeviceDate), quoted(text)));
}

// A line of exactly three values separated by ",", ended by CR LF. `where` names the line.
Problem checkRow(Findings& found, const FrameLines& lines, int n, const layout::Row& row,
                 QStringView where) {
    if (n > lines.count()) return QStringLiteral("the frame ends before %1").arg(where);
    if (!lines.endsInCrLf(n)) return QStringLiteral("%1 does not end in CR LF").arg(where);
    const QStringView body = lines.body(n);
    const qsizetype values = body.count(u',') + 1;
    if (values != 3)
        return QStringLiteral("%1 has %2 %3, 3 are due")
            .arg(where)
            .arg(values)
            .arg(values == 1 ? QStringLiteral("value") : QStringLiteral("values"));
    const qsizetype a = body.indexOf(u',');
    const qsizetype b = body.indexOf(u',', a + 1);
    const std::array<QStringView, 3> texts{body.first(a), body.sliced(a + 1, b - a - 1),
                                           body.sliced(b + 1)};
    for (size_t k = 0; k < 3; ++k)
        if (Problem p = checkValue(found, row.fields[k], texts[k])) return p;
    return std::nullopt;
}

QString the(const layout::Row& row) {
    return QStringLiteral("the ") + QString::fromUtf16(row.name);
}

Problem checkKkk(Findings& found, const QString& text) {
    using namespace layout::kkk;
    const FrameLines lines(text);
    if (lines.count() < kLines)
        return QStringLiteral("the frame has %1 lines, %2 are due").arg(lines.count()).arg(kLines);
    // The time, the "kkk" line and the number line stand in the header lines, in this order; a
    // line lost or gained there moves every value into the line of another. A CR inside the
    // time's or the number's line is a line end that lost its LF.
    const qsizetype colon = text.indexOf(u':');
    if (colon < 2 || lines.lineOf(colon) > kHeaderLines)
        return QStringLiteral("the time is not in lines 1 to %1").arg(kHeaderLines);
    const int timeLine = lines.lineOf(colon);
    // A line whose field ends at the line's end ends in CR LF (the value rows below too): a line
    // that lost its CR would lose the last character of its field instead. The free lines and
    // the number line (all of it is the number) may end in a bare LF.
    if (!lines.endsInCrLf(timeLine))
        return QStringLiteral("line %1 does not end in CR LF").arg(timeLine);
    if (text.indexOf(kCr, colon - 2) < lines.lf(timeLine) - 1)
        return QStringLiteral("the time's line holds a CR before its end");
    checkTime(found, QStringView(text).sliced(colon - 2, lines.lf(timeLine) - 1 - (colon - 2)));
    const qsizetype k = text.indexOf(u'k', colon - 2);
    const int numberLine = k < 0 ? 0 : lines.lineOf(k) + 1;
    if (numberLine < 2 || numberLine > kHeaderLines)
        return QStringLiteral("the number line is not in lines 1 to %1").arg(kHeaderLines);
    if (lines.body(numberLine).contains(kCr))
        return QStringLiteral("the number line holds a CR before its end");
    checkNumber(found, lines.body(numberLine));

    for (size_t r = 0; r < kRows.size(); ++r)
        if (Problem p = checkRow(found, lines, kFirstRowLine + static_cast<int>(r), kRows[r],
                                 QStringView(kRows[r].name)))
            return p;

    const QStringView wiring = lines.body(kWiringLine);
    const qsizetype blank = wiring.lastIndexOf(kBlank);
    if (blank < 0 || blank + 1 >= wiring.size())
        return QStringLiteral("line %1 holds no wiring mark after a blank").arg(kWiringLine);
    return std::nullopt;
}

Problem checkTech(Findings& found, const QString& text) {
    using namespace layout::tech;
    const FrameLines lines(text);
    const qsizetype hash = text.indexOf(u'#');
    if (hash < 0 || lines.lineOf(hash) != 1)
        return QStringLiteral("the '#' line is not the frame's first line");
    if (lines.count() < kMainLine) return QStringLiteral("the frame ends before its main line");
    // The number line may end in CR LF or in a bare LF.
    checkNumber(found, lines.body(kNumberLine));

    // The date up to the first blank after its ".", then the time, ended by CR LF.
    if (!lines.endsInCrLf(kDateTimeLine))
        return QStringLiteral("the date-time line does not end in CR LF");
    const QStringView dateTime = lines.body(kDateTimeLine);
    const qsizetype point = dateTime.indexOf(u'.');
    const qsizetype dateEnd = point < 0 ? -1 : dateTime.indexOf(kBlank, point);
    if (dateEnd < 0 || dateTime.indexOf(u':', dateEnd) < 0)
        return QStringLiteral("the date-time line holds no date and time");
    if (dateTime.contains(kCr))
        return QStringLiteral("the date-time line holds a CR before its end");
    checkDate(found, dateTime.first(dateEnd));
    checkTime(found, dateTime.sliced(dateEnd + 1));

    // The main line: the voltages and the frequency, the groups passed over, the records
    // counter; all of them on this one line.
    const qsizetype m = lines.start(kMainLine);
    const QStringView all(text);
    std::array<qsizetype, 3> commas{};
    qsizetype from = m;
    for (size_t i = 0; i < commas.size(); ++i) {
        commas[i] = lines.inLine(kMainLine, u',', from);
        if (commas[i] < 0)
            return QStringLiteral("the main line has %1 ',' before the frequency, 3 are due")
                .arg(i);
        from = commas[i] + 1;
    }
    const auto blankAfterPoint = [&lines](int n, qsizetype start) -> qsizetype {
        const qsizetype p = lines.inLine(n, u'.', start);
        return p < 0 ? -1 : lines.inLine(n, kBlank, p);
    };
    std::array<qsizetype, 1 + kPassedOverGroups> blanks{};
    from = commas[2] + 1;
    for (qsizetype& blank : blanks) {
        blank = from < 0 ? -1 : blankAfterPoint(kMainLine, from);
        from = blank < 0 ? -1 : blank + 1;
    }
    const qsizetype counterStart = blanks.back() + 1;
    if (blanks.back() < 0 || lines.inLine(kMainLine, u',', counterStart) < 0)
        return QStringLiteral("the main line ends before its records counter");
    const auto four = [&all](qsizetype start, const std::array<qsizetype, 3>& c, qsizetype end) {
        return std::array<QStringView, 4>{
            all.sliced(start, c[0] - start), all.sliced(c[0] + 1, c[1] - c[0] - 1),
            all.sliced(c[1] + 1, c[2] - c[1] - 1), all.sliced(c[2] + 1, end - c[2] - 1)};
    };
    const std::array<QStringView, 4> main = four(m, commas, blanks[0]);
    for (size_t i = 0; i < main.size(); ++i)
        if (Problem p = checkValue(found, kMainFields[i], main[i])) return p;

    // The current row: three currents and the N current.
    const qsizetype plus = text.indexOf(kCurrentMarker, counterStart);
    if (plus < 0) return QStringLiteral("the frame has no '%1' block").arg(kCurrentMarker);
    const int currentRow = lines.lineOf(plus) + kCurrentRowAfterMarker;
    if (currentRow > lines.count()) return QStringLiteral("the frame ends before the current row");
    const qsizetype i0 = lines.start(currentRow);
    from = i0;
    for (size_t i = 0; i < commas.size(); ++i) {
        commas[i] = lines.inLine(currentRow, u',', from);
        if (commas[i] < 0)
            return QStringLiteral("the current row has %1 ',' before CurrentN, 3 are due").arg(i);
        from = commas[i] + 1;
    }
    const qsizetype s4 = blankAfterPoint(currentRow, commas[2] + 1);
    if (s4 < 0) return QStringLiteral("the current row has no blank after CurrentN");
    const std::array<QStringView, 4> currents = four(i0, commas, s4);
    for (size_t i = 0; i < currents.size(); ++i)
        if (Problem p = checkValue(found, kCurrentFields[i], currents[i])) return p;

    // The power rows follow the "*" line, the angle rows the "y" line, each on the next line.
    const qsizetype star = text.indexOf(kPowerMarker, commas[2] + 1);
    if (star < 0) return QStringLiteral("the frame has no '%1' block").arg(kPowerMarker);
    int line = lines.lineOf(star);
    for (const layout::Row& row : kPowerRows)
        if (Problem p = checkRow(found, lines, ++line, row, the(row))) return p;
    const qsizetype lastPower = text.lastIndexOf(u',', lines.lf(line)) + 1;
    const qsizetype y = text.indexOf(kAngleMarker, lastPower);
    if (y < 0) return QStringLiteral("the frame has no '%1' block").arg(kAngleMarker);
    line = lines.lineOf(y);
    for (const layout::Row& row : kAngleRows)
        if (Problem p = checkRow(found, lines, ++line, row, the(row))) return p;

    // The voltage-to-current row is found from the frame's first "t": one standing earlier would
    // take its row from another block.
    const qsizetype t = text.indexOf(kAngleUiMarker);
    if (t < 0 || lines.lineOf(t) <= line)
        return QStringLiteral("a '%1' stands before the voltage-to-current block")
            .arg(kAngleUiMarker);
    const qsizetype tPoint = text.indexOf(u'.', t);
    if (tPoint < 0) return QStringLiteral("the frame has no voltage-to-current row");
    return checkRow(found, lines, lines.lineOf(tPoint), kAngleUiRow, the(kAngleUiRow));
}

}  // namespace

Problem check(Findings& found, FrameKind kind, const QString& frameText) {
    return kind == FrameKind::Kkk ? checkKkk(found, frameText) : checkTech(found, frameText);
}

ReadingVerdict checkReading(FrameKind kind, const QString& frameText) {
    Findings found;
    Problem problem = check(found, kind, frameText);
    return found.verdict(std::move(problem));
}

void takeReading(FrameKind kind, DecodeOutput& out) {
    out.reading.reset();
    if (!out.ok()) return;
    Findings found;
    Problem problem = check(found, kind, out.frameText);
    ReadingVerdict verdict = found.verdict(std::move(problem));
    if (verdict.problem) {
        out.error = DecodeError(*verdict.problem);
        return;
    }
    Reading& r = out.reading.emplace();
    r.kind = kind;
    r.wiringMark = out.wiringMark;
    r.check = std::move(verdict.mark);
    // The last text a field was given is the one the window shows (a KkkFrame's angles are
    // written as received, then wrapped).
    for (const DecodeStep& s : out.steps)
        if (s.kind == DecodeStep::Kind::SetField) r.setText(s.field, s.text);
    for (int i = 0; i < kFieldCount; ++i) {
        const auto f = static_cast<Field>(i);
        if (!r.has(f) || !isMeasurement(f)) continue;
        // Most values are shown as received, and the check has read them; the rest (a
        // KkkFrame's wrapped angles, the differences, the cosines) the decoder wrote.
        std::optional<Extended> value = found.number(f, r.text(f));
        if (!value) value = TryParseFrameNumber(r.text(f));
        if (!value) {
            // The layout's values all read, and the decoders make the rest by the number rules:
            // a value that still does not read is no reading's.
            out.reading.reset();
            out.error = DecodeError(
                QStringLiteral("%1 is not a number: %2").arg(fieldName(f), quoted(r.text(f))));
            return;
        }
        r.setNumber(f, static_cast<double>(*value));
    }
}

void decodeFrame(FrameKind kind, const QStringList& chunks, const DecodeInputs& inputs,
                 DecodeOutput& out) {
    if (kind == FrameKind::Kkk)
        decodeKkkFrame(chunks, inputs, out);
    else
        decodeTechFrame(chunks, inputs, out);
    takeReading(kind, out);
}

}  // namespace orvek
