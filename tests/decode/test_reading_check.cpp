// Which decoded frames are readings: every frame the instrument may send passes, and each way a
// line garbles a frame that still decodes is caught with its reason.

#include <gtest/gtest.h>

#include "decode/ReadingCheck.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SampleFrames.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

// One table line: a frame and the verdict it must get. Rows are filled by position, so the order
// of the members matters. Each row is a plain reading (no problem, no mark), a marked reading or a
// rejected frame.
struct Row {
    const char* name;
    FrameKind kind;
    QString text;
    std::optional<QString> problem;  // nothing: a reading
    // The default lets a row stop after its problem. A mark written beside a problem would never
    // be compared, because the test then expects an empty one.
    QString mark = {};               // a reading's: empty, or why it looks unusual
};

QString kkkWith(int line, const QString& text) {
    QStringList lines = kkkExampleLines();
    // The new text comes without a line end, as crlfLines joins the lines afterwards. Rows about
    // the line ends themselves go through replaced() instead.
    lines[line - 1] = text;
    return crlfLines(lines);
}

QString techWith(int line, const QString& text) {
    QStringList lines = techExampleLines();
    lines[line - 1] = text;
    return techText(lines);
}

// The worked frame with `from` replaced by `to` once.
QString replaced(const QString& frame, const QString& from, const QString& to) {
    // Finding the position first limits the change to the first match; QString::replace with two
    // strings would change them all.
    const qsizetype at = frame.indexOf(from);
    // If the sample no longer holds `from`, this fails, so a row cannot quietly go on without its
    // garbling. ASSERT needs a function returning void, hence EXPECT. The searched text is printed
    // because the table is built before any row's name is in the trace.
    EXPECT_GE(at, 0) << from.toStdString();
    // Works on a copy, since replace changes its string in place and the worked frame is shared by
    // many rows.
    return QString(frame).replace(at, from.size(), to);
}

