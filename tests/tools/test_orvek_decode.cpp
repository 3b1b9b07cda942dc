#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/decode/DecodeHarness.h"
#include "tests/support/QtPrinters.h"

using namespace orvek;
using namespace orvek::testing;

namespace {

struct ToolRun {
    int exitCode = -1;
    QList<QJsonObject> lines;   // without "PcTime": bytes without a capture's clock take the PC's
    QList<QJsonValue> pcTimes;  // each decode's
    QString stderrText;
};

// "2026-12-16T14:30:05.123+03:00", as the readings log writes a reading's time.
const QRegularExpression kPcTime(
    QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));

// Writes each chunk to a file of its own, so the tool reads each as one receive event.
class Tool : public ::testing::Test {
  protected:
    QStringList files(const QStringList& chunks) {
        QStringList out;
        for (const QString& c : chunks) {
            const QString name = dir.filePath(QStringLiteral("chunk%1").arg(next++));
            QFile f(name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.toLatin1());
            out << name;
        }
        return out;
    }

    ToolRun run(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(ORVEK_DECODE_BIN), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        ToolRun r;
        r.exitCode = p.exitCode();
        r.stderrText = QString::fromUtf8(p.readAllStandardError());
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            if (line.isEmpty()) continue;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            QJsonObject o = doc.object();
            if (o["event"] != "status") {
                // Every decode says its reading's time, or null for a decode that is none.
                EXPECT_TRUE(o.contains("PcTime")) << line.toStdString();
                const QJsonValue t = o.take("PcTime");
                EXPECT_TRUE(o["error"].isNull() ? kPcTime.match(t.toString()).hasMatch()
                                                : t.isNull())
                    << line.toStdString();
                r.pcTimes << t;
            }
            r.lines << o;
        }
        return r;
    }

    QTemporaryDir dir;
    int next = 0;
};

QJsonObject asJson(const QMap<Field, QString>& fields) {
    QJsonObject out;
    for (auto it = fields.begin(); it != fields.end(); ++it) out[fieldName(it.key())] = it.value();
    return out;
}

QJsonObject vector(int angle, const char* color, const char* label, int length, int width) {
    return {{"angle", angle}, {"arrow", 1},       {"color", color},
            {"label", label}, {"length", length}, {"width", width}};
}

TEST_F(Tool, StatusLineThenBothWorkedFramesInOneChunkAndInMany) {
    const QString kkk = kkkExample();
    const QString tech = techExample();
    const QStringList whole = files({"12:30:45 ok\r\n", kkk, tech});
    // Cut where the markers stay whole: ":" and "kkk" in the first piece, "kkkend" in the last.
    const QStringList pieces = files({"12:30:45 ok\r\n", kkk.left(20), kkk.mid(20, 90),
                                      kkk.mid(110), tech.left(5), tech.mid(5, 100), tech.mid(105)});
    const ToolRun one = run(whole);
    const ToolRun many = run(pieces);
    ASSERT_EQ(one.exitCode, 0) << one.stderrText.toStdString();
    ASSERT_EQ(one.lines.size(), 3);
    EXPECT_EQ(many.lines, one.lines);

    EXPECT_EQ(one.lines[0], QJsonObject({{"event", "status"},
                                         {"fields", QJsonObject{{"DeviceTime", "12:30:45 "}}},
                                         {"sent", "b"}}));
    const QJsonObject k = one.lines[1];
    EXPECT_EQ(k["event"], "kkk");
    EXPECT_EQ(k["error"], QJsonValue::Null);
    EXPECT_EQ(k["fields"].toObject(), asJson(kkkExampleFields()));
    EXPECT_EQ(k["views"].toObject(),
              QJsonObject({{"FrameLog", "--------------\n\r" + kkk}, {"KkkFrameView", kkk}}));
    EXPECT_EQ(
        k["vectors"].toArray(),
        QJsonArray({vector(0, "#ffff00", "Ua", 174, 1), vector(-120, "#008000", "Ub", 174, 1),
                    vector(120, "#ff0000", "Uc", 174, 1), vector(-24, "#ffff00", "Ia", 87, 3),
                    vector(95, "#008000", "Ib", 87, 3), vector(-170, "#ff0000", "Ic", 87, 3)}));
    const QJsonObject t = one.lines[2];
    EXPECT_EQ(t["event"], "tech");
    EXPECT_EQ(t["fields"].toObject(), asJson(techExampleFields()));
    EXPECT_EQ(t["views"].toObject(),
              QJsonObject(
                  {{"FrameLog", "--------------\n\r" + tech + "\r\n4"}, {"TechFrameView", tech}}));
    EXPECT_EQ(t["vectors"].toArray()[4], vector(-146, "#008000", "Ib", 87, 3));
}

TEST_F(Tool, ChunkOptionCutsEachFileIntoReceiveEvents) {
    // 16-byte reads keep ":" with "kkk" in the first and "kkkend" whole in the last.
    const ToolRun cutRun = run(QStringList{"--chunk", "16"} + files({kkkExample()}));
    const ToolRun whole = run(files({kkkExample()}));
    ASSERT_EQ(cutRun.lines.size(), 1);
    EXPECT_EQ(cutRun.lines, whole.lines);
    // 7-byte reads tear ":" from "kkk": no frame starts, and that is no error.
    const ToolRun torn = run(QStringList{"--chunk", "7"} + files({kkkExample()}));
    EXPECT_EQ(torn.exitCode, 0);
    EXPECT_TRUE(torn.lines.isEmpty());
}

