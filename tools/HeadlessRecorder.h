#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/VectorGeometry.h"
#include "record/EnergyState.h"
#include "serial/QtSerialDevice.h"
#include "session/Session.h"
#include "tools/RecordCommandLine.h"

namespace orvek {

// orvek-record's work without its process: the session on the serial device, reconnecting
// always, with the readings log, the capture and the JSON lines it was asked for, and one line on
// standard error for each thing worth knowing in a journal.
class HeadlessRecorder : public QObject {
    Q_OBJECT
  public:
    // Where lines go: `out` takes JSON lines, `err` one message line each (without a line end),
    // `warning` set for what went wrong (a lost connection, a stopped log).
    struct Output {
        std::function<void(const QByteArray& line)> out;
        std::function<void(const QString& line, bool warning)> err;
    };
    // Frames decoded and failed since start are told this often.
    static constexpr int kSummaryMs = 60 * 60 * 1000;

    HeadlessRecorder(RecordCommandLine args, Output output, QObject* parent = nullptr);
    ~HeadlessRecorder() override;

    // Starts the log and the capture, then connects or waits for the device. A file that cannot
    // be made is a bad argument: 2, with the reason told; else 0.
    int start();
    // As "Отключить" leaves it: the log's and the capture's files closed whole, the instrument
    // told to stop its output, the port closed.
    void stop();

    Session& session() { return *session_; }
    qint64 framesDecoded() const { return decoded_; }
    qint64 framesFailed() const { return failed_; }
    void tellSummary();

  private:
    // Publishing with the energy totals, kept in the state folder.
    void startEnergy(MqttPublisher& publisher);
    void say(const QString& line);   // not with --quiet
    void warn(const QString& line);  // always

    RecordCommandLine args_;
    Output output_;
    QtSerialDevice device_;
    GeometryCanvas canvas_;
    // Publishing: the energy totals its payloads carry. Before the session, so that it outlives
    // the publisher that holds it.
    std::unique_ptr<EnergyState> energy_;
    std::unique_ptr<Session> session_;
    QTimer summary_;
    qint64 decoded_ = 0;
    qint64 failed_ = 0;
    bool opened_ = false;  // the device has opened once: later opens restore the connection
    // The JSON line of a decode carries the PcTime of its reading.
    QString lineTime_;
    QString logFile_;  // the readings log's file last told
};

}  // namespace orvek
