// The window's buttons, port, receive handler, decoders, diagram and clock setting working
// together, on a recording port.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <memory>

#include "app/DiagramSurface.h"
#include "app/TComLed.h"
#include "app/TForm1.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/SampleFrames.h"

using namespace orvek;

namespace {

// The worked KkkFrame with its current angles (line 14) as given.
QByteArray kkkFrame(const QString& currentAngles = QStringLiteral("-24.5,95.3,190.25")) {
    QStringList lines = orvek::testing::kkkExampleLines();
    lines[13] = currentAngles;
    return orvek::testing::crlfLines(lines).toLatin1();
}

class WiredWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        TForm1Deps deps;
        deps.clock = [this] { return now; };
        deps.message = [this](const QString& text, const QString&) { messages << text; };
        deps.notice = [this](const QString& text, const QString&) { notices << text; };
        deps.pause = [this](int ms) { port->pauser()(ms); };
        deps.portMap.setPath(2, QStringLiteral("/dev/ttyS1"));
        deps.portMap.setPath(5, QStringLiteral("/dev/ttyUSB0"));
        deps.opener = [this](const QString& path) { return refused.value(path, PortAccess::Free); };
        deps.listDevices = [this] { return devices; };
        deps.deviceExists = [this](const QString& path) { return !absent.contains(path); };
        deps.watchDevices = false;
        for (auto [n, path] : given.asKeyValueRange()) {
            deps.portMap.setPath(n, path);
            deps.givenPorts << n;
        }
        deps.makePort = [this](const PortMap&) {
            auto p = std::make_unique<RecordingPort>();
            p->setExistingPorts({QStringLiteral("COM2"), QStringLiteral("COM5")});
            if (!port) port = p.get();  // ComPort1 is made first
            return std::unique_ptr<SerialPort>(std::move(p));
        };
        deps.showPinDialog = [this] { form->pinState().enteredPin = QStringLiteral("1234"); };
        form = std::make_unique<TForm1>(std::move(deps));
    }

    QString field(Field f) const { return form->fields().get(f); }
    void click(const char* name) {
        auto* b = form->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr);
        b->click();
    }
    void connectAndClear() {
        click("Button2");
        ASSERT_TRUE(port->isOpen());
        port->clearWire();
    }
    // Delivers bytes as a receive event, lets the handler's short gathering wait run out and the
    // queued reports arrive.
    void receive(const QByteArray& bytes) {
        port->feed(bytes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->session().chunkWaiting(); }, 5000));
        QCoreApplication::processEvents();
    }
    QLabel* statusLabel() const { return form->findChild<QLabel*>(QStringLiteral("DecodeStatus")); }
    QString decodeStatus() const { return statusLabel()->text(); }
    bool statusInRed() const {
        return statusLabel()->palette().color(QPalette::WindowText) == QColor(0xb0, 0x00, 0x00);
    }
    // The PC clock's tick, `seconds` after the last.
    void tickAfter(int seconds) {
        now = now.addSecs(seconds);
        form->Timer1Timer();
    }

    QDateTime now{QDate(2019, 4, 16), QTime(14, 7, 35)};

    QMap<QString, PortAccess> refused;  // what the probe finds for a path; any other opens
    QStringList devices{QStringLiteral("/dev/ttyS1"), QStringLiteral("/dev/ttyUSB0")};
    QSet<QString> absent;      // paths that lead nowhere now
    QMap<int, QString> given;  // --port COMn=PATH
    RecordingPort* port = nullptr;
    QStringList messages;
    QStringList notices;
    std::unique_ptr<TForm1> form;
};

// The same machine, where this user is not in the group of one of the two serial devices.
class WiredWindowWithoutRights : public WiredWindow {
  protected:
    WiredWindowWithoutRights() {
        refused.insert(QStringLiteral("/dev/ttyS1"), PortAccess::NoRights);
    }

    const QString notice = QStringLiteral(
        "Нет доступа к /dev/ttyS1: sudo adduser $USER dialout, затем войдите заново");
};

