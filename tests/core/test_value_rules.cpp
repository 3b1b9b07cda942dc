/*
 * Checks the rules that carry a number from a frame's text to the screen: parsing, general
 * formatting, wrapping an angle, the cosine, the cut to three decimals and rounding to int. The
 * first part holds tables of named rows, each run through one parameterised test. The angle and
 * cosine tables compare formatted text, so a change in FormatGeneral shows up there as well. The
 * last part feeds large sets of random and borderline values to the same functions and compares
 * them with the C library or with the rule written out in full.
 */
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/ValueRules.h"
#include "core/ValueRulesDigits.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

// Serves both parsing suites; the rejecting one never reads expected, so its rows just put 0
// there. The name becomes part of the test's name, so it must be unique in its suite and made of
// letters and digits.
struct ParseRow {
    const char* name;
    QString text;
    Extended expected;
};

class ParseAccepts : public ::testing::TestWithParam<ParseRow> {};

// The comparison is exact: "0.1" has to give 0.1L, and a result that had passed through a narrower
// double would differ. It does not tell -0 from 0, so "-0.00" matches either.
TEST_P(ParseAccepts, ReadsTheNumber) {
    EXPECT_EQ(ParseFrameNumber(GetParam().text), GetParam().expected)
        << GetParam().text.toStdString();
}

// Digits may be missing on one side of the point, or on both, and an exponent without digits
// counts as zero: "1E" is 1. Too small a number becomes 0 instead of failing. The twenty-digit
// exponent does not fit in 64 bits, yet zero stays zero whatever its exponent.
INSTANTIATE_TEST_SUITE_P(
    ValueRules, ParseAccepts,
    ::testing::Values(
        ParseRow{"TrailingZero", "120.50", 120.5L}, ParseRow{"PlusSign", "+5", 5},
        ParseRow{"LeadingZeros", "007", 7}, ParseRow{"SpacesAround", " 12.5 ", 12.5L},
        ParseRow{"ManySpaces", "   -3.25   ", -3.25L}, ParseRow{"PointWithoutFraction", "5.", 5},
        ParseRow{"PointWithoutWhole", ".5", 0.5L}, ParseRow{"Exponent", "1e3", 1000},
        ParseRow{"CapitalExponent", "2.5E-2", 0.025L}, ParseRow{"ExponentPlus", "1E+2", 100},
        ParseRow{"EmptyExponentIsOne", "1E", 1}, ParseRow{"SignedEmptyExponent", "1e-", 1},
        ParseRow{"LonePointIsZero", ".", 0}, ParseRow{"NegativeZero", "-0.00", 0},
        ParseRow{"ExtendedPrecision", "0.1", 0.1L}, ParseRow{"BeyondDoubleRange", "1E400", 1E400L},
        ParseRow{"TooSmallBecomesZero", "1E-99999", 0},
        ParseRow{"HugeExponentOfZero", "0E99999999999999999999", 0}),
    [](const auto& info) { return std::string(info.param.name); });

class ParseRejects : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseRejects, FailsWithTheSystemsMessage) {
    const QString text = GetParam().text;
    try {
        // The result is dropped on purpose: merely returning is the failure. An exception of
        // another type is not caught here and fails the test too.
        ParseFrameNumber(text);
        ADD_FAILURE() << "accepted '" << text.toStdString() << "'";
    } catch (const ConversionError& e) {
        // The fixed words; the text quoted as it can be read (visibleText, tested beside Error).
        EXPECT_EQ(e.text(), "'" + visibleText(text) + "' is not a valid floating point value");
    }
}

