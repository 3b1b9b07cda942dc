// orvek-report run as a program on readings logs written for the test: its JSON against the
// scripted truth of a day (events, verdicts, every 10-minute unbalance, worked out here by the
// line-voltage formula rather than symmetrical components), the PDF rendered and its text read
// back by poppler, the spreadsheet read back by openpyxl (tests/report/check_xlsx.py), and bad
// input answered with exit status 2, a reason, and no file left behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <complex>
#include <numbers>

#include "tests/analysis/AnalysisTesting.h"
#include "tests/support/LogWriter.h"

namespace orvek {
namespace {

using testing::LogReading;
using testing::Series;

constexpr int kOffset = 180;  // +03:00
// 2026-01-05 00:00 at +03:00.
constexpr std::int64_t kLocalMidnight = testing::kDayStart - kOffset * 60'000LL;
// Every wait on a child process uses this limit of two minutes, for the report program, the
// poppler tools and the Python checker alike, so a hung child fails the test instead of stalling
// the suite.
constexpr int kWaitMs = 120'000;

// The scripted day: 230 V, 5 A and 50 Hz on every phase but for
//   01:00:00, 4 s   B at 180 V              a dip
//   02:00:00, 10 s  all at 256 V            a swell
//   03:00:00, 30 s  all at 0 V              a short interruption
//   06:00–08:00     A 245 V, B 215 V        unbalance above 2 %, voltages within ±10 %
//   10:00–12:00     C 255 V                 above 253 V: a sustained swell, C fails its 95 %
void scriptedDay(std::int64_t sec, LogReading& r) {
    // All three voltages are set afresh on each call, so the result depends on sec alone, whatever
    // r held before. Current, frequency and angles stay as the caller's reading has them.
    r.u = {230, 230, 230};
    // The windows are half-open: seconds 3600 to 3603 are low, which makes exactly 4 s, or eight
    // rows at two rows a second. No two windows overlap, so the order of these lines does not
    // matter.
    if (sec >= 3600 && sec < 3604) r.u[1] = 180;
    if (sec >= 7200 && sec < 7210) r.u = {256, 256, 256};
    if (sec >= 10800 && sec < 10830) r.u = {0, 0, 0};
    if (sec >= 6 * 3600 && sec < 8 * 3600) r.u = {245, 215, 230};
    if (sec >= 10 * 3600 && sec < 12 * 3600) r.u[2] = 255;
}

// u2 in % from the magnitudes of the three line-to-line voltages (the formula of IEC 61000-4-30's
// annex), not from symmetrical components as the analysis computes it; NaN with no voltage.
double lineVoltageUnbalance(const std::array<double, 3>& u, const std::array<double, 3>& angle) {
    // std::polar takes radians, while the readings carry degrees.
    const auto phasor = [](double m, double deg) {
        return std::polar(m, deg * std::numbers::pi / 180);
    };
    const std::complex<double> a = phasor(u[0], angle[0]), b = phasor(u[1], angle[1]),
                               c = phasor(u[2], angle[2]);
    // The differences of the phasors are the line-to-line voltages. Whatever the three phases have
    // in common cancels here, so it cannot enter the unbalance.
    const double ab = std::abs(a - b), bc = std::abs(b - c), ca = std::abs(c - a);
    const double sum2 = ab * ab + bc * bc + ca * ca;
    // With all three phases at 0 V the next line would divide zero by zero. The explicit NaN lets
    // the caller skip such seconds.
    if (sum2 == 0) return std::nan("");
    // For 245, 215 and 230 V at 120° apart, the squared line voltages are 158925, 148575 and
    // 169275, so beta is about 0.334276, root about 0.99717 and the result 3.765 %. Equal line
    // voltages give beta = 1/3, root = 1 and no unbalance.
    const double beta = (std::pow(ab, 4) + std::pow(bc, 4) + std::pow(ca, 4)) / (sum2 * sum2);
    // beta reaches 1/2 when the three line voltages lie on one straight line. Rounding could then
    // push 3 - 6 * beta just below zero, and the clamp keeps the square root real.
    const double root = std::sqrt(std::max(0.0, 3 - 6 * beta));
    return std::sqrt((1 - root) / (1 + root)) * 100;
}

// Seconds count from local midnight of the scripted day, and ms picks the row within the second:
// the kkk row is stamped at 400 ms, the tech row at 900 ms. Interval starts use 0.
QString iso(std::int64_t localSecond, int ms) {
    return QString::fromStdString(
        testing::pcTimeText(kLocalMidnight + localSecond * 1000 + ms, kOffset));
}

// What one run left behind. json is filled only for a --json run that exited with 0; otherwise it
// stays an empty object, so check exitCode before reading figures from it.
struct Outcome {
    int exitCode = -1;
    bool signalled = false;
    QByteArray out;
    QString err;
    QJsonObject json;
};

// GoogleTest builds a new fixture for each test, so each has its own folder, and two tests may use
// the same file names.
class OrvekReport : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Writes a log into the test's folder and returns its path. A smaller count of seconds only
    // cuts the scripted day short: 1200 or 3600 s end before the first event, the dip at second
    // 3600, and so give plain 230 V.
    QString writeDay(const QString& name, const std::string& device = "000123",
                     std::int64_t seconds = 86400,
                     std::function<void(std::int64_t, LogReading&)> script = scriptedDay) {
        Series s;
        s.startUtcMs = kLocalMidnight;
        s.offsetMinutes = kOffset;
        s.seconds = seconds;
        // The captures are by value because the lambda is stored in the series. The device is set
        // before the script runs, so a script may still replace it.
        s.script = [device, script](std::int64_t sec, LogReading& r) {
            r.device = device;
            script(sec, r);
        };
        const QString file = path(name);
        // ASSERT_TRUE returns without a value and would not compile in a function that returns
        // one, hence EXPECT_TRUE here and in run(). The test goes on after a failure at this
        // point.
        EXPECT_TRUE(testing::writeLog(file.toStdString(), s));
        return file;
    }

