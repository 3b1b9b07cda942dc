#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>

#include "serial/DeviceWatch.h"
#include "serial/PortMap.h"

namespace orvek {
namespace {

TEST(NaturalOrder, DigitRunsCompareByValue) {
    const QStringList expected = {"/dev/ttyACM0", "/dev/ttyS0",   "/dev/ttyS2",
                                  "/dev/ttyS10",  "/dev/ttyUSB0", "/dev/ttyUSB1"};
    QStringList shuffled = {"/dev/ttyUSB1", "/dev/ttyS10",  "/dev/ttyS0",
                            "/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS2"};
    std::sort(shuffled.begin(), shuffled.end(), naturalLess);
    EXPECT_EQ(shuffled, expected);
    EXPECT_FALSE(naturalLess("/dev/ttyS2", "/dev/ttyS2"));
    EXPECT_TRUE(naturalLess("/dev/ttyS", "/dev/ttyS0"));
}

TEST(PortMap, NumbersTheListedDevicesFromCom1InNaturalOrder) {
    const PortMap map({"/dev/ttyUSB0", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyACM0", "/dev/ttyS0"});
    EXPECT_EQ(map.names(), QStringList({"COM1", "COM2", "COM3", "COM4", "COM5"}));
    EXPECT_EQ(map.path(1), "/dev/ttyACM0");
    EXPECT_EQ(map.path(3), "/dev/ttyS2");
    EXPECT_EQ(map.pathOf("COM4"), "/dev/ttyS10");
    EXPECT_EQ(map.pathOf("COM5"), "/dev/ttyUSB0");
    EXPECT_EQ(map.pathOf("COM6"), "");
}

TEST(PortMap, OverridesReplaceOrAddAndStayWithinCom26) {
    PortMap map({"/dev/ttyS0", "/dev/ttyS1"});
    map.setPath(2, "/dev/pts/4");
    map.setPath(20, "/dev/pts/5");
    map.setPath(27, "/dev/pts/6");
    map.setPath(0, "/dev/pts/7");
    EXPECT_EQ(map.names(), QStringList({"COM1", "COM2", "COM20"}));
    EXPECT_EQ(map.path(2), "/dev/pts/4");
    EXPECT_EQ(map.path(20), "/dev/pts/5");
}

TEST(PortMap, DevicesPastTheTwentySixthGetNoName) {
    QStringList paths;
    for (int i = 0; i < 30; ++i) paths.append(QStringLiteral("/dev/ttyS%1").arg(i));
    const PortMap map(paths);
    EXPECT_EQ(map.numbers().size(), 26);
    EXPECT_EQ(map.path(26), "/dev/ttyS25");
}

// A port added last (the demo, a replay) takes the number after the highest mapped one, even
// past a gap, so it is the last in the list; after COM26 none is left.
TEST(PortMap, TheNextNumberFollowsTheHighestMappedOne) {
    struct Row {
        const char* name;
        QList<int> mapped;
        int next;
    };
    const Row rows[] = {
        {"NoneMapped", {}, 1},
        {"TwoListed", {1, 2}, 3},
        {"AfterAGap", {2, 20}, 21},
        {"Com26Taken", {3, 26}, 27},
    };
    for (const Row& r : rows) {
        PortMap map;
        for (int n : r.mapped) map.setPath(n, QStringLiteral("/dev/ttyS%1").arg(n));
        EXPECT_EQ(map.nextNumber(), r.next) << r.name;
    }
}

TEST(PortMap, ComNumberAcceptsOnlyCom1ToCom26) {
    const std::pair<const char*, int> rows[] = {
        {"COM1", 1}, {"COM12", 12}, {"COM26", 26}, {"COM0", 0},  {"COM27", 0}, {"COM05", 0},
        {"COM", 0},  {"com3", 0},   {"COM+3", 0},  {"COM 3", 0}, {"COM3x", 0}, {"", 0},
    };
    for (const auto& [name, n] : rows) EXPECT_EQ(PortMap::comNumber(name), n) << name;
}

// Device paths are numbered in order, so "ttyS<k>" for k < 10 is COM<k+1>.
QStringList devices(int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) paths.append(QStringLiteral("/dev/ttyS%1").arg(i));
    return paths;
}

TEST(Probe, ListsTheFreePortsAndNamesThePortAfterTheLast) {
    struct Row {
        const char* why;
        PortMap map;
        QStringList free;
        QStringList names;
        QString portName;
        QStringList noRights = {};  // paths the opener refuses for lack of rights
        QStringList absent = {};    // paths with no device; any other path is busy
    };
    PortMap overridden(devices(3));
    overridden.setPath(2, "/dev/pts/7");
    overridden.setPath(20, "/dev/pts/9");
    const Row rows[] = {
        {"two free ports",
         PortMap(devices(5)),
         {"/dev/ttyS1", "/dev/ttyS4"},
         {"COM2", "COM5"},
         "COM5"},
        {"a number above 9", PortMap(devices(12)), {"/dev/ttyS11"}, {"COM12"}, "COM12"},
        {"nothing free keeps COM1", PortMap(devices(4)), {}, {}, "COM1"},
        {"no serial device at all", PortMap(), {}, {}, "COM1"},
        {"overrides take part",
         overridden,
         {"/dev/ttyS0", "/dev/pts/7", "/dev/pts/9"},
         {"COM1", "COM2", "COM20"},
         "COM20"},
        {"all 26 free", PortMap(devices(30)), devices(30), PortMap(devices(26)).names(), "COM26"},
        {"busy and absent ports are left out alike",
         PortMap(devices(4)),
         {"/dev/ttyS2"},
         {"COM3"},
         "COM3",
         {},
         {"/dev/ttyS0", "/dev/ttyS3"}},
        {"ports without rights are left out and named in COM order",
         overridden,
         {"/dev/ttyS0"},
         {"COM1"},
         "COM1",
         {"/dev/pts/9", "/dev/ttyS2"}},
        {"no rights to any port keeps COM1",
         PortMap(devices(2)),
         {},
         {},
         "COM1",
         {"/dev/ttyS0", "/dev/ttyS1"}},
    };
    for (const Row& r : rows) {
        QStringList tried;
        const ProbeResult result = probePorts(r.map, [&](const QString& path) {
            tried.append(path);
            if (r.free.contains(path)) return PortAccess::Free;
            if (r.noRights.contains(path)) return PortAccess::NoRights;
            return r.absent.contains(path) ? PortAccess::Absent : PortAccess::Busy;
        });
        EXPECT_EQ(result.names, r.names) << r.why;
        EXPECT_EQ(result.portName, r.portName) << r.why;
        // Each mapped port is tried once, COM1 first.
        QStringList mapped;
        for (int n : r.map.numbers()) mapped.append(r.map.path(n));
        EXPECT_EQ(tried, mapped) << r.why;
        QStringList deniedInComOrder;
        for (const QString& path : mapped)
            if (r.noRights.contains(path)) deniedInComOrder.append(path);
        EXPECT_EQ(result.noRights, deniedInComOrder) << r.why;
    }
}

// QSerialPort gives one error for a device without rights, one held exclusively by another
// program and one named in another program's lock file; only access(2) tells them apart.
TEST(Probe, AFailedOpenIsNoRightsOnlyWhenTheDeviceRefusesThisUser) {
    struct Row {
        const char* why;
        QSerialPort::SerialPortError error;
        int accessErrno;
        PortAccess expected;
    };
    const Row rows[] = {
        {"no such device", QSerialPort::DeviceNotFoundError, 0, PortAccess::Absent},
        {"not in the device's group", QSerialPort::PermissionError, EACCES, PortAccess::NoRights},
        {"held by another program", QSerialPort::PermissionError, 0, PortAccess::Busy},
        {"the device went away between the two looks", QSerialPort::PermissionError, ENOENT,
         PortAccess::Busy},
        {"already open elsewhere in the program", QSerialPort::OpenError, 0, PortAccess::Busy},
        {"not a terminal", QSerialPort::UnsupportedOperationError, 0, PortAccess::Busy},
        {"rights are not asked about for other errors", QSerialPort::ResourceError, EACCES,
         PortAccess::Busy},
    };
    for (const Row& r : rows) EXPECT_EQ(refusedOpen(r.error, r.accessErrno), r.expected) << r.why;
}

// Devices as they come and go after start-up, each with the name that survives a re-plug (an
// adapter's by-id link; a plain node is its own).
struct FollowRow {
    const char* name;
    QStringList atStart;         // what the system listed when the map was made
    QStringList now;             // what it lists now
    QMap<QString, QString> ids;  // path -> lasting name, where it has one
    QMap<int, QString> want;     // the map afterwards
    QList<int> changed;
};

TEST(PortMapFollow, KeepsEveryNumberGivenAndGivesNewDevicesTheNext) {
    const QString usb0 = "/dev/ttyUSB0", usb1 = "/dev/ttyUSB1", acm0 = "/dev/ttyACM0";
    const QString ftdi = "/dev/serial/by-id/usb-FTDI_A10K3XYZ-if00-port0";
    const QString pl = "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0";
    const FollowRow rows[] = {
        {"NothingChanged", {usb0}, {usb0}, {{usb0, ftdi}}, {{1, usb0}}, {}},
        {"ANewAdapterTakesTheNextNumber",
         {usb0},
         {usb0, usb1},
         {{usb0, ftdi}, {usb1, pl}},
         {{1, usb0}, {2, usb1}},
         {2}},
        {"OneThatWentKeepsItsNumber", {usb0, usb1}, {usb1}, {}, {{1, usb0}, {2, usb1}}, {}},
        {"BackUnderAnotherNodeKeepsItsNumber",
         {usb0},
         {usb1},
         {{usb0, ftdi}, {usb1, ftdi}},
         {{1, usb1}},
         {1}},
        {"AnotherAdapterOnTheOldNodeIsNotTakenForIt",
         {usb0},
         {usb1},
         {{usb0, ftdi}, {usb1, pl}},
         {{1, usb0}, {2, usb1}},
         {2}},
        {"NewOnesInNaturalOrder", {}, {usb1, acm0}, {}, {{1, acm0}, {2, usb1}}, {1, 2}},
    };
    for (const FollowRow& r : rows) {
        PortMap map(r.atStart);
        QMap<QString, QString> ids = r.ids;
        const auto lasting = [&ids](const QString& p) { return ids.value(p, p); };
        map.follow(r.atStart, lasting);  // at start: learns, changes nothing
        if (r.atStart.contains(usb0) && r.now.contains(usb1) && !r.now.contains(usb0))
            ids.remove(usb0);  // its link went with it
        EXPECT_EQ(map.follow(r.now, lasting), r.changed) << r.name;
        QMap<int, QString> got;
        for (int n : map.numbers()) got.insert(n, map.path(n));
        EXPECT_EQ(got, r.want) << r.name;
    }
}

// An adapter re-plugged twice, onto another node and then back onto its first one, is the same
// COM name all the while.
TEST(PortMapFollow, AnAdapterBackOnANodeItHadBeforeKeepsItsNumber) {
    const QString usb0 = "/dev/ttyUSB0", usb1 = "/dev/ttyUSB1";
    const QString ftdi = "/dev/serial/by-id/usb-FTDI_A10K3XYZ-if00-port0";
    PortMap map(QStringList{usb0});
    QMap<QString, QString> ids{{usb0, ftdi}};
    const auto lasting = [&ids](const QString& p) { return ids.value(p, p); };
    map.follow({usb0}, lasting);
    ids = {{usb1, ftdi}};
    EXPECT_EQ(map.follow({usb1}, lasting), QList<int>{1});
    ids = {{usb0, ftdi}};
    EXPECT_EQ(map.follow({usb0}, lasting), QList<int>{1});
    EXPECT_EQ(map.path(1), usb0);
    EXPECT_EQ(map.numbers(), QList<int>{1});
}

// A --port that took a listed device's number keeps it: the device it replaced is not brought
// back as a new one.
TEST(PortMapFollow, ADeviceReplacedByAPortOfTheUsersStaysOut) {
    PortMap map(QStringList{"/dev/ttyS0", "/dev/ttyUSB0"});
    map.setPath(1, "/tmp/instrument");
    const auto plain = [](const QString& p) { return p; };
    map.follow({"/dev/ttyS0", "/dev/ttyUSB0"}, plain);
    EXPECT_TRUE(map.follow({"/dev/ttyS0", "/dev/ttyUSB0"}, plain).isEmpty());
    EXPECT_EQ(map.path(1), "/tmp/instrument");
    EXPECT_EQ(map.numbers(), (QList<int>{1, 2}));
}

}  // namespace
}  // namespace orvek

namespace orvek {
namespace {

// udev makes and removes nodes in the folder: one change is told once, a moment after the last
// entry of a plug-in; nothing is told while nothing changes.
TEST(DeviceWatch, ToldOnceForABurstAndNotWhileNothingChanges) {
    QTemporaryDir dev;
    DeviceWatch watch(dev.path());
    QSignalSpy told(&watch, &DeviceWatch::devicesChanged);
    QTest::qWait(2 * DeviceWatch::kSettleMs);
    EXPECT_EQ(told.count(), 0);
    for (const char* name : {"ttyUSB0", "ttyUSB0.lock", "serial"}) {
        QFile f(dev.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.count() > 0; }, 5000));
    QTest::qWait(2 * DeviceWatch::kSettleMs);
    EXPECT_EQ(told.count(), 1);
    ASSERT_TRUE(QFile::remove(dev.filePath("ttyUSB0")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.count() == 2; }, 5000));
}

}  // namespace
}  // namespace orvek
