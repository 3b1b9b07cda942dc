#include "decode/ReadingCheck.h"

#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <initializer_list>

#include "core/DisplayFields.h"
#include "core/ValueRules.h"

namespace orvek {
namespace {

using Problem = std::optional<QString>;
using Fields3 = std::array<Field, 3>;

constexpr QChar kLf{u'\n'};
constexpr QChar kCr{u'\r'};
constexpr QChar kBlank{u' '};

// The frame text as lines: line n (from 1) runs from start(n) up to its LF at lf(n). Positions
// are indexes into the text; a text after the last LF is no line of its own. The check runs after
// every decode, so it reads the text in place and makes a text only for the problem it tells.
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

bool isAngle(Field f) {
    return f >= Field::AngleUA && f <= Field::AngleUIC;
}

// A value as the instrument writes it. Every value reads as a number by the frames' number rule.
// Beyond that rule, a line that drops a "." leaves a number all the same ("230.6" becomes "2306"),
// so: the instrument writes its measurements with a decimal point (or an exponent), and an angle
// lies within a full turn either way (an angle may come whole, "-180", but a "." dropped from
// "-120.15" makes it -12015).
Problem badValue(Field f, QStringView text) {
    const std::optional<Extended> value = TryParseFrameNumber(text);
    if (!value) return QStringLiteral("%1 is not a number: '%2'").arg(fieldName(f), text);
    if (isAngle(f)) {
        if (*value < -360 || *value > 360)
            return QStringLiteral("%1 is beyond a full turn: '%2'").arg(fieldName(f), text);
    } else if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'E')) {
        return QStringLiteral("%1 has no decimal point: '%2'").arg(fieldName(f), text);
    }
    return std::nullopt;
}

bool digitsAt(QStringView text, std::initializer_list<qsizetype> at) {
    for (qsizetype i : at)
        if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return false;
    return true;
}

// The instrument's clock time, "12:30:45", with what follows it on its line after a blank.
Problem badTime(QStringView text) {
    const bool time = digitsAt(text, {0, 1, 3, 4, 6, 7}) && text[2] == u':' && text[5] == u':' &&
                      (text.size() == 8 || text[8] == kBlank);
    if (time) return std::nullopt;
    return QStringLiteral("%1 is not a time: '%2'").arg(fieldName(Field::DeviceTime), text);
}

// Its number: any text, but text; noise bytes and control characters are no part of it.
Problem badNumber(QStringView text) {
    for (QChar c : text)
        if (c < u' ' || c > u'~')
            return QStringLiteral("%1 holds a character that is no text: '%2'")
                .arg(fieldName(Field::DeviceNumber), text);
    return std::nullopt;
}

// Its date, "15.04.19".
Problem badDate(QStringView text) {
    if (text.size() == 8 && digitsAt(text, {0, 1, 3, 4, 6, 7}) && text[2] == u'.' &&
        text[5] == u'.')
        return std::nullopt;
    return QStringLiteral("%1 is not a date: '%2'").arg(fieldName(Field::DeviceDate), text);
}

// A line of exactly three values separated by ",", ended by CR LF. `where` names the line, and is
// only asked for when the line is not as due.
template <typename Where>
Problem checkRow(const FrameLines& lines, int n, Where&& where, const Fields3& fields) {
    if (n > lines.count()) return QStringLiteral("the frame ends before %1").arg(where());
    if (!lines.endsInCrLf(n)) return QStringLiteral("%1 does not end in CR LF").arg(where());
    const QStringView body = lines.body(n);
    const qsizetype values = body.count(u',') + 1;
    if (values != 3)
        return QStringLiteral("%1 has %2 %3, 3 are due")
            .arg(where())
            .arg(values)
            .arg(values == 1 ? QStringLiteral("value") : QStringLiteral("values"));
    const qsizetype a = body.indexOf(u',');
    const qsizetype b = body.indexOf(u',', a + 1);
    const std::array<QStringView, 3> texts{body.first(a), body.sliced(a + 1, b - a - 1),
                                           body.sliced(b + 1)};
    for (size_t k = 0; k < 3; ++k)
        if (Problem p = badValue(fields[k], texts[k])) return p;
    return std::nullopt;
}

// A name for checkRow's `where` that is a fixed text.
auto named(QStringView name) {
    return [name] { return name.toString(); };
}

