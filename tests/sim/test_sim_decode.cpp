// What the simulated instrument sends is what the viewer's decoders read: every field of a
// decoded frame equals the value the model sent.

#include <gtest/gtest.h>

#include <QList>
#include <cmath>
#include <utility>

#include "decode/FrameDecoders.h"
#include "session/Session.h"
#include "sim/SimFrames.h"
#include "sim/SimInstrument.h"
#include "sim/SimWriter.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingCanvas.h"

using namespace orvek;
using namespace orvek::sim;

namespace {

using Vector = orvek::testing::RecordingCanvas::Vector;

struct Viewer {
    DisplayFields fields;
    orvek::testing::RecordingCanvas canvas;
    Viewer() {
        fields.setTicked(CheckBox::ShowVoltageVectors, true);
        fields.setTicked(CheckBox::ShowCurrentVectors, true);
    }
    // The frame's chunks, as the receive path hands them over, through the decoder of `kind`;
    // what it did is played onto the fields and the canvas. True when it used the frame up.
    bool decode(FrameKind kind, const QByteArrayList& pieces) {
        QStringList chunks;
        for (const QByteArray& c : pieces) chunks << QString::fromLatin1(c);
        const DecodeInputs in{true, true, canvas.radius()};
        const DecodeOutput out =
            kind == FrameKind::Kkk ? decodeKkkFrame(chunks, in) : decodeTechFrame(chunks, in);
        applyDecode(out, fields, &canvas);
        EXPECT_TRUE(out.ok()) << (out.error ? out.error->text().toStdString() : "");
        return out.consumed;
    }
    QString operator[](Field f) const { return fields.get(f); }
};

int roundHalfEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

QByteArrayList chunksOf(const QByteArray& frame, int way, QRandomGenerator& rng) {
    switch (way) {
        case 0:
            return {frame};  // one read
        case 1:
            return SimWriter::pacedPieces(frame, rng);  // what a USB adapter hands over
        default:
            return SimWriter::tornPieces(frame, {16, 64, 128});
    }
}

QString span(qint64 minutes) {
    return QString::number(minutes / 1440) + " дн." + QString::number(minutes % 1440 / 60) + " ч." +
           QString::number(minutes % 60) + " м.";
}

const QList<Field> kVoltage{Field::VoltageA, Field::VoltageB, Field::VoltageC};
const QList<Field> kCurrent{Field::CurrentA, Field::CurrentB, Field::CurrentC};
const QList<Field> kPowerS{Field::PowerSA, Field::PowerSB, Field::PowerSC};
const QList<Field> kPowerP{Field::PowerPA, Field::PowerPB, Field::PowerPC};
const QList<Field> kPowerQ{Field::PowerQA, Field::PowerQB, Field::PowerQC};
const QList<Field> kAngleU{Field::AngleUA, Field::AngleUB, Field::AngleUC};
const QList<Field> kAngleI{Field::AngleIA, Field::AngleIB, Field::AngleIC};
const QList<Field> kAngleUI{Field::AngleUIA, Field::AngleUIB, Field::AngleUIC};
const QList<Field> kCos{Field::CosA, Field::CosB, Field::CosC};

void expectCommonFields(const Viewer& v, const SimReading& r) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(v[kVoltage[k]], r.voltage[k]) << k;
        EXPECT_EQ(v[kCurrent[k]], r.current[k]) << k;
        EXPECT_EQ(v[kPowerS[k]], r.powerS[k]) << k;
        EXPECT_EQ(v[kPowerP[k]], r.powerP[k]) << k;
        EXPECT_EQ(v[kPowerQ[k]], r.powerQ[k]) << k;
        // Cut to three decimals and taken with 3.14 for pi: within a few thousandths.
        EXPECT_NEAR(v[kCos[k]].toDouble(), r.cosPhi[k], 0.003) << k;
    }
}