    // Runs the report program to its end and collects its status and both streams. The extra
    // environment goes to the child only; the test's own stays as it was.
    Outcome run(const QStringList& args, const QStringList& environment = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The split is at the first '=', so a value may itself contain that sign.
        for (const QString& e : environment) env.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVEK_REPORT_BIN), args);
        // This is also false when the program could not be started, for instance because the
        // binary is not there.
        EXPECT_TRUE(p.waitForFinished(kWaitMs));
        Outcome r;
        r.signalled = p.exitStatus() == QProcess::CrashExit;
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = QString::fromUtf8(p.readAllStandardError());
        // A failed run is expected to print nothing on stdout, so parsing its output would only
        // add a second, misleading failure.
        if (args.contains(QStringLiteral("--json")) && r.exitCode == 0) {
            QJsonParseError error;
            // On a parse error the document is null and its object empty; the check below then
            // gives the parser's reason ahead of the lookups that fail because of it.
            r.json = QJsonDocument::fromJson(r.out, &error).object();
            EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        }
        return r;
    }

    // Files in the test's folder other than the logs: what a run left.
    QStringList leftBehind() const {
        QStringList out;
        // Hidden files are listed too, so a temporary file whose name starts with a dot is caught.
        // Subfolders are not searched.
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            if (!f.endsWith(QLatin1String(".csv"))) out << f;
        return out;
    }

    // The folder and everything in it is removed when the fixture is destroyed.
    QTemporaryDir dir;
};

// Finds the criterion for a quantity by its place among that quantity's entries, counted from 0.
// For VoltageC, band 0 is the 95 % criterion and band 1 the 100 % one. An absent entry gives an
// empty object.
QJsonObject entry(const QJsonArray& criteria, const QString& quantity, int band) {
    int seen = 0;
    for (const QJsonValue& v : criteria) {
        const QJsonObject o = v.toObject();
        // The count goes up only on entries of the wanted quantity, because && stops before seen++
        // on the others. For band 1 the first match compares 0 with 1 and is passed over, and the
        // second is returned.
        if (o[QStringLiteral("quantity")].toString() == quantity && seen++ == band) return o;
    }
    return {};
}

