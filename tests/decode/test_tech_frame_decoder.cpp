/*
 * Feeds tech frames to the decoder through a DecodeBench and checks what reached the fields, the
 * text views and the diagram. Each case starts from the worked example, changes one line or cuts
 * it short, and hands it over whole or in chunks. bench.tech() returns nothing on success or the
 * message that ended the decode; the bench then holds the written fields, the canvas log and the
 * consumed flag. Fields are written first and vectors drawn after them, so a failure leaves a
 * partial result whose exact extent is tested.
 */
#include <gtest/gtest.h>

#include "decode/DecodeWriter.h"
#include "tests/decode/DecodeHarness.h"
#include "tests/support/QtPrinters.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

// The canvas calls in order: each vector gives its rounded angle as a "ref" and then its "draw",
// voltages before currents, and "present" closes the drawing. The fifth word of a draw is the
// length, 174 for voltages and half of it, 87, for currents.
const QStringList kExampleDrawing{
    "reset",
    "ref 0",
    "draw 0 1 #ffff00 174 Ua 1",
    "ref -120",
    "draw -120 1 #008000 174 Ub 1",
    "ref 120",
    "draw 120 1 #ff0000 174 Uc 1",
    "ref -26",
    "draw -26 3 #ffff00 87 Ia 1",
    "ref -146",
    "draw -146 3 #008000 87 Ib 1",  // -145.5 rounds to the even -146
    "ref 95",
    "draw 95 3 #ff0000 87 Ic 1",
    "present",
};

// `line` counts from 1. The text has no line end of its own unless a test wants a stray CR, as
// techText adds the ends.
QString withLine(int line, const QString& text) {
    QStringList lines = techExampleLines();
    lines[line - 1] = text;
    return techText(lines);
}

// The parameter is the chunk size in characters; the result must not depend on where the frame is
// cut.
class TechExampleInChunks : public ::testing::TestWithParam<int> {};

TEST_P(TechExampleInChunks, GivesTheWorkedFieldsViewsAndVectors) {
    DecodeBench bench;
    const QString text = techExample();
    ASSERT_EQ(bench.tech(cut(text, GetParam())), std::nullopt);

    // An empty list of differing fields means a full match, and a failure prints just the fields
    // that are off.
    EXPECT_EQ(bench.fieldsDifferingFrom(techExampleFields()), QStringList());
    EXPECT_EQ(bench.fields.view(View::TechFrameView), text);
    // The closing 4 is the wiring mark from the frame's "t 4" line, written after the frame's own
    // text.
    EXPECT_EQ(bench.fields.view(View::FrameLog), "--------------\n\r" + text + "\r\n4");
    // A tech frame must leave the other frame kind's view as it was.
    EXPECT_EQ(bench.fields.view(View::KkkFrameView), "old kkk view");
    EXPECT_EQ(bench.canvas.log, kExampleDrawing);
    EXPECT_TRUE(bench.consumed);
}

// Chunks of 9 and 3 characters split rows and values, so the decoder has to work on the joined
// text.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, TechExampleInChunks, ::testing::Values(10000, 50, 9, 3));

// Mark 3 changes three labels and the last character of the log; the fields, angles and current
// labels stay those of mark 4.
TEST(TechFrameDecoder, WiringMarkThreeLabelsTheLineVoltagesAndEndsTheLog) {
    DecodeBench bench;
    const QString text = withLine(16, "t 3");
    ASSERT_EQ(bench.tech({text}), std::nullopt);
    EXPECT_EQ(bench.fieldsDifferingFrom(techExampleFields()), QStringList());
    EXPECT_TRUE(bench.fields.view(View::FrameLog).endsWith("techend\r\n3"));
    QStringList drawing = kExampleDrawing;
    // replaceInStrings edits the list in place and returns it, which allows the chain. The blanks
    // in the patterns tie them to the label word of a draw line.
    drawing.replaceInStrings(" Ua 1", " Uab 1")
        .replaceInStrings(" Ub 1", " Ubc 1")
        .replaceInStrings(" Uc 1", " Uca 1");
    EXPECT_EQ(bench.canvas.log, drawing);
}