// `--port COM3=…` for an adapter not plugged in yet.
class WiredWindowWithAPortToCome : public WiredWindow {
  protected:
    WiredWindowWithAPortToCome() {
        given.insert(3, adapter);
        absent.insert(adapter);
    }
    QStringList listed() const {
        QStringList out;
        for (int i = 0; i < form->portCount(); ++i) out << form->portAt(i);
        return out;
    }
    QString tooltip(int i) const {
        return form->findChild<QComboBox*>(QStringLiteral("ComboBox1"))
            ->itemData(i, Qt::ToolTipRole)
            .toString();
    }

    const QString adapter = QStringLiteral("/dev/serial/by-id/usb-FTDI_A10K3XYZ-if00-port0");
};

}  // namespace

TEST_F(WiredWindow, ProbeListsTheFreePortsWithTheirPathsAsTooltips) {
    auto* list = form->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), QStringLiteral("COM5"));
    EXPECT_EQ(list->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(port->portName(), QStringLiteral("COM5"));
    EXPECT_EQ(decodeStatus(), QString());  // nothing to say when all is well
}

TEST_F(WiredWindowWithoutRights, SaysOnceBesideTheTabsWhichDeviceAndHowToGetTheRights) {
    auto* list = form->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0), QStringLiteral("COM5"));
    EXPECT_EQ(decodeStatus(), notice);
    EXPECT_TRUE(messages.isEmpty());  // no box stops the start
}

TEST_F(WiredWindowWithoutRights, AFrameThatDoesNotDecodeTakesTheNoticesPlaceUntilTheNextDoes) {
    connectAndClear();
    receive(kkkFrame("-24.5,x,190.25"));
    EXPECT_TRUE(decodeStatus().startsWith(QStringLiteral("Ошибка кадра (1)")))
        << decodeStatus().toStdString();
    receive(kkkFrame());
    EXPECT_EQ(decodeStatus(), notice);
    EXPECT_TRUE(messages.isEmpty());
}

// What the probe finds on five serial devices, and what the window says of it beside the tabs.
TEST(PortNotice, NamesTheDevicesWithoutRightsAndTheCommandThatGivesThem) {
    const QString fix = QStringLiteral(": sudo adduser $USER dialout, затем войдите заново");
    struct Row {
        const char* why;
        QMap<QString, PortAccess> found;  // any other device opens
        QString notice;
        QString tip = {};  // the notice's tooltip when it differs from the notice
    };
    const Row rows[] = {
        {"all free", {}, ""},
        {"busy and absent devices are not a problem of rights",
         {{"/dev/ttyS0", PortAccess::Busy}, {"/dev/ttyS3", PortAccess::Absent}},
         ""},
        {"one device", {{"/dev/ttyS3", PortAccess::NoRights}}, "Нет доступа к /dev/ttyS3" + fix},
        {"in COM order",
         {{"/dev/ttyUSB0", PortAccess::NoRights}, {"/dev/ttyS0", PortAccess::NoRights}},
         "Нет доступа к /dev/ttyS0, /dev/ttyUSB0" + fix},
        {"as many as fit, then how many more",
         {{"/dev/ttyS0", PortAccess::NoRights},
          {"/dev/ttyS1", PortAccess::NoRights},
          {"/dev/ttyS2", PortAccess::NoRights},
          {"/dev/ttyS3", PortAccess::NoRights},
          {"/dev/ttyUSB0", PortAccess::NoRights}},
         "Нет доступа к /dev/ttyS0, /dev/ttyS1, /dev/ttyS2 и ещё 2" + fix,
         "Нет доступа к /dev/ttyS0, /dev/ttyS1, /dev/ttyS2, /dev/ttyS3, /dev/ttyUSB0" + fix},
    };
    for (const Row& r : rows) {
        TForm1Deps deps;
        deps.portMap =
            PortMap({"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyUSB0"});
        deps.opener = [&](const QString& path) { return r.found.value(path, PortAccess::Free); };
        QStringList messages;
        deps.message = [&](const QString& text, const QString&) { messages << text; };
        deps.makePort = [](const PortMap&) { return std::make_unique<RecordingPort>(); };
        TForm1 form(std::move(deps));
        const auto* status = form.findChild<QLabel*>(QStringLiteral("DecodeStatus"));
        EXPECT_EQ(status->text(), r.notice) << r.why;
        EXPECT_EQ(status->toolTip(), r.tip.isEmpty() ? r.notice : r.tip) << r.why;
        EXPECT_TRUE(messages.isEmpty()) << r.why;
        // The command is never cut off by the fixed width beside the tabs.
        EXPECT_LE(status->sizeHint().width(), status->width()) << r.why;
    }
}