// Runs the whole scripted day once and checks the JSON from the outside in: the span, the events,
// the verdicts with their counts, and then each 10-minute interval against values worked out in
// the test.
TEST_F(OrvekReport, JsonHoldsTheScriptedDaysEventsVerdictsAndUnbalance) {
    const QString log = writeDay(QStringLiteral("orvek-000123-20260105-000000.csv"));
    const Outcome r = run({QStringLiteral("--json"), log});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QJsonObject& j = r.json;
    EXPECT_EQ(j["device"].toString(), QStringLiteral("000123"));
    // Each second is logged as two rows, which makes 172,800 readings.
    EXPECT_EQ(j["readings"].toInteger(), 2 * 86400);
    EXPECT_EQ(j["from"].toString(), iso(0, 400));
    EXPECT_EQ(j["to"].toString(), iso(86399, 900));

    // Events: kind, phases, start (the first reading past the threshold), duration and depth.
    const struct {
        const char* kind;
        const char* phases;
        std::int64_t second;
        double duration;
        // The depth is in percent of the 230 V nominal, so volts are divided by 2.3: 180 V gives
        // 78.26 %, and 255 V gives 110.87 %, just past the 110 % that 253 V stands for.
        double extreme;
    } events[] = {{"dip", "B", 3600, 4, 180 / 2.3},
                  {"swell", "ABC", 7200, 10, 256 / 2.3},
                  {"interruption", "ABC", 10800, 30, 0},
                  {"swell", "C", 36000, 7200, 255 / 2.3}};
    const QJsonArray found = j["events"].toArray();
    // This has to be fatal, since the loop below indexes the found events by the expected count.
    ASSERT_EQ(found.size(), static_cast<qsizetype>(std::size(events)))
        << QJsonDocument(found).toJson().toStdString();
    for (std::size_t k = 0; k < std::size(events); ++k) {
        const QJsonObject e = found[static_cast<qsizetype>(k)].toObject();
        SCOPED_TRACE(events[k].kind);
        EXPECT_EQ(e["kind"].toString(), QLatin1String(events[k].kind));
        EXPECT_EQ(e["phases"].toString(), QLatin1String(events[k].phases));
        EXPECT_EQ(e["start"].toString(), iso(events[k].second, 400));
        // The duration runs to the first reading back in range: the dip starts at 3600.400 and the
        // next good row is at 3604.400, which makes 4 s.
        EXPECT_NEAR(e["duration_s"].toDouble(), events[k].duration, 1e-9);
        EXPECT_NEAR(e["extreme_percent"].toDouble(), events[k].extreme, 0.01);
    }

    // Verdicts: 144 intervals, the dip's, the swell's and the interruption's flagged; the long
    // swell's counted (12 intervals of C above 253 V: 8.5 % of 141, more than the 5 % allowed),
    // and the unbalance above 2 % in 24 (the two episodes).
    const QJsonObject verdicts = j["verdicts"].toObject();
    EXPECT_EQ(verdicts["VoltageA"], QJsonValue(true));
    EXPECT_EQ(verdicts["VoltageB"], QJsonValue(true));
    EXPECT_EQ(verdicts["VoltageC"], QJsonValue(false));
    EXPECT_EQ(verdicts["Frequency"], QJsonValue(true));
    EXPECT_EQ(verdicts["Unbalance"], QJsonValue(false));
    const QJsonArray criteria = j["criteria"].toArray();
    EXPECT_EQ(criteria.size(), 9);  // two bands for each voltage and the frequency, one for u2
    const QJsonObject c1 = entry(criteria, QStringLiteral("VoltageC"), 0);
    // Flagged intervals are left out of the assessment: 144 - 3 = 141.
    EXPECT_EQ(c1["n"].toInteger(), 141);
    EXPECT_EQ(c1["n1"].toInteger(), 12);
    EXPECT_EQ(c1["n2"].toInteger(), 12);
    EXPECT_EQ(c1["flagged"].toInteger(), 3);
    EXPECT_EQ(c1["invalid"].toInteger(), 0);
    // 129 of 141 is 91.49 %, short of the 95 % required. The PDF test looks for the same figure in
    // print.
    EXPECT_NEAR(c1["within_percent"].toDouble(), 100.0 * 129 / 141, 1e-3);
    EXPECT_EQ(c1["required_percent"].toDouble(), 95);
    // The 95 % band is 230 V ± 10 %. The wider band checked below reaches down to 230 V less 15 %,
    // which is 195.5 V.
    EXPECT_DOUBLE_EQ(c1["limit"]["low"].toDouble(), 207);
    EXPECT_DOUBLE_EQ(c1["limit"]["high"].toDouble(), 253);
    EXPECT_EQ(c1["pass"], QJsonValue(false));
    const QJsonObject c2 = entry(criteria, QStringLiteral("VoltageC"), 1);
    EXPECT_DOUBLE_EQ(c2["limit"]["low"].toDouble(), 195.5);
    EXPECT_EQ(c2["required_percent"].toDouble(), 100);
    EXPECT_EQ(c2["pass"], QJsonValue(false));
    const QJsonObject a1 = entry(criteria, QStringLiteral("VoltageA"), 0);
    EXPECT_EQ(a1["n1"].toInteger(), 0);
    EXPECT_EQ(a1["pass"], QJsonValue(true));
    const QJsonObject u = entry(criteria, QStringLiteral("Unbalance"), 0);
    EXPECT_EQ(u["n"].toInteger(), 141);
    // Twelve intervals come from 06:00–08:00 at 3.765 %. The other twelve come from 10:00–12:00,
    // where phase C alone is 25 V high: 25 / (230 + 230 + 255) is 3.50 %, also above 2 %.
    EXPECT_EQ(u["n1"].toInteger(), 24);
    // Unbalance has no lower limit, and that must be an explicit null: an absent key would read as
    // undefined, which does not equal null.
    EXPECT_EQ(u["limit"]["low"], QJsonValue(QJsonValue::Null));
    EXPECT_DOUBLE_EQ(u["limit"]["high"].toDouble(), 2);
    EXPECT_EQ(u["pass"], QJsonValue(false));
    EXPECT_TRUE(entry(criteria, QStringLiteral("Unbalance"), 1).isEmpty());
    const QJsonObject f = entry(criteria, QStringLiteral("Frequency"), 0);
    // A day has 86400 / 10 = 8640 ten-second values, and each must be counted once as assessed,
    // flagged or invalid. Only the sum is fixed here, not how many fall under each.
    EXPECT_EQ(f["n"].toInteger() + f["flagged"].toInteger() + f["invalid"].toInteger(), 8640);
    EXPECT_EQ(f["pass"], QJsonValue(true));
    ASSERT_EQ(j["weeks"].toArray().size(), 1);
    // The single day falls into one week, so the week's verdicts must equal those of the whole
    // span.
    EXPECT_EQ(j["weeks"][0]["verdicts"].toObject(), verdicts);

    // Every 10-minute u2: the RMS of the readings' own, each worked out from the line voltages.
    const QJsonArray intervals = j["intervals"].toArray();
    ASSERT_EQ(intervals.size(), 144);
    for (int k = 0; k < 144; ++k) {
        double squares = 0;
        int n = 0;
        for (std::int64_t sec = k * 600; sec < (k + 1) * 600; ++sec) {
            LogReading reading;
            scriptedDay(sec, reading);
            // The reading is made by the same script as the log and keeps its default angles, so
            // both sides start from the same input and differ only in the formula.
            const double u2 = lineVoltageUnbalance(reading.u, reading.angleU);
            // Seconds without voltage have no unbalance and must not count as zero. In interval 18
            // the 30 s interruption leaves 570 seconds, so n is 1140 instead of 1200.
            if (std::isnan(u2)) continue;
            squares += 2 * u2 * u2;  // the kkk and the tech row of the second
            n += 2;
        }
        const QJsonObject v = intervals[k].toObject();
        SCOPED_TRACE(v["start"].toString().toStdString());
        EXPECT_EQ(v["start"].toString(), iso(k * 600, 0));
        // In interval 6 the dip has 50 / 640 = 7.81 % for 4 of 600 seconds, so the RMS is 7.81 ×
        // √(4/600) = 0.638 %. A plain mean would give 0.052 % and fail.
        EXPECT_NEAR(v["Unbalance"].toDouble(), std::sqrt(squares / n), 2e-3);
        // These are 3600, 7200 and 10800 divided by 600. The two-hour swell, intervals 60 to 71,
        // is listed as an event but must not be flagged, or phase C would pass its criterion.
        EXPECT_EQ(v["flagged"].toBool(), k == 6 || k == 12 || k == 18);
        EXPECT_FALSE(v["invalid"].toBool());
    }
    // The 06:00 episode by hand: U2 = (245 + 215∠120° + 230∠−120°)/3 = (22.5 − 13.0j)/3, |U2| =
    // 8.660; U1 = (245 + 215 + 230)/3 = 230; u2 = 3.765 %.
    EXPECT_NEAR(intervals[36]["Unbalance"].toDouble(), 3.765, 0.001);
    // Interval 36 starts at 06:00 (21600 / 600) and interval 60 at 10:00 (36000 / 600). Both lie
    // wholly inside their episode, so the average is the scripted voltage itself.
    EXPECT_NEAR(intervals[36]["VoltageA"].toDouble(), 245, 1e-3);
    EXPECT_NEAR(intervals[60]["VoltageC"].toDouble(), 255, 1e-3);
    EXPECT_EQ(j["quality"]["rows_failed"].toInteger(), 0);
    EXPECT_EQ(j["quality"]["marked"].toInteger(), 0);
    EXPECT_EQ(j["wiring"]["sequence"]["verdict"].toString(), QStringLiteral("ABC"));
}

