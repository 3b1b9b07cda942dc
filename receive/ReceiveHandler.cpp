#include "receive/ReceiveHandler.h"

#include <QDateTime>

#include "core/TimeSource.h"

namespace orvek {

ReceiveHandler::ReceiveHandler(SerialPort& port, ReceivePath& path, Reports reports,
                               QObject* parent, Clock clock, WallClock wallClock)
    : QObject(parent),
      port_(port),
      path_(path),
      reports_(std::move(reports)),
      clock_(std::move(clock)),
      wallClock_(std::move(wallClock)) {
    if (!clock_) {
        elapsed_.start();
        clock_ = [this] { return elapsed_.nsecsElapsed() / 1000; };
    }
    if (!wallClock_) wallClock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
    wait_.setSingleShot(true);
    // A coarse timer may run out a little early or late; wake() looks at the clock either way.
    wait_.setTimerType(Qt::PreciseTimer);
    connect(&wait_, &QTimer::timeout, this, &ReceiveHandler::wake);
    connect(&port_, &SerialPort::readyRead, this, &ReceiveHandler::onReadyRead);
    // Bytes waiting on a port that closes are gone with it; the next connection starts afresh.
    connect(&port_, &SerialPort::openChanged, this, [this](bool) {
        rule_.read();
        path_.forgetKeptBack();
        wait_.stop();
    });
}

void ReceiveHandler::setRule(const GatheringRule& rule) {
    const bool waiting = rule_.gathering();
    rule_ = rule;
    wait_.stop();
    if (waiting) {
        rule_.arrived(clock_());
        schedule();
    }
}

void ReceiveHandler::onReadyRead() {
    // Noted even while the handler runs: the burst keeps the times the pieces really came.
    rule_.arrived(clock_());
    seen_ = port_.bytesAvailable();
    schedule();
}

void ReceiveHandler::schedule() {
    // Called again from inside itself (a nested event loop): the bytes are read after it returns.
    if (busy_ || !rule_.gathering()) return;
    const qint64 leftUs = rule_.deadline() - clock_();
    if (leftUs <= 0) {
        readChunk();
        return;
    }
    // A later piece only moves the deadline on; wake() sees that and waits again.
    if (!wait_.isActive()) wait_.start(timerMs(leftUs));
}

void ReceiveHandler::wake() {
    // The wait ran out inside a nested event loop of the handler: the bytes stay on the port
    // and are read once the handler has returned (see readChunk).
    if (busy_ || !rule_.gathering()) return;
    const qint64 now = clock_();
    if (!rule_.due(now)) {
        schedule();
        return;
    }
    // Pieces the port did not signal: the line was busy until now at the latest.
    const qint64 waiting = port_.bytesAvailable();
    if (waiting != seen_) {
        seen_ = waiting;
        rule_.arrived(now);
        schedule();
        return;
    }
    readChunk();
}

void ReceiveHandler::readChunk() {
    wait_.stop();
    const qint64 nowUs = clock_();
    const bool busy = rule_.cutShort(nowUs);
    // The chunk arrived when its first byte did, not when the line went quiet 50 ms after its
    // last: a message's time is when it began to come.
    const qint64 firstUs = rule_.gathering() ? std::min(rule_.firstUs(), nowUs) : nowUs;
    rule_.read();
    // The gathering wait can run out after the port was closed; nothing is left to read then.
    if (!port_.isOpen()) return;
    // A port that knows when its bytes were received (a capture played back) says so before
    // they are read.
    const std::optional<qint64> receivedMs = port_.firstWaitingReceivedMs();
    const QByteArray bytes = port_.readAll();
    if (bytes.isEmpty()) return;
    emit chunkRead(bytes.size(), busy);
    const qint64 arrivedMs = receivedMs ? *receivedMs : wallMsAt(firstUs, nowUs);

    ReceiveOutcome out;
    {
        struct Busy {
            bool& flag;
            explicit Busy(bool& f) : flag(f) { flag = true; }
            ~Busy() { flag = false; }
        } guard(busy_);
        out = path_.handleChunk(ReceivePath::chunkFromBytes(bytes), busy, arrivedMs);
        if (reports_.handled) reports_.handled(out);
    }
    report(out);

    // Bytes that came in while the handler ran are read once it has returned, after the reports
    // queued above, when their own burst is due. The port may have given no readyRead for them
    // (it does not signal from inside its own signal): their burst then starts now.
    if (port_.isOpen() && port_.bytesAvailable() > 0) {
        if (!rule_.gathering()) rule_.arrived(clock_());
        seen_ = port_.bytesAvailable();
        QMetaObject::invokeMethod(this, &ReceiveHandler::schedule, Qt::QueuedConnection);
    }
}

qint64 ReceiveHandler::wallMsAt(qint64 us, qint64 nowUs) {
    // Once a second is often enough to follow the PC's clock being set.
    constexpr qint64 kRereadUs = 1'000'000;
    if (!wallRead_ || nowUs - wallReadUs_ >= kRereadUs || nowUs < wallReadUs_) {
        wallReadMs_ = wallClock_();
        wallReadUs_ = nowUs;
        wallRead_ = true;
    }
    const qint64 sinceUs = us - wallReadUs_;
    // Whole milliseconds towards the past: a byte never shows as later than it came.
    return wallReadMs_ + (sinceUs >= 0 ? sinceUs / 1000 : -((-sinceUs + 999) / 1000));
}

// Queued, so that a modal box raised by a report never runs inside the handler.
void ReceiveHandler::report(const ReceiveOutcome& out) {
    for (const QString& text : out.notices) {
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                if (reports_.notice) reports_.notice(text);
            },
            Qt::QueuedConnection);
    }
    for (const DecodeError& e : out.decodeFailures) {
        ++decodeFailures_;
        QMetaObject::invokeMethod(
            this,
            [this, message = e.text()] {
                if (reports_.decodeFailed) reports_.decodeFailed(message);
            },
            Qt::QueuedConnection);
    }
    if (out.serialFailure) {
        QMetaObject::invokeMethod(
            this,
            [this, e = *out.serialFailure] {
                if (reports_.serialFailed) reports_.serialFailed(e);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace orvek
