#pragma once

#include <QDialog>

#include "serial/PortMap.h"
#include "serial/SerialPort.h"

class QComboBox;

namespace orvek {

// The modal "Setup" dialog for the port's line settings. Its six lists are named (objectName)
// "Port", "BaudRate", "DataBits", "StopBits", "Parity" and "FlowControl".
class SetupDialog : public QDialog {
    Q_OBJECT
  public:
    // Lists the COM names the map knows (and the current one), preset from `current`.
    SetupDialog(const PortSettings& current, const PortMap& map, QWidget* parent = nullptr);

    PortSettings chosen() const;  // the six values as the lists show them now

    // Shows the dialog modally; "OK" applies all six values to the port at once (also while it
    // is open), "Cancel" changes nothing. Returns whether OK was pressed. A failure to reopen
    // under a new name throws SerialError after the dialog has closed.
    static bool run(SerialPort& port, const PortMap& map, QWidget* parent = nullptr);

  private:
    QComboBox* port_;
    QComboBox* baud_;
    QComboBox* dataBits_;
    QComboBox* stopBits_;
    QComboBox* parity_;
    QComboBox* flow_;
};

}  // namespace orvek