// The phasor diagram's reading: the span's last that carries every vector, or the last at or
// before --at.
TEST_F(OrvekReport, ThePhasorReadingIsTheLastOrTheOneAtTheTimeAsked) {
    const QString log =
        writeDay(QStringLiteral("a.csv"), "000123", 600, [](std::int64_t sec, LogReading& r) {
            // The angles are written out because the test compares one of them at the end.
            r.angleU = {0, -120, 120};
            // Phase C climbs by 1 V a second and starts again every 50 s, so its voltage shows
            // that the values come from the same row as the time reported.
            r.u = {230, 230, static_cast<double>(200 + sec % 50)};
        });
    const Outcome last = run({QStringLiteral("--json"), log});
    ASSERT_EQ(last.exitCode, 0) << last.err.toStdString();
    EXPECT_EQ(last.json["phasor"]["time"].toString(), iso(599, 900));
    EXPECT_DOUBLE_EQ(last.json["phasor"]["voltage"][2].toDouble(), 249);  // 200 + 599 % 50
    const Outcome at = run({QStringLiteral("--json"), QStringLiteral("--at"),
                            QStringLiteral("2026-01-05T00:01:40.500+03:00"), log});
    ASSERT_EQ(at.exitCode, 0) << at.err.toStdString();
    // The time asked is 100.500 s after midnight, between the rows at 100.400 and 100.900. The
    // later one is nearer to the end of the log but lies past --at.
    EXPECT_EQ(at.json["phasor"]["time"].toString(), iso(100, 400));  // the kkk row of 100 s
    EXPECT_DOUBLE_EQ(at.json["phasor"]["voltage"][2].toDouble(), 200);
    EXPECT_DOUBLE_EQ(at.json["phasor"]["angle_u"][1].toDouble(), -120);
}

