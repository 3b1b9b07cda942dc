#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>

#include "capture/Capture.h"
#include "capture/CapturePort.h"
#include "clock/ClockSetting.h"
#include "core/DisplayFields.h"
#include "core/Error.h"
#include "core/PinState.h"
#include "core/Protocol.h"
#include "core/TimeSource.h"
#include "decode/FrameDecoders.h"
#include "receive/FrameAssembler.h"
#include "receive/ReceiveHandler.h"
#include "receive/ReceivePath.h"
#include "record/MqttPublisher.h"
#include "record/ReadingsLog.h"
#include "serial/CommandChannel.h"
#include "serial/PortController.h"
#include "serial/SerialPort.h"

namespace orvek {

class DiagramCanvas;

// What the session takes from outside.
struct SessionDeps {
    // ComPort1; not owned. None: a port that is always open and takes every write (offline use).
    SerialPort* port = nullptr;
    Pause pause = systemPause();
    LocalClock clock = systemClock();
    // The clock setting's texts, each shown alone in a modal box.
    std::function<void(const QString& text)> message;
    // Shows the PIN dialog modally; it leaves the confirmed PIN in the session's PinState.
    std::function<void()> showPinDialog;
    // Microseconds on a monotonic clock, for the receive handler's gathering rule and the wire
    // capture's times; none: the system's.
    std::function<qint64()> monotonicUs;
};

// The viewer's pipeline, wired in this one place: the display fields and the PIN state, frame
// assembly with its store, the receive path and the handler that reads the port, the decoders and
// the diagram they draw on, the command channel, connect/disconnect and reconnection, the clock
// setting, the wire capture and the readings log. The window shows it and forwards its events
// here; orvek-record runs it without a window; orvek-decode and the fuzz target feed it chunks.
class Session : public QObject {
    Q_OBJECT
  public:
    explicit Session(SessionDeps deps, QObject* parent = nullptr);
    ~Session() override;

    DisplayFields& fields() { return fields_; }
    const DisplayFields& fields() const { return fields_; }
    PinState& pin() { return pin_; }
    SerialPort& port() { return *port_; }
    // Read only: the frame assembler sets and clears its marks alone.
    const FrameAssembler& assembler() const { return assembler_; }
    // For tests that run the handler's gathering wait by hand, on a clock of their own.
    ReceiveHandler& receiveHandler() { return *handler_; }
    ClockSetting& clockSetting() { return *clock_; }

    // The diagram the decoders draw on; until one is set, decodes draw nothing.
    void setDiagram(DiagramCanvas* diagram) { path_->setDiagram(diagram); }

    // The state the window starts in: the views FrameLog, TechFrameView, KkkFrameView and
    // TerminalView emptied in that order, the store started, and every value field but
    // PortStatus empty. The check boxes keep their state.
    void startFresh();
    // The session as the window leaves it after its creation, for those without a window
    // (orvek-record, orvek-decode, the fuzz target, the analysis of captures): startFresh, a new
    // connection and the PIN state as at the start, ProcessingOff unticked and both vector boxes
    // ticked, and decodes drawing on `diagram`. Of the views only `keptViews` keep their text
    // (nothing shows the others, and a live input would make them grow without end); the
    // terminal's text is kept only when TerminalView is among them. Called again, it starts
    // afresh the same way.
    void startHeadless(DiagramCanvas* diagram, const QList<View>& keptViews = decodeViews());
    // Every view but the terminal: what orvek-decode reports of each decode.
    static QList<View> decodeViews();

    // A new connection: a frame the last one left unfinished is forgotten, so that it cannot
    // swallow the next connection's lines. The session does this itself whenever its port opens;
    // whoever feeds it chunks without a port says so at each connection of the input.
    void connectionStarted();

