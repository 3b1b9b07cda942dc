#include "session/Session.h"

#include "core/DiagramCanvas.h"
#include "decode/ReadingCheck.h"

namespace orvek {
namespace {

// The port of a session that reads no device: always open, and every write goes nowhere.
class OfflinePort : public SerialPort {
  public:
    PortSettings settings() const override { return settings_; }
    void setSettings(const PortSettings& s) override { settings_ = s; }
    bool isOpen() const override { return true; }
    void open() override {}
    void close() override {}
    void setDtr(bool) override {}
    void write(const QByteArray&) override {}
    qint64 bytesAvailable() const override { return 0; }
    QByteArray readAll() override { return {}; }

  private:
    PortSettings settings_;
};

}  // namespace

Session::Session(SessionDeps deps, QObject* parent)
    : QObject(parent),
      ownPort_(deps.port ? nullptr : std::make_unique<OfflinePort>()),
      port_(deps.port ? deps.port : ownPort_.get()),
      tap_(std::make_unique<CapturePort>(*port_)),
      monotonicUs_(std::move(deps.monotonicUs)) {
    channel_ = std::make_unique<CommandChannel>(*tap_, deps.pause);
    ports_ = std::make_unique<PortController>(*tap_, *channel_, fields_);
    path_ = std::make_unique<ReceivePath>(
        fields_, pin_, assembler_, [this](char command) { channel_->send(command); },
        deps.clock ? deps.clock : systemClock());
    handler_ = std::make_unique<ReceiveHandler>(
        *tap_, *path_,
        ReceiveHandler::Reports{[this](const QString& m) { emit decodeFailed(m); },
                                [this](const SerialError& e) { emit serialFailed(e); },
                                [this](const QString& m) { emit notice(m); },
                                [this](const ReceiveOutcome& out) { keep(out); }},
        nullptr, monotonicUs_, [clock = deps.clock] {
            return clock ? clock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
        });
    connect(handler_.get(), &ReceiveHandler::chunkRead, tap_.get(), &CapturePort::chunkRead);
    connect(handler_.get(), &ReceiveHandler::chunkRead, this, &Session::chunkRead);
    now_ = deps.clock;
    clock_ = std::make_unique<ClockSetting>(*channel_, fields_, pin_, deps.clock,
                                            std::move(deps.message), std::move(deps.showPinDialog));
    ports_->setVanishNotice([this](const QString& name, const QString& reason) {
        // The unplug box says all there is to say; a clock-setting wait ends quietly.
        clock_->portVanished();
        emit portVanished(name, reason);
    });
    connect(ports_.get(), &PortController::waitingForDevice, this,
            [this](const QString& name, const QString& reason, int systemError) {
                clock_->portVanished();  // an exchange waiting for a reply ends quietly
                emit portWaiting(name, reason, systemError);
            });
    connect(ports_.get(), &PortController::deviceBack, this, &Session::portRestored);
    connect(ports_.get(), &PortController::waitAbandoned, this, &Session::portWaitAbandoned);
    connect(tap_.get(), &SerialPort::openChanged, this, [this](bool open) {
        if (open) connectionStarted();
        // The port says when it opens and closes, whoever asked and whether or not its device
        // went away; a connection's file follows that.
        if (!log_) return;
        if (open)
            log_->connectionStarted(ports_->reopening());
        else
            log_->connectionEnded();
        logFileTold_ = false;
    });
}

bool Session::startLog(const QString& folder) {
    stopLog();
    log_ = std::make_unique<ReadingsLog>(
        folder, [this](const QString& text) { emit logNotice(text); }, now_);
    if (!log_->start()) {
        log_.reset();
        return false;
    }
    if (port_->isOpen()) log_->connectionStarted();
    return true;
}

MqttPublisher& Session::startPublishing(const MqttSettings& settings) {
    stopPublishing();
    publisher_ = std::make_unique<MqttPublisher>(settings);
    return *publisher_;
}

void Session::stopPublishing() {
    if (!publisher_) return;
    publisher_->stop();
    publisher_.reset();
}

void Session::stopLog() {
    if (log_) log_->stop();
    log_.reset();
    logFileTold_ = false;
}

Session::~Session() {
    // The tap must not write into a capture that is already gone.
    tap_->setWriter(nullptr);
}

bool Session::startCapture(const QString& fileName, CaptureWriter::Existing existing,
                           QString* error) {
    stopCapture();
    // The same clocks as the receive handler's: a replay then gives each reading the time the
    // live session gave it.
    auto writer = std::make_unique<CaptureWriter>(monotonicUs_, now_ ? now_ : systemClock());
    if (!writer->open(fileName, existing)) {
        if (error) *error = writer->error();
        return false;
    }
    writer->setErrorHandler([this](const QString& text) {
        emit captureStopped(text);
        emit captureChanged();
    });
    capture_ = std::move(writer);
    tap_->setWriter(capture_.get());
    emit captureChanged();
    return true;
}

void Session::stopCapture() {
    tap_->setWriter(nullptr);
    if (!capture_) return;
    capture_.reset();
    emit captureChanged();
}

void Session::startFresh() {
    for (View v : {View::FrameLog, View::TechFrameView, View::KkkFrameView, View::TerminalView})
        fields_.clearView(v);
    assembler_.start();
    blankValueFields();
    // Nor is anything of the last readings kept.
    lastTech_.reset();
    path_->forgetReadingTimes();
}

void Session::startHeadless(DiagramCanvas* diagram, const QList<View>& keptViews) {
    startFresh();
    connectionStarted();
    pin_ = PinState{};
    fields_.setTicked(CheckBox::ProcessingOff, false);
    fields_.setTicked(CheckBox::ShowVoltageVectors, true);
    fields_.setTicked(CheckBox::ShowCurrentVectors, true);
    for (int v = 0; v < kViewCount; ++v) fields_.setViewKept(View(v), keptViews.contains(View(v)));
    path_->setTerminalKept(keptViews.contains(View::TerminalView));
    path_->setDiagram(diagram);
}

QList<View> Session::decodeViews() {
    return {View::TechFrameView, View::KkkFrameView, View::FrameLog, View::PinCaptureView};
}

void Session::connectionStarted() {
    assembler_.reset();
    path_->forgetKeptBack();
}

void Session::blankValueFields() {
    for (int i = 0; i < kFieldCount; ++i) {
        const auto f = static_cast<Field>(i);
        if (f != Field::PortStatus) fields_.set(f, QString());
    }
}

ReceiveOutcome Session::receiveChunk(const QByteArray& bytes, bool lineBusy, qint64 arrivedMs) {
    return receiveText(ReceivePath::chunkFromBytes(bytes), lineBusy, arrivedMs);
}

ReceiveOutcome Session::receiveText(const QString& chunk, bool lineBusy, qint64 arrivedMs) {
    ReceiveOutcome out = path_->handleChunk(chunk, lineBusy, arrivedMs);
    keep(out);
    return out;
}

void Session::keep(const ReceiveOutcome& out) {
    for (const Received& f : out.received) {
        if (f.what == Received::What::StatusLine) {
            emit statusLineAnswered(f.deviceTime);
            continue;
        }
        const DecodeOutput& decoded = *f.output;
        emit frameDecoded(f.kind, decoded);
        if (!decoded.reading) {
            const QString& why = decoded.error->text();
            if (log_) log_->decodeFailed(f.kind, why);
            if (publisher_) publisher_->publishFailure(now_(), f.kind, why);
            continue;
        }
        const Reading& reading = *decoded.reading;
        if (log_ || publisher_) {
            const QStringList row = readingsRow(reading, lastTechReading());
            if (log_) {
                log_->addReading(row);
                if (!logFileTold_ && !log_->currentFile().isEmpty()) {
                    logFileTold_ = true;
                    emit logFileStarted(log_->currentFile());
                }
            }
            if (publisher_) publisher_->publishRow(row, reading);
        }
        if (reading.kind == FrameKind::Tech) lastTech_ = reading;
        emit readingTaken(reading);
    }
}

}  // namespace orvek