// A verdict has three states: true, false and null. Null must appear when no value could be
// assessed, since "no violations" over zero values would otherwise read as a pass.
TEST_F(OrvekReport, NothingIsAPassOnNothing) {
    // Five minutes: every 10-minute interval holds too few readings, so the voltages and the
    // unbalance have no value to assess; the 10-second frequency values have.
    const QString log = writeDay(QStringLiteral("short.csv"), "000123", 300);
    const Outcome r = run({QStringLiteral("--json"), log});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray criteria = r.json["criteria"].toArray();
    for (const char* q : {"VoltageA", "VoltageB", "VoltageC", "Unbalance"}) {
        const QJsonObject e = entry(criteria, QLatin1String(q), 0);
        EXPECT_EQ(e["n"].toInteger(), 0) << q;
        EXPECT_GE(e["invalid"].toInteger(), 1) << q;
        EXPECT_EQ(e["pass"], QJsonValue(QJsonValue::Null)) << q;
        EXPECT_EQ(e["within_percent"], QJsonValue(QJsonValue::Null)) << q;
        EXPECT_EQ(r.json["verdicts"][QLatin1String(q)], QJsonValue(QJsonValue::Null)) << q;
    }
    // Five minutes still hold thirty 10-second values, so the frequency gets a real verdict while
    // the others stay null.
    EXPECT_EQ(entry(criteria, QStringLiteral("Frequency"), 0)["pass"], QJsonValue(true));
}

