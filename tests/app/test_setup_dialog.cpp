#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/SetupDialog.h"
#include "tests/support/RecordingPort.h"

namespace orvek {
namespace {

// Runs `act` on the modal dialog once it is showing.
void whenShown(std::function<void(QDialog*)> act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return whenShown(act);
        act(dialog);
    });
}

void pick(QDialog* d, const char* list, const QString& text) {
    auto* box = d->findChild<QComboBox*>(list);
    ASSERT_NE(box, nullptr) << list;
    const int at = box->findText(text);
    ASSERT_GE(at, 0) << list << " offers no " << text.toStdString();
    box->setCurrentIndex(at);
}

void press(QDialog* d, const char* caption) {
    for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == caption) return QTest::mouseClick(b, Qt::LeftButton);
    ADD_FAILURE() << "no button " << caption;
    d->reject();
}

const PortMap kMap({"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"});

TEST(SetupDialog, ShowsTheSixListsPresetFromThePort) {
    PortSettings current;
    current.portName = "COM2";
    SetupDialog dialog(current, kMap);
    EXPECT_EQ(dialog.windowTitle(), "Setup");
    auto* group = dialog.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), " Settings ");
    QStringList labels;
    for (auto* l : group->findChildren<QLabel*>()) labels.append(l->text());
    EXPECT_EQ(labels, QStringList({"Port", "Baud rate", "Data bits", "Stop bits", "Parity",
                                   "Flow control"}));
    const std::pair<const char*, QString> shown[] = {
        {"Port", "COM2"},  {"BaudRate", "115200"}, {"DataBits", "8"},
        {"StopBits", "1"}, {"Parity", "Нет"},      {"FlowControl", "Нет"},
    };
    for (const auto& [list, text] : shown)
        EXPECT_EQ(dialog.findChild<QComboBox*>(list)->currentText(), text) << list;
    auto* ports = dialog.findChild<QComboBox*>("Port");
    ASSERT_EQ(ports->count(), 3);
    EXPECT_EQ(ports->itemData(2, Qt::ToolTipRole).toString(), "/dev/ttyUSB0");
    EXPECT_EQ(dialog.chosen(), current);
}

TEST(SetupDialog, OkAppliesAllSixAtOnceAlsoWhileOpen) {
    RecordingPort port;
    port.setPortName("COM3");
    port.open();
    port.clearWire();
    const int before = port.settingsApplied();
    whenShown([](QDialog* d) {
        pick(d, "Port", "COM1");
        pick(d, "BaudRate", "9600");
        pick(d, "DataBits", "7");
        pick(d, "StopBits", "2");
        pick(d, "Parity", "Чётность");
        pick(d, "FlowControl", "Аппаратное");
        press(d, "OK");
    });
    EXPECT_TRUE(SetupDialog::run(port, kMap));
    const PortSettings want{"COM1",
                            9600,
                            QSerialPort::Data7,
                            QSerialPort::TwoStop,
                            QSerialPort::EvenParity,
                            QSerialPort::HardwareControl};
    EXPECT_EQ(port.settings(), want);
    EXPECT_EQ(port.settingsApplied(), before + 1);
    EXPECT_EQ(port.wire(), "close open");  // the new name reopens the open port
}

// The lists' values are said in Russian; each still means its own setting.
TEST(SetupDialog, EveryParityAndFlowControlIsOfferedUnderItsRussianName) {
    struct Row {
        const char* list;
        const char* text;
        QSerialPort::Parity parity;
        QSerialPort::FlowControl flow;
    };
    const Row rows[] = {
        {"Parity", "Нет", QSerialPort::NoParity, QSerialPort::NoFlowControl},
        {"Parity", "Нечётность", QSerialPort::OddParity, QSerialPort::NoFlowControl},
        {"Parity", "Чётность", QSerialPort::EvenParity, QSerialPort::NoFlowControl},
        {"Parity", "Маркер (1)", QSerialPort::MarkParity, QSerialPort::NoFlowControl},
        {"Parity", "Пробел (0)", QSerialPort::SpaceParity, QSerialPort::NoFlowControl},
        {"FlowControl", "Аппаратное", QSerialPort::NoParity, QSerialPort::HardwareControl},
        {"FlowControl", "Программное", QSerialPort::NoParity, QSerialPort::SoftwareControl},
    };
    for (const Row& r : rows) {
        SetupDialog dialog(PortSettings{}, kMap);
        pick(&dialog, r.list, QString::fromUtf8(r.text));
        EXPECT_EQ(dialog.chosen().parity, r.parity) << r.text;
        EXPECT_EQ(dialog.chosen().flowControl, r.flow) << r.text;
    }
}

TEST(SetupDialog, CancelChangesNothing) {
    RecordingPort port;
    const PortSettings before = port.settings();
    whenShown([](QDialog* d) {
        pick(d, "BaudRate", "9600");
        pick(d, "Parity", "Нечётность");
        press(d, "Cancel");
    });
    EXPECT_FALSE(SetupDialog::run(port, kMap));
    EXPECT_EQ(port.settings(), before);
    EXPECT_EQ(port.settingsApplied(), 0);
}

}  // namespace
}  // namespace orvek
