#pragma once

#include <QDateTime>

#include "session/Session.h"

namespace orvek::testing {

// A session's port and clocks as a test moves them: the monotonic clock reads `now` (in µs) and
// the PC's clock `start` plus as much, so that the receive handler's gathering, a capture's times
// and each reading's time all follow the test; pauses return at once.
inline SessionDeps clockedDeps(SerialPort& port, const qint64& now, const QDateTime& start) {
    SessionDeps deps;
    deps.port = &port;
    deps.pause = [](int) {};
    deps.monotonicUs = [&now] { return now; };
    deps.clock = [&now, start] { return start.addMSecs(now / 1000); };
    return deps;
}

}  // namespace orvek::testing