TEST_F(OrvekReport, AMarkedReadingMakesNoEventAndIsCountedInDataQuality) {
    // 2306 V for 230.6 V, marked by the recorder, in an hour of 230 V.
    const QString log =
        writeDay(QStringLiteral("marked.csv"), "000123", 3600, [](std::int64_t sec, LogReading& r) {
            r.u = {230, 230, 230};
            // The mark is cleared on each call, so it cannot carry over from second 1800 to later
            // ones if the same reading is passed in again.
            r.check.clear();
            if (sec == 1800) {
                // Taken at face value, 2306 V would be a swell of about 1003 % of nominal.
                r.u[0] = 2306;
                r.check = "VoltageA has no decimal point: '2306'";
            }
        });
    const Outcome r = run({QStringLiteral("--json"), log});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.json["events"].toArray().isEmpty());
    EXPECT_EQ(r.json["quality"]["marked"].toInteger(), 2);  // its kkk and its tech row
    EXPECT_EQ(r.json["quality"]["marked_left_out"], QJsonValue(true));
    // Were the marked second counted, the RMS of the interval from 1800 s would rise to about
    // 248.3 V, far outside this tolerance.
    for (const QJsonValue& v : r.json["intervals"].toArray())
        EXPECT_NEAR(v["VoltageA"].toDouble(), 230, 1e-3);
}

// Figures, captions and the first page's caution, as poppler reads them out of the PDF; and a
// page rendered, so the file is one a reader opens.
TEST_F(OrvekReport, PdfOpensAndSaysTheSummaryInRussian) {
    const QString log = writeDay(QStringLiteral("orvek-000123-20260105-000000.csv"));
    const QString pdf = path(QStringLiteral("report.pdf"));
    const Outcome r =
        run({QStringLiteral("--out"), pdf, log}, {QStringLiteral("QT_QPA_PLATFORM=")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    // Finding only the finished report also shows that no temporary file outlived a successful
    // run.
    EXPECT_EQ(leftBehind(), QStringList{QStringLiteral("report.pdf")});

    QProcess text;
    // The final "-" sends the text to stdout, and -layout keeps the columns of the tables in
    // place.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // The test needs poppler's command-line tools on the machine; without them the wait fails
    // here.
    ASSERT_TRUE(text.waitForFinished(kWaitMs));
    ASSERT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
    const QString said = QString::fromUtf8(text.readAllStandardOutput());
    for (const char* expected : {"Оценка качества электроэнергии",
                                 "000123",
                                 "ориентировочная оценка",
                                 "IEC 61000-4-30",
                                 "фликер",
                                 "гармоники",
                                 "События короче",
                                 "Итоги за весь период",
                                 "фазы C",
                                 "не соответствует",
                                 "соответствует",
                                 "Несимметрия",
                                 "Графики за весь период",
                                 "Частота, 10-секундные значения",
                                 "Токи фаз",
                                 "Активная мощность фаз",
                                 "провал",
                                 "перенапряжение",
                                 "кратковременное",
                                 "Проверка подключения",
                                 "Качество данных",
                                 "Векторная диаграмма",
                                 "05.01.2026 01:00:00",
                                 "91,49 %",
                                 "141",
                                 "207,0–253,0 В",
                                 "Не соответствуют нормам: напряжение фазы C, несимметрия"}) {
        // Each phrase is looked for on its own, in any place and order, so moving a section does
        // not break the test but rewording one does.
        EXPECT_TRUE(said.contains(QString::fromUtf8(expected))) << expected;
    }
    QProcess render;
    const QString png = path(QStringLiteral("page"));
    render.start(
        QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"), QStringLiteral("-f"),
         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf, png});
    ASSERT_TRUE(render.waitForFinished(kWaitMs));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    // pdftoppm adds the page number to the name it is given, padded to the width of the document's
    // page count. "-1.png" therefore holds only while the report has fewer than ten pages.
    const QImage page(png + QStringLiteral("-1.png"));
    ASSERT_FALSE(page.isNull());
    // The ratio is scaled to a height of 297 mm, so the width should come out as 210. The
    // tolerance covers rounding to whole pixels at 40 dpi.
    EXPECT_NEAR(page.width() * 297.0 / page.height(), 210, 1);  // A4
    // The verdicts' colours: a red cell for phase C, green for the others.
    int red = 0, green = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Each comparison adds 0 or 1. White and grey fail both tests because their channels
            // are equal, so only tinted pixels count.
            red += c.red() > 230 && c.green() < 215 && c.blue() < 220;
            green += c.green() > 220 && c.red() < 215 && c.blue() < 220;
        }
    // These are low floors rather than measured areas, so they show that the fills are there
    // without fixing the size of the cells.
    EXPECT_GT(red, 20);
    EXPECT_GT(green, 80);
}