// One changed line of the worked frame and what differs because of it. `changed` holds only the
// fields that move away from the worked values.
struct TechVariant {
    const char* name;
    int line;
    const char* text;
    QMap<Field, QString> changed;
    QStringList draws;  // the six vector draws, when they change
};
using orvek::testing::PrintTo;  // a table's row prints as its name

class TechVariants : public ::testing::TestWithParam<TechVariant> {};

TEST_P(TechVariants, WriteTheFieldsAsReceived) {
    const TechVariant& v = GetParam();
    DecodeBench bench;
    ASSERT_EQ(bench.tech({withLine(v.line, QString::fromUtf8(v.text))}), std::nullopt);
    QMap<Field, QString> want = techExampleFields();
    // Lays the changes over the full set of worked fields, so a side effect on a field the variant
    // does not list fails the test.
    for (auto it = v.changed.begin(); it != v.changed.end(); ++it) want[it.key()] = it.value();
    EXPECT_EQ(bench.fieldsDifferingFrom(want), QStringList());
    // An empty list means the drawing is not compared at all, so a variant that moves a vector has
    // to give all six draws.
    if (!v.draws.isEmpty()) {
        EXPECT_EQ(bench.canvas.draws(), v.draws);
    }
}

// fromUtf8 is needed because the expected texts hold Cyrillic unit names.
QMap<Field, QString> span(const char* text) {
    return {{Field::RecordsSpan, QString::fromUtf8(text)}};
}