TEST_F(WiredWindow, ConnectLightsTheLampAndDisconnectPutsOnlyNOnTheLine) {
    click("Button2");
    EXPECT_EQ(port->wire(), QStringLiteral("open on"));
    EXPECT_EQ(field(Field::PortStatus), QStringLiteral("COM5"));
    EXPECT_TRUE(form->comLed().isLit());
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("Label35"))->toolTip(),
              QStringLiteral("/dev/ttyUSB0"));

    port->clearWire();
    click("Button4");
    EXPECT_EQ(port->wire(), QStringLiteral("off 6e on close"));
    EXPECT_EQ(field(Field::PortStatus), QStringLiteral("отключён"));
    EXPECT_FALSE(form->comLed().isLit());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WiredWindow, AFailedConnectShowsTheOpenErrorAndLeavesEverythingClosed) {
    port->failOpen(13);
    click("Button2");
    EXPECT_EQ(messages, QStringList{QStringLiteral("Unable to open com port (Error: 13)")});
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(form->comLed().isLit());
    EXPECT_EQ(field(Field::PortStatus), QStringLiteral("отключён"));
}

TEST_F(WiredWindow, DisconnectWhileClosedShowsTheDtrErrorAndSendsNothing) {
    click("Button4");
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("EscapeCommFunction function failed (Error: 9)")});
    EXPECT_EQ(port->wire(), QString());
}

TEST_F(WiredWindow, AStatusLineSetsTheTimeAndAsksForOutput) {
    connectAndClear();
    receive("12:30:45 ok\r\n");
    EXPECT_EQ(field(Field::DeviceTime), QStringLiteral("12:30:45 "));
    EXPECT_EQ(port->wire(), QStringLiteral("off 62 on"));
    EXPECT_EQ(form->fields().view(View::TerminalView), QStringLiteral("12:30:45 ok\r\n"));
}

TEST_F(WiredWindow, AReceivedFrameFillsTheFieldsAndRedrawsTheDiagram) {
    connectAndClear();
    const QImage grid = form->diagram().workImage();
    receive(kkkFrame());
    EXPECT_EQ(field(Field::AngleIC), QStringLiteral("-169.75"));
    EXPECT_EQ(field(Field::AngleUIB), QStringLiteral("144.55"));
    EXPECT_EQ(field(Field::CosC), QStringLiteral("0.336"));
    EXPECT_EQ(form->fields().view(View::KkkFrameView), QString::fromLatin1(kkkFrame()));
    // The decoder presents its picture: the surface shows the vectors, not the bare grid.
    EXPECT_EQ(form->paintBox().picture(), form->diagram().workImage());
    EXPECT_NE(form->paintBox().picture(), grid);
    EXPECT_EQ(port->wire(), QString());  // a frame is not a status line
}