void expectVectors(const Viewer& v, const SimReading& r) {
    const bool lineToLine = r.wiringMark == QLatin1Char('3');
    const QStringList uLabels =
        lineToLine ? QStringList{"Uab", "Ubc", "Uca"} : QStringList{"Ua", "Ub", "Uc"};
    ASSERT_EQ(v.canvas.vectors.size(), 6);
    for (int k = 0; k < 3; ++k) {
        const Vector& u = v.canvas.vectors[k];
        const Vector& i = v.canvas.vectors[3 + k];
        EXPECT_EQ(u.label, uLabels[k]);
        EXPECT_EQ(u.angle, roundHalfEven(r.angleUDeg[k]));
        EXPECT_EQ(u.length, 174);
        EXPECT_EQ(i.label, QStringList({"Ia", "Ib", "Ic"})[k]);
        EXPECT_EQ(i.angle, roundHalfEven(r.angleIDeg[k]));
        EXPECT_EQ(i.length, 87);
    }
}

}  // namespace

TEST(SimDecode, EveryKkkFrameFieldEqualsWhatTheModelSent) {
    NetworkModel model(31);
    QRandomGenerator rng(32);
    Viewer v;
    QDateTime clock(QDate(2019, 4, 16), QTime(23, 59, 58), Qt::UTC);
    for (int n = 0; n < 60; ++n, clock = clock.addSecs(1)) {
        SCOPED_TRACE(n);
        const SimReading r =
            model.next(clock, "000123", QLatin1Char(n % 2 ? '3' : '4'), 100000 + n);
        EXPECT_TRUE(v.decode(FrameKind::Kkk, chunksOf(kkkFrameText(r), n % 3, rng)));

        EXPECT_EQ(v[Field::DeviceTime], r.time);
        EXPECT_EQ(v[Field::DeviceNumber], r.number + "\r");  // the number line's CR stays
        expectCommonFields(v, r);
        for (int k = 0; k < 3; ++k) {
            // The KkkFrame's angles come back wrapped and reformatted ("0.00" shows as "0").
            EXPECT_DOUBLE_EQ(v[kAngleU[k]].toDouble(), r.angleUDeg[k]) << k;
            EXPECT_DOUBLE_EQ(v[kAngleI[k]].toDouble(), r.angleIDeg[k]) << k;
            EXPECT_NEAR(v[kAngleUI[k]].toDouble(), r.angleUIDeg[k], 0.0011) << k;
        }
        expectVectors(v, r);
        EXPECT_EQ(v.fields.view(View::KkkFrameView), QString::fromLatin1(kkkFrameText(r)));
    }
}

TEST(SimDecode, EveryTechFrameFieldEqualsWhatTheModelSent) {
    NetworkModel model(41);
    QRandomGenerator rng(42);
    Viewer v;
    QDateTime clock(QDate(2024, 2, 28), QTime(23, 59, 30), Qt::UTC);
    for (int n = 0; n < 60; ++n, clock = clock.addSecs(1)) {
        SCOPED_TRACE(n);
        const qint64 records = QList<qint64>{0, 1439, 1440, 100000, 527039}[n % 5] + n;
        const SimReading r = model.next(clock, "12345", QLatin1Char(n % 2 ? '3' : '4'), records);
        EXPECT_TRUE(v.decode(FrameKind::Tech, chunksOf(techFrameText(r), n % 3, rng)));

        EXPECT_EQ(v[Field::DeviceNumber], r.number);
        EXPECT_EQ(v[Field::DeviceDate], r.date);
        EXPECT_EQ(v[Field::DeviceTime], r.time);
        EXPECT_EQ(v[Field::Frequency], r.frequency);
        EXPECT_EQ(v[Field::CurrentN], r.currentN);
        EXPECT_EQ(v[Field::RecordsSpan], span(records));
        expectCommonFields(v, r);
        for (int k = 0; k < 3; ++k) {
            // The TechFrame's angles are shown exactly as sent.
            EXPECT_EQ(v[kAngleU[k]], r.angleU[k]) << k;
            EXPECT_EQ(v[kAngleI[k]], r.angleI[k]) << k;
            EXPECT_EQ(v[kAngleUI[k]], r.angleUI[k]) << k;
        }
        expectVectors(v, r);
        EXPECT_EQ(v.fields.view(View::TechFrameView), QString::fromLatin1(techFrameText(r)));
        EXPECT_TRUE(v.fields.view(View::FrameLog).endsWith(QStringLiteral("\r\n") + r.wiringMark));
    }
}

