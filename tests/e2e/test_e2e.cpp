// The whole viewer against the simulated instrument: the real window, its real serial device and
// a real pseudo-terminal, with the instrument in the same event loop. Buttons are pressed as the
// user presses them; everything the instrument receives is recorded as it arrives.
//
// Every wait is bounded and generous: the machine may be busy, and nothing here measures speed.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "app/TComLed.h"
#include "app/TForm1.h"
#include "clock/ClockSetting.h"
#include "core/ValueRules.h"
#include "sim/SimSession.h"
#include "tests/support/QtPrinters.h"

using namespace orvek;
using namespace orvek::sim;

namespace {

constexpr int kWaitMs = 20000;

// The PC clock the window reads: Tuesday 16 April 2019, 14:07:35.
const QDateTime kPcTime(QDate(2019, 4, 16), QTime(14, 7, 35));

const QString kVanished = QStringLiteral("Порт COM1 отключён: устройство пропало");

struct Triple {
    Field a, b, c;
    Field operator[](int k) const { return k == 0 ? a : k == 1 ? b : c; }
};
const Triple kVoltage{Field::VoltageA, Field::VoltageB, Field::VoltageC};
const Triple kCurrent{Field::CurrentA, Field::CurrentB, Field::CurrentC};
const Triple kPowerS{Field::PowerSA, Field::PowerSB, Field::PowerSC};
const Triple kPowerP{Field::PowerPA, Field::PowerPB, Field::PowerPC};
const Triple kPowerQ{Field::PowerQA, Field::PowerQB, Field::PowerQC};
const Triple kAngleU{Field::AngleUA, Field::AngleUB, Field::AngleUC};
const Triple kAngleI{Field::AngleIA, Field::AngleIB, Field::AngleIC};
const Triple kAngleUI{Field::AngleUIA, Field::AngleUIB, Field::AngleUIC};
const Triple kCos{Field::CosA, Field::CosB, Field::CosC};

QString span(qint64 minutes) {
    return QStringLiteral("%1 дн.%2 ч.%3 м.")
        .arg(minutes / 1440)
        .arg(minutes % 1440 / 60)
        .arg(minutes % 60);
}

bool isFrame(const QByteArray& message) {
    return message.contains("kkk") || message.contains("###");
}

class EndToEnd : public ::testing::Test {
  protected:
    void TearDown() override {
        form.reset();  // closes the port before its far end goes
        sim.reset();
    }

    // Powers the instrument on a fresh pseudo-terminal and opens the window with COM1 on it.
    void start(SimOptions options = {}) {
        if (!options.seed) options.seed = 20190416;
        sim = std::make_unique<SimSession>(options);
        QString error;
        ASSERT_TRUE(sim->open(&error)) << error.toStdString();
        SimInstrument& inst = sim->instrument();
        QObject::connect(sim.get(), &SimSession::received, sim.get(),
                         [this](const QByteArray& bytes) { wire += bytes; });
        QObject::connect(&inst, &SimInstrument::transmit, sim.get(), [this](const QByteArray& m) {
            if (isFrame(m)) {
                lastSentKkk = m.contains("kkk");
                ++framesSent;
            } else if (m.endsWith(" ok\r\n")) {
                lastStatusLine = m;
            }
        });
        // Emitted before the instrument sends its first frame, which the window has not read yet.
        QObject::connect(&inst, &SimInstrument::outputChanged, sim.get(), [this](bool on) {
            if (on && form && !wireAtOutputOn) {
                wireAtOutputOn = wire;
                deviceTimeAtOutputOn = label(Field::DeviceTime);
            }
        });

        TForm1Deps deps;
        deps.clock = [] { return kPcTime; };
        deps.message = [this](const QString& text, const QString&) { messages << text; };
        deps.notice = [this](const QString& text, const QString&) { notices << text; };
        deps.portMap = PortMap();
        deps.portMap.setPath(1, sim->slavePath());
        deps.showPinDialog = [this] { form->pinState().enteredPin = pinTyped; };
        form = std::make_unique<TForm1>(std::move(deps));
    }

