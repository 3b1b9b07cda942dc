#pragma once

#include <QString>

namespace orvek {

// Where udev names each USB serial device by what survives a re-plug: its vendor, product and
// serial number ("usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"), whatever node (ttyUSB0,
// ttyUSB1) the kernel gives it this time.
inline constexpr char kSerialByIdFolder[] = "/dev/serial/by-id";

// The name that finds the device at `path` again after it was unplugged: the link in `byIdFolder`
// that leads to the same device node, when there is one; else `path` itself, as given (a link
// the user gave is followed afresh each time). `path` may already be such a link.
QString lastingDeviceName(const QString& path,
                          const QString& byIdFolder = QString::fromLatin1(kSerialByIdFolder));

// The device node `name` leads to now, every link followed; empty while nothing is there.
QString currentDeviceNode(const QString& name);

}  // namespace orvek