TEST(SimDecode, InstrumentAndTheViewersReceivePathTalkToEachOther) {
    // What the instrument writes goes through the viewer's receive path, and the commands that
    // path sends go back to the instrument: the status line asks for output, the frames decode,
    // the PIN reply is captured, and nothing in a frame or a reply is taken for a status line.
    qint64 ms = 0;
    SimInstrument inst;
    inst.setSeed(51);
    inst.setTimeSource([&] { return ms; });
    inst.setClock(QDateTime(QDate(2019, 4, 16), QTime(14, 7, 35), Qt::UTC));
    inst.start();  // its timers never fire here: no event loop runs in this test

    // The viewer's own session, offline: what it answers goes back to the instrument.
    Session viewer{SessionDeps{}};
    viewer.startFresh();
    orvek::testing::RecordingCanvas canvas;
    viewer.setDiagram(&canvas);
    PinState& pin = viewer.pin();
    auto v = [&](Field f) { return viewer.fields().get(f); };
    QByteArray commands;
    QByteArrayList wire;
    QObject::connect(&inst, &SimInstrument::transmit, [&](const QByteArray& b) { wire << b; });
    QObject::connect(&viewer, &Session::statusLineAnswered, [&] {
        commands += 'b';
        inst.receive("b");
    });
    // Each message torn as the viewer may read it; the first cut keeps the KkkFrame's time and
    // marker together, as a start chunk needs them.
    auto feed = [&] {
        const QByteArrayList messages = std::exchange(wire, {});  // what "b" starts comes later
        for (const QByteArray& m : messages)
            for (const QByteArray& chunk : SimWriter::tornPieces(m, {16, 64, 128})) {
                const ReceiveOutcome out = viewer.receiveChunk(chunk);
                EXPECT_TRUE(out.clean()) << chunk.toStdString();
            }
    };

    inst.sendStatusLine();
    feed();
    EXPECT_EQ(commands, "b");
    EXPECT_EQ(v(Field::DeviceTime), "14:07:35 ");
    EXPECT_TRUE(inst.outputOn());
    ASSERT_EQ(wire.size(), 1);  // the first KkkFrame goes out on "b"

    for (int n = 0; n < 10; ++n) {
        feed();
        const SimReading& k = *inst.lastKkk();
        EXPECT_EQ(v(Field::DeviceTime), k.time);
        EXPECT_EQ(v(Field::VoltageB), k.voltage[1]);
        EXPECT_EQ(viewer.fields().view(View::KkkFrameView), QString::fromLatin1(kkkFrameText(k)));

        ms += 500;
        inst.sendTechFrame();
        feed();
        const SimReading& t = *inst.lastTech();
        EXPECT_EQ(v(Field::DeviceTime), t.time);
        EXPECT_EQ(v(Field::DeviceDate), t.date);
        EXPECT_EQ(v(Field::VoltageB), t.voltage[1]);
        EXPECT_EQ(v(Field::AngleUIC), t.angleUI[2]);
        EXPECT_EQ(viewer.fields().view(View::TechFrameView), QString::fromLatin1(techFrameText(t)));

        ms += 500;
        inst.sendKkkFrame();
    }
    feed();

    pin.pinCaptureActive = true;
    inst.receive("ci");
    feed();
    EXPECT_TRUE(pin.pinCapture.contains("1234"));

    inst.receive("n");
    EXPECT_FALSE(inst.outputOn());
    EXPECT_EQ(commands, "b");  // no frame, no reply was taken for a status line
    inst.sendStatusLine();
    feed();
    EXPECT_EQ(commands, "bb");
    inst.stop();
}
