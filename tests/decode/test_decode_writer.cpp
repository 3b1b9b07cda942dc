// A decode's failure is written down rather than thrown, and the output of one decode serves the
// next: what ends a decode must still end it at once, keep the first reason and leave nothing of
// what came after it, and a used output must come out as a new one would.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "core/ValueRules.h"
#include "decode/DecodeWriter.h"
#include "decode/FrameScanner.h"
#include "tests/decode/DecodeHarness.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

// Every step of an output on its own line, so two outputs compare whole.
std::string described(const DecodeOutput& out) {
    std::ostringstream s;
    s << "consumed " << out.consumed << " error "
      << (out.error ? out.error->text().toStdString() : "-") << " text "
      << out.frameText.toStdString() << "\n";
    for (const DecodeStep& d : out.steps)
        s << static_cast<int>(d.kind) << " " << static_cast<int>(d.field) << " "
          << static_cast<int>(d.view) << " " << d.angle << " " << d.width << " " << d.length << " "
          << d.color.name().toStdString() << " " << d.arrow << " " << d.text.toStdString() << "\n";
    return s.str();
}

struct Writing {
    DecodeOutput out;
    DecodeInputs in;
    DecodeWriter w{out, in};
};

// Each thing a decoder does, one at a time, so a test can do it after a failure.
const std::vector<std::pair<const char*, std::function<void(DecodeWriter&)>>>& allWrites() {
    static const std::vector<std::pair<const char*, std::function<void(DecodeWriter&)>>> k{
        {"set", [](DecodeWriter& w) { w.set(Field::VoltageA, QStringLiteral("230.6")); }},
        {"setView", [](DecodeWriter& w) { w.setView(View::FrameLog, QStringLiteral("x")); }},
        {"appendView", [](DecodeWriter& w) { w.appendView(View::FrameLog, QStringLiteral("x")); }},
        {"resetDiagram", [](DecodeWriter& w) { w.resetDiagram(); }},
        {"referenceAngle", [](DecodeWriter& w) { w.referenceAngle(5); }},
        {"drawVector",
         [](DecodeWriter& w) {
             w.drawVector(5, 1, VectorColor{255, 0, 0}, 10, "Ua", true);
         }},
        {"presentDiagram", [](DecodeWriter& w) { w.presentDiagram(); }},
    };
    return k;
}

TEST(DecodeWriter, AfterTheFirstFailureNothingIsWrittenAndItsReasonStays) {
    for (const auto& [name, write] : allWrites()) {
        SCOPED_TRACE(name);
        Writing t;
        write(t.w);
        ASSERT_EQ(t.out.steps.size(), 1u);
        t.w.fail(DecodeError(QStringLiteral("first")));
        for (const auto& [other, writeAgain] : allWrites()) writeAgain(t.w);
        t.w.consumed();
        t.w.fail(DecodeError(QStringLiteral("second")));
        EXPECT_EQ(t.out.steps.size(), 1u);
        EXPECT_FALSE(t.out.consumed);
        ASSERT_TRUE(t.out.error.has_value());
        EXPECT_EQ(t.out.error->text(), "first");
    }
}

TEST(DecodeWriter, ANumberThatDoesNotReadFailsWithTheNumberRulesMessage) {
    Writing t;
    EXPECT_EQ(t.w.number(u"-120.15"), -120.15L);
    EXPECT_FALSE(t.w.failed());
    EXPECT_EQ(t.w.number(u"12,5"), 0);
    ASSERT_TRUE(t.out.error.has_value());
    EXPECT_EQ(t.out.error->text(), NotANumberError(u"12,5").text());
    EXPECT_EQ(t.out.error->text(), "'12,5' is not a valid floating point value");
    // Once failed, even a number reads as 0, and the reason stays the first one.
    EXPECT_EQ(t.w.number(u"7"), 0);
    EXPECT_EQ(t.w.number(u"x"), 0);
    EXPECT_EQ(t.out.error->text(), "'12,5' is not a valid floating point value");
}

