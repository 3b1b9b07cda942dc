/*
 * Builds a modal form from a port's current settings and turns the user's choices back into
 * settings. The constructor fills combo boxes whose items carry the enum or number as item data,
 * and chosen() reads that data back, so the shown words can change without touching the result.
 * Only the port goes by its text. run() ties these together: it reads the port's settings, shows
 * the dialog and applies the choice after OK.
 */
#include "app/SetupDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace orvek {

namespace {

// The box comes back without a parent; the form layout it is added to gives it one. An item is
// always selected on return, which chosen() relies on when it reads currentData().
QComboBox* list(const QString& name, const QList<std::pair<QString, int>>& items, int current) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    for (const auto& [text, value] : items) box->addItem(text, value);
    int at = box->findData(current);
    // With 250000 baud, findData() gives -1, the number joins the eleven rates as a twelfth item
    // and `at` becomes 11. Left at -1, the box would have no current data and chosen() would
    // return 0.
    if (at < 0) {  // a value set elsewhere that the list does not offer still shows as it is
        box->addItem(QString::number(current), current);
        at = box->count() - 1;
    }
    box->setCurrentIndex(at);
    return box;
}

// T must be the enum whose values list() stored in this box, since the cast checks nothing.
template <typename T>
T value(const QComboBox* box) {
    return static_cast<T>(box->currentData().toInt());
}

}  // namespace

SetupDialog::SetupDialog(const PortSettings& current, const PortMap& map, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Setup"));
    setModal(true);

    port_ = new QComboBox;
    port_->setObjectName(QStringLiteral("Port"));
    QStringList names = map.names();
    // A current name the map lacks is added, or opening the dialog and pressing OK would lose it.
    if (!current.portName.isEmpty() && !names.contains(current.portName))
        names.append(current.portName);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return naturalLess(a, b); });
    for (const QString& n : names) {
        port_->addItem(n);
        port_->setItemData(port_->count() - 1, map.pathOf(n), Qt::ToolTipRole);
    }
    // Looked up by text because sorting has moved the names. An empty current name gives -1 here,
    // which clears the selection the first addItem() made, so chosen() returns an empty name again
    // unless the user picks one.
    port_->setCurrentIndex(port_->findText(current.portName));

    QList<std::pair<QString, int>> bauds;
    for (int b : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600})
        bauds.append({QString::number(b), b});
    baud_ = list(QStringLiteral("BaudRate"), bauds, current.baudRate);
    dataBits_ = list(QStringLiteral("DataBits"),
                     {{"5", QSerialPort::Data5},
                      {"6", QSerialPort::Data6},
                      {"7", QSerialPort::Data7},
                      {"8", QSerialPort::Data8}},
                     current.dataBits);
    // Linux serial drivers know one and two stop bits only.
    stopBits_ = list(QStringLiteral("StopBits"),
                     {{"1", QSerialPort::OneStop}, {"2", QSerialPort::TwoStop}}, current.stopBits);
    // The values are the window's Russian; the captions around them are the serial component's
    // own, which the window keeps as they were.
    parity_ = list(QStringLiteral("Parity"),
                   {{QStringLiteral("Нет"), QSerialPort::NoParity},
                    {QStringLiteral("Нечётность"), QSerialPort::OddParity},
                    {QStringLiteral("Чётность"), QSerialPort::EvenParity},
                    {QStringLiteral("Маркер (1)"), QSerialPort::MarkParity},
                    {QStringLiteral("Пробел (0)"), QSerialPort::SpaceParity}},
                   current.parity);
    flow_ = list(QStringLiteral("FlowControl"),
                 {{QStringLiteral("Нет"), QSerialPort::NoFlowControl},
                  {QStringLiteral("Аппаратное"), QSerialPort::HardwareControl},
                  {QStringLiteral("Программное"), QSerialPort::SoftwareControl}},
                 current.flowControl);

    auto* group = new QGroupBox(QStringLiteral(" Settings "));
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Port"), port_);
    form->addRow(QStringLiteral("Baud rate"), baud_);
    form->addRow(QStringLiteral("Data bits"), dataBits_);
    form->addRow(QStringLiteral("Stop bits"), stopBits_);
    form->addRow(QStringLiteral("Parity"), parity_);
    form->addRow(QStringLiteral("Flow control"), flow_);

    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
}

PortSettings SetupDialog::chosen() const {
    PortSettings s;
    s.portName = port_->currentText();
    s.baudRate = baud_->currentData().toInt();
    s.dataBits = value<QSerialPort::DataBits>(dataBits_);
    s.stopBits = value<QSerialPort::StopBits>(stopBits_);
    s.parity = value<QSerialPort::Parity>(parity_);
    s.flowControl = value<QSerialPort::FlowControl>(flow_);
    return s;
}

bool SetupDialog::run(SerialPort& port, const PortMap& map, QWidget* parent) {
    // Declared outside the block so the values outlive the dialog, whose boxes are destroyed at
    // the closing brace, before setSettings() can throw.
    PortSettings chosen;
    {
        SetupDialog dialog(port.settings(), map, parent);
        if (dialog.exec() != QDialog::Accepted) return false;
        chosen = dialog.chosen();
    }
    port.setSettings(chosen);
    return true;
}

}  // namespace orvek
