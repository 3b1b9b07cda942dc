// Every frame that follows the layouts is a reading, with its values right, whatever values the
// layouts and the number rule allow: angles out to several hundred degrees, exponents, whole
// numbers, blanks around a value, text after the time. Delivered through every adapter model at
// several paces and as one flat file, as the window and orvek-decode read them. (Found from
// outside: such frames were turned away, 239 of every 400, by a check that took what only looked
// unusual for garbling.)

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <cmath>

#include "receive/GatheringRule.h"
#include "session/Session.h"
#include "sim/SimAdapter.h"
#include "sim/SimFrames.h"
#include "sim/SimWriter.h"
#include "tests/support/RecordingCanvas.h"

namespace orvek {
namespace {

using sim::SimReading;

// A value written in one of the forms a frame may carry it in, and the number it stands for.
struct Written {
    QString text;
    double value = 0;
};

// `hundredths` / 100 in a random form; `needsPoint`: the layout finds the value's end from its
// "." (a TechFrame's frequency and N current), and `endsAtBlank`: a blank after it would end it.
Written varied(QRandomGenerator& rng, qint64 hundredths, bool needsPoint, bool endsAtBlank) {
    const QString plain = sim::scaledDecimalText(hundredths, 2);
    const double value = static_cast<double>(hundredths) / 100;
    switch (rng.bounded(needsPoint ? 3 : 5)) {
        case 0:
            return {plain, value};
        case 1: {
            // d.ddddE±n with the same digits: "230.15" as "2.3015E2".
            const QString digits =
                sim::scaledDecimalText(hundredths < 0 ? -hundredths : hundredths, 0);
            const int exponent = static_cast<int>(digits.size()) - 3;
            QString mantissa = digits.left(1) + QLatin1Char('.') + digits.mid(1);
            return {(hundredths < 0 ? QStringLiteral("-") : QString()) + mantissa +
                        (rng.bounded(2) ? QStringLiteral("E") : QStringLiteral("e")) +
                        QString::number(exponent),
                    value};
        }
        case 2:
            return {QStringLiteral(" ") + plain + (endsAtBlank ? QString() : QStringLiteral("  ")),
                    value};
        case 3: {
            const qint64 whole = (hundredths >= 0 ? hundredths + 50 : hundredths - 50) / 100;
            return {sim::scaledDecimalText(whole, 0), static_cast<double>(whole)};
        }
        default:
            return {QStringLiteral("+") + plain.mid(plain.startsWith(u'-') ? 1 : 0),
                    std::fabs(value)};
    }
}

double wrapOnce(double a) {
    if (a < -180) a += 360;
    if (a > 180) a -= 360;
    return a;
}

// One frame's texts, and what the reading must hold for each measurement.
struct Frame {
    QByteArray bytes;
    FrameKind kind;
    std::map<Field, double> expected;
};

Frame makeFrame(QRandomGenerator& rng, FrameKind kind, int n) {
    SimReading r;
    const QTime t = QTime(10, 0).addSecs(n);
    r.time = t.toString(QStringLiteral("HH:mm:ss")) +
             (rng.bounded(3) == 0 ? QStringLiteral(" sync") : QString());
    r.date = QStringLiteral("15.04.19");
    r.number = QStringLiteral("000123");
    r.wiringMark = rng.bounded(2) ? QLatin1Char('3') : QLatin1Char('4');
    r.recordsMinutes = 1000 + n;
    r.powerFactor = QStringLiteral("0.906");
    r.unbalance = QStringLiteral("0.26");
    Frame f{{}, kind, {}};
    const bool tech = kind == FrameKind::Tech;
    const auto put = [&](std::array<QString, 3>& texts, Field first, qint64 base, qint64 spread,
                         bool angles) {
        for (int k = 0; k < 3; ++k) {
            qint64 h = base + rng.bounded(static_cast<int>(spread)) - spread / 2;
            if (angles) h += 36000 * (rng.bounded(5) - 2);  // out to two turns either way
            const Written w = varied(rng, h, false, false);
            texts[static_cast<std::size_t>(k)] = w.text;
            f.expected[static_cast<Field>(int(first) + k)] = w.value;
        }
    };
    put(r.voltage, Field::VoltageA, 23000, 2000, false);
    put(r.current, Field::CurrentA, 500, 200, false);
    put(r.powerS, Field::PowerSA, 115000, 10000, false);
    put(r.powerP, Field::PowerPA, 104000, 10000, false);
    put(r.powerQ, Field::PowerQA, 48000, 10000, false);
    put(r.angleU, Field::AngleUA, 0, 36000, true);
    put(r.angleI, Field::AngleIA, -2500, 36000, true);
    put(r.angleUI, Field::AngleUIA, 2500, 4000, true);
    if (tech && !r.angleUI[0].contains(u'.')) {
        // The layout finds a TechFrame's voltage-to-current row by the first "." after its "t"
        // line: that row carries one.
        r.angleUI[0] = sim::scaledDecimalText(2512, 2);
        f.expected[Field::AngleUIA] = 25.12;
    }
    const Written frequency = varied(rng, 5000 + rng.bounded(20) - 10, true, true);
    const Written currentN = varied(rng, 10 + rng.bounded(40), true, true);
    r.frequency = frequency.text;
    r.currentN = currentN.text;
    if (tech) {
        f.expected[Field::Frequency] = frequency.value;
        f.expected[Field::CurrentN] = currentN.value;
    } else {
        // The KkkFrame shows its angles wrapped once, and works out the differences itself.
        for (int k = 0; k < 3; ++k) {
            const auto u = static_cast<Field>(int(Field::AngleUA) + k);
            const auto i = static_cast<Field>(int(Field::AngleIA) + k);
            f.expected[u] = wrapOnce(f.expected[u]);
            f.expected[i] = wrapOnce(f.expected[i]);
            f.expected[static_cast<Field>(int(Field::AngleUIA) + k)] =
                wrapOnce(f.expected[u] - f.expected[i]);
        }
    }
    f.bytes = tech ? sim::techFrameText(r) : sim::kkkFrameText(r);
    return f;
}

struct Run {
    std::vector<Frame> frames;
    std::vector<Reading> readings;
    QStringList failures;
};

void expectEveryFrameReadRight(const Run& run) {
    EXPECT_EQ(run.failures, QStringList());
    ASSERT_EQ(run.readings.size(), run.frames.size());
    for (std::size_t n = 0; n < run.frames.size(); ++n) {
        const Frame& f = run.frames[n];
        const Reading& r = run.readings[n];
        SCOPED_TRACE(f.bytes.toStdString());
        ASSERT_EQ(r.kind, f.kind);
        for (const auto& [field, value] : f.expected) {
            // A KkkFrame's voltage-to-current angles are cut, not rounded, to three places.
            const bool cut =
                f.kind == FrameKind::Kkk && field >= Field::AngleUIA && field <= Field::AngleUIC;
            EXPECT_NEAR(r.number(field), value, cut ? 1e-3 + 1e-9 : 1e-9)
                << fieldName(field).toStdString();
        }
        // The cosine of the voltage-to-current angle cut to three places, taken with 3.14.
        for (int k = 0; k < 3; ++k) {
            const double ui = r.number(static_cast<Field>(int(Field::AngleUIA) + k));
            EXPECT_NEAR(r.number(static_cast<Field>(int(Field::CosA) + k)),
                        std::cos(ui * 3.14 / 180), 2e-3);
        }
    }
}

std::vector<Frame> frames(quint32 seed, int count) {
    QRandomGenerator rng(seed);
    std::vector<Frame> out;
    for (int n = 0; n < count; ++n)
        out.push_back(makeFrame(rng, n % 2 ? FrameKind::Tech : FrameKind::Kkk, n / 2));
    return out;
}

struct Taker {
    Session session{SessionDeps{}};
    testing::RecordingCanvas canvas;
    Run run;
    Taker() {
        session.setDiagram(&canvas);
        session.startFresh();
        session.setTerminalKept(false);
        QObject::connect(&session, &Session::readingTaken,
                         [this](const Reading& r) { run.readings.push_back(r); });
        QObject::connect(&session, &Session::decodeFailed,
                         [this](const QString& m) { run.failures << m; });
    }
    void chunk(const QByteArray& bytes, bool busy) {
        for (const DecodeError& e : session.receiveChunk(bytes, busy).decodeFailures)
            run.failures << e.text();
    }
};

class VariedValues : public ::testing::TestWithParam<std::tuple<sim::AdapterModel, int>> {};

// Each frame made every 1/rate s, put on the line once it is free, handed over as the adapter
// does, and read as the window reads its port.
TEST_P(VariedValues, EveryFrameIsAReadingWithItsValuesRight) {
    const auto [model, perSecond] = GetParam();
    Taker taker;
    taker.run.frames = frames(20270104 + perSecond, 400);
    sim::SimAdapter adapter(model, 7);
    ChunkGatherer gatherer(GatheringRule::quietLine(), kMaxChunkBytes,
                           [&](const QByteArray& c, bool busy) { taker.chunk(c, busy); });
    qint64 lineFreeNs = 0;
    for (std::size_t n = 0; n < taker.run.frames.size(); ++n) {
        const QByteArray& bytes = taker.run.frames[n].bytes;
        const qint64 madeNs = static_cast<qint64>(n) * 1'000'000'000 / perSecond;
        const qint64 startNs = std::max(madeNs, lineFreeNs);
        lineFreeNs = startNs + sim::SimWriter::lineNanoseconds(bytes.size());
        for (const sim::AdapterPiece& p : adapter.pieces(bytes, startNs))
            gatherer.received(p.availableNs / 1000, p.bytes);
    }
    gatherer.flush();
    expectEveryFrameReadRight(taker.run);
}

INSTANTIATE_TEST_SUITE_P(Adapters, VariedValues,
                         ::testing::Combine(::testing::ValuesIn(sim::adapterModels()),
                                            ::testing::Values(2, 10, 20, 40)),
                         [](const auto& info) {
                             return sim::adapterModelName(std::get<0>(info.param)).toStdString() +
                                    "_" + std::to_string(std::get<1>(info.param)) + "_a_second";
                         });

// A flat file (a saved terminal view, a `cat` of the device) read in 64 KiB blocks, each with
// more of the stream after it, as orvek-decode reads one.
TEST(VariedValuesFlat, EveryFrameOfAFlatFileIsAReadingWithItsValuesRight) {
    Taker taker;
    taker.run.frames = frames(7, 400);
    QByteArray all;
    for (const Frame& f : taker.run.frames) all += f.bytes;
    for (qsizetype at = 0; at < all.size(); at += 65536)
        taker.chunk(all.mid(at, 65536), at + 65536 < all.size());
    taker.chunk(QByteArray(), false);
    expectEveryFrameReadRight(taker.run);
}

}  // namespace
}  // namespace orvek
