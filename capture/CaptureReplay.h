#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "capture/Capture.h"
#include "receive/GatheringRule.h"

class QIODevice;

namespace orvek {

// A capture's received bytes as the chunks a receive handler read, to replay it through a
// session: rebuilt from the rx pieces and their times under a gathering rule, in simulated time,
// or taken as they stand from the capture's own "chunk" lines, so that a field capture replays
// exactly as the window saw it. The capture is read as it goes, a line at a time, and never more
// than a chunk's bytes are held, so a capture of any length replays in little memory, from a
// file or a pipe.
class CaptureReplay {
  public:
    enum class Chunks { Gathered, Recorded };

    // Recorded: bytes received and not yet read by a "chunk" line. The window reads them within
    // a fraction of a second (at 115200 baud a megabyte is a minute and a half of the line), so
    // a capture holding more is not one the window wrote.
    static constexpr qsizetype kMaxUnreadBytes = 1024 * 1024;

    struct Step {
        enum class Kind { Opened, Chunk };
        Kind kind = Kind::Chunk;
        QByteArray bytes;       // Chunk: the bytes read as one chunk
        bool lineBusy = false;  // Chunk: read while bytes still came (see ReceivePath)
        qint64 firstUs = 0;     // Chunk: when its first byte became available, on the capture's
                                // time (the rx piece that brought it)
    };

    CaptureReplay(QIODevice& capture, Chunks chunks,
                  GatheringRule rule = GatheringRule::quietLine());

    // Reads the capture's header, if next() has not: false when it is no capture's (error()).
    bool readHeader();
    // Once the header is read: the wall clock of the capture's time 0; none in version 1.
    const std::optional<CaptureClock>& clock() const { return reader_.clock(); }
    // The next step, in the capture's order: the port opened (a new connection starts afresh),
    // or a chunk read. False at the end and on an error.
    bool next(Step& step);
    // "line 7: bad hex in 'rx'"; empty unless the capture is not a good one.
    const QString& error() const { return error_; }
    // A cut last line, skipped (what a crash leaves).
    const QStringList& warnings() const { return reader_.warnings(); }

  private:
    void take(const CaptureEvent& e);
    void finish();
    // The bytes of a chunk taken from the front of what is waiting: when its first came.
    qint64 takeFirstUs(qsizetype bytes);

    // Each rx piece still waiting, in order: its time and how many of its bytes wait.
    struct Piece {
        qint64 us;
        qsizetype bytes;
    };

    CaptureReader reader_;
    Chunks chunks_;
    ChunkGatherer gatherer_;
    QByteArray unread_;  // Recorded: received, not yet read by a chunk line
    std::deque<Piece> pieces_;
    QList<Step> ready_;
    bool ended_ = false;
    QString error_;
};

}  // namespace orvek