// Only the ordinary space may surround a number; a tab, a line end or a no-break space makes it
// invalid. An exponent needs something before it, so "E5" fails where "1E" passes. Overflow is an
// error, unlike underflow: "1E5000" is beyond the largest Extended, about 1.19E4932.
INSTANTIATE_TEST_SUITE_P(
    ValueRules, ParseRejects,
    ::testing::Values(ParseRow{"Comma", "12,5", 0}, ParseRow{"CarriageReturn", "12.5\r", 0},
                      ParseRow{"LineFeed", "12.5\n", 0}, ParseRow{"Tab", "\t12.5", 0},
                      ParseRow{"Empty", "", 0}, ParseRow{"SpacesOnly", "   ", 0},
                      ParseRow{"LoneMinus", "-", 0}, ParseRow{"LonePlus", "+", 0},
                      ParseRow{"ExponentAlone", "E5", 0}, ParseRow{"SignThenExponent", "-e5", 0},
                      ParseRow{"Letter", "12a", 0}, ParseRow{"TwoSigns", "+-5", 0},
                      ParseRow{"TwoPoints", "1.2.3", 0}, ParseRow{"SpaceInside", "1 2", 0},
                      ParseRow{"NoBreakSpace", QString::fromUtf8("\u00a012.5"), 0},
                      ParseRow{"ArabicIndicDigit", QString::fromUtf8("\u0661"), 0},
                      ParseRow{"Infinity", "INF", 0}, ParseRow{"Hexadecimal", "0x10", 0},
                      ParseRow{"TooLargeForExtended", "1E5000", 0},
                      ParseRow{"HugeExponent", "-1e99999999999999999999", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The user's regional settings must play no part: a decimal comma locale neither makes "12,5"
// a number nor changes how "12.5" reads or how a number is written.
TEST(ValueRulesLocale, DecimalCommaLocaleChangesNothing) {
    // With a null name setlocale only reports the current locale. The text is copied because a
    // later setlocale call may overwrite the returned buffer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A null answer leaves the locale as it was, so skipping needs no restoring.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (Debian package locales-all)";
    }
    // Without a comma really in force the checks below would pass and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_THROW(ParseFrameNumber("12,5"), ConversionError);
    EXPECT_EQ(ParseFrameNumber("12.5"), 12.5L);
    EXPECT_EQ(FormatGeneral(-12.5L), "-12.5");
    EXPECT_EQ(FormatGeneral(1234567.25L), "1234567.25");
    EXPECT_EQ(FormatGeneral(0.0000123L), "1.23E-5");
    // The locale belongs to the whole process; left in place, it would reach the tests that run
    // after this one.
    std::setlocale(LC_ALL, previous.c_str());
}

struct FormatRow {
    const char* name;
    Extended value;
    QString expected;
};

class Format : public ::testing::TestWithParam<FormatRow> {};

TEST_P(Format, WritesGeneralFormat) {
    EXPECT_EQ(FormatGeneral(GetParam().value), GetParam().expected);
}

// Fifteen significant digits are kept, and plain notation runs from 0.0001 up to below 1E15. The
// limit applies after rounding: 999999999999999.5 has sixteen digits, rounds up to 1E15 and so
// takes an exponent. Rounding also hides the noise of a double: 0.1 stored as one is about
// 0.1000000000000000055 and still reads "0.1". Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    ValueRules, Format,
    ::testing::Values(FormatRow{"Whole", 120, "120"}, FormatRow{"Negative", -12.5L, "-12.5"},
                      FormatRow{"Half", 0.5L, "0.5"}, FormatRow{"SmallestPlain", 0.0001L, "0.0001"},
                      FormatRow{"FirstExponent", 0.00001L, "1E-5"},
                      FormatRow{"ExponentWithDigits", 0.0000123L, "1.23E-5"},
                      FormatRow{"NegativeExponent", -0.0000758954272527419L,
                                "-7.58954272527419E-5"},
                      FormatRow{"TenToFifteen", 1E15L, "1E15"},
                      FormatRow{"LargeExponent", 1.5E300L, "1.5E300"},
                      FormatRow{"FifteenDigitWhole", 999999999999999, "999999999999999"},
                      FormatRow{"PaddedWithZeros", 120000000000000, "120000000000000"},
                      FormatRow{"RoundsUpIntoExponent", 999999999999999.5L, "1E15"},
                      FormatRow{"TwoThirds", 2.0L / 3, "0.666666666666667"},
                      FormatRow{"OneThird", 1.0L / 3, "0.333333333333333"},
                      FormatRow{"DoubleNoiseDropped", static_cast<double>(0.1L), "0.1"},
                      FormatRow{"WrappedAngle", static_cast<double>(-215.45L + 360), "144.55"},
                      FormatRow{"PositiveZero", 0.0L, "0"}, FormatRow{"NegativeZero", -0.0L, "0"},
                      FormatRow{"Infinite", std::numeric_limits<Extended>::infinity(), "INF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text in, text out: used for parsing followed by formatting, and for the cut to three decimals.
struct TextRow {
    const char* name;
    QString text;
    QString expected;
};

class FormatAfterParse : public ::testing::TestWithParam<TextRow> {};

// Runs both steps as one, so what is lost between them shows: "120.50" is read as 120.5 and comes
// back without its last zero.
TEST_P(FormatAfterParse, ShowsTheFrameValue) {
    EXPECT_EQ(FormatGeneral(ParseFrameNumber(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ValueRules, FormatAfterParse,
                         ::testing::Values(TextRow{"NegativeZero", "-0.00", "0"},
                                           TextRow{"TrailingZero", "120.50", "120.5"},
                                           TextRow{"LeadingZeros", "007", "7"},
                                           TextRow{"Angle", "-120.15", "-120.15"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The angle is in degrees. In the Wrap suite expected is the wrapped angle, in the Cosine suite
// the cosine cut to three decimals.
struct AngleRow {
    const char* name;
    Extended angle;
    QString expected;
};

class Wrap : public ::testing::TestWithParam<AngleRow> {};

TEST_P(Wrap, BringsTheAngleBack) {
    EXPECT_EQ(FormatGeneral(WrapAngle(GetParam().angle)), GetParam().expected);
}

// Both bounds belong to the range and stay. Outside it one full turn is added or taken away, once
// only: -215.45 + 360 gives 144.55, but -600 + 360 gives -240, which is still out of range and is
// left so.
INSTANTIATE_TEST_SUITE_P(ValueRules, Wrap,
                         ::testing::Values(AngleRow{"LowerBoundStays", -180, "-180"},
                                           AngleRow{"UpperBoundStays", 180, "180"},
                                           AngleRow{"JustBelow", -180.5L, "179.5"},
                                           AngleRow{"JustAbove", 190.25L, "-169.75"},
                                           AngleRow{"DifferenceAngle", -215.45L, "144.55"},
                                           AngleRow{"FarBelow", -400, "-40"},
                                           AngleRow{"FarAbove", 600, "240"},
                                           AngleRow{"OnlyOnce", -600, "-240"},
                                           AngleRow{"Inside", 24.5L, "24.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares the raw values, because text of fifteen digits reads the same for 0.1 held as double
// and as Extended.
TEST(ValueRules, WrapStoresTheAngleAsDouble) {
    EXPECT_EQ(WrapAngle(0.1L), static_cast<Extended>(0.1));
    EXPECT_EQ(WrapAngle(-215.45L), static_cast<Extended>(static_cast<double>(-215.45) + 360.0));
}

class Cosine : public ::testing::TestWithParam<AngleRow> {};

// With pi in place of 3.14 these would read 0.909, -0.814 and 0.335.
TEST_P(Cosine, UsesThreePointOneFour) {
    EXPECT_EQ(CutToThreeDecimals(FormatGeneral(PhaseCosine(GetParam().angle))),
              GetParam().expected);
}

// The digits are cut, not rounded. At 90.05 the cosine is about -7.59E-5; FormatGeneral writes it
// with an exponent, the cut writes that out as -0.0000758... and keeps three decimals, so the
// minus sign stays in front of zeros.
INSTANTIATE_TEST_SUITE_P(ValueRules, Cosine,
                         ::testing::Values(AngleRow{"PhaseA", 24.5L, "0.910"},
                                           AngleRow{"PhaseB", 144.55L, "-0.813"},
                                           AngleRow{"PhaseC", -70.4L, "0.336"},
                                           AngleRow{"NearRightAngle", 90.05L, "-0.000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Near a right angle the cosine is tiny, so small errors in the argument weigh heavily: doubles
// near 1.57 lie about 2E-16 apart, which can already disturb the twelfth digit of 7.59E-5. All
// fifteen digits are right only if the argument keeps Extended precision.
TEST(ValueRules, CosineDigitsComeFromExtendedArithmetic) {
    EXPECT_EQ(FormatGeneral(PhaseCosine(24.5L)), "0.910051145804537");
    // The cosine is -7.58954272527419975...E-5: its 16th digit (9) rounds the 15th up.
    EXPECT_EQ(FormatGeneral(PhaseCosine(90.05L)), "-7.5895427252742E-5");
}

class Cut : public ::testing::TestWithParam<TextRow> {};

TEST_P(Cut, KeepsThreeDecimals) {
    EXPECT_EQ(CutToThreeDecimals(GetParam().text), GetParam().expected);
}

// Works on the text alone: what follows the third decimal is dropped, shorter fractions are not
// padded, and a sign survives even before zeros. "1.5E-5x" is not a number with an exponent
// because of its last letter, so it is cut like any text, three characters after the point.
INSTANTIATE_TEST_SUITE_P(
    ValueRules, Cut,
    ::testing::Values(TextRow{"ShortFraction", "25.5", "25.5"}, TextRow{"NoPoint", "-120", "-120"},
                      TextRow{"One", "1", "1"}, TextRow{"TinyNegative", "-0.0004", "-0.000"},
                      TextRow{"ZerosStay", "144.5500", "144.550"},
                      TextRow{"NoRounding", "0.910051145804537", "0.910"}, TextRow{"Empty", "", ""},
                      // Exponent notation is written out plainly before the cut.
                      TextRow{"SmallNegativeExponent", "-7.58954272527419E-5", "-0.000"},
                      TextRow{"SmallExponent", "1.5E-5", "0.000"},
                      TextRow{"SmallExponentNoFraction", "1E-5", "0.000"},
                      TextRow{"LargeExponent", "1E15", "1000000000000000"},
                      TextRow{"LargeExponentWithFraction", "-1.2345678901234E16",
                              "-12345678901234000"},
                      TextRow{"NotExponentNotation", "1.5E-5x", "1.5E-"}),
    [](const auto& info) { return std::string(info.param.name); });

// Formatting gives "1.25E20" and the cut writes it out as 125000000000000000000; reading that back
// must give the very same value, so no digit or zero may be lost on the way.
TEST(ValueRules, CutExponentNotationKeepsTheValue) {
    EXPECT_EQ(ParseFrameNumber(CutToThreeDecimals(FormatGeneral(1.25E20L))), 1.25E20L);
}

// The result is an int, so values outside its range need a rule of their own, shown by the last
// two rows.
struct RoundRow {
    const char* name;
    Extended value;
    int expected;
};

class Round : public ::testing::TestWithParam<RoundRow> {};

TEST_P(Round, TiesGoToEven) {
    EXPECT_EQ(RoundHalfEven(GetParam().value), GetParam().expected);
}

// A half goes to the even neighbour on both sides of zero: 204.5 gives 204, -24.5 gives -24 and
// -25.5 gives -26. Values beyond int stop at its nearest limit, since converting them directly
// would be undefined.
INSTANTIATE_TEST_SUITE_P(
    ValueRules, Round,
    ::testing::Values(RoundRow{"Down", -169.75L, -170}, RoundRow{"Up", 95.3L, 95},
                      RoundRow{"HalfToZero", 0.5L, 0}, RoundRow{"HalfToTwo", 1.5L, 2},
                      RoundRow{"TwoAndHalf", 2.5L, 2}, RoundRow{"ThreeAndHalf", 3.5L, 4},
                      RoundRow{"NegativeHalfEven", -24.5L, -24},
                      RoundRow{"NegativeHalfToZero", -0.5L, 0},
                      RoundRow{"NegativeHalfOdd", -25.5L, -26},
                      RoundRow{"JustBelowHalf", 0.49999999999999999L, 0},
                      RoundRow{"Radius", 204.5L, 204}, RoundRow{"Whole", -7, -7},
                      RoundRow{"AboveRangeSaturates", 1E30L, INT_MAX},
                      RoundRow{"BelowRangeSaturates", -1E30L, INT_MIN}),
    [](const auto& info) { return std::string(info.param.name); });

// The number rules take a short way where one exact step gives the result, and leave the rest to
// the C library; the short ways must give what the library gives, bit for bit. Random texts and
// values, from a fixed seed, of the kinds the frames bring and of kinds near the short ways'
// limits.

// A decimal text as strtold reads it too: sign, digits with a point somewhere, maybe an exponent.
std::string randomDecimal(std::mt19937_64& rng) {
    // Up to 24 digits go well past what a 64-bit significand can hold, so the texts include both
    // short numbers and ones that must be rounded.
    std::uniform_int_distribution<int> digitCount(1, 24);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> coin(0, 3);
    const int n = digitCount(rng);
    std::string text = coin(rng) == 0 ? "-" : "";
    // A point at 0 gives a text like ".57"; a point at n is never reached by the loop, so the text
    // has none.
    const int point = std::uniform_int_distribution<int>(0, n)(rng);
    for (int k = 0; k < n; ++k) {
        if (k == point) text += '.';
        text += static_cast<char>('0' + digit(rng));
    }
    // About one text in four gets an exponent, written with a small e.
    if (coin(rng) == 0)
        text += "e" + std::to_string(std::uniform_int_distribution<int>(-40, 40)(rng));
    return text;
}

Extended libraryParse(const std::string& text) {
    // A locale object of its own keeps the reference free of the process's locale. It is made at
    // the first call and kept until the program ends, as making one for each of the many texts
    // would be waste.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtold_l(text.c_str(), nullptr, c);
}

TEST(ValueRulesShortWays, ParseReadsAsTheCLibraryDoes) {
    // Fixed texts at the edges: 10^27 is the largest power of ten that a 64-bit significand holds
    // exactly, since 5^27 is below 2^64 and 5^28 is not, so 1e27 and 1E-28 stand on either side of
    // that limit.
    std::vector<std::string> texts{"230.6",   "-120.15",
                                   "0.910",   "5.02",
                                   "1100.5",  "0.0001",
                                   "-0.00",   "1e27",
                                   "1.5e-27", "9999999999999999999",
                                   "1E-28",   "12345678901234567890",
                                   "0.1",     "-0"};
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < 200000; ++i) texts.push_back(randomDecimal(rng));
    for (const std::string& text : texts) {
        const Extended expected = libraryParse(text);
        const Extended got = ParseFrameNumber(QString::fromLatin1(text.c_str()));
        // The sign is compared separately because -0 equals 0. The assertion stops at the first
        // mismatch, so a broken rule does not print many thousands of failures.
        ASSERT_TRUE(got == expected && std::signbit(got) == std::signbit(expected)) << text;
    }
}

// Gives the reference digits: "%.17Le" prints one digit before the point and 17 after it, 18 in
// all. 1234.5 becomes "1.23450000000000000e+03", which yields the digits 123450000000000000 and
// the exponent 3. Only '.' is skipped, so the locale in force must use it as its decimal point.
std::string printfDigits(Extended magnitude, long* exponent10) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", magnitude);
    std::string digits;
    const char* p = buffer;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    *exponent10 = std::strtol(p + 1, nullptr, 10);
    return digits;
}

// Checks the short way against printf wherever it answers; returns how many it answered.
int compareDigits(const std::vector<Extended>& values) {
    int answered = 0;
    for (const Extended v : values) {
        const Extended magnitude = std::fabs(v);
        // Written as a negation so that NaN is skipped along with zero; neither these nor infinity
        // have digits to compare.
        if (!(magnitude > 0) || std::isinf(magnitude)) continue;
        // Exactly 18 characters with no room for a terminating zero, hence the explicit length
        // when the string is built below.
        char digits[18];
        long e10 = 0;
        // False means that the short way declines the value, which is no failure; such values are
        // just not counted.
        if (!detail::shortEighteenDigits(magnitude, digits, &e10)) continue;
        ++answered;
        long expectedE10 = 0;
        const std::string expected = printfDigits(magnitude, &expectedE10);
        char shown[64];
        // For the failure message only: 21 significant digits are enough to tell any two
        // neighbouring values with a 64-bit significand apart.
        std::snprintf(shown, sizeof shown, "%.21Lg", magnitude);
        EXPECT_EQ(std::string(digits, 18), expected) << shown;
        EXPECT_EQ(e10, expectedE10) << shown;
    }
    return answered;
}

TEST(ValueRulesShortWays, FormatDigitsAreThoseOfPrintf) {
    std::mt19937_64 rng(19);
    // What the decoders write: frame numbers, wrapped angles stored as double, their
    // differences, cosines, and whole numbers.
    std::vector<Extended> frameValues;
    std::uniform_real_distribution<double> angle(-400, 400);
    for (int i = 0; i < 50000; ++i) {
        frameValues.push_back(libraryParse(randomDecimal(rng)));
        const Extended a = angle(rng);
        frameValues.push_back(WrapAngle(a));
        // The difference of two wrapped angles can reach almost 360 either way, so it is wrapped
        // again.
        frameValues.push_back(WrapAngle(WrapAngle(a) - WrapAngle(angle(rng))));
        frameValues.push_back(PhaseCosine(a));
        // Shifting by 0 to 63 bits spreads the whole numbers over all lengths; unshifted ones
        // would nearly all have 19 or 20 digits. A zero that comes out is skipped by
        // compareDigits.
        frameValues.push_back(static_cast<Extended>(rng() >> (rng() % 64)));
    }
    const int answered = compareDigits(frameValues);
    // Declining is always right, but a short way that declines these has been compared with
    // nothing.
    EXPECT_GT(answered, static_cast<int>(frameValues.size()) * 9 / 10);

    // Near its limits: every bit pattern of the significand over the exponents it may scale,
    // numbers next to powers of ten, and ties at the 18th digit.
    std::vector<Extended> edges;
    for (int i = 0; i < 100000; ++i) {
        // Setting the top bit and scaling by 2^-63 gives a value from 1 to below 2 whose 64
        // significand bits are all in use; the next line moves it to an exponent from -60 to 139.
        const Extended unit = std::ldexp(static_cast<Extended>(rng() | (1ULL << 63)), -63);
        edges.push_back(std::ldexp(unit, static_cast<int>(rng() % 200) - 60));
    }
    // Next to a power of ten the rounding can carry through every digit and change the exponent.
    // The value just below 1000 is about 999.99999999999999994, which at 18 digits becomes
    // 1.00000000000000000e+03.
    for (int p = -12; p <= 45; ++p) {
        const Extended power = std::pow(10.0L, static_cast<Extended>(p));
        edges.push_back(power);
        edges.push_back(std::nextafter(power, 0.0L));
        edges.push_back(std::nextafter(power, 2 * power));
    }
    // The first two have 19 digits ending in 5, so with p at 0 they lie exactly halfway between
    // two numbers of 18 digits; going to the even one, both end in 678.
    for (std::uint64_t whole : {1234567890123456785ULL, 1234567890123456775ULL,
                                100000000000000005ULL, 999999999999999999ULL})
        for (int p = -20; p <= 20; ++p)
            edges.push_back(static_cast<Extended>(whole) *
                            std::pow(10.0L, static_cast<Extended>(p)));
    // The count is ignored here: near its limits the short way is free to decline, and only the
    // answers it does give must match.
    compareDigits(edges);
}

// RoundHalfEven leaves the rounding to the processor; it must round as the rule reads: the floor,
// one more above a half, and at a half the even one of the two.
TEST(ValueRulesShortWays, RoundHalfEvenIsTheFloorAndParityRule) {
    // Traced for -24.5: the floor is -25 and the rest 0.5, a tie; fmod(-25, 2) is -1, so the floor
    // is odd and the result is -24. The test is against 0 because fmod takes the sign of its first
    // argument.
    const auto rule = [](Extended v) {
        const Extended below = std::floor(v);
        const Extended rest = v - below;
        const bool up = rest > 0.5L || (rest == 0.5L && std::fmod(below, 2.0L) != 0);
        return static_cast<int>(up ? below + 1 : below);
    };
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> wide(-3e9, 3e9);
    std::uniform_int_distribution<int> whole(-100000, 100000);
    std::vector<Extended> values;
    for (int i = 0; i < 100000; ++i) {
        // Three kinds of values: exact ties, values from -4096 to 4096 with very fine fractions,
        // and values that run past both ends of int.
        values.push_back(static_cast<Extended>(whole(rng)) + 0.5L);
        values.push_back(std::ldexp(static_cast<Extended>(rng() >> 1), -50) - 4096);
        values.push_back(static_cast<Extended>(wide(rng)));
    }
    for (const Extended v : values) {
        // The rule's cast to int is undefined outside the range, so these values have no reference
        // result; the Round table covers saturation.
        if (v >= INT_MAX || v <= INT_MIN) continue;
        ASSERT_EQ(RoundHalfEven(v), rule(v)) << static_cast<double>(v);
    }
}

}  // namespace
}  // namespace orvek
