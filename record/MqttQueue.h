#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <vector>

namespace orvek {

// The messages on their way to the broker, in order, as the publisher keeps them: no socket, no
// libmosquitto, no time, so every rule of it is a plain function of the calls made.
//
// At the front is the window: at most kWindow messages handed to the current connection and not
// yet acknowledged, or owed again to the next one after a connection dropped. Behind it wait the
// rest. The window is never dropped from and does not count against the bound: the bound is for
// what waits while the broker does not take it. So a message that makes more wait than `limit`
// beyond what the connection could take at once drops the oldest waiting one, counted; while a
// connection takes messages with room in its window, what waits for the next send is as good as
// handed over.
class MqttQueue {
  public:
    // Unacknowledged at most: enough to keep a link of 50 ms round trip at 2000 messages a
    // second (a full queue drains in under a minute), few enough that a dropped connection
    // repeats little.
    static constexpr int kWindow = 100;

    enum class Kind : quint8 { Reading, Failure };
    struct Entry {
        QByteArray packed;  // packTexts() of the row or of the failure
        quint16 device;     // the device it is for (MqttDeviceSwitch), or none yet
        Kind kind;
    };

    explicit MqttQueue(qsizetype limit) : limit_(limit) {}

    // Adds a message at the back; returns how many the bound dropped (0 or 1).
    int push(Entry entry);

    // A connection is up and takes messages: the window's owed ones go first, again.
    void attach();
    // It takes no more (it is leaving): what it was given stays in flight until acknowledged.
    void pause();
    // It is gone: what it did not acknowledge stays in the window, owed to the next. Returns how
    // many the bound dropped, now that nothing can go at once.
    int detach();

    // What to hand over next: the window's owed messages first, then the oldest waiting while the
    // window has room; nothing when the connection takes no more.
    const Entry* next() const;
    // next() went to the connection, its acknowledgement to come with message id `mid`.
    void handed(int mid);
    // Whether `mid` is one of ours. The front leaves the queue as it is acknowledged; the broker
    // acknowledges in order, and one that did not would only wait for those before it.
    bool acknowledged(int mid);

    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    qsizetype inFlight() const { return static_cast<qsizetype>(mids_.size()); }
    // How many next() would give now, one after the other.
    qsizetype ready() const;
    // Messages wait that only the window's acknowledgements let go.
    bool blockedByWindow() const { return window_ >= kWindow && size() > window_; }
    qint64 published() const { return published_; }
    qint64 dropped() const { return dropped_; }

  private:
    int keepTheBound();
    void takeFront();

    qsizetype limit_;
    std::deque<Entry> entries_;
    qsizetype window_ = 0;  // the first window_ entries: in flight or owed again
    std::deque<int> mids_;  // of the first mids_.size() entries, handed to this connection
    std::vector<int> early_;
    bool taking_ = false;
    qint64 published_ = 0;
    qint64 dropped_ = 0;
};

}  // namespace orvek
