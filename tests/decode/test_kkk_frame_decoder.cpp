/*
 * Feeds frame texts to decodeKkkFrame through a DecodeBench and compares the fields, views and
 * canvas log with what the worked example should give. Many inputs are that example with one line
 * swapped by withLine or cut short by kkkUpTo, and the expected results are edited to match,
 * starting from kkkExampleFields and kExampleDrawing. The bench starts with "old" texts, so a
 * field the decode must leave alone is checked as strictly as one it must write. Editing the
 * example therefore shifts expectations throughout, including the field counts in the failure
 * table.
 */
#include <gtest/gtest.h>

#include "tests/decode/DecodeHarness.h"
#include "tests/support/QtPrinters.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

// The canvas log for the example at the bench's default radius of 174. Voltages have width 1 and
// the full radius, currents width 3 and half of it, 87. Each draw follows a ref with the same
// rounded angle: 190.25 - 360 = -169.75 gives -170. Tests below depend on this layout: entries 7
// and 8 belong to current A, and " 1 #" tells a voltage draw from a current one.
const QStringList kExampleDrawing{
    "reset",
    "ref 0",
    "draw 0 1 #ffff00 174 Ua 1",
    "ref -120",
    "draw -120 1 #008000 174 Ub 1",
    "ref 120",
    "draw 120 1 #ff0000 174 Uc 1",
    "ref -24",
    "draw -24 3 #ffff00 87 Ia 1",  // -24.5 rounds to the even -24
    "ref 95",
    "draw 95 3 #008000 87 Ib 1",
    "ref -170",
    "draw -170 3 #ff0000 87 Ic 1",
    "present",
};

QString withLine(int line, const QString& text) {
    QStringList lines = kkkExampleLines();
    lines[line - 1] = text;
    return crlfLines(lines);
}

// The worked report arrives in one chunk or in many; the decoder sees only the joined text.
class KkkExampleInChunks : public ::testing::TestWithParam<int> {};

TEST_P(KkkExampleInChunks, GivesTheWorkedFieldsViewsAndVectors) {
    DecodeBench bench;
    const QString text = kkkExample();
    ASSERT_EQ(bench.kkk(cut(text, GetParam())), std::nullopt);

    // An empty list means no field differs. Fields absent from the expected map must still hold
    // their "old" text, so a stray write fails here too.
    EXPECT_EQ(bench.fieldsDifferingFrom(kkkExampleFields()), QStringList());
    EXPECT_EQ(bench.fields.view(View::KkkFrameView), text);
    EXPECT_EQ(bench.fields.view(View::FrameLog), "--------------\n\r" + text);
    EXPECT_EQ(bench.fields.view(View::TechFrameView), "old tech view");
    EXPECT_EQ(bench.canvas.log, kExampleDrawing);
    EXPECT_TRUE(bench.consumed);
}

// Size 3 splits a time like 12:30:45 into "12:", "30:" and "45" with its CR, leaving the LF to the
// next chunk, so delimiters and line ends fall across chunk borders.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, KkkExampleInChunks, ::testing::Values(10000, 64, 7, 3));

// The frame log holds the latest frame only, after its separator: fourteen dashes, LF, CR.
TEST(KkkFrameDecoder, EachFrameReplacesTheFrameLogBehindOneSeparator) {
    DecodeBench bench;
    const QString first = kkkExample();
    const QString second = withLine(8, "230.1,231.4,229.8");
    ASSERT_EQ(bench.kkk(cut(first, 7)), std::nullopt);
    ASSERT_EQ(bench.kkk({second}), std::nullopt);
    EXPECT_EQ(bench.fields.view(View::FrameLog), "--------------\n\r" + second);
    EXPECT_EQ(bench.fields.get(Field::VoltageA), "230.1");
}

