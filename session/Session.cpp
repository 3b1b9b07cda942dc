#include "session/Session.h"

#include "decode/ReadingCheck.h"
#include "diagram/DiagramCanvas.h"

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
      monotonicUs_(std::move(deps.monotonicUs)),
      assembler_([this](FrameKind kind) { return decodeFrame(kind); }) {
    channel_ = std::make_unique<CommandChannel>(*tap_, deps.pause);
    ports_ = std::make_unique<PortController>(*tap_, *channel_, fields_);
    path_ = std::make_unique<ReceivePath>(fields_, pin_, assembler_, [this](char command) {
        emit statusLineAnswered(fields_.get(Field::DeviceTime));
        channel_->send(command);
    });
    handler_ = std::make_unique<ReceiveHandler>(
        *tap_, *path_,
        ReceiveHandler::Reports{[this](const QString& m) { emit decodeFailed(m); },
                                [this](const SerialError& e) { emit serialFailed(e); },
                                [this](const QString& m) { emit notice(m); }},
        nullptr, monotonicUs_);
    connect(handler_.get(), &ReceiveHandler::chunkRead, tap_.get(), &CapturePort::chunkRead);
    connect(handler_.get(), &ReceiveHandler::chunkRead, this, &Session::chunkRead);
    clock_ = std::make_unique<ClockSetting>(*channel_, fields_, pin_, deps.clock,
                                            std::move(deps.message), std::move(deps.showPinDialog));
    ports_->setVanishNotice([this](const QString& name, const QString& reason) {
        // The unplug box says all there is to say; a clock-setting wait ends quietly.
        clock_->portVanished();
        emit portVanished(name, reason);
    });
    connect(tap_.get(), &SerialPort::openChanged, this, [this](bool open) {
        if (open) connectionStarted();
    });
}

Session::~Session() {
    // The tap must not write into a capture that is already gone.
    tap_->setWriter(nullptr);
}

bool Session::startCapture(const QString& fileName, CaptureWriter::Existing existing,
                           QString* error) {
    stopCapture();
    auto writer = std::make_unique<CaptureWriter>(monotonicUs_);
    if (!writer->open(fileName, existing)) {
        if (error) *error = writer->error();
        return false;
    }
    writer->setErrorHandler([this](const QString& text) { emit captureStopped(text); });
    capture_ = std::move(writer);
    tap_->setWriter(capture_.get());
    return true;
}

void Session::stopCapture() {
    tap_->setWriter(nullptr);
    capture_.reset();
}

void Session::startFresh() {
    for (View v : {View::FrameLog, View::TechFrameView, View::KkkFrameView, View::TerminalView})
        fields_.clearView(v);
    assembler_.start();
    blankValueFields();
    // Nor is anything of the last decode kept; its step storage stays for the next.
    decoded_.steps.clear();
    decoded_.consumed = false;
    decoded_.error.reset();
    decoded_.frameText.clear();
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

ReceiveOutcome Session::receiveChunk(const QByteArray& bytes, bool lineBusy) {
    return receiveText(ReceivePath::chunkFromBytes(bytes), lineBusy);
}

DecodeInputs Session::decodeInputs() const {
    DecodeInputs in;
    in.showVoltageVectors = fields_.ticked(CheckBox::ShowVoltageVectors);
    in.showCurrentVectors = fields_.ticked(CheckBox::ShowCurrentVectors);
    in.radius = diagram_ ? diagram_->radius() : 0;
    return in;
}

std::optional<DecodeError> Session::decodeFrame(FrameKind kind) {
    // Called without a complete frame, a decoder only presents the picture it has.
    if (!assembler_.complete(kind)) {
        if (diagram_) diagram_->presentDiagram();
        return std::nullopt;
    }
    const QStringList chunks = assembler_.frameChunks();
    const DecodeInputs in = decodeInputs();
    DecodeOutput& out = decoded_;
    if (kind == FrameKind::Kkk)
        decodeKkkFrame(chunks, in, out);
    else
        decodeTechFrame(chunks, in, out);
    if (out.consumed) assembler_.consume(kind);
    applyDecode(out, fields_, diagram_);
    // The window shows what the instrument sent; a frame that the line garbled and that still
    // decoded is shown too, but told as a failure with its reason, so that nothing keeps it as a
    // reading.
    if (out.ok()) {
        if (std::optional<QString> problem = readingProblem(kind, out.frameText))
            out.error = DecodeError(*problem);
    }
    emit frameDecoded(kind, out);
    return out.error;
}

}  // namespace orvek