// The spreadsheet read back by openpyxl, written under a locale with a decimal comma: every
// figure a number cell, every time a date, the header frozen, and the same figures as the JSON.
TEST_F(OrvekReport, XlsxHoldsNumbersAndDatesTheJsonHolds) {
    const QString log = writeDay(QStringLiteral("orvek-000123-20260105-000000.csv"));
    const QString xlsx = path(QStringLiteral("report.xlsx"));
    const QString pdf = path(QStringLiteral("report.pdf"));
    const QStringList comma{QStringLiteral("LC_ALL=de_DE.UTF-8")};
    // One run makes both the spreadsheet and the PDF, so this also covers asking for two outputs
    // at once.
    const Outcome made =
        run({QStringLiteral("--xlsx"), xlsx, QStringLiteral("--out"), pdf, log}, comma);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const Outcome json = run({QStringLiteral("--json"), log}, comma);
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QString jsonFile = path(QStringLiteral("report.json"));
    QFile f(jsonFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json.out);
    // The file must be closed before the checker starts, because until then part of the JSON may
    // still sit in the write buffer.
    f.close();
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(CHECK_XLSX), xlsx, jsonFile});
    ASSERT_TRUE(check.waitForFinished(kWaitMs));
    // The script's exit status is the verdict, and its output is shown only when that is not 0.
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}

TEST_F(OrvekReport, BadInputIsRefusedWithItsReasonAndLeavesNoFile) {
    const QString good =
        writeDay(QStringLiteral("orvek-000123-20260105-000000.csv"), "000123", 1200);
    // The second instrument's log sits in a folder of its own, so only the row that names this
    // folder as an input brings it in.
    const QString other = path(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    Series s;
    s.startUtcMs = kLocalMidnight;
    s.seconds = 600;
    s.script = [](std::int64_t, LogReading& r) { r.device = "000777"; };
    ASSERT_TRUE(testing::writeLog((other + QStringLiteral("/b.csv")).toStdString(), s));
    // The .csv ending matters twice: leftBehind() passes over the file, and it looks like a log by
    // name although its content is not one.
    const QString notALog = path(QStringLiteral("notes.csv"));
    testing::writeFile(notALog, "just some text\n");
    const QString empty = path(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    // An existing report must survive a run that fails.
    const QString pdf = path(QStringLiteral("report.pdf"));
    testing::writeFile(pdf, "the old report");
    const QString xlsx = path(QStringLiteral("report.xlsx"));

    const struct {
        const char* name;
        QStringList args;
        const char* says;
    } rows[] = {
        {"a file that is no readings log", {notALog}, "is not a readings log"},
        {"a folder with no log", {empty}, "no readings log (*.csv) in this folder"},
        {"a path that is not there", {path(QStringLiteral("missing.csv"))}, "no such file"},
        {"several instruments",
         {good, other},
         "several instruments: 000123, 000777; choose one with --device"},
        {"an instrument not there",
         {QStringLiteral("--device"), QStringLiteral("000999"), good},
         "no instrument 000999 in the inputs (there: 000123)"},
        {"a month that is not one",
         {QStringLiteral("--from"), QStringLiteral("2026-13-01"), good},
         "--from: '2026-13-01' names no day"},
        {"a time that is no ISO 8601",
         {QStringLiteral("--to"), QStringLiteral("yesterday"), good},
         "--to: 'yesterday' is not an ISO 8601"},
        {"an hour that is not one",
         {QStringLiteral("--at"), QStringLiteral("2026-01-05T24:00"), good},
         "names no time of the day"},
        {"a span that ends before it starts",
         {QStringLiteral("--from"), QStringLiteral("2026-01-06"), QStringLiteral("--to"),
          QStringLiteral("2026-01-05"), good},
         "is not before --to"},
        {"a span without readings",
         {QStringLiteral("--from"), QStringLiteral("2026-02-01T00:00:00Z"), good},
         "no readings of 000123 in the span"},
        {"a nominal that is no number",
         {QStringLiteral("--nominal"), QStringLiteral("2,30"), good},
         "--nominal needs volts"},
        {"nothing asked for", {good}, "nothing to make"},
        {"no input", {}, "no readings log given"},
        {"a report over the log it reads",
         {QStringLiteral("--xlsx"), good, good},
         "is one of the readings logs read; the report never replaces one"},
        {"a folder that cannot be written",
         {QStringLiteral("--xlsx"), path(QStringLiteral("nowhere/r.xlsx")), good},
         "No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList args = row.args;
        // Most rows get both outputs added, so that a refused run has files it could wrongly
        // leave. Rows with their own --xlsx keep it, and the "nothing to make" row must ask for no
        // output at all. The row without input does get them, so that its reason is the absent
        // log.
        if (!args.contains(QStringLiteral("--xlsx")) && !QString(row.says).contains("nothing"))
            args = QStringList{QStringLiteral("--out"), pdf, QStringLiteral("--xlsx"), xlsx} + args;
        const Outcome r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("orvek-report: "))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(row.says))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        // The same list must hold after each row: no report.xlsx and no temporary file, only the
        // PDF put there beforehand.
        EXPECT_EQ(leftBehind(), QStringList{QStringLiteral("report.pdf")});
        QFile old(pdf);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        // The name alone would not show a truncated or rewritten file, so the old content is
        // compared as well.
        EXPECT_EQ(old.readAll(), QByteArray("the old report"));
    }
}

TEST_F(OrvekReport, ACutRowIsNamedAndTheReportStillMade) {
    const QString log = writeDay(QStringLiteral("cut.csv"), "000123", 1200);
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Cutting 40 bytes takes the end of the last row together with its line break. The
        // enclosing block closes the file before the program reads it.
        ASSERT_TRUE(f.resize(f.size() - 40));  // a crash mid-row: the last line has no end
    }
    const Outcome r = run({QStringLiteral("--json"), log});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("1 row(s) did not read"))) << r.err.toStdString();
    // A header line and 1200 × 2 rows make 2401 lines, so the cut row is the last line, and 2399
    // readings remain.
    EXPECT_TRUE(r.err.contains(QStringLiteral("line 2401"))) << r.err.toStdString();
    EXPECT_EQ(r.json["readings"].toInteger(), 2399);
    EXPECT_EQ(r.json["quality"]["rows_failed"].toInteger(), 1);
    const QJsonObject p = r.json["quality"]["problems"][0].toObject();
    EXPECT_EQ(p["file"].toString(), log);
    EXPECT_EQ(p["line"].toInteger(), 2401);
    EXPECT_TRUE(p["reason"].toString().contains(QStringLiteral("cut")))
        << p["reason"].toString().toStdString();
}