    // "Подключить": opens the port at `picked` in `items` (else the last item) and raises DTR.
    void connectPort(const QStringList& items, int picked) { ports_->connectPort(items, picked); }
    // "Отключить": tells the instrument to stop its output, then closes the port; while a device
    // is awaited, stops the waiting.
    void disconnectPort() { ports_->disconnectPort(); }
    // Connects, or, when the port cannot open now, waits for it as for a device that went away
    // (the recorder, which must not give up).
    void connectOrWait(const QStringList& items, int picked) {
        ports_->connectOrWait(items, picked);
    }

    // Reconnection (off unless set): a device that goes away is waited for and opened again when
    // it is back, with the line settings, DTR and the protocol's state as after "Подключить"; the
    // readings log goes on in the same file when the same instrument comes back.
    void setReconnect(bool on) { ports_->setReconnect(on); }
    bool reconnects() const { return ports_->reconnects(); }
    // A device is awaited.
    bool waitingForDevice() const { return ports_->waiting(); }
    // One of the instrument's one-letter commands (core/Protocol.h), strobed by DTR. A serial
    // failure throws SerialError.
    void sendCommand(char letter) { channel_->send(letter); }

    // ComPort1's receive event: the port has bytes waiting.
    void portReadyRead() { handler_->onReadyRead(); }
    // GatheringRule::quietLine() unless set.
    void setGatheringRule(const GatheringRule& rule) { handler_->setRule(rule); }
    // Bytes are waiting on the port to be read as one chunk.
    bool chunkWaiting() const { return handler_->gathering(); }
    // Frames read from the port that did not decode, since the session began.
    int decodeFailures() const { return handler_->decodeFailures(); }

    // One chunk through the receive path, as one receive event would hand it over, without the
    // port; its readings are kept as the port's are. Failures are returned, not reported.
    // `lineBusy`: read while bytes still came; `arrivedMs`: when its first byte came (see
    // ReceivePath::handleChunk).
    ReceiveOutcome receiveChunk(const QByteArray& bytes, bool lineBusy = false,
                                qint64 arrivedMs = ByteLog::kNoTime);
    // The same for a chunk already turned into text, a byte per character.
    ReceiveOutcome receiveText(const QString& chunk, bool lineBusy = false,
                               qint64 arrivedMs = ByteLog::kNoTime);

    // The last TechFrame that was a reading, whose date, frequency, N current and records span
    // a KkkFrame's row repeats; none yet.
    const Reading* lastTechReading() const { return lastTech_ ? &*lastTech_ : nullptr; }

    // Where nothing shows the terminal (orvek-decode), its text is not kept.
    void setTerminalKept(bool kept) { path_->setTerminalKept(kept); }
    // Readings' PcTime in `zone` from now on (a capture replayed with its clock: the zone it was
    // received in); none: the zone of the PC's clock.
    void setReadingZone(const std::optional<QTimeZone>& zone) { path_->setReadingZone(zone); }

    // The wire capture: from now on everything that crosses the port (see capture/Capture.h)
    // goes to `fileName`, each line as it happens, its header holding the session's clock at the
    // start; started while connected, it opens with the port's "open" line. An existing file is
    // kept unless `existing` says Replace. False, with the reason in *error, when the file cannot
    // be made; a capture that was running has ended then.
    bool startCapture(const QString& fileName,
                      CaptureWriter::Existing existing = CaptureWriter::Existing::Refuse,
                      QString* error = nullptr);
    // Ends the capture; the file holds every line written. Nothing happens without one.
    void stopCapture();
    bool capturing() const { return capture_ && capture_->isOpen(); }
    // The file being written, while capturing.
    QString captureFile() const { return capturing() ? capture_->fileName() : QString(); }

    // The readings log (record/ReadingsLog.h) in `folder`: a CSV file per connection of every
    // reading, and its failed decodes beside it. A log already running stops first. False when
    // the folder cannot be written; logNotice says why.
    bool startLog(const QString& folder);
    // Closes the files without a message.
    void stopLog();
    bool logging() const { return log_ && log_->running(); }
    // The log, or none; while it runs, what it writes to.
    const ReadingsLog* readingsLog() const { return log_.get(); }

