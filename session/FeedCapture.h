#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "capture/CaptureReplay.h"
#include "session/Session.h"

class QIODevice;

namespace orvek {

// What feeding a capture found.
struct FedCapture {
    QString error;                      // English, with its line; empty for a good capture
    QStringList warnings;               // a cut last line, skipped
    std::optional<CaptureClock> clock;  // the capture's wall clock; none in version 1
};

// A wire capture through `session` as the window read it, in simulated time (orvek-decode
// --timed, the analysis of captures): each "open" starts a new connection, and each chunk, from
// the capture's own chunk lines or gathered again under `rule`, is received at the time its first
// byte was. With the capture's clock (version 2) every reading carries the time it was received,
// in the zone it was received in; without one (version 1) the readings take the PC's clock as
// they decode, as before. The session's reading zone is left as the capture's. `started` is told
// of the clock once the header has been read, before anything is decoded.
using CaptureStarted = std::function<void(const std::optional<CaptureClock>& clock)>;
FedCapture feedCapture(Session& session, QIODevice& capture, CaptureReplay::Chunks chunks,
                       const CaptureStarted& started = {},
                       const GatheringRule& rule = GatheringRule::quietLine());

}  // namespace orvek