    void click(const char* name) {
        auto* button = form->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // "Подключить" on the probed COM1; the instrument's next status line turns its output on.
    void connectAndStartOutput() {
        ASSERT_EQ(form->portCount(), 1);
        ASSERT_EQ(form->portAt(0), QStringLiteral("COM1"));
        click("Button2");
        ASSERT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        ASSERT_TRUE(form->comLed().isLit());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim->instrument().outputOn(); }, kWaitMs));
    }

    QString label(Field f) const {
        const auto* l = form->findChild<QLabel*>(fieldControl(f));
        return l ? l->text() : QStringLiteral("<no label %1>").arg(fieldControl(f));
    }
    QString view(View v) const { return form->fields().view(v); }

    // The newest frame the instrument sent is a KkkFrame (TechFrame) and the window shows it as
    // decoded: its fields are that frame's, as nothing was sent after it.
    bool kkkShown() const {
        const auto& r = sim->instrument().lastKkk();
        return lastSentKkk && r &&
               view(View::KkkFrameView) == QString::fromLatin1(kkkFrameText(*r));
    }
    bool techShown() const {
        const auto& r = sim->instrument().lastTech();
        return !lastSentKkk && r &&
               view(View::TechFrameView) == QString::fromLatin1(techFrameText(*r));
    }

    void expectCommonFields(const SimReading& r) const {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(label(kVoltage[k]), r.voltage[k]) << k;
            EXPECT_EQ(label(kCurrent[k]), r.current[k]) << k;
            EXPECT_EQ(label(kPowerS[k]), r.powerS[k]) << k;
            EXPECT_EQ(label(kPowerP[k]), r.powerP[k]) << k;
            EXPECT_EQ(label(kPowerQ[k]), r.powerQ[k]) << k;
            // Taken of the angle as shown, with 3.14 for pi, and cut: within a few thousandths.
            EXPECT_NEAR(label(kCos[k]).toDouble(), r.cosPhi[k], 0.003) << k;
        }
    }

    void expectKkkFields(const SimReading& r) const {
        SCOPED_TRACE(r.time.toStdString());
        EXPECT_EQ(label(Field::DeviceTime), r.time);
        EXPECT_EQ(label(Field::DeviceNumber), r.number + u'\r');  // the number line's CR stays
        expectCommonFields(r);
        for (int k = 0; k < 3; ++k) {
            // Wrapped and written back in the general format ("0.00" shows as "0").
            EXPECT_EQ(label(kAngleU[k]), FormatGeneral(WrapAngle(ParseFrameNumber(r.angleU[k]))));
            EXPECT_EQ(label(kAngleI[k]), FormatGeneral(WrapAngle(ParseFrameNumber(r.angleI[k]))));
            // The frame carries no voltage-to-current angle: the difference, cut to 3 decimals.
            EXPECT_NEAR(label(kAngleUI[k]).toDouble(), r.angleUIDeg[k], 0.0011) << k;
        }
    }

    void expectTechFields(const SimReading& r) const {
        SCOPED_TRACE(r.time.toStdString());
        EXPECT_EQ(label(Field::DeviceTime), r.time);
        EXPECT_EQ(label(Field::DeviceDate), r.date);
        EXPECT_EQ(label(Field::DeviceNumber), r.number);
        EXPECT_EQ(label(Field::Frequency), r.frequency);
        EXPECT_EQ(label(Field::CurrentN), r.currentN);
        EXPECT_EQ(label(Field::RecordsSpan), span(r.recordsMinutes));
        expectCommonFields(r);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(label(kAngleU[k]), r.angleU[k]) << k;
            EXPECT_EQ(label(kAngleI[k]), r.angleI[k]) << k;
            EXPECT_EQ(label(kAngleUI[k]), r.angleUI[k]) << k;
        }
    }

    // Reception goes on: the next frame that arrives intact decodes, and the report of the
    // failed one is cleared.
    void expectAGoodFrameDecodes() {
        const int sentBefore = framesSent;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return framesSent > sentBefore && (kkkShown() || techShown()); }, kWaitMs));
        EXPECT_EQ(form->decodeStatus(), QString());
        if (lastSentKkk)
            expectKkkFields(*sim->instrument().lastKkk());
        else
            expectTechFields(*sim->instrument().lastTech());
    }

    std::unique_ptr<SimSession> sim;
    std::unique_ptr<TForm1> form;
    QString pinTyped = QStringLiteral("1234");
    QStringList messages;
    QStringList notices;  // what stops nothing: a device gone
    QByteArray wire;      // every byte the instrument received, in order
    std::optional<QByteArray> wireAtOutputOn;
    QString deviceTimeAtOutputOn;
    QByteArray lastStatusLine;
    bool lastSentKkk = false;
    int framesSent = 0;
};

