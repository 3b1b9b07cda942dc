/*
 * Runs the simulated instrument on computed time instead of timers, so a whole session is produced
 * as fast as the loop turns. Each step of the run sets the simulated time, makes the instrument
 * send one frame, catches the bytes it transmits, queues them on a simulated line and has the
 * adapter cut them into timed pieces. The capture function feeds those pieces to a writer whose
 * clock is moved to each piece's arrival, and can write beside it a truth file with one JSON line
 * per frame.
 */
#include "sim/SimOffline.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cmath>

#include "core/DisplayFields.h"
#include "core/ValueRules.h"
#include "sim/SimInstrument.h"
#include "sim/SimWriter.h"

namespace orvek::sim {

OfflineRun::OfflineRun(const OfflineOptions& options)
    : options_(options),
      instrument_(std::make_unique<SimInstrument>()),
      // The same split of one seed as the live session: the instrument takes it as it is, the
      // writer's random source the next one.
      adapter_(options.adapter, options.seed + 1) {
    // This lambda and the one connected below hold `this`, so the run must stay at one address
    // while the instrument lives.
    instrument_->setTimeSource([this] { return nowNs_ / 1'000'000; });
    instrument_->setClock(options_.clockStart);
    instrument_->setSeed(options_.seed);
    instrument_->setNoise(options_.noise);
    if (options_.rate > 0.0) instrument_->setRate(options_.rate);
    QObject::connect(instrument_.get(), &SimInstrument::transmit,
                     [this](const QByteArray& bytes) { transmitted_ += bytes; });
}

// Defaulted here, where SimInstrument is a complete type, as unique_ptr needs to delete it.
OfflineRun::~OfflineRun() = default;

// Returns false once the wanted number of frames is out, leaving `message` untouched.
bool OfflineRun::next(OfflineMessage& message) {
    if (sent_ >= options_.frames) return false;
    // Two frames a period, the TechFrame half a period after the KkkFrame, the first at once.
    const double rate = instrument_->rate();
    // Half a period is 5e8 / rate ns: at rate 2 the frames fall at 0, 250 and 500 ms. Computing
    // from the count, not by adding steps, keeps rounding from piling up.
    nowNs_ = std::llround(static_cast<double>(sent_) * 5e8 / rate);
    const bool kkk = sent_ % 2 == 0;
    transmitted_.clear();
    if (kkk)
        instrument_->sendKkkFrame();
    else
        instrument_->sendTechFrame();
    message.kind = kkk ? FrameKind::Kkk : FrameKind::Tech;
    message.bytes = transmitted_;
    message.reading = kkk ? *instrument_->lastKkk() : *instrument_->lastTech();
    message.garbled = instrument_->lastGarbled();
    message.madeNs = nowNs_;
    // Faster than the line carries, frames queue behind each other and go back to back.
    message.startNs = std::max(nowNs_, lineFreeNs_);
    // A frame made at 500 ms while the line is busy until 620 ms starts at 620, and its madeNs
    // stays 500. The length is that of the bytes sent, so garbling changes it too.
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
                         CaptureWriter::Existing existing, OfflineSummary* summary, QString* error,
                         const QString& truthFile) {
    QFile truth(truthFile);
    // With an empty name the truth stays closed, and the isOpen() tests below skip it.
    if (!truthFile.isEmpty()) {
        // Opened first, so that a truth that cannot be written leaves no capture without it.
        const QIODevice::OpenMode mode =
            QIODevice::WriteOnly |
            (existing == CaptureWriter::Existing::Replace ? QIODevice::Truncate
                                                          : QIODevice::NewOnly);
        if (!truth.open(mode)) {
            if (error)
                *error = existing == CaptureWriter::Existing::Refuse && QFile::exists(truthFile)
                             ? QStringLiteral("%1 already exists").arg(truthFile)
                             : QStringLiteral("cannot create %1 (%2)")
                                   .arg(truthFile, truth.errorString());
            return false;
        }
    }
    // Declared before the writer, which reads it by reference, so it outlives the writer.
    qint64 nowUs = 0;
    // No wall clock: the run's times are simulated, and a replay gives its readings the PC's.
    CaptureWriter writer([&nowUs] { return nowUs; }, LocalClock());
    if (!writer.open(fileName, existing)) {
        if (error) *error = writer.error();
        // Removes the truth just opened, so a capture that cannot be opened leaves no truth alone.
        if (truth.isOpen()) truth.remove();
        return false;
    }
    writer.portOpened(options.port, options.path);
    OfflineSummary s;
    OfflineRun run(options);
    OfflineMessage m;
    bool truthWritten = true;
    while (writer.isOpen() && run.next(m)) {
        ++(m.kind == FrameKind::Kkk ? s.kkkFrames : s.techFrames);
        for (const AdapterPiece& p : m.pieces) {
            // Must be set before received(), so that the writer's clock shows this piece's
            // arrival. Fractions of a microsecond are dropped: 1,234,567 ns becomes 1234.
            nowUs = p.availableNs / 1000;
            writer.received(p.bytes);
            s.endNs = p.availableNs;
            ++s.pieces;
        }
        // After one failed write no more truth lines are tried, though the capture goes on. next()
        // has already counted this frame, so numbering starts at 1.
        if (truth.isOpen() && truthWritten)
            truthWritten = truth.write(truthLine(m, run.sent()) + '\n') >= 0;
    }
    writer.portClosed();
    writer.close();
    // Checked after close(), so an error met while closing is reported too.
    if (!writer.error().isEmpty()) {
        if (error) *error = writer.error();
        return false;
    }
    // QFile buffers its writes, so a full disk may show only at the flush.
    if (truth.isOpen()) truthWritten = truth.flush() && truthWritten;
    if (!truthWritten) {
        if (error)
            *error = QStringLiteral("cannot write %1 (%2)").arg(truthFile, truth.errorString());
        return false;
    }
    if (summary) *summary = s;
    return true;
}

namespace {

// The records counter as the TechFrame decoder shows it: days, hours and minutes.
QString recordsSpanText(qint64 minutes) {
    // 100000 minutes give 69 days, 10 hours and 40 minutes.
    return orvek::decimalText(minutes / 1440) + QStringLiteral(" дн.") +
           orvek::decimalText(minutes % 1440 / 60) + QStringLiteral(" ч.") +
           orvek::decimalText(minutes % 60) + QStringLiteral(" м.");
}

void putRow(QJsonObject& fields, const std::array<orvek::Field, 3>& names,
            const std::array<QString, 3>& values) {
    for (size_t k = 0; k < 3; ++k) fields.insert(orvek::fieldName(names[k]), values[k]);
}

}  // namespace

// The fields come from the reading, taken before any garbling, while "sent" holds the bytes as
// they went out; for a garbled frame the two may disagree.
QByteArray truthLine(const OfflineMessage& m, qint64 frame) {
    using orvek::Field;
    const SimReading& r = m.reading;
    const bool kkk = m.kind == FrameKind::Kkk;
    QJsonObject f;
    f.insert(orvek::fieldName(Field::DeviceTime), r.time);
    // The KkkFrame's number line ends in CR LF, and the whole line up to its LF is the number.
    f.insert(orvek::fieldName(Field::DeviceNumber), kkk ? r.number + QLatin1Char('\r') : r.number);
    putRow(f, {Field::VoltageA, Field::VoltageB, Field::VoltageC}, r.voltage);
    putRow(f, {Field::CurrentA, Field::CurrentB, Field::CurrentC}, r.current);
    putRow(f, {Field::PowerSA, Field::PowerSB, Field::PowerSC}, r.powerS);
    putRow(f, {Field::PowerPA, Field::PowerPB, Field::PowerPC}, r.powerP);
    putRow(f, {Field::PowerQA, Field::PowerQB, Field::PowerQC}, r.powerQ);
    if (kkk) {
        // The KkkFrame decoder shows its angles wrapped and in general format.
        std::array<QString, 3> u, i;
        for (size_t k = 0; k < 3; ++k) {
            u[k] = orvek::FormatGeneral(orvek::WrapAngle(orvek::ParseFrameNumber(r.angleU[k])));
            i[k] = orvek::FormatGeneral(orvek::WrapAngle(orvek::ParseFrameNumber(r.angleI[k])));
        }
        putRow(f, {Field::AngleUA, Field::AngleUB, Field::AngleUC}, u);
        putRow(f, {Field::AngleIA, Field::AngleIB, Field::AngleIC}, i);
    } else {
        f.insert(orvek::fieldName(Field::DeviceDate), r.date);
        f.insert(orvek::fieldName(Field::Frequency), r.frequency);
        f.insert(orvek::fieldName(Field::CurrentN), r.currentN);
        // Clamped at 0 just as techFrameText() does, so both show the same counter.
        f.insert(orvek::fieldName(Field::RecordsSpan),
                 recordsSpanText(std::max<qint64>(0, r.recordsMinutes)));
        putRow(f, {Field::AngleUA, Field::AngleUB, Field::AngleUC}, r.angleU);
        putRow(f, {Field::AngleIA, Field::AngleIB, Field::AngleIC}, r.angleI);
        putRow(f, {Field::AngleUIA, Field::AngleUIB, Field::AngleUIC}, r.angleUI);
    }
    const QJsonObject line{{"frame", frame},
                           {"event", kkk ? "kkk" : "tech"},
                           {"garbled", m.garbled},
                           {"fields", f},
                           {"sent", QString::fromLatin1(m.bytes)}};
    // Latin-1 maps each byte to one character, so noise bytes 0x80..0xFF can be recovered. Compact
    // JSON escapes the frame's CR and LF, which keeps the object on one line.
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

}  // namespace orvek::sim
