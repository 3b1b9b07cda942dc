#include "sim/SimOffline.h"

#include <cmath>

#include "sim/SimInstrument.h"
#include "sim/SimWriter.h"

namespace orvek::sim {

OfflineRun::OfflineRun(const OfflineOptions& options)
    : options_(options),
      instrument_(std::make_unique<SimInstrument>()),
      // The same split of one seed as the live session: the instrument takes it as it is, the
      // writer's random source the next one.
      adapter_(options.adapter, options.seed + 1) {
    instrument_->setTimeSource([this] { return nowNs_ / 1'000'000; });
    instrument_->setClock(options_.clockStart);
    instrument_->setSeed(options_.seed);
    instrument_->setNoise(options_.noise);
    if (options_.rate > 0.0) instrument_->setRate(options_.rate);
    QObject::connect(instrument_.get(), &SimInstrument::transmit,
                     [this](const QByteArray& bytes) { transmitted_ += bytes; });
}

OfflineRun::~OfflineRun() = default;

bool OfflineRun::next(OfflineMessage& message) {
    if (sent_ >= options_.frames) return false;
    // Two frames a period, the TechFrame half a period after the KkkFrame, the first at once.
    const double rate = instrument_->rate();
    nowNs_ = std::llround(static_cast<double>(sent_) * 5e8 / rate);
    const bool kkk = sent_ % 2 == 0;
    transmitted_.clear();
    if (kkk)
        instrument_->sendKkkFrame();
    else
        instrument_->sendTechFrame();
    message.kind = kkk ? FrameKind::Kkk : FrameKind::Tech;
    message.bytes = transmitted_;
    message.madeNs = nowNs_;
    // Faster than the line carries, frames queue behind each other and go back to back.
    message.startNs = std::max(nowNs_, lineFreeNs_);
    lineFreeNs_ = message.startNs + SimWriter::lineNanoseconds(message.bytes.size());
    message.pieces = adapter_.pieces(message.bytes, message.startNs);
    ++sent_;
    return true;
}

QList<OfflineMessage> offlineMessages(const OfflineOptions& options) {
    QList<OfflineMessage> out;
    OfflineRun run(options);
    OfflineMessage m;
    while (run.next(m)) out.append(m);
    return out;
}

bool writeOfflineCapture(const QString& fileName, const OfflineOptions& options,
                         CaptureWriter::Existing existing, OfflineSummary* summary,
                         QString* error) {
    qint64 nowUs = 0;
    CaptureWriter writer([&nowUs] { return nowUs; });
    if (!writer.open(fileName, existing)) {
        if (error) *error = writer.error();
        return false;
    }
    writer.portOpened(options.port, options.path);
    OfflineSummary s;
    OfflineRun run(options);
    OfflineMessage m;
    while (writer.isOpen() && run.next(m)) {
        ++(m.kind == FrameKind::Kkk ? s.kkkFrames : s.techFrames);
        for (const AdapterPiece& p : m.pieces) {
            nowUs = p.availableNs / 1000;
            writer.received(p.bytes);
            s.endNs = p.availableNs;
            ++s.pieces;
        }
    }
    writer.portClosed();
    writer.close();
    if (!writer.error().isEmpty()) {
        if (error) *error = writer.error();
        return false;
    }
    if (summary) *summary = s;
    return true;
}

}  // namespace orvek::sim
