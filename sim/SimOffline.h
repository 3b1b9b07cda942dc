#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

#include "capture/Capture.h"
#include "sim/SimAdapter.h"
#include "sim/SimFrames.h"

namespace orvek::sim {

class SimInstrument;

// An offline run of the instrument with its output on from the start, in simulated time: its
// KkkFrames and TechFrames on its schedule, each put on the line (115200 baud) once the line is
// free and handed to the PC as the adapter model says. Nothing waits for a clock, so ten thousand
// frames take seconds. The same options give the same run.
struct OfflineOptions {
    qint64 frames = 10;  // messages to send, KkkFrames and TechFrames together
    AdapterModel adapter = AdapterModel::Paced;
    double rate = 1.0;  // each frame kind this many times a second; the line may carry fewer
    quint32 seed = 1;
    double noise = 0.0;  // fraction of frames garbled on their way out
    // The instrument's clock at the start; fixed, so that a seed gives the same bytes every time.
    QDateTime clockStart{QDate(2024, 6, 3), QTime(9, 0), Qt::UTC};
    QString port = QStringLiteral("COM1");
    QString path = QStringLiteral("simulated instrument");
};

enum class FrameKind { Kkk, Tech };

struct OfflineMessage {
    FrameKind kind = FrameKind::Kkk;
    QByteArray bytes;    // exactly as sent (garbled, when the noise hit it)
    SimReading reading;  // what the frame says when no noise hits it
    bool garbled = false;
    qint64 madeNs = 0;   // when the instrument made it
    qint64 startNs = 0;  // when its first byte started on the line
    QList<AdapterPiece> pieces;
};

class OfflineRun {
  public:
    explicit OfflineRun(const OfflineOptions& options);
    ~OfflineRun();
    OfflineRun(const OfflineRun&) = delete;
    OfflineRun& operator=(const OfflineRun&) = delete;

    // The next message, in the order sent; false once `frames` have gone.
    bool next(OfflineMessage& message);
    qint64 sent() const { return sent_; }

  private:
    OfflineOptions options_;
    std::unique_ptr<SimInstrument> instrument_;
    SimAdapter adapter_;
    qint64 nowNs_ = 0;
    qint64 lineFreeNs_ = 0;
    qint64 sent_ = 0;
    QByteArray transmitted_;
};

// The whole run in memory.
QList<OfflineMessage> offlineMessages(const OfflineOptions& options);

struct OfflineSummary {
    qint64 kkkFrames = 0;
    qint64 techFrames = 0;
    qint64 pieces = 0;
    qint64 endNs = 0;  // when the last piece became available
};

// The run as a capture file: its header (version 1: the run's times are simulated, so it has no
// wall clock), "open" at time 0, one "rx" line per piece at the time it
// became available, and "close" after the last. False, with the writer's text in *error, when the
// file cannot be created or written.
//
// With a `truthFile`, one JSON line per frame beside it (truthLine), so that what a decoder made
// of the capture can be compared with what was meant, value by value. It follows `existing` as the
// capture does.
bool writeOfflineCapture(const QString& fileName, const OfflineOptions& options,
                         CaptureWriter::Existing existing, OfflineSummary* summary = nullptr,
                         QString* error = nullptr, const QString& truthFile = {});

// What the instrument meant to say in one frame, in orvek-decode's terms, without its LF:
//   {"event": "kkk"|"tech", "fields": {"VoltageA": "230.1", ...},
//    "frame": n (from 1, in the order sent), "garbled": true|false,
//    "sent": the bytes as sent, one character each}
// "fields" holds every field whose value the frame carries, as a good decode shows it (the
// KkkFrame's angles wrapped and in general format, the number line's CR in its DeviceNumber, the
// records counter as RecordsSpan); the values the viewer computes from them (a KkkFrame's
// voltage-to-current angles, the cosines) are not there.
QByteArray truthLine(const OfflineMessage& message, qint64 frame);

}  // namespace orvek::sim
