#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <functional>
#include <optional>

#include "sim/SimAdapter.h"

namespace orvek::sim {

// How the instrument's bytes reach the line.
enum class WriteMode {
    Whole,  // each message in one write
    Paced,  // at 115200 baud, in the pieces and at the times the adapter model hands them over
    Torn,   // cut at fixed offsets, each piece in its own write
};

QString writeModeName(WriteMode m);                        // "whole", "paced", "torn"
std::optional<WriteMode> writeModeByName(const QString&);  // the reverse

// Queues messages in order and hands them to the sink in pieces, on the event loop.
class SimWriter : public QObject {
    Q_OBJECT
  public:
    using Sink = std::function<void(const QByteArray&)>;

    static constexpr int kBaud = 115200;
    static constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
    static constexpr int kMaxPiece = 64;
    // A message is dropped rather than queued behind this much: the line cannot carry more.
    static constexpr qsizetype kMaxBacklog = 16 * 1024;

    explicit SimWriter(Sink sink, QObject* parent = nullptr);

    void setMode(WriteMode m) { mode_ = m; }
    WriteMode mode() const { return mode_; }
    // Offsets (bytes from the message start) at which Torn cuts; those outside a message are
    // ignored.
    void setTearOffsets(QList<int> offsets) { tearOffsets_ = std::move(offsets); }
    const QList<int>& tearOffsets() const { return tearOffsets_; }
    void setSeed(quint32 seed) { rng_.seed(seed); }
    // How Paced hands the line's bytes over; paced (writes of 1..64 bytes) unless set.
    void setAdapter(AdapterModel m) { adapter_ = m; }
    AdapterModel adapter() const { return adapter_; }

    // Whole writes at once when nothing waits; otherwise the message queues behind the rest.
    void send(const QByteArray& message);
    qsizetype pendingBytes() const;
    // Forgets everything queued: the line it was for is gone.
    void clear();
    qint64 droppedMessages() const { return dropped_; }

    // The pieces of one message, as pure functions.
    static QList<QByteArray> pacedPieces(const QByteArray& message, QRandomGenerator& rng);
    static QList<QByteArray> tornPieces(const QByteArray& message, const QList<int>& offsets);
    // How long the line takes for n bytes.
    static qint64 lineNanoseconds(qsizetype n);

  signals:
    // Everything queued has been handed to the sink.
    void drained();

  private:
    struct Piece {
        QByteArray bytes;
        qint64 dueNs;
    };
    void writeDue();
    void schedule();

    Sink sink_;
    WriteMode mode_ = WriteMode::Whole;
    QList<int> tearOffsets_{16, 64, 128};
    QRandomGenerator rng_{1};
    AdapterModel adapter_ = AdapterModel::Paced;
    AdapterState adapterState_;
    QList<Piece> queue_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lineFreeNs_ = 0;  // when the last queued byte has left the line
    qint64 dropped_ = 0;
};

}  // namespace orvek::sim
