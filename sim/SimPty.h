#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class QSocketNotifier;

namespace orvek::sim {

// A pseudo-terminal pair whose master end is the instrument's side of the line. The slave path
// is what a viewer opens as its serial port. Bytes are pumped on the Qt event loop of the thread
// that owns the object, so it runs as well inside another program (the viewer's demo mode) as in
// orvek-sim.
class SimPty : public QObject {
    Q_OBJECT
  public:
    explicit SimPty(QObject* parent = nullptr);
    ~SimPty() override;

    // Creates the pair and puts the terminal in raw mode. False, with the reason, on failure.
    bool open(QString* error = nullptr);
    void close();
    // Whoever holds the slave sees the line hang up, and what it has not read is gone, as when a
    // USB adapter is pulled.
    void hangUp() { close(); }
    bool isOpen() const { return master_ >= 0; }
    QString slavePath() const { return slavePath_; }

    // Bytes to the viewer. Queued while the terminal cannot take them.
    void write(const QByteArray& bytes);
    qint64 bytesWritten() const { return written_; }
    // Bytes given to the terminal that the viewer has not read yet, ours still queued included.
    qint64 unreadBytes() const;

  signals:
    // Bytes the viewer wrote.
    void received(const QByteArray& bytes);
    // Bytes that lay unread too long were dropped (see dropUnread): nobody will read them.
    void unreadDropped(qint64 bytes);

  private:
    void readMaster();
    void flushOut();
    void dropUnread();

    int master_ = -1;
    // Held open for the whole life of the pair: while some process holds the slave, the master
    // neither reads EIO nor hangs up, so a viewer can close and reopen the port at will.
    int slaveKeeper_ = -1;
    QString slavePath_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QByteArray out_;
    qint64 written_ = 0;
    QTimer unreadCheck_;
    qint64 lastUnread_ = 0;
    qint64 lastConsumed_ = 0;
    QTimer readRetry_;
};

}  // namespace orvek::sim