TEST(FrameScanner, AMissingDelimiterFailsTheDecodeAndLaterScansFindNothing) {
    Writing t;
    const QString text = QStringLiteral("ab,cd\nef");
    const FrameScanner sc(text, t.w);
    int asked = 0;
    const auto comma = [&asked] {
        ++asked;
        return QStringLiteral("',' somewhere");
    };
    EXPECT_EQ(sc.first(u',', 1, comma), 3);
    EXPECT_EQ(sc.lastBefore(u'\n', 8, comma), 6);
    EXPECT_EQ(sc.field(1, 2), "ab");
    EXPECT_EQ(asked, 0);  // its words are only made for a failure

    EXPECT_EQ(sc.first(u',', 4, comma), 0);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(t.out.error.has_value());
    EXPECT_EQ(t.out.error->text(), "missing ',' somewhere");

    // What would be found before the failure is not found after it, and no other reason wins.
    EXPECT_EQ(sc.first(u'a', 1, QStringLiteral("'a'")), 0);
    EXPECT_EQ(sc.lastBefore(u'a', 8, QStringLiteral("'a'")), 0);
    EXPECT_EQ(sc.afterNthLf(1, 1, QStringLiteral("LF")), 0);
    EXPECT_EQ(sc.field(1, 2), QString());
    EXPECT_EQ(sc.at(1), QChar());
    EXPECT_EQ(sc.first(u'z', 1, comma), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(t.out.error->text(), "missing ',' somewhere");
}

TEST(FrameScanner, AReadOutsideTheTextFailsTheDecode) {
    for (const auto& [name, read] :
         std::vector<std::pair<const char*, std::function<void(const FrameScanner&)>>>{
             {"field", [](const FrameScanner& sc) { sc.field(2, 9); }},
             {"at", [](const FrameScanner& sc) { sc.at(0); }}}) {
        SCOPED_TRACE(name);
        Writing t;
        const QString text = QStringLiteral("abc");
        read(FrameScanner(text, t.w));
        EXPECT_TRUE(t.w.failed());
    }
}

TEST(RunDecode, AThrownDecodeErrorEndsTheDecodeKeepingTheStepsBeforeIt) {
    DecodeOutput out;
    runDecode(out, DecodeInputs{}, [](DecodeWriter& w) {
        w.set(Field::VoltageA, QStringLiteral("230.6"));
        w.set(Field::VoltageB, FormatGeneral(ParseFrameNumber(QStringLiteral("x"))));
    });
    ASSERT_EQ(out.steps.size(), 1u);
    EXPECT_EQ(out.steps[0].text, "230.6");
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->text(), "'x' is not a valid floating point value");
}

// A session decodes every frame into one output: whatever the one before left in it, each
// decode's output is the one a fresh output gets.
TEST(RunDecode, AUsedOutputComesOutAsANewOne) {
    const QString kkk = kkkExample();
    const QString tech = techExample();
    const DecodeInputs in{true, true, 174};
    struct Frame {
        const char* name;
        bool isKkk;
        QStringList chunks;
    };
    const std::vector<Frame> frames{
        {"kkk", true, cut(kkk, 40)},
        {"kkk with a bad angle", true, {QString(kkk).replace("-120.15", "x")}},
        {"kkk without its time", true, {QString(kkk).replace(":", ".")}},
        {"tech", false, {tech}},
        {"tech with a bad counter", false, {QString(tech).replace("100000", "1x")}},
        {"tech cut short", false, {tech.left(100)}},
    };
    const auto decode = [&in](const Frame& f, DecodeOutput& out) {
        if (f.isKkk)
            decodeKkkFrame(f.chunks, in, out);
        else
            decodeTechFrame(f.chunks, in, out);
    };
    for (const Frame& before : frames)
        for (const Frame& after : frames) {
            SCOPED_TRACE(std::string(before.name) + " then " + after.name);
            DecodeOutput used;
            decode(before, used);
            decode(after, used);
            DecodeOutput fresh;
            decode(after, fresh);
            EXPECT_EQ(described(used), described(fresh));
        }
}

}  // namespace