// A run ended by a signal after its files were opened leaves neither them nor their temporary
// names, whatever point it had reached; one that finished first left whole files.
TEST_F(OrvekReport, ARunEndedBySignalLeavesNoTemporaryFile) {
    const QString log = writeDay(QStringLiteral("orvek-000123-20260105-000000.csv"));
    const QString pdf = path(QStringLiteral("report.pdf"));
    QProcess p;
    // The process is started directly, since run() returns only after the program has ended and
    // the signal has to reach it while it works.
    p.start(QStringLiteral(ORVEK_REPORT_BIN),
            {QStringLiteral("--progress"), QStringLiteral("--out"), pdf, log});
    ASSERT_TRUE(p.waitForReadyRead(kWaitMs));  // "progress 0": the temporary file is made
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(kWaitMs));
    // The program may finish before the signal arrives, so both outcomes are accepted. A run that
    // caught the signal, cleaned up and then exited normally with another status would fail in the
    // else branch.
    if (p.exitStatus() == QProcess::CrashExit) {
        EXPECT_TRUE(leftBehind().isEmpty()) << leftBehind().join(' ').toStdString();
    } else {
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(leftBehind(), QStringList{QStringLiteral("report.pdf")});
    }
}

TEST_F(OrvekReport, ProgressRunsFromZeroToAHundred) {
    const QString log =
        writeDay(QStringLiteral("orvek-000123-20260105-000000.csv"), "000123", 3600);
    const Outcome r = run({QStringLiteral("--progress"), QStringLiteral("--xlsx"),
                           path(QStringLiteral("r.xlsx")), log});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Without the trim, the final line break would add an empty last element, and the check for
    // "progress 100" would fail.
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    // At least one step must be reported between 0 and 100.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front(), "progress 0");
    EXPECT_EQ(lines.back(), "progress 100");
    int last = -1;
    for (const QByteArray& l : lines) {
        ASSERT_TRUE(l.startsWith("progress ")) << l.toStdString();
        // "progress " is nine characters long. Text that is no number converts to 0, which the
        // strict rise below rejects on any line after the first.
        const int percent = l.mid(9).toInt();
        // Repeated values are refused as well as falling ones. Starting last at -1 lets the
        // opening 0 through.
        EXPECT_GT(percent, last);
        last = percent;
    }
}

}  // namespace
}  // namespace orvek