    // Publishing (record/MqttPublisher.h): from now on each reading, with its row's PcTime, and
    // each failed decode go to the broker too. A publisher that ran is stopped first. Nothing
    // here waits for the broker.
    MqttPublisher& startPublishing(const MqttSettings& settings);
    // Sends what it can within a short bound, says "offline", disconnects.
    void stopPublishing();
    MqttPublisher* publisher() { return publisher_.get(); }
    const MqttPublisher* publisher() const { return publisher_.get(); }

  signals:
    // A decode ran; `output` holds what it wrote, whether it failed (its error also naming why a
    // frame that decoded is no reading) and its reading. Told once the chunk that completed it
    // has been handled, in the order the decodes ran; the fields show the chunk's last by then.
    void frameDecoded(FrameKind kind, const DecodeOutput& output);
    // The receive handler read a chunk of this many bytes from the port; told before it is
    // handled.
    void chunkRead(qint64 bytes);
    // The instrument's status line was answered with "b"; `deviceTime` is its time. Told in
    // order with the decodes of the same chunk, once the chunk has been handled.
    void statusLineAnswered(const QString& deviceTime);

    // After the receive handler has returned, in the order they happened:
    void decodeFailed(const QString& message);    // a frame did not decode
    void notice(const QString& text);             // e.g. a frame dropped for its length
    void serialFailed(const SerialError& error);  // "b" could not be sent

    // The open port's device went away; the port is closed already. Reconnection off only.
    void portVanished(const QString& portName, const QString& reason);
    // Reconnection: the port closed (or cannot open) and its device is awaited; then it is back.
    // `systemError`: the system's error code of an open that failed, else 0.
    void portWaiting(const QString& portName, const QString& reason, int systemError);
    void portRestored(const QString& portName);
    void portWaitAbandoned();  // by the user: a connect, a disconnect, reconnection turned off

    // A frame decoded completely, and is a reading (told whether or not a log runs), after its
    // row went to the log and the broker.
    void readingTaken(const Reading& reading);
    // The readings log did not start or stopped itself (a full disk, …): its one message, told
    // where it happened, which may be inside the receive handler.
    void logNotice(const QString& message);
    // The readings log writes into `path` from now on: a connection's first complete frame made
    // it, or one that resumed goes on in it.
    void logFileStarted(const QString& path);

    // The capture stopped itself: a write failed (a full disk, a file or folder deleted). Told
    // once, with the writer's text ("Запись обмена остановлена: …"), at the failed write, which
    // may be inside the receive handler: a listener shows it later and does not start or stop a
    // capture from here. Reception goes on.
    void captureStopped(const QString& message);
    // A capture started or ended, whoever asked and whether or not it stopped itself;
    // captureFile() says which is running now.
    void captureChanged();

  private:
    void blankValueFields();
    // The readings and failures of a chunk's decodes to the log, the broker and the listeners.
    void keep(const ReceiveOutcome& out);

    DisplayFields fields_;
    PinState pin_;
    std::unique_ptr<SerialPort> ownPort_;
    SerialPort* port_;
    // Between the session and port_: everything the session does on the port passes the tap.
    std::unique_ptr<CapturePort> tap_;
    std::function<qint64()> monotonicUs_;
    std::unique_ptr<CaptureWriter> capture_;
    FrameAssembler assembler_;
    std::optional<Reading> lastTech_;
    std::unique_ptr<CommandChannel> channel_;
    std::unique_ptr<PortController> ports_;
    std::unique_ptr<ReceivePath> path_;
    std::unique_ptr<ReceiveHandler> handler_;
    std::unique_ptr<ClockSetting> clock_;
    LocalClock now_;
    std::unique_ptr<ReadingsLog> log_;
    std::unique_ptr<MqttPublisher> publisher_;
    bool logFileTold_ = false;  // logFileStarted has told of the file written now
};

}  // namespace orvek