TEST_F(WiredWindow, ABadFrameIsReportedWithoutABoxUntilTheNextFrameDecodes) {
    connectAndClear();
    receive(kkkFrame());
    receive(kkkFrame("-24.5,x,190.25"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(decodeStatus().contains(QStringLiteral("'x' is not a valid floating point value")))
        << decodeStatus().toStdString();
    EXPECT_TRUE(decodeStatus().contains(QStringLiteral("(1)")));
    EXPECT_TRUE(statusInRed());
    EXPECT_EQ(form->session().decodeFailures(), 1);
    // Reception goes on: the next good frame decodes and clears the report.
    receive(kkkFrame("-25.5,95.3,190.25"));
    EXPECT_EQ(field(Field::AngleIA), QStringLiteral("-25.5"));
    EXPECT_EQ(decodeStatus(), QString());
    EXPECT_FALSE(statusInRed());
}

// Connected with no complete frame for 5 s, or disconnected: the line says since when the values
// are old, and the fields keep what the last frame said. Before any frame nothing is old.
TEST_F(WiredWindow, ValuesWithoutAFrameForFiveSecondsAreSaidToBeOldUntilTheNextFrame) {
    connectAndClear();
    tickAfter(60);
    EXPECT_EQ(decodeStatus(), QString());  // nothing decoded yet: no old values

    receive(kkkFrame());
    const QString since = now.time().toString(QStringLiteral("HH:mm:ss"));
    tickAfter(4);
    EXPECT_EQ(decodeStatus(), QString());
    tickAfter(1);
    EXPECT_EQ(decodeStatus(), QStringLiteral("Нет новых данных с %1").arg(since));
    EXPECT_FALSE(statusInRed());
    EXPECT_TRUE(
        statusLabel()->toolTip().contains(now.date().toString(QStringLiteral("dd.MM.yyyy"))))
        << statusLabel()->toolTip().toStdString();
    EXPECT_EQ(field(Field::AngleIC), QStringLiteral("-169.75"));

    // A frame that fails is no new reading: the failure goes first, in red, the old values after
    // it in the tooltip; the next complete frame ends both.
    receive(kkkFrame("-24.5,x,190.25"));
    EXPECT_TRUE(decodeStatus().startsWith(QStringLiteral("Ошибка кадра (1)")))
        << decodeStatus().toStdString();
    EXPECT_TRUE(
        statusLabel()->toolTip().contains(QStringLiteral("Нет новых данных с %1").arg(since)))
        << statusLabel()->toolTip().toStdString();
    tickAfter(1);
    receive(kkkFrame("-25.5,95.3,190.25"));
    EXPECT_EQ(decodeStatus(), QString());

    // Disconnected: old at once, since that last frame.
    const QString last = now.time().toString(QStringLiteral("HH:mm:ss"));
    tickAfter(2);
    click("Button4");
    EXPECT_EQ(decodeStatus(), QStringLiteral("Нет новых данных с %1").arg(last));
    EXPECT_EQ(field(Field::AngleIA), QStringLiteral("-25.5"));
    // Connected again within seconds of it, the values are not old yet; 5 s on they are.
    click("Button2");
    EXPECT_EQ(decodeStatus(), QString());
    tickAfter(3);
    EXPECT_EQ(decodeStatus(), QStringLiteral("Нет новых данных с %1").arg(last));
}

TEST_F(WiredWindow, TheClockSettingRunsThroughTheWindowAndItsTimer) {
    connectAndClear();
    click("Button12");
    EXPECT_EQ(port->wire(), QStringLiteral("off 5ms 63 5ms 69 5ms on"));
    receive("PIN 1234\r\n");
    // The first tick of the wait comes a second after the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->timer2().isActive(); }, 5000));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Время установлено!")});
    EXPECT_TRUE(port->wire().endsWith(
        QStringLiteral("off 63 on 5ms off 74 1ms 35 1ms 07 1ms 14 1ms 03 1ms 16 1ms 04 1ms 19 "
                       "1ms on 5ms off 72 72 72 on off 5ms 72 5ms 72 5ms on")))
        << port->wire().toStdString();
}

TEST_F(WiredWindow, AVanishedDeviceIsToldOnceAndTheWindowCanConnectAgain) {
    click("Button2");
    port->vanish();
    EXPECT_TRUE(notices.isEmpty());  // not from inside the port's own signal
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, QStringList{QStringLiteral("Порт COM5 отключён: устройство пропало")});
    EXPECT_TRUE(messages.isEmpty());  // a notice, not a box that waits
    EXPECT_FALSE(form->comLed().isLit());
    EXPECT_EQ(field(Field::PortStatus), QStringLiteral("отключён"));
    click("Button2");
    EXPECT_TRUE(port->isOpen());
    EXPECT_TRUE(form->comLed().isLit());
}

// Reconnection on (--reconnect, or the Данные page's menu): no box at an unplug; the line beside
// the tabs says that the window waits and then that the instrument is back, the lamp tells the
// truth throughout, and "Отключить" ends the wait.
TEST_F(WiredWindow, WithReconnectionAnUnplugIsWaitedForBesideTheTabs) {
    form->session().setReconnect(true);
    click("Button2");
    port->failOpen(ENOENT);
    port->vanish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(decodeStatus(), QStringLiteral("Прибор отключён, ожидание…"));
    EXPECT_FALSE(form->comLed().isLit());

    now = now.addSecs(7);
    port->failOpen(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return port->isOpen(); }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(decodeStatus(), QStringLiteral("Прибор снова подключён (14:07:42)"));
    EXPECT_TRUE(form->comLed().isLit());
    EXPECT_EQ(field(Field::PortStatus), QStringLiteral("COM5"));

    port->failOpen(ENOENT);
    port->vanish();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->session().waitingForDevice());
    click("Button4");
    EXPECT_FALSE(form->session().waitingForDevice());
    EXPECT_TRUE(messages.isEmpty()) << "no DTR error: nothing was open";
    EXPECT_NE(decodeStatus(), QStringLiteral("Прибор отключён, ожидание…"));
}

