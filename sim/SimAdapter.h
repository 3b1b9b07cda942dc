#pragma once

// How a USB-serial adapter hands the line's bytes to the PC, as pure functions. The viewer reads
// whatever is waiting as one chunk and looks for its frame markers in each chunk on its own, so
// the pattern in which bytes become available decides which frames survive. Each model turns one
// message (its bytes and the time its first byte starts on the line) into the pieces the PC
// receives, each with the time it becomes available.

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <optional>

namespace orvek::sim {

enum class AdapterModel {
    Paced,   // pieces of 1..64 bytes, each as soon as its last byte has crossed the line
    Ftdi,    // FT232R: 62-byte packets, a short one at the next tick of its 16 ms latency timer
    Ch340,   // 32-byte packets, a short one about 1 ms after its last byte
    Pl2303,  // 64-byte packets, a short one about 8 ms after its last byte
    Jitter,  // a loaded PC: pieces of 1..64 bytes, each up to 15 ms late, order kept
};

QList<AdapterModel> adapterModels();                             // every model, in --help order
QString adapterModelName(AdapterModel m);                        // "paced", "ftdi", ...
std::optional<AdapterModel> adapterModelByName(const QString&);  // the reverse
QString adapterModelSummary(AdapterModel m);                     // one line for --help

// A packet size and a delay for each model; see SimAdapter.cpp for where they come from.
inline constexpr int kFtdiPacket = 62;  // a 64-byte USB packet less the chip's 2 status bytes
inline constexpr qint64 kFtdiLatencyNs = 16'000'000;
inline constexpr int kCh340Packet = 32;
inline constexpr qint64 kCh340ShortDelayNs = 1'000'000;
inline constexpr int kPl2303Packet = 64;
inline constexpr qint64 kPl2303ShortDelayNs = 8'000'000;
inline constexpr int kJitterMaxPiece = 64;
inline constexpr qint64 kJitterMaxDelayNs = 15'000'000;

// Bytes that become available to the PC together.
struct AdapterPiece {
    QByteArray bytes;
    qint64 availableNs = 0;
    bool operator==(const AdapterPiece&) const = default;
};

// What a model carries from one message to the next. Start each adapter with a fresh one.
struct AdapterState {
    qint64 latencyStartNs = 0;  // ftdi: when its 16 ms latency timer last restarted
    qint64 lastNs = 0;          // when the previous piece became available
};

// The pieces of `message`, whose first byte starts on the line at `startNs` (115200 baud, ten
// bits a byte: SimWriter::lineNanoseconds), in order. They join to the message, and no piece
// becomes available before the one before it, in this message or an earlier one. Messages go to
// the model in line order, each starting once the one before has left the line. A message's
// packets start with its own first byte: a short packet held back is never topped up with the
// next message's bytes (that message waits behind it instead), so pieces never span messages.
QList<AdapterPiece> adapterPieces(AdapterModel model, const QByteArray& message, qint64 startNs,
                                  AdapterState& state, QRandomGenerator& rng);

// One adapter: its model, its state and its random source together.
class SimAdapter {
  public:
    explicit SimAdapter(AdapterModel model = AdapterModel::Paced, quint32 seed = 1)
        : model_(model), rng_(seed) {}
    AdapterModel model() const { return model_; }
    QList<AdapterPiece> pieces(const QByteArray& message, qint64 startNs) {
        return adapterPieces(model_, message, startNs, state_, rng_);
    }

  private:
    AdapterModel model_;
    AdapterState state_;
    QRandomGenerator rng_;
};

}  // namespace orvek::sim
