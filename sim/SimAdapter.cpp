#include "sim/SimAdapter.h"

#include <algorithm>

#include "sim/SimWriter.h"

// Where the numbers come from. FTDI's application note AN232B-04 ("Data throughput, latency and
// handshaking"): the FT232R sends 64-byte USB packets of which two bytes are modem status, so 62
// carry data; a packet goes when it is full or when the latency timer (16 ms by default) runs
// out; the timer restarts with every packet sent, and with nothing to send the chip still sends
// its status every 16 ms. The CH340 (32-byte bulk packets) and the PL2303 (64-byte) hand over a
// full packet at once; the delays of their short last packets (about 1 ms and 8 ms) are the
// figures usually reported for them, not measured here.

namespace orvek::sim {

namespace {

// When byte `index` of a message that starts at `startNs` has crossed the line.
qint64 crossedNs(qint64 startNs, qsizetype index) {
    return startNs + SimWriter::lineNanoseconds(index + 1);
}

// Fixed packets: each full one as its last byte crosses, the short last one `shortDelayNs` later.
QList<AdapterPiece> packets(const QByteArray& message, qint64 startNs, int size,
                            qint64 shortDelayNs) {
    QList<AdapterPiece> out;
    for (qsizetype at = 0; at < message.size(); at += size) {
        const qsizetype n = std::min<qsizetype>(size, message.size() - at);
        const qint64 t = crossedNs(startNs, at + n - 1) + (n < size ? shortDelayNs : 0);
        out.append({message.mid(at, n), t});
    }
    return out;
}

// The FT232R: a packet goes when its 62nd byte has crossed, or at the next tick of the latency
// timer with what has crossed by then. The ticks lie on a 16 ms grid that restarts at every full
// packet; partial packets and idle status packets keep to the grid.
QList<AdapterPiece> ftdiPackets(const QByteArray& message, qint64 startNs, AdapterState& state) {
    QList<AdapterPiece> out;
    for (qsizetype at = 0; at < message.size();) {
        const qint64 first = crossedNs(startNs, at);
        const qint64 ticks = std::max<qint64>(
            1, (first - state.latencyStartNs + kFtdiLatencyNs - 1) / kFtdiLatencyNs);
        const qint64 tick = state.latencyStartNs + ticks * kFtdiLatencyNs;
        const qsizetype fill = at + kFtdiPacket - 1;
        if (fill < message.size() && crossedNs(startNs, fill) <= tick) {
            const qint64 t = crossedNs(startNs, fill);
            out.append({message.mid(at, kFtdiPacket), t});
            state.latencyStartNs = t;
            at += kFtdiPacket;
            continue;
        }
        qsizetype n = 1;  // byte `at` has crossed by the tick, since the tick is not before it
        while (at + n < message.size() && n < kFtdiPacket && crossedNs(startNs, at + n) <= tick)
            ++n;
        out.append({message.mid(at, n), tick});
        at += n;
    }
    return out;
}

QList<AdapterPiece> pacedPieces(const QByteArray& message, qint64 startNs, QRandomGenerator& rng,
                                qint64 maxDelayNs) {
    QList<AdapterPiece> out;
    qsizetype at = 0;
    for (const QByteArray& p : SimWriter::pacedPieces(message, rng)) {
        at += p.size();
        qint64 t = crossedNs(startNs, at - 1);
        if (maxDelayNs > 0) t += rng.bounded(static_cast<quint32>(maxDelayNs + 1));
        out.append({p, t});
    }
    return out;
}

}  // namespace

QList<AdapterModel> adapterModels() {
    return {AdapterModel::Paced, AdapterModel::Ftdi, AdapterModel::Ch340, AdapterModel::Pl2303,
            AdapterModel::Jitter};
}

QString adapterModelName(AdapterModel m) {
    switch (m) {
        case AdapterModel::Paced:
            return QStringLiteral("paced");
        case AdapterModel::Ftdi:
            return QStringLiteral("ftdi");
        case AdapterModel::Ch340:
            return QStringLiteral("ch340");
        case AdapterModel::Pl2303:
            return QStringLiteral("pl2303");
        case AdapterModel::Jitter:
            return QStringLiteral("jitter");
    }
    return {};
}

std::optional<AdapterModel> adapterModelByName(const QString& name) {
    for (AdapterModel m : adapterModels())
        if (adapterModelName(m) == name) return m;
    return std::nullopt;
}

QString adapterModelSummary(AdapterModel m) {
    switch (m) {
        case AdapterModel::Paced:
            return QStringLiteral("pieces of 1..64 bytes, each as soon as its last byte is in");
        case AdapterModel::Ftdi:
            return QStringLiteral(
                "FT232R: 62-byte packets; a short one waits for the 16 ms latency timer");
        case AdapterModel::Ch340:
            return QStringLiteral("CH340: 32-byte packets; a short one about 1 ms after the line");
        case AdapterModel::Pl2303:
            return QStringLiteral("PL2303: 64-byte packets; a short one about 8 ms after the line");
        case AdapterModel::Jitter:
            return QStringLiteral(
                "a loaded PC: pieces of 1..64 bytes, each 0..15 ms late, in order");
    }
    return {};
}

QList<AdapterPiece> adapterPieces(AdapterModel model, const QByteArray& message, qint64 startNs,
                                  AdapterState& state, QRandomGenerator& rng) {
    QList<AdapterPiece> out;
    switch (model) {
        case AdapterModel::Paced:
            out = pacedPieces(message, startNs, rng, 0);
            break;
        case AdapterModel::Ftdi:
            out = ftdiPackets(message, startNs, state);
            break;
        case AdapterModel::Ch340:
            out = packets(message, startNs, kCh340Packet, kCh340ShortDelayNs);
            break;
        case AdapterModel::Pl2303:
            out = packets(message, startNs, kPl2303Packet, kPl2303ShortDelayNs);
            break;
        case AdapterModel::Jitter:
            out = pacedPieces(message, startNs, rng, kJitterMaxDelayNs);
            break;
    }
    // The PC reads the adapter's bytes in the order they came: a piece held back holds back the
    // ones behind it, in this message and the next.
    for (AdapterPiece& p : out) {
        p.availableNs = std::max(p.availableNs, state.lastNs);
        state.lastNs = p.availableNs;
    }
    return out;
}

}  // namespace orvek::sim