TEST_F(EndToEnd, AStatusLineSetsTheDeviceTimeAndTheInstrumentSeesB) {
    start();
    ASSERT_NO_FATAL_FAILURE(connectAndStartOutput());
    ASSERT_TRUE(wireAtOutputOn.has_value());
    EXPECT_EQ(*wireAtOutputOn, QByteArray("b"));
    ASSERT_EQ(lastStatusLine.size(), 13) << lastStatusLine.toStdString();  // "HH:MM:SS ok" CR LF
    EXPECT_EQ(deviceTimeAtOutputOn, QString::fromLatin1(lastStatusLine.left(9)));  // blank kept
    EXPECT_TRUE(view(View::TerminalView).startsWith(QString::fromLatin1(lastStatusLine)));
    EXPECT_TRUE(messages.isEmpty());
}

class EndToEndFrames : public EndToEnd, public ::testing::WithParamInterface<WriteMode> {};

TEST_P(EndToEndFrames, FramesFillTheFieldsWithWhatTheModelSent) {
    SimOptions options;
    options.write = GetParam();
    options.rate = 2.0;
    start(options);
    ASSERT_NO_FATAL_FAILURE(connectAndStartOutput());
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(QTest::qWaitFor([&] { return kkkShown(); }, kWaitMs));
        expectKkkFields(*sim->instrument().lastKkk());
        ASSERT_TRUE(QTest::qWaitFor([&] { return techShown(); }, kWaitMs));
        expectTechFields(*sim->instrument().lastTech());
    }
    // The terminal shows the line's bytes in order, however they were cut.
    EXPECT_TRUE(view(View::TerminalView)
                    .contains(QString::fromLatin1(techFrameText(*sim->instrument().lastTech()))));
    // Only "b": a paced line may cut a frame's first line from its marker, and that line alone
    // reads as a status line.
    EXPECT_FALSE(wire.isEmpty());
    EXPECT_EQ(wire, QByteArray(wire.size(), 'b'));
    EXPECT_TRUE(messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(WriteModes, EndToEndFrames,
                         ::testing::Values(WriteMode::Whole, WriteMode::Paced),
                         [](const auto& info) { return writeModeName(info.param).toStdString(); });

TEST_F(EndToEnd, DisconnectSendsOnlyNAndTheInstrumentFallsSilent) {
    SimOptions options;
    options.rate = 4.0;
    start(options);
    ASSERT_NO_FATAL_FAILURE(connectAndStartOutput());
    ASSERT_TRUE(QTest::qWaitFor([&] { return kkkShown() || techShown(); }, kWaitMs));
    wire.clear();

    click("Button4");
    EXPECT_FALSE(form->comLed().isLit());
    EXPECT_EQ(label(Field::PortStatus), QStringLiteral("отключён"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sim->instrument().outputOn(); }, kWaitMs));
    const int framesBefore = framesSent;
    // At four frames a second a running output would have sent several by now.
    QTest::qWait(1500);
    EXPECT_EQ(framesSent, framesBefore);
    EXPECT_EQ(wire, QByteArray("n"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// A frame cut off by "Отключить" must not hold up the next connection: its first status line is
// answered with "b" at once, not after a hundred chunks.
TEST_F(EndToEnd, ReconnectingAfterAHalfFrameAnswersTheFirstStatusLine) {
    start();
    sim->instrument().stop();  // quiet while the half frame goes out
    click("Button2");
    const QByteArray frame = kkkFrameText(NetworkModel(7).next(
        QDateTime(QDate(2019, 4, 16), QTime(14, 7, 35), Qt::UTC), "000123", u'4', 100000));
    sim->pty().write(frame.left(frame.size() / 2));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->session().assembler().inProgress(FrameKind::Kkk); }, kWaitMs));
    click("Button4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return wire.endsWith('n'); }, kWaitMs));
    wire.clear();

    sim->instrument().start();  // output off: a status line every second
    click("Button2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return wire.contains('b'); }, 3000));
    EXPECT_TRUE(label(Field::DeviceTime).endsWith(u' '));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(EndToEnd, TheRightPinSetsTheInstrumentsClockToThePcTime) {
    start();
    ASSERT_NO_FATAL_FAILURE(connectAndStartOutput());
    const QDateTime elsewhere(QDate(2031, 1, 1), QTime(0, 0, 0), Qt::UTC);
    sim->instrument().setClock(elsewhere);
    wire.clear();

    click("Button12");
    // Set by the fifth "r", the last byte of the exchange.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !messages.isEmpty() && wire.endsWith("rrrrr"); }, kWaitMs))
        << messages.join(u'|').toStdString() << " wire " << wire.toHex(' ').toStdString();
    EXPECT_EQ(messages, QStringList{kMsgTimeSet});
    EXPECT_EQ(wire.toHex(' '), QByteArray("63 69 63 74 35 07 14 03 16 04 19 72 72 72 72 72"));

    const auto& set = sim->instrument().lastTimeSet();
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->dateTime(), QDateTime(kPcTime.date(), kPcTime.time(), Qt::UTC));
    EXPECT_EQ(set->weekday, 3);  // Tuesday
    // The instrument's clock runs on from the PC time it was given.
    const qint64 ahead = set->dateTime().secsTo(sim->instrument().clock());
    EXPECT_GE(ahead, 0);
    EXPECT_LT(ahead, 60);
    EXPECT_FALSE(form->timer2().isActive());
    EXPECT_FALSE(form->pinState().pinCaptureActive);
}

TEST_F(EndToEnd, AWrongPinTimesOutAfterTenTicksAndLeavesTheClockAlone) {
    start();
    pinTyped = QStringLiteral("9876");
    ASSERT_NO_FATAL_FAILURE(connectAndStartOutput());
    const QDateTime elsewhere(QDate(2031, 1, 1), QTime(0, 0, 0), Qt::UTC);
    sim->instrument().setClock(elsewhere);
    wire.clear();
    QSignalSpy ticks(&form->timer2(), &QTimer::timeout);

    click("Button12");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty() && wire.endsWith("rr"); },
                                kWaitMs + 10000))
        << messages.join(u'|').toStdString() << " wire " << wire.toHex(' ').toStdString();
    EXPECT_EQ(messages, QStringList{kMsgTimeout});
    EXPECT_EQ(ticks.count(), 10);
    EXPECT_EQ(wire, QByteArray("cirr"));  // the start, then the close phase
    EXPECT_FALSE(sim->instrument().lastTimeSet().has_value());
    const qint64 ahead = elsewhere.secsTo(sim->instrument().clock());
    EXPECT_GE(ahead, 0);
    EXPECT_LT(ahead, 60);
    EXPECT_FALSE(form->timer2().isActive());
    EXPECT_FALSE(form->pinState().pinCaptureActive);
    EXPECT_EQ(form->pinState().pinCapture, QString());
}