TEST(KkkFrameDecoder, WiringMarkThreeLabelsTheLineVoltagesAndChangesNothingElse) {
    DecodeBench bench;
    ASSERT_EQ(bench.kkk({withLine(15, "wiring scheme 3")}), std::nullopt);
    EXPECT_EQ(bench.fieldsDifferingFrom(kkkExampleFields()), QStringList());
    // The patterns include the blank before the label and the arrow flag after it, so each
    // replacement hits one draw: the new " Uab 1" does not match " Ub 1".
    QStringList drawing = kExampleDrawing;
    drawing.replaceInStrings(" Ua 1", " Uab 1")
        .replaceInStrings(" Ub 1", " Ubc 1")
        .replaceInStrings(" Uc 1", " Uca 1");
    EXPECT_EQ(bench.canvas.log, drawing);
}

// One accepted change to a single line of the example, with the differences it makes.
struct KkkVariant {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    int line;
    const char* text;
    QMap<Field, QString> changed;  // fields that differ from the worked example
    QStringList currentA;          // the reference and draw of current A, when it changes
};
using orvek::testing::PrintTo;  // a table's row prints as its name

class KkkVariants : public ::testing::TestWithParam<KkkVariant> {};

TEST_P(KkkVariants, WriteTheFieldsTheLayoutGives) {
    const KkkVariant& v = GetParam();
    DecodeBench bench;
    ASSERT_EQ(bench.kkk({withLine(v.line, QString::fromUtf8(v.text))}), std::nullopt);
    QMap<Field, QString> want = kkkExampleFields();
    for (auto it = v.changed.begin(); it != v.changed.end(); ++it) want[it.key()] = it.value();
    EXPECT_EQ(bench.fieldsDifferingFrom(want), QStringList());
    // Rows without an expected pair leave the drawing unchecked; the others compare entries 7 and
    // 8 of the log.
    if (!v.currentA.isEmpty()) {
        EXPECT_EQ(bench.canvas.log.mid(7, 2), v.currentA);
    }
}