// What decides a row is whether the values can still be told apart and read. "5.024.98,5.10"
// leaves 2 pieces where 3 are due, a problem. "1.05,,1.06" does have 3 pieces, so it is the number
// check that catches the empty one. A lost point, as in "-12015", still leaves a valid number and
// earns only a mark.
std::vector<Row> rows() {
    const FrameKind K = FrameKind::Kkk;
    const FrameKind T = FrameKind::Tech;
    const QString kkk = kkkExample();
    const QString tech = techExample();
    // Noise bytes go through fromLatin1, which makes one character of each. The literal is split
    // where a hex digit follows the byte: "\xE8345" would be read as one long escape, not as a
    // byte and three digits.
    return {
        // Frames as the instrument may send them.
        {"kkk worked frame", K, kkk, std::nullopt},
        {"kkk worked frame as it reaches the decoder", K, samples::kkkFrame(), std::nullopt},
        {"kkk text before the time", K, kkkWith(1, "T=12:30:45"), std::nullopt},
        {"kkk date after the time", K, kkkWith(1, "12:30:45 01.02.19"), std::nullopt},
        {"kkk marker on the time's line", K,
         crlfLines(kkkExampleLines().mid(0, 1).replaceInStrings("45", "45 kkk") +
                   kkkExampleLines().mid(2, 1) + QStringList{"free"} + kkkExampleLines().mid(3)),
         std::nullopt},
        {"kkk minus zero, a half turn, an exponent", K, kkkWith(13, "-0.00,-180,1e2"),
         std::nullopt},
        {"kkk blanks around values", K, kkkWith(9, " 5.02 ,4.98, 5.10"), std::nullopt},
        {"kkk three decimals, none, an exponent", K, kkkWith(12, "0.340,0.,.37"), std::nullopt},
        {"kkk values in exponent form", K, kkkWith(10, "1.105E0,1102e-3,1.121e+0"), std::nullopt},
        {"kkk whole angles, a full turn either way", K, kkkWith(14, "-360,360,0"), std::nullopt},
        {"kkk line-to-line wiring", K, kkkWith(15, "wiring scheme 3"), std::nullopt},
        // No field ends at the end of the free lines, the number line (all of it is the number)
        // or the wiring line: a bare LF there takes nothing from a value.
        {"kkk free lines, the number and the wiring line ended by a bare LF", K,
         replaced(replaced(replaced(kkk, "line 6\r\n", "line 6\n"), "000123\r\n", "000123\n"),
                  "scheme 4\r\n", "scheme 4\n"),
         std::nullopt},
        {"tech worked frame", T, tech, std::nullopt},
        {"tech number line ended by CR LF", T, replaced(tech, "12345\n", "12345\r\n"),
         std::nullopt},
        {"tech records counter in groups", T,
         techWith(4, "220.1,221.2,219.8,50.01 0.5 1.5 1 234,REC"), std::nullopt},
        {"tech '+' on the main line", T, replaced(tech, "REC\r\n+\r\n", "REC +\r\n"), std::nullopt},
        {"tech angles as received", T, techWith(17, "25.80,-0.00,190.25"), std::nullopt},
        // Values the layouts and the number rule allow, however unusual: readings, some marked.
        {"kkk angles out to several hundred degrees", K, kkkWith(13, "795.59,-400.5,540"),
         std::nullopt,
         "AngleUA is beyond a full turn: '795.59'; AngleUB is beyond a full turn: '-400.5'; "
         "AngleUC is beyond a full turn: '540'"},
        {"kkk whole numbers", K, kkkWith(8, "230,231,229"), std::nullopt,
         "VoltageA has no decimal point: '230'; VoltageB has no decimal point: '231'; "
         "VoltageC has no decimal point: '229'"},
        {"kkk text after the time without a blank", K, kkkWith(1, "12:30:45ok"), std::nullopt,
         "DeviceTime is not a time: '12:30:45ok'"},
        {"tech text after the time", T, techWith(3, "15.04.19 10:20:30 sync"), std::nullopt},
        {"tech exponents and blanks", T,
         techWith(4, " 2.201E2 ,221.2,219.8,5.001e1 0.5 1.5 100000,"), std::nullopt},

        // What the line does to them.
        {"kkk noise in a current", K, kkkWith(9, QString::fromLatin1("4.83\xF9,4.98,5.10")),
         "CurrentA is not a number: '4.83\\xf9'"},
        {"kkk a point doubled", K, kkkWith(8, "220.1,221..4,219.8"),
         "VoltageB is not a number: '221..4'"},
        {"kkk a comma lost", K, kkkWith(9, "5.024.98,5.10"), "line 9 has 2 values, 3 are due"},
        {"kkk a comma doubled", K, kkkWith(10, "1.105,,1.102,1.121"),
         "line 10 has 4 values, 3 are due"},
        {"kkk a point lost in a voltage", K, kkkWith(8, "2201,221.4,219.8"), std::nullopt,
         "VoltageA has no decimal point: '2201'"},
        {"kkk a point lost in an angle", K, kkkWith(13, "0.00,-12015,119.85"), std::nullopt,
         "AngleUB is beyond a full turn: '-12015'"},
        {"kkk a colon doubled in the time", K, kkkWith(1, "12::30:45"), std::nullopt,
         "DeviceTime is not a time: '12::30:45'"},
        {"kkk a colon lost in the time", K, kkkWith(1, "12:3045"), std::nullopt,
         "DeviceTime is not a time: '12:3045'"},
        {"kkk noise in the number", K, kkkWith(3, QString::fromLatin1("00\x8E") + "0123"),
         std::nullopt, "DeviceNumber holds a character that is no text: '00\\x8e0123'"},
        {"kkk an empty value", K, kkkWith(11, "1.05,,1.06"), "PowerPB is not a number: ''"},
        // Every value one line down: the voltages shown as currents, the wiring line as angles.
        {"kkk a line end lost above the values", K, replaced(kkk, "S A B C\r\n", "S A B C\r"),
         "line 14 has 1 value, 3 are due"},
        {"kkk a line gained above the values", K, replaced(kkk, "line 6\r\n", "line 6\r\n\r\n"),
         "line 8 has 1 value, 3 are due"},
        {"kkk the time's line ended by a bare LF", K, replaced(kkk, "12:30:45\r\n", "12:30:45\n"),
         "line 1 does not end in CR LF"},
        {"kkk a bare LF after the values", K, replaced(kkk, "119.85\r\n", "119.85\n"),
         "line 13 does not end in CR LF"},
        {"kkk a CR doubled after a value", K, replaced(kkk, "119.85\r\n", "119.85\r\r\n"),
         "AngleUC is not a number: '119.85\\r'"},
        {"kkk a CR doubled in the time", K, replaced(kkk, "12:30:45\r\n", "12:30:45\r\r\n"),
         "the time's line holds a CR before its end"},
        {"kkk a CR doubled in the number", K, replaced(kkk, "000123\r\n", "000123\r\r\n"),
         "the number line holds a CR before its end"},
        {"kkk the wiring mark's blank lost", K, kkkWith(15, "wiring-4"),
         "line 15 holds no wiring mark after a blank"},
        {"kkk cut short", K, kkk.left(kkk.indexOf("wiring")), "the frame has 14 lines, 15 are due"},
        {"tech a comma lost in a power row", T, techWith(10, "1100.51110.2,1095.3"),
         "the S row has 2 values, 3 are due"},
        {"tech noise in the neutral current", T,
         techWith(8, QString::fromLatin1("5.01,5.02,4.99,0.1\xE9") + "2 N"),
         "CurrentN is not a number: '0.1\\xe92'"},
        {"tech a point doubled in the frequency", T,
         techWith(4, "220.1,221.2,219.8,50..01 0.5 1.5 100000,REC"),
         "Frequency is not a number: '50..01'"},
        {"tech a point lost in a current", T, techWith(8, "5.01,502,4.99,0.12 N"), std::nullopt,
         "CurrentB has no decimal point: '502'"},
        {"tech a point lost in a voltage-to-current angle", T, techWith(17, "25.80,2550,24.70"),
         std::nullopt, "AngleUIB is beyond a full turn: '2550'"},
        {"tech a point lost in the date", T, techWith(3, "15.0419 10:20:30"), std::nullopt,
         "DeviceDate is not a date: '15.0419'"},
        {"tech a blank doubled before the time", T, techWith(3, "15.04.19  10:20:30"), std::nullopt,
         "DeviceTime is not a time: ' 10:20:30'"},
        {"tech noise in the number", T, techWith(2, QString::fromLatin1("12\xE8") + "345"),
         std::nullopt, "DeviceNumber holds a character that is no text: '12\\xe8345'"},
        {"tech a comma lost among the voltages", T,
         techWith(4, "220.1221.2,219.8,50.01 0.5 1.5 100000,REC"),
         "the main line ends before its records counter"},
        {"tech a blank lost before the records counter", T,
         techWith(4, "220.1,221.2,219.8,50.01 0.5 1.5100000,REC"),
         "the main line ends before its records counter"},
        {"tech a line end lost in the '+' block", T, replaced(tech, "ABC\r\n", "ABC\r"),
         "the current row has 0 ',' before CurrentN, 3 are due"},
        {"tech the date-time line ended by a bare LF", T,
         replaced(tech, "10:20:30\r\n", "10:20:30\n"), "the date-time line does not end in CR LF"},
        {"tech a bare LF after an angle", T, replaced(tech, ",95.3\r\n", ",95.3\n"),
         "the current-angle row does not end in CR LF"},
        {"tech noise in a voltage-to-current angle", T,
         techWith(17, QString::fromLatin1("25.8,2\xB5") + "5.5,24.7"),
         "AngleUIB is not a number: '2\\xb55.5'"},
        {"tech a line before the '#' line", T, "\n" + tech,
         "the '#' line is not the frame's first line"},
        {"tech a 't' before its block", T, techWith(7, "DEt"),
         "a 't' stands before the voltage-to-current block"},
    };
}

}  // namespace

// One test walks the whole table with EXPECT, so a failing row does not hide the rows after it.
TEST(ReadingCheck, PassesWhatTheInstrumentSendsAndNamesWhatTheLineGarbled) {
    for (const Row& r : rows()) {
        // Puts the row's name into each failure below, as the source line is the same for every
        // row.
        SCOPED_TRACE(r.name);
        const ReadingVerdict v = checkReading(r.kind, r.text);
        // Compares whole optionals: nullopt must meet nullopt, and a reason must match to the last
        // character, including the \xf9 spelling of a noise byte.
        EXPECT_EQ(v.problem, r.problem);
        // A rejected frame must carry no mark, and a plain reading must have an empty one, so an
        // unexpected mark on a good frame fails too.
        EXPECT_EQ(v.mark, r.problem ? QString() : r.mark);
    }
}