TEST_F(EndToEnd, ANoisyLineLeavesReceptionRunning) {
    SimOptions options;
    options.rate = 4.0;
    options.noise = 0.5;
    start(options);
    ASSERT_NO_FATAL_FAILURE(connectAndStartOutput());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->session().decodeFailures() >= 2; }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(expectAGoodFrameDecodes());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(EndToEnd, GarbageBytesOnTheLineLeaveReceptionRunning) {
    SimOptions options;
    options.rate = 1.0;  // half a second of quiet line between the instrument's messages
    start(options);
    ASSERT_NO_FATAL_FAILURE(connectAndStartOutput());
    ASSERT_TRUE(QTest::qWaitFor([&] { return kkkShown() || techShown(); }, kWaitMs));

    // Random bytes of every value, right after one of the instrument's own messages...
    QRandomGenerator rng(7);
    QByteArray garbage(600, '\0');
    for (char& c : garbage) c = static_cast<char>(rng.bounded(256));
    sim->pty().write(garbage);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view(View::TerminalView).contains(QString::fromLatin1(garbage)); }, kWaitMs));
    // ...then a whole KkkFrame with an angle that does not convert.
    SimReading bad = *sim->instrument().lastKkk();
    bad.angleU[1] = QStringLiteral("2x0.5");
    sim->pty().write(kkkFrameText(bad));

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->decodeStatus().contains(QStringLiteral("'2x0.5'")); }, kWaitMs))
        << form->decodeStatus().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectAGoodFrameDecodes());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// A capture of the live window, through an FTDI adapter's packets and latency, replays with the
