#pragma once

#include <QString>

#include "app/TForm1.h"

namespace orvek {

// `orvek --replay FILE`: the capture becomes the last port of PortList, COMn with n after every
// mapped one, its tooltip "Запись обмена" and the file's name, marked as a replay wherever the
// window names it. ComPort1 reaches the capture by that name and every other name's device as
// before. False, with why in *error, when no COM number is left.
bool addReplayPort(TForm1Deps& deps, const QString& fileName, double speed, QString* error);

}  // namespace orvek
