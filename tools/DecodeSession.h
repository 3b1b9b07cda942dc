#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <functional>

#include "core/DisplayFields.h"
#include "session/FeedCapture.h"
#include "session/Session.h"

namespace orvek {

class DiagramCanvas;

// The viewer's session without the window (Session::startHeadless: ProcessingOff unticked, both
// vector boxes ticked, no terminal text kept), drawing on the canvas given (the tool gives a
// 409 x 409 VectorDiagram), that tells `report` of every action of the receive path that changes
// something, as one JSON object:
//   a decode:      {"event": "kkk"|"tech", "PcTime": null|time, "error": null|text,
//                   "check": null|text, "fields": {...}, "views": {...},
//                   "vectors": [{"angle", "arrow", "color", "label", "length", "width"}...]}
//   "PcTime" is the reading's, as the readings log writes it ("2026-12-16T14:30:05.123+03:00"),
//   null for a decode that is no reading; "error" says why the frame is no reading (a decode
//   that failed, a layout the line broke); "check" why a reading looks unusual (it is kept all
//   the same); "fields" are what the decode wrote, "views" the views it wrote as it left them.
//   a status line: {"event": "status", "fields": {"DeviceTime": text}, "sent": "b"}
using ActionReport = std::function<void(const QJsonObject&)>;

// Tells `report` of every action of the session's receive path that changes something, in the
// format above, for as long as the session lives; a view the session does not keep is left out of
// "views".
void reportActions(Session& session, ActionReport report);

class DecodeSession {
  public:
    using Report = ActionReport;

    DecodeSession(DiagramCanvas& canvas, Report report);

    // One receive event: the bytes become one chunk, a byte per character. `lineBusy`: more of
    // the same stream follows at once (a block of a file, a read cut at the cap).
    void feed(const QByteArray& bytes, bool lineBusy = false);
    // A new connection: as in the window, a frame the last one left unfinished is forgotten.
    void portOpened();
    // A wire capture through the session (feedCapture), which starts afresh for it: its readings
    // carry the times the capture received them at, in its zone, when it has a clock.
    FedCapture feedCapture(QIODevice& capture, CaptureReplay::Chunks chunks,
                           const CaptureStarted& started = {});

    Session& session() { return session_; }
    const DisplayFields& fields() const { return session_.fields(); }

  private:
    DiagramCanvas& canvas_;
    Session session_;
};

}  // namespace orvek