// A --port whose device is not there yet is kept in its place, said to be absent, and said once
// beside the tabs; once it is there, it is a port like the others.
TEST_F(WiredWindowWithAPortToCome, IsListedAsAbsentAndSaidOnceUntilItComes) {
    EXPECT_EQ(listed(), (QStringList{"COM2", "COM3", "COM5"}));
    EXPECT_EQ(tooltip(1), adapter + QStringLiteral(" — нет устройства"));
    // The line keeps what fits; its tooltip says it all.
    EXPECT_TRUE(decodeStatus().startsWith(QStringLiteral("Нет устройства")))
        << decodeStatus().toStdString();
    EXPECT_EQ(
        statusLabel()->toolTip(),
        QStringLiteral("Нет устройства %1 (COM3): оно в списке, подключайтесь, когда появится")
            .arg(adapter));

    absent.remove(adapter);
    form->devicesChanged();
    EXPECT_EQ(tooltip(1), adapter);
    EXPECT_EQ(decodeStatus(), QString());
    EXPECT_EQ(listed(), (QStringList{"COM2", "COM3", "COM5"}));
}

// An adapter plugged in later joins the list after those listed, without moving the user's pick
// or the names already given; one that goes stays, said to be absent.
TEST_F(WiredWindow, APortPluggedInLaterJoinsTheListAndTheNamesStay) {
    auto* list = form->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    list->setCurrentIndex(0);  // COM2
    devices << QStringLiteral("/dev/ttyUSB1");
    form->devicesChanged();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(form->portAt(2), QStringLiteral("COM6"));
    EXPECT_EQ(list->itemData(2, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(form->pickedPort(), 0);

    devices.removeAll(QStringLiteral("/dev/ttyUSB0"));
    absent.insert(QStringLiteral("/dev/ttyUSB0"));
    form->devicesChanged();
    EXPECT_EQ(form->portAt(1), QStringLiteral("COM5"));
    EXPECT_EQ(list->itemData(1, Qt::ToolTipRole).toString(),
              QStringLiteral("/dev/ttyUSB0 — нет устройства"));
    // Nothing changes while nothing does.
    form->devicesChanged();
    EXPECT_EQ(list->count(), 3);
}
