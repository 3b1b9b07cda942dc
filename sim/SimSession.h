#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <optional>

#include "sim/SimInstrument.h"
#include "sim/SimPty.h"
#include "sim/SimWriter.h"

namespace orvek::sim {

struct SimOptions {
    QString pin = QStringLiteral("1234");
    double rate = 1.0;  // each frame kind this many times a second
    WriteMode write = WriteMode::Whole;
    AdapterModel adapter = AdapterModel::Paced;  // how Paced hands the bytes over
    QList<int> tearOffsets{16, 64, 128};
    double noise = 0.0;
    std::optional<quint32> seed;                // none: a fresh one each run
    QString number = QStringLiteral("000123");  // the instrument's number in its frames
};

// The simulated instrument on its own pseudo-terminal: the instrument, the writer that paces its
// bytes, and the pty, wired together. orvek-sim runs one; the viewer's demo mode starts one in
// its own event loop and lists slavePath() as its last port.
class SimSession : public QObject {
    Q_OBJECT
  public:
    explicit SimSession(const SimOptions& options = {}, QObject* parent = nullptr);

    // Creates the pseudo-terminal and powers the instrument.
    bool open(QString* error = nullptr);
    void close();
    QString slavePath() const { return pty_.slavePath(); }

    // The cable pulled: the viewer's port hangs up, and what it has not read is lost with the
    // line, a frame half on its way too. The instrument goes on with its output.
    void unplug();
    // Plugged back in: a new terminal (a new node, as a USB adapter comes back under another).
    bool plugIn(QString* error = nullptr);
    bool pluggedIn() const { return pty_.isOpen(); }
    // Frames a pull cut, half on the line, since the start.
    qint64 framesCut() const { return cut_; }
    // A frame is half on the line, and everything before it has been read.
    bool midFrame() const;
    // Bytes on their way that the viewer has not read yet.
    qint64 unreadBytes() const { return pty_.unreadBytes(); }

    SimInstrument& instrument() { return instrument_; }
    SimWriter& writer() { return writer_; }
    SimPty& pty() { return pty_; }

  signals:
    // The bytes the viewer sent, as they arrived (for a log).
    void received(const QByteArray& bytes);
    // A frame the viewer has read every byte of, in the order sent, as truthLine() gives it:
    // what a viewer must have decoded. Frames lost with a pulled cable are never told.
    void frameDelivered(const QByteArray& truthLine);

  private:
    struct Sent {
        qint64 start;  // the stream's byte count before the frame, and once it is written
        qint64 end;
        QByteArray truth;
    };
    void frameSent(bool kkk);
    void tellDelivered();
    // Frames begun on the line and never to be read whole (a pull, bytes dropped unread) are
    // lost; those only half on it are counted as cut.
    void loseUnread();
    void forgetStream();

    SimPty pty_;
    SimWriter writer_;
    SimInstrument instrument_;
    // Bytes handed to the writer since the line came up, and the frames among them not yet read;
    // bytes dropped unread, which nobody will read.
    qint64 accepted_ = 0;
    qint64 dropped_ = 0;
    qint64 cut_ = 0;
    qint64 framesSent_ = 0;
    bool lastAccepted_ = false;
    QByteArray lastBytes_;
    std::deque<Sent> sent_;
};

}  // namespace orvek::sim