// capture's own chunks to exactly the decodes and status lines the window made. (Their times are
// left out: this window's clock stands still; tests/session/test_feed_capture.cpp holds a
// replay's times to the live ones.)
TEST_F(EndToEnd, ACaptureOfTheWindowReplaysToTheSameDecodes) {
    SimOptions options;
    options.write = WriteMode::Paced;
    options.adapter = AdapterModel::Ftdi;
    options.rate = 2.0;
    start(options);
    QTemporaryDir dir;
    const QString name = dir.filePath("window.cap");
    QString error;
    ASSERT_TRUE(form->session().startCapture(name, CaptureWriter::Existing::Refuse, &error))
        << error.toStdString();

    QList<QJsonObject> seen;  // as orvek-decode prints them
    int decodes = 0;
    QObject::connect(
        &form->session(), &Session::frameDecoded, [&](FrameKind kind, const DecodeOutput& out) {
            QJsonObject fields;
            for (const DecodeStep& step : out.steps)
                if (step.kind == DecodeStep::Kind::SetField)
                    fields.insert(fieldName(step.field), step.text);
            const bool marked = out.reading && out.reading->marked();
            seen << QJsonObject{{"event", kind == FrameKind::Kkk ? "kkk" : "tech"},
                                {"error", out.error ? QJsonValue(out.error->text()) : QJsonValue()},
                                {"check", marked ? QJsonValue(out.reading->check) : QJsonValue()},
                                {"fields", fields}};
            ++decodes;
        });
    QObject::connect(&form->session(), &Session::statusLineAnswered, [&](const QString& time) {
        seen << QJsonObject{{"event", "status"},
                            {"fields", QJsonObject{{fieldName(Field::DeviceTime), time}}}};
    });
    ASSERT_NO_FATAL_FAILURE(connectAndStartOutput());
    ASSERT_TRUE(QTest::qWaitFor([&] { return decodes >= 6; }, kWaitMs));
    click("Button4");
    form->session().stopCapture();

    QProcess decode;
    decode.start(QStringLiteral(ORVEK_DECODE_BIN), {"--timed", "--rule", "recorded", name});
    ASSERT_TRUE(decode.waitForFinished(60000));
    ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
    QList<QJsonObject> replayed;
    for (const QByteArray& line : decode.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        QJsonObject o = QJsonDocument::fromJson(line).object();
        for (const char* key : {"views", "vectors", "sent", "PcTime"}) o.remove(key);
        replayed << o;
    }
    EXPECT_EQ(replayed, seen);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(EndToEnd, TheInstrumentGoingAwayDarkensTheLampWithOneMessage) {
    start();
    ASSERT_NO_FATAL_FAILURE(connectAndStartOutput());
    ASSERT_TRUE(QTest::qWaitFor([&] { return kkkShown(); }, kWaitMs));

    sim->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->comLed().isLit(); }, kWaitMs));
    // Long enough for the device watch to look again, and for any second notice to arrive.
    QTest::qWait(1500);
    EXPECT_EQ(notices, QStringList{kVanished});
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(label(Field::PortStatus), QStringLiteral("отключён"));
    EXPECT_FALSE(form->comPort1().isOpen());
}

}  // namespace