// An empty field is written as empty text rather than left at its old value, and the third field
// runs to the line's end, commas included. For current angle -180 the difference is 0 - (-180) =
// 180, and with 3.14 for pi its cosine is about -0.9999987, cut to -0.999 where rounding would
// give -1.
INSTANTIATE_TEST_SUITE_P(
    Layout, KkkVariants,
    ::testing::Values(
        KkkVariant{"EmptyMiddleField", 8, "220.1,,219.8", {{Field::VoltageB, ""}}, {}},
        KkkVariant{"EmptyFirstField", 8, ",221.4,219.8", {{Field::VoltageA, ""}}, {}},
        KkkVariant{"FourFieldsGiveTheLastOneTheRest",
                   8,
                   "1,2,3,4",
                   {{Field::VoltageA, "1"}, {Field::VoltageB, "2"}, {Field::VoltageC, "3,4"}},
                   {}},
        KkkVariant{"NegativeZeroIsShownAsZero", 13, "-0.00,-120.15,119.85", {}, {}},
        KkkVariant{"MinusOneEightyStays",
                   14,
                   "-180,95.3,190.25",
                   {{Field::AngleIA, "-180"},
                    {Field::AngleUIA, "180"},
                    {Field::CosA, "-0.999"}},  // 3.14 is not pi
                   {"ref -180", "draw -180 3 #ffff00 87 Ia 1"}},
        KkkVariant{"WholeNumberDifferenceIsNotCut",
                   14,
                   "120,95.3,190.25",
                   {{Field::AngleIA, "120"}, {Field::AngleUIA, "-120"}, {Field::CosA, "-0.499"}},
                   {"ref 120", "draw 120 3 #ffff00 87 Ia 1"}},
        KkkVariant{"TextBeforeTheTimeIsNotPartOfIt", 1, "T=12:30:45", {}, {}},
        KkkVariant{"RestOfTheTimeLineIsPartOfIt",
                   1,
                   "12:30:45 01.02.19",
                   {{Field::DeviceTime, "12:30:45 01.02.19"}},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoxCase {
    bool voltage;
    bool current;
    int draws;
};
// GoogleTest finds this by argument-dependent lookup and prints a failing case with it instead of
// the struct's raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << "voltage " << c.voltage << " current " << c.current;
}

class KkkCheckBoxes : public ::testing::TestWithParam<BoxCase> {};

// Every angle still becomes the reference angle; the boxes only decide what is drawn.
TEST_P(KkkCheckBoxes, DecideWhichVectorsAreDrawnOverTheFreshGrid) {
    DecodeBench bench;
    // The boxes must be set before the decode, since the bench reads them into the decoder's
    // inputs when kkk is called.
    bench.fields.setTicked(CheckBox::ShowVoltageVectors, GetParam().voltage);
    bench.fields.setTicked(CheckBox::ShowCurrentVectors, GetParam().current);
    ASSERT_EQ(bench.kkk({kkkExample()}), std::nullopt);
    EXPECT_EQ(bench.fieldsDifferingFrom(kkkExampleFields()), QStringList());
    QStringList want;
    // Drops just the draw steps of an unticked group; the reset, the ref steps and the final
    // present are still expected.
    for (const QString& step : kExampleDrawing) {
        const bool voltage = step.contains(" 1 #");
        if (step.startsWith("draw") && !(voltage ? GetParam().voltage : GetParam().current))
            continue;
        want << step;
    }
    EXPECT_EQ(bench.canvas.log, want);
    EXPECT_EQ(bench.canvas.draws().size(), GetParam().draws);
}

// Both boxes ticked is missing here because the bench starts that way, and the worked example
// already covers it.
INSTANTIATE_TEST_SUITE_P(Boxes, KkkCheckBoxes,
                         ::testing::Values(BoxCase{false, false, 0}, BoxCase{true, false, 3},
                                           BoxCase{false, true, 3}));

// A decode that ends part-way keeps what it wrote and leaves every later field as it was.
struct KkkFailure {
    const char* name;
    QString text;
    QString message;
    // Counts along kkkWriteOrder, so a change in the order of the decoder's writes changes these
    // numbers.
    int written;                   // how many fields, in write order, hold their new text
    QMap<Field, QString> special;  // fields that hold some other text
    bool consumed;                 // the frame got past the cosines: mark cleared, grid reset
};

class KkkFailures : public ::testing::TestWithParam<KkkFailure> {};

TEST_P(KkkFailures, EndTheDecodeKeepingWhatCameBefore) {
    const KkkFailure& f = GetParam();
    DecodeBench bench;
    const QStringList chunks = cut(f.text, 40);
    const auto message = bench.kkk(chunks);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, f.message);
    // The first fields in write order get their example text, then the special ones are laid over
    // them; the rest must keep their old text.
    QMap<Field, QString> want = leading(kkkWriteOrder(), kkkExampleFields(), f.written);
    for (auto it = f.special.begin(); it != f.special.end(); ++it) want[it.key()] = it.value();
    EXPECT_EQ(bench.fieldsDifferingFrom(want), QStringList());
    // The view must hold the whole frame even when no field was taken. A failed writer writes
    // nothing more, so the view has to be set before the first check that can fail.
    EXPECT_EQ(bench.fields.view(View::KkkFrameView), f.text);
    EXPECT_EQ(bench.consumed, f.consumed);
    // Never presented: the previous picture stays on screen.
    EXPECT_EQ(bench.canvas.log, f.consumed ? QStringList{"reset"} : QStringList());
}

// The tail begins line lastLine + 1 and gets no line end of its own, which lets a case end in the
// middle of a line.
QString kkkUpTo(int lastLine, const QString& tail) {
    return crlfLines(kkkExampleLines().mid(0, lastLine)) + tail;
}

// Works on its own copy of the list and leaves no blank in any line for the decoder to find.
QStringList noBlanks(QStringList lines) {
    for (QString& l : lines) l.remove(u' ');
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KkkFailures,
    ::testing::Values(
        KkkFailure{"RejectedVoltageAngle",
                   withLine(13, "0.00,abc,119.85"),
                   "'abc' is not a valid floating point value",
                   18,
                   {{Field::AngleUB, "abc"}},
                   false},
        KkkFailure{"RejectedCurrentAngle",
                   withLine(14, "-24.5,95.3,19O"),
                   "'19O' is not a valid floating point value",
                   22,
                   {{Field::AngleIC, "19O"}},
                   false},
        KkkFailure{"NoColon", withLine(1, "12.30.45"), "missing ':' for the time", 0, {}, false},
        // A frame whose end was lost went on collecting into the next message: nothing of it is
        // taken, however good the numbers look.
        KkkFailure{"AnotherMessageInsideTheFrame",
                   kkkUpTo(10, techExample()),
                   "another message starts inside the frame: '###'",
                   0,
                   {},
                   false},
        KkkFailure{"StatusLineAfterTheEnd",
                   kkkExample() + "12:30:46 ok\r\n",
                   "another message starts inside the frame: '12:30:46 ok'",
                   0,
                   {},
                   false},
        KkkFailure{"ColonTooEarlyForTheTime",
                   withLine(1, "1:30"),
                   "missing ':' at position 3 or later for the time",
                   0,
                   {},
                   false},
        KkkFailure{
            "NoTimeLineEnd", "12:30:45", "missing LF at the end of the time's line", 0, {}, false},
        KkkFailure{"NoKAfterTheTime",
                   crlfLines(kkkExampleLines().mid(0, 15)).replace("kkk", "KKK"),
                   "missing 'k' after the time",
                   1,
                   {},
                   false},
        KkkFailure{"NoNumberLineEnd",
                   "12:30:45\r\nkkk\r\n000123",
                   "missing LF at the end of the number line",
                   1,
                   {},
                   false},
        KkkFailure{
            "FewerThanEightLines", kkkUpTo(6, "kkkend"), "missing LF before line 8", 2, {}, false},
        KkkFailure{"NoCommaInLine9",
                   kkkUpTo(8, "5.02;4.98;5.10\r\nkkkend"),
                   "missing ',' in line 9",
                   5,
                   {},
                   false},
        KkkFailure{"NoLineEndAfterLine14",
                   kkkUpTo(13, "-24.5,95.3,190.25"),
                   "missing LF at the end of line 14",
                   22,
                   {},
                   false},
        KkkFailure{"NoLineEndAfterLine15",
                   kkkUpTo(14, "wiring scheme 4 kkkend"),
                   "missing LF at the end of line 15",
                   29,
                   {},
                   true},
        KkkFailure{"NoBlankForTheWiringMark",
                   crlfLines(noBlanks(kkkExampleLines())),
                   "missing ' ' before the end of line 15",
                   29,
                   {},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the cable cut off, the decoder stops at the first missing delimiter and never reads
// past the frame text (the sanitizer build holds it to that).
TEST(KkkFrameDecoder, EveryCutOffFrameEndsCleanly) {
    const QString text = kkkExample();
    // Starts at 0, so an empty frame must also fail with a message.
    for (qsizetype n = 0; n < text.size(); ++n) {
        DecodeBench bench;
        const auto message = bench.kkk({text.left(n)});
        // Complete once the line that closes the last field the decoder reads is in.
        if (n >= text.indexOf("kkkend")) {
            EXPECT_EQ(message, std::nullopt) << n;
        } else {
            ASSERT_TRUE(message.has_value()) << n;
            // A number cut in half must not be read: a frame ending just after a minus sign
            // reports the missing delimiter, not an invalid value. The end of a field therefore
            // has to be found before its text is converted.
            EXPECT_TRUE(message->startsWith("missing ")) << n << ": " << message->toStdString();
        }
    }
}

}  // namespace