Problem checkKkk(const QString& text) {
    static const std::array<Fields3, 7> kRows{{
        {Field::VoltageA, Field::VoltageB, Field::VoltageC},
        {Field::CurrentA, Field::CurrentB, Field::CurrentC},
        {Field::PowerSA, Field::PowerSB, Field::PowerSC},
        {Field::PowerPA, Field::PowerPB, Field::PowerPC},
        {Field::PowerQA, Field::PowerQB, Field::PowerQC},
        {Field::AngleUA, Field::AngleUB, Field::AngleUC},
        {Field::AngleIA, Field::AngleIB, Field::AngleIC},
    }};
    const FrameLines lines(text);
    if (lines.count() < 15)
        return QStringLiteral("the frame has %1 lines, 15 are due").arg(lines.count());
    // Every line the frame is read by ends in CR LF; a line that lost its CR would lose the last
    // character of its last field instead.
    for (int n = 1; n <= 15; ++n)
        if (!lines.endsInCrLf(n)) return QStringLiteral("line %1 does not end in CR LF").arg(n);

    // The time, the "kkk" line and the number line stand in lines 1 to 7, in this order; a line
    // lost or gained there moves every value into the line of another.
    const qsizetype colon = text.indexOf(u':');
    if (colon < 2 || lines.lineOf(colon) > 7)
        return QStringLiteral("the time is not in lines 1 to 7");
    const int timeLine = lines.lineOf(colon);
    if (text.indexOf(kCr, colon - 2) < lines.lf(timeLine) - 1)
        return QStringLiteral("the time's line holds a CR before its end");
    if (Problem p =
            badTime(QStringView(text).sliced(colon - 2, lines.lf(timeLine) - 1 - (colon - 2))))
        return p;
    const qsizetype k = text.indexOf(u'k', colon - 2);
    const int numberLine = k < 0 ? 0 : lines.lineOf(k) + 1;
    if (numberLine < 2 || numberLine > 7)
        return QStringLiteral("the number line is not in lines 1 to 7");
    if (lines.body(numberLine).contains(kCr))
        return QStringLiteral("the number line holds a CR before its end");
    if (Problem p = badNumber(lines.body(numberLine))) return p;

    for (int n = 8; n <= 14; ++n)
        if (Problem p = checkRow(
                lines, n, [n] { return QStringLiteral("line %1").arg(n); },
                kRows[static_cast<size_t>(n - 8)]))
            return p;

    const QStringView wiring = lines.body(15);
    const qsizetype blank = wiring.lastIndexOf(kBlank);
    if (blank < 0 || blank + 1 >= wiring.size())
        return QStringLiteral("line 15 holds no wiring mark after a blank");
    return std::nullopt;
}