// The counter is in minutes, split by 1440 and 60. Blanks and points are dropped before
// conversion: "1 234" is 1234, or 20 h 34 min, and "12.5" is 125, or 2 h 5 min. Division goes
// towards zero with the sign on each part: -2147483648 gives -1491308 days, -2 h and -8 min. The
// two extremes are the limits of a 32-bit integer.
INSTANTIATE_TEST_SUITE_P(
    RecordsCounter, TechVariants,
    ::testing::Values(
        TechVariant{"Minutes1439",
                    4,
                    "220.1,221.2,219.8,50.01 0.5 1.5 1439,R",
                    span("0 дн.23 ч.59 м."),
                    {}},
        TechVariant{
            "Minutes1440", 4, "220.1,221.2,219.8,50.01 0.5 1.5 1440,R", span("1 дн.0 ч.0 м."), {}},
        TechVariant{"Zero", 4, "220.1,221.2,219.8,50.01 0.5 1.5 0,R", span("0 дн.0 ч.0 м."), {}},
        TechVariant{"GroupedByABlank",
                    4,
                    "220.1,221.2,219.8,50.01 0.5 1.5 1 234,R",
                    span("0 дн.20 ч.34 м."),
                    {}},
        TechVariant{
            "WithAPoint", 4, "220.1,221.2,219.8,50.01 0.5 1.5 12.5,R", span("0 дн.2 ч.5 м."), {}},
        TechVariant{"BlankAndPointTogether",
                    4,
                    "220.1,221.2,219.8,50.01 0.5 1.5 1 .5,R",
                    span("0 дн.0 ч.15 м."),
                    {}},
        TechVariant{
            "Negative", 4, "220.1,221.2,219.8,50.01 0.5 1.5 -5,R", span("0 дн.0 ч.-5 м."), {}},
        TechVariant{"Largest",
                    4,
                    "220.1,221.2,219.8,50.01 0.5 1.5 2147483647,R",
                    span("1491308 дн.2 ч.7 м."),
                    {}},
        TechVariant{"Smallest",
                    4,
                    "220.1,221.2,219.8,50.01 0.5 1.5 -2147483648,R",
                    span("-1491308 дн.-2 ч.-8 м."),
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Layout, TechVariants,
    ::testing::Values(
        TechVariant{"AnglesAreShownAsReceived",
                    14,
                    "-0.00,-120.0,190.25",
                    {{Field::AngleUA, "-0.00"}, {Field::AngleUC, "190.25"}},
                    {"draw 0 1 #ffff00 174 Ua 1", "draw -120 1 #008000 174 Ub 1",
                     "draw 190 1 #ff0000 174 Uc 1", "draw -26 3 #ffff00 87 Ia 1",
                     "draw -146 3 #008000 87 Ib 1", "draw 95 3 #ff0000 87 Ic 1"}},
        TechVariant{"CurrentAnglesRoundHalfToEven",
                    15,
                    "95.5,94.5,-0.5",
                    {{Field::AngleIA, "95.5"}, {Field::AngleIB, "94.5"}, {Field::AngleIC, "-0.5"}},
                    {"draw 0 1 #ffff00 174 Ua 1", "draw -120 1 #008000 174 Ub 1",
                     "draw 120 1 #ff0000 174 Uc 1", "draw 96 3 #ffff00 87 Ia 1",
                     "draw 94 3 #008000 87 Ib 1", "draw 0 3 #ff0000 87 Ic 1"}},
        TechVariant{"CosinesWithThreePointFourteen",
                    17,
                    "0.0,60,90",  // the row needs its "." to be found
                    {{Field::AngleUIA, "0.0"},
                     {Field::AngleUIB, "60"},
                     {Field::AngleUIC, "90"},
                     {Field::CosA, "1"},
                     {Field::CosB, "0.500"},
                     {Field::CosC, "0.000"}},
                    {}},
        TechVariant{"CosineOfOneEightyIsNotMinusOne",
                    17,
                    "180,25.80,24.7",
                    {{Field::AngleUIA, "180"},
                     {Field::AngleUIB, "25.80"},
                     {Field::CosA, "-0.999"},
                     {Field::CosB, "0.900"}},
                    {}},
        TechVariant{"NumberLineKeepsItsCr", 2, "12345\r", {{Field::DeviceNumber, "12345\r"}}, {}},
        TechVariant{"TextBeforeTheMarkerChangesNothing", 1, "AB ###", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The decoder takes the character before the LF for the CR, so with a bare LF it drops the last
// digit and still succeeds. ReadingCheck is what rejects such a frame.
TEST(TechFrameDecoder, DateTimeLineWithABareLfLosesTheTimesLastCharacter) {
    DecodeBench bench;
    QString text = techExample();
    text.replace("10:20:30\r\n", "10:20:30\n");
    ASSERT_EQ(bench.tech({text}), std::nullopt);
    QMap<Field, QString> want = techExampleFields();
    want[Field::DeviceTime] = "10:20:3";
    EXPECT_EQ(bench.fieldsDifferingFrom(want), QStringList());
}

// The pair is the radius given to the bench and the length expected for the current vectors.
class TechRadius : public ::testing::TestWithParam<std::pair<int, int>> {};

// Half of 201 is 100.5 and goes down to 100, half of 203 is 101.5 and goes up to 102; plain
// rounding up would give 101 for the first.
TEST_P(TechRadius, CurrentVectorsAreHalfTheRadiusRoundedToEven) {
    DecodeBench bench(GetParam().first);
    ASSERT_EQ(bench.tech({techExample()}), std::nullopt);
    const QStringList draws = bench.canvas.draws();
    // Fatal, because the indexing below needs all six draws: 0 is the first voltage, 3 the first
    // current.
    ASSERT_EQ(draws.size(), 6);
    EXPECT_EQ(draws[0].split(' ')[4], QString::number(GetParam().first));
    EXPECT_EQ(draws[3].split(' ')[4], QString::number(GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(Radii, TechRadius,
                         ::testing::Values(std::pair{201, 100}, std::pair{203, 102},
                                           std::pair{174, 87}));

// Clearing the boxes suppresses only the draws. The angles are still converted for the "ref"
// calls, so a bad one ends the decode even though no vector would be shown.
TEST(TechFrameDecoder, BothBoxesClearedLeaveTheEmptyGridButStillEndOnABadAngle) {
    DecodeBench bench;
    bench.fields.setTicked(CheckBox::ShowVoltageVectors, false);
    bench.fields.setTicked(CheckBox::ShowCurrentVectors, false);
    ASSERT_EQ(bench.tech({techExample()}), std::nullopt);
    EXPECT_EQ(bench.canvas.log, QStringList({"reset", "ref 0", "ref -120", "ref 120", "ref -26",
                                             "ref -146", "ref 95", "present"}));
    // The log adds up over decodes, so it is emptied before the second frame. That one stops at
    // the second current angle: "ref -26" is there, but neither "ref -146" nor "present".
    bench.canvas.log.clear();
    EXPECT_EQ(bench.tech({withLine(15, "-25.8,x,95.3")}),
              QString("'x' is not a valid floating point value"));
    EXPECT_EQ(bench.canvas.log, QStringList({"reset", "ref 0", "ref -120", "ref 120", "ref -26"}));
}

// A frame that must fail and the state it leaves. `written` counts the fields, in write order,
// that already hold the worked values; `special` adds those written with the bad text itself.
struct TechFailure {
    const char* name;
    QString text;
    QString message;
    int written;
    QMap<Field, QString> special;
    bool consumed;
    QStringList drawing;  // what reached the diagram
};

class TechFailures : public ::testing::TestWithParam<TechFailure> {};

TEST_P(TechFailures, EndTheDecodeKeepingWhatCameBefore) {
    const TechFailure& f = GetParam();
    DecodeBench bench;
    const QStringList chunks = cut(f.text, 40);
    const auto message = bench.tech(chunks);
    // Fatal, since the message is dereferenced on the next line.
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, f.message);
    // Takes the first `written` entries of the write order, so moving a field write in the decoder
    // also shifts these counts.
    QMap<Field, QString> want = leading(techWriteOrder(), techExampleFields(), f.written);
    for (auto it = f.special.begin(); it != f.special.end(); ++it) want[it.key()] = it.value();
    EXPECT_EQ(bench.fieldsDifferingFrom(want), QStringList());
    // The raw text must be in the view in full even though its decode failed.
    EXPECT_EQ(bench.fields.view(View::TechFrameView), f.text);
    EXPECT_EQ(bench.consumed, f.consumed);
    EXPECT_EQ(bench.canvas.log, f.drawing);  // never presented by a failed decode
}

// Replaces every match, unlike a change of one line: a single '+' or '*' left elsewhere could
// still be found as the block's start.
QString techWithout(const QString& from, const QString& to) {
    QString t = techExample();
    return t.replace(from, to);
}

// The counts follow the frame: the records counter fails after 7 fields, namely number, date,
// time, three voltages and frequency. "techend" is upper-cased in NoTBlock because its own 't'
// would pass for the block. A bad cosine angle fails before the frame is consumed and before any
// drawing; a bad vector angle fails after both have begun.
INSTANTIATE_TEST_SUITE_P(
    Failures, TechFailures,
    ::testing::Values(
        TechFailure{"KkkFrameInsideTheFrame",
                    techExample().left(29) + kkkExample(),
                    "another message starts inside the frame: '12:30:45'",
                    0,
                    {},
                    false,
                    {}},
        TechFailure{"RecordsCounterNotANumber",
                    withLine(4, "220.1,221.2,219.8,50.01 0.5 1.5 12a,R"),
                    "''12a'' is not a valid integer value",
                    7,
                    {},
                    false,
                    {}},
        TechFailure{"RecordsCounterEmpty",
                    withLine(4, "220.1,221.2,219.8,50.01 0.5 1.5 ,R"),
                    "'''' is not a valid integer value",
                    7,
                    {},
                    false,
                    {}},
        TechFailure{"RecordsCounterTooLarge",
                    withLine(4, "220.1,221.2,219.8,50.01 0.5 1.5 2147483648,R"),
                    "''2147483648'' is not a valid integer value",
                    7,
                    {},
                    false,
                    {}},
        TechFailure{"RecordsCounterSignAlone",
                    withLine(4, "220.1,221.2,219.8,50.01 0.5 1.5 -,R"),
                    "''-'' is not a valid integer value",
                    7,
                    {},
                    false,
                    {}},
        TechFailure{"RejectedCosineAngle",
                    withLine(17, "25.8,abc,24.7"),
                    "'abc' is not a valid floating point value",
                    31,
                    {{Field::AngleUIB, "abc"}},
                    false,
                    {}},
        TechFailure{"RejectedVectorAngle",
                    withLine(14, "0.0,x,120.0"),
                    "'x' is not a valid floating point value",
                    33,
                    {{Field::AngleUB, "x"}},
                    true,
                    {"reset", "ref 0", "draw 0 1 #ffff00 174 Ua 1"}},
        TechFailure{
            "NoHash", techWithout("###", "---"), "missing '#' for the header", 0, {}, false, {}},
        TechFailure{"NoNumberLineEnd",
                    "###\n12345",
                    "missing LF at the end of the number line",
                    0,
                    {},
                    false,
                    {}},
        TechFailure{"NoPointInTheDate",
                    "###\n12345\n15 04 19\r\n",
                    "missing '.' in the date",
                    1,
                    {},
                    false,
                    {}},
        TechFailure{"NoBlankAfterTheDate",
                    "###\n12345\n15.04.19",
                    "missing ' ' after the date",
                    1,
                    {},
                    false,
                    {}},
        TechFailure{"NoColonForTheTime",
                    techWithout("10:20:30", "10-20-30"),
                    "missing ':' for the time",
                    2,
                    {},
                    false,
                    {}},
        TechFailure{"NoPlusBlock", techWithout("+", "-"), "missing '+' block", 8, {}, false, {}},
        TechFailure{"NoStarBlock", techWithout("*", "-"), "missing '*' block", 12, {}, false, {}},
        TechFailure{"NoYBlock",
                    techWithout("\r\ny\r\n", "\r\nY\r\n"),
                    "missing 'y' block",
                    21,
                    {},
                    false,
                    {}},
        TechFailure{"NoTBlock",
                    techWithout("t 4", "T 4").replace("techend", "TECHEND"),
                    "missing 't' block",
                    27,
                    {},
                    false,
                    {}},
        TechFailure{"CutInTheCurrentRow",
                    techExample().left(techExample().indexOf("5.01,5.02")) + "5.01;5",
                    "missing ',' in the current row",
                    8,
                    {},
                    false,
                    {}},
        TechFailure{"NoPointAfterTheT",
                    withLine(17, "25,25,24"),
                    "missing '.' after the 't'",
                    27,
                    {},
                    false,
                    {}},
        TechFailure{"NoLineEndAfterTheVoltageToCurrentRow",
                    techExample().left(techExample().indexOf("techend") - 2),
                    "missing LF at the end of the voltage-to-current row",
                    27,
                    {},
                    false,
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tries every prefix, the empty one included. A cut inside a value must be reported as a missing
// delimiter, never as a bad number, because the decoder has to find the end of a value before
// converting it.
TEST(TechFrameDecoder, EveryCutOffFrameEndsCleanly) {
    const QString text = techExample();
    for (qsizetype n = 0; n < text.size(); ++n) {
        // A fresh bench for each length keeps fields and text of the previous prefix out of the
        // next.
        DecodeBench bench;
        const auto message = bench.tech({text.left(n)});
        // Complete once the line that closes the last field the decoder reads is in.
        if (n >= text.indexOf("techend")) {
            EXPECT_EQ(message, std::nullopt) << n;
        } else {
            // Fatal, because the next line reads the message; the streamed length tells where the
            // frame was cut.
            ASSERT_TRUE(message.has_value()) << n;
            EXPECT_TRUE(message->startsWith("missing ")) << n << ": " << message->toStdString();
        }
    }
}

}  // namespace