// A saved terminal view, another terminal's log, a `cat` of the device: one file of many
// messages back to back. Each is decoded on its own, across the blocks the file is read in, just
// as the window decoded them one read at a time.
TEST_F(Tool, FileOfManyMessagesDecodesEveryOneAsEachAloneWould) {
    const QString status = QStringLiteral("12:30:45 ok\r\n");
    const QString round = status + kkkExample() + techExample();
    QString text;
    int rounds = 0;
    // Past the 64 KiB the tool reads at once, so that messages straddle a block boundary.
    while (text.size() < 3 * 65536) {
        text += round;
        ++rounds;
    }
    const ToolRun flat = run(files({text}));
    const ToolRun alone = run(files({status, kkkExample(), techExample()}));
    ASSERT_EQ(flat.exitCode, 0) << flat.stderrText.toStdString();
    ASSERT_EQ(alone.lines.size(), 3);
    ASSERT_EQ(flat.lines.size(), 3 * rounds);
    for (qsizetype i = 0; i < flat.lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(flat.lines[i], alone.lines[i % 3]);
    }
}

TEST_F(Tool, FailedDecodeShowsWhatItWroteAndReceptionGoesOn) {
    QStringList lines = kkkExampleLines();
    lines[12] = "0.00,abc,119.85";
    const ToolRun r = run(files({crlfLines(lines), kkkExample()}));
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 2);
    const QJsonObject failed = r.lines[0];
    EXPECT_EQ(failed["error"], "'abc' is not a valid floating point value");
    QMap<Field, QString> want = leading(kkkWriteOrder(), kkkExampleFields(), 18);
    want[Field::AngleUB] = "abc";
    EXPECT_EQ(failed["fields"].toObject(), asJson(want));
    EXPECT_EQ(failed["vectors"].toArray(), QJsonArray());
    EXPECT_EQ(failed["views"].toObject().keys(), QStringList({"FrameLog", "KkkFrameView"}));
    // The next frame starts the store again and decodes in full.
    EXPECT_EQ(r.lines[1]["error"], QJsonValue::Null);
    EXPECT_EQ(r.lines[1]["fields"].toObject(), asJson(kkkExampleFields()));
}

TEST_F(Tool, MissingDelimiterEndsTheDecodeLikeARejectedValue) {
    const QString cutOff =
        kkkExample().left(kkkExample().indexOf("5.02,4.98")) + "5.02;4.98 kkkend";
    const ToolRun r = run(files({cutOff}));
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 1);
    EXPECT_EQ(r.lines[0]["error"], "missing ',' in line 9");
    EXPECT_EQ(r.lines[0]["fields"].toObject(),
              asJson(leading(kkkWriteOrder(), kkkExampleFields(), 5)));
}

TEST_F(Tool, TechFrameFailingAtTheVectorsShowsTheVectorsDrawnBeforeIt) {
    QStringList lines = techExampleLines();
    lines[13] = "0.0,x,120.0";
    const ToolRun r = run(files({techText(lines)}));
    ASSERT_EQ(r.lines.size(), 1);
    EXPECT_EQ(r.lines[0]["error"], "'x' is not a valid floating point value");
    EXPECT_EQ(r.lines[0]["vectors"].toArray(), QJsonArray({vector(0, "#ffff00", "Ua", 174, 1)}));
    EXPECT_TRUE(r.lines[0]["views"]["FrameLog"].toString().endsWith("\r\n4"));
}

TEST_F(Tool, DiagramFileHoldsTheLastPicture) {
    const QString png = dir.filePath("d.png");
    const ToolRun r = run(QStringList{"--diagram", png} + files({kkkExample()}));
    ASSERT_EQ(r.exitCode, 0);
    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(409, 409));
    EXPECT_EQ(image.pixelColor(300, 204), QColor(255, 255, 0));    // voltage A along 0 degrees
    EXPECT_EQ(image.pixelColor(204, 100), QColor(255, 255, 255));  // the dashed vertical axis
}

struct BadUsage {
    const char* name;
    QStringList args;
    const char* says;
};
using orvek::testing::PrintTo;  // a table's row prints as its name

class ToolUsage : public ::testing::TestWithParam<BadUsage> {};

TEST_P(ToolUsage, EndsWithExitTwoAndSaysWhy) {
    QProcess p;
    p.start(QStringLiteral(ORVEK_DECODE_BIN), GetParam().args);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(GetParam().says));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ToolUsage,
    ::testing::Values(
        BadUsage{"NoFile", {}, "no input file"},
        BadUsage{"ChunkZero", {"--chunk", "0", "x"}, "--chunk needs"},
        BadUsage{"ChunkWithoutNumber", {"--chunk"}, "--chunk needs"},
        BadUsage{"UnknownOption", {"--fast", "x"}, "unknown argument '--fast'"},
        // After "--", every argument is a file, even one that looks like an option.
        BadUsage{"FileAfterDashDash", {"--", "--fast"}, "cannot read --fast"},
        BadUsage{"ChunkAboveTheBound", {"--chunk", "65537", "x"}, "from 1 to 65536, not '65537'"},
        BadUsage{"RuleWithoutTimed", {"--rule", "recorded", "x"}, "--rule needs --timed"},
        BadUsage{"UnknownRule",
                 {"--timed", "--rule", "fast", "x"},
                 "--rule needs quiet or recorded, not 'fast'"},
        BadUsage{"TimedWithChunk",
                 {"--timed", "--chunk", "4", "x"},
                 "--chunk and --timed do not go together"},
        BadUsage{
            "UnreadableFile", {"/nonexistent/frame.bin"}, "cannot read /nonexistent/frame.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