Problem checkTech(const QString& text) {
    const FrameLines lines(text);
    const qsizetype hash = text.indexOf(u'#');
    if (hash < 0 || lines.lineOf(hash) != 1)
        return QStringLiteral("the '#' line is not the frame's first line");
    if (lines.count() < 4) return QStringLiteral("the frame ends before its main line");
    // The number line may end in CR LF or in a bare LF.
    if (Problem p = badNumber(lines.body(2))) return p;

    // Line 3: the date up to the first blank after its ".", then the time, ended by CR LF.
    if (!lines.endsInCrLf(3)) return QStringLiteral("the date-time line does not end in CR LF");
    const QStringView dateTime = lines.body(3);
    const qsizetype point = dateTime.indexOf(u'.');
    const qsizetype dateEnd = point < 0 ? -1 : dateTime.indexOf(kBlank, point);
    if (dateEnd < 0 || dateTime.indexOf(u':', dateEnd) < 0)
        return QStringLiteral("the date-time line holds no date and time");
    if (dateTime.contains(kCr))
        return QStringLiteral("the date-time line holds a CR before its end");
    if (Problem p = badDate(dateTime.first(dateEnd))) return p;
    if (Problem p = badTime(dateTime.sliced(dateEnd + 1))) return p;

    // Line 4: three voltages and the frequency, two groups passed over, the records counter; all
    // of them on this one line.
    const qsizetype m = lines.start(4);
    std::array<qsizetype, 3> commas{};
    qsizetype from = m;
    for (size_t i = 0; i < 3; ++i) {
        commas[i] = lines.inLine(4, u',', from);
        if (commas[i] < 0)
            return QStringLiteral("the main line has %1 ',' before the frequency, 3 are due")
                .arg(i);
        from = commas[i] + 1;
    }
    const auto blankAfterPoint = [&lines](int n, qsizetype start) -> qsizetype {
        const qsizetype p = lines.inLine(n, u'.', start);
        return p < 0 ? -1 : lines.inLine(n, kBlank, p);
    };
    const qsizetype s1 = blankAfterPoint(4, commas[2] + 1);
    const qsizetype s2 = s1 < 0 ? -1 : blankAfterPoint(4, s1 + 1);
    const qsizetype s3 = s2 < 0 ? -1 : blankAfterPoint(4, s2 + 1);
    if (s3 < 0 || lines.inLine(4, u',', s3 + 1) < 0)
        return QStringLiteral("the main line ends before its records counter");
    const QStringView all(text);
    const std::array<QStringView, 4> main{all.sliced(m, commas[0] - m),
                                          all.sliced(commas[0] + 1, commas[1] - commas[0] - 1),
                                          all.sliced(commas[1] + 1, commas[2] - commas[1] - 1),
                                          all.sliced(commas[2] + 1, s1 - commas[2] - 1)};
    const std::array<Field, 4> mainFields{Field::VoltageA, Field::VoltageB, Field::VoltageC,
                                          Field::Frequency};
    for (size_t i = 0; i < 4; ++i)
        if (Problem p = badValue(mainFields[i], main[i])) return p;

    // The current row: the third line after the "+", three currents and the neutral current.
    const qsizetype plus = text.indexOf(u'+', s3 + 1);
    if (plus < 0) return QStringLiteral("the frame has no '+' block");
    const int currentRow = lines.lineOf(plus) + 3;
    if (currentRow > lines.count()) return QStringLiteral("the frame ends before the current row");
    const qsizetype i0 = lines.start(currentRow);
    from = i0;
    for (size_t i = 0; i < 3; ++i) {
        commas[i] = lines.inLine(currentRow, u',', from);
        if (commas[i] < 0)
            return QStringLiteral("the current row has %1 ',' before CurrentN, 3 are due").arg(i);
        from = commas[i] + 1;
    }
    const qsizetype s4 = blankAfterPoint(currentRow, commas[2] + 1);
    if (s4 < 0) return QStringLiteral("the current row has no blank after CurrentN");
    const std::array<QStringView, 4> currents{all.sliced(i0, commas[0] - i0),
                                              all.sliced(commas[0] + 1, commas[1] - commas[0] - 1),
                                              all.sliced(commas[1] + 1, commas[2] - commas[1] - 1),
                                              all.sliced(commas[2] + 1, s4 - commas[2] - 1)};
    const std::array<Field, 4> currentFields{Field::CurrentA, Field::CurrentB, Field::CurrentC,
                                             Field::CurrentN};
    for (size_t i = 0; i < 4; ++i)
        if (Problem p = badValue(currentFields[i], currents[i])) return p;

    // The power rows follow the "*" line, the angle rows the "y" line, each on the next line.
    const qsizetype star = text.indexOf(u'*', commas[2] + 1);
    if (star < 0) return QStringLiteral("the frame has no '*' block");
    const int powerRow = lines.lineOf(star) + 1;
    if (Problem p = checkRow(lines, powerRow, named(u"the S row"),
                             {Field::PowerSA, Field::PowerSB, Field::PowerSC}))
        return p;
    if (Problem p = checkRow(lines, powerRow + 1, named(u"the P row"),
                             {Field::PowerPA, Field::PowerPB, Field::PowerPC}))
        return p;
    if (Problem p = checkRow(lines, powerRow + 2, named(u"the Q row"),
                             {Field::PowerQA, Field::PowerQB, Field::PowerQC}))
        return p;
    const qsizetype powerQC = text.lastIndexOf(u',', lines.lf(powerRow + 2)) + 1;
    const qsizetype y = text.indexOf(u'y', powerQC);
    if (y < 0) return QStringLiteral("the frame has no 'y' block");
    const int angleRow = lines.lineOf(y) + 1;
    if (Problem p = checkRow(lines, angleRow, named(u"the voltage-angle row"),
                             {Field::AngleUA, Field::AngleUB, Field::AngleUC}))
        return p;
    if (Problem p = checkRow(lines, angleRow + 1, named(u"the current-angle row"),
                             {Field::AngleIA, Field::AngleIB, Field::AngleIC}))
        return p;

    // The voltage-to-current row is found from the frame's first "t": one standing earlier would
    // take its row from another block.
    const qsizetype t = text.indexOf(u't');
    if (t < 0 || lines.lineOf(t) <= angleRow + 1)
        return QStringLiteral("a 't' stands before the voltage-to-current block");
    const qsizetype tPoint = text.indexOf(u'.', t);
    if (tPoint < 0) return QStringLiteral("the frame has no voltage-to-current row");
    return checkRow(lines, lines.lineOf(tPoint), named(u"the voltage-to-current row"),
                    {Field::AngleUIA, Field::AngleUIB, Field::AngleUIC});
}

}  // namespace

std::optional<QString> readingProblem(FrameKind kind, const QString& frameText) {
    return kind == FrameKind::Kkk ? checkKkk(frameText) : checkTech(frameText);
}

}  // namespace orvek
