#include "tools/HeadlessRecorder.h"

#include <QJsonDocument>
#include <cstring>
#include <utility>

#include "core/Error.h"
#include "core/RowFile.h"
#include "record/ReadingsRow.h"
#include "tools/DecodeSession.h"

namespace orvek {
namespace {

// The one port: COM1 stands for whatever the user named.
PortMap onePort(const QString& path) {
    PortMap map;
    map.setPath(PortMap::kFirst, path);
    return map;
}

// Why a file could not be written, for a journal read by English-speaking tools.
QString fileProblem(int error) {
    switch (error) {
        case kFileGone:
            return QStringLiteral("the file or its folder was deleted");
        case kNotRegularFile:
            return QStringLiteral("not a regular file");
        default:
            return systemErrorLine(error);
    }
}

}  // namespace

HeadlessRecorder::HeadlessRecorder(RecordCommandLine args, Output output, QObject* parent)
    : QObject(parent),
      args_(std::move(args)),
      output_(std::move(output)),
      device_(onePort(args_.port)) {
    SessionDeps deps;
    deps.port = &device_;
    session_ = std::make_unique<Session>(std::move(deps));
    Session& s = *session_;
    // As the window starts, but nothing is shown: no view grows with what was received but the
    // frame views, whose texts the JSON lines carry.
    s.startHeadless(&canvas_, {View::TechFrameView, View::KkkFrameView});
    s.setReconnect(true);
    device_.setPortName(PortMap::comName(PortMap::kFirst));

    if (args_.json) {
        // Each line carries its PcTime: a reading's as the readings log writes it, any other
        // line's (a failed decode, a status line) when it happened. Told before the line is made.
        connect(&s, &Session::frameDecoded, this, [this](FrameKind, const DecodeOutput& out) {
            if (out.reading) lineTime_ = isoPcTime(out.reading->pcTime);
        });
        reportActions(s, [this](const QJsonObject& o) {
            QJsonObject line = o;
            line.insert(QStringLiteral("PcTime"), lineTime_.isEmpty()
                                                      ? isoPcTime(QDateTime::currentDateTime())
                                                      : std::exchange(lineTime_, QString()));
            output_.out(QJsonDocument(line).toJson(QJsonDocument::Compact));
        });
    }
    connect(&s, &Session::frameDecoded, this,
            [this](FrameKind, const DecodeOutput& out) { ++(out.ok() ? decoded_ : failed_); });
    connect(&device_, &SerialPort::openChanged, this, [this](bool open) {
        if (!open) return;
        // The node it stands on, and the name given when that is another (a link).
        const QString node = device_.devicePath();
        const QString where =
            node == args_.port ? node : args_.port + QStringLiteral(" -> ") + node;
        say((opened_ ? QStringLiteral("connection restored: %1")
                     : QStringLiteral("connection opened: %1"))
                .arg(where));
        opened_ = true;
    });
    connect(&s, &Session::portWaiting, this, [this](const QString&, QString why, int error) {
        // The fixed text stays as the window shows it; a journal's reader gets the system's words.
        if (error != 0) why += QStringLiteral(": ") + systemErrorLine(error);
        if (opened_)
            warn(QStringLiteral("connection lost: %1: %2; waiting for it").arg(args_.port, why));
        else
            warn(QStringLiteral("waiting for %1: %2").arg(args_.port, why));
    });
    connect(&s, &Session::logFileStarted, this, [this](const QString& path) {
        // A connection that came back and goes on in the same file is not news.
        if (path == logFile_) return;
        logFile_ = path;
        say(QStringLiteral("readings log started: %1").arg(path));
    });
    connect(&s, &Session::logNotice, this, [this] {
        const ReadingsLog* log = session_->readingsLog();
        warn(QStringLiteral("readings log stopped: %1 (%2); decoding goes on")
                 .arg(fileProblem(log->failure()), log->failedPath()));
    });
    connect(&s, &Session::captureStopped, this,
            [this](const QString& text) { warn(QStringLiteral("capture stopped: %1").arg(text)); });
    connect(&s, &Session::serialFailed, this, [this](const SerialError& e) {
        warn(QStringLiteral("the answer to the status line was not sent: %1").arg(e.text()));
    });
    summary_.setInterval(kSummaryMs);
    connect(&summary_, &QTimer::timeout, this, &HeadlessRecorder::tellSummary);
}

HeadlessRecorder::~HeadlessRecorder() = default;

int HeadlessRecorder::start() {
    // The folder first: a refusal must leave no capture file behind to refuse the next start.
    if (!args_.logFolder.isEmpty()) {
        // Looked at again: the folder may have gone since the arguments were read.
        const int error = checkFolder(args_.logFolder);
        if (error != 0 || !session_->startLog(args_.logFolder)) {
            warn(QStringLiteral("cannot write readings to %1: %2")
                     .arg(args_.logFolder, fileProblem(error != 0 ? error : EACCES)));
            return 2;
        }
    }
    if (!args_.capture.isEmpty()) {
        QString error;
        if (!session_->startCapture(args_.capture, CaptureWriter::Existing::Refuse, &error)) {
            session_->stopLog();
            warn(error);
            return 2;
        }
    }
    if (args_.mqtt) {
        MqttPublisher& publisher = session_->startPublishing(*args_.mqtt);
        // Its notices are said once per outage; they never hold the password.
        connect(&publisher, &MqttPublisher::message, this, &HeadlessRecorder::warn);
        say(QStringLiteral("publishing to %1").arg(args_.mqtt->describe()));
        startEnergy(publisher);
    }
    session_->connectOrWait({PortMap::comName(PortMap::kFirst)}, 0);
    summary_.start();
    return 0;
}

void HeadlessRecorder::stop() {
    summary_.stop();
    session_->stopLog();
    try {
        // Tells the instrument to stop its output, then closes; while waiting, ends the wait.
        if (device_.isOpen() || session_->waitingForDevice()) session_->disconnectPort();
    } catch (const Error& e) {
        warn(QStringLiteral("the instrument was not told to stop: %1").arg(e.text()));
        device_.close();
    }
    session_->stopCapture();
    // The queue goes out as far as it can in a moment, then "offline".
    session_->stopPublishing();
    if (energy_) energy_->stop();
}

void HeadlessRecorder::startEnergy(MqttPublisher& publisher) {
    energy_ = std::make_unique<EnergyState>(args_.stateFolder, [this](const QString& line, bool w) {
        if (w)
            warn(line);
        else
            say(line);
    });
    publisher.setEnergy(energy_.get());
    connect(session_.get(), &Session::readingTaken, this,
            [this](const Reading& r) { energy_->add(r); });
    if (args_.stateFolder.isEmpty()) {
        say(
            QStringLiteral("energy totals are not kept across restarts: no --state-dir, "
                           "STATE_DIRECTORY or --log-readings"));
    } else {
        say(QStringLiteral("energy totals kept in %1").arg(args_.stateFolder));
    }
}

void HeadlessRecorder::tellSummary() {
    QString line =
        QStringLiteral("since start: %1 frames decoded, %2 failed").arg(decoded_).arg(failed_);
    if (MqttPublisher* p = session_->publisher()) {
        const MqttCounters c = p->counters();
        line += QStringLiteral("; MQTT: %1 published, %2 waiting, %3 dropped")
                    .arg(c.published)
                    .arg(c.queued)
                    .arg(c.dropped);
    }
    say(line);
}

void HeadlessRecorder::say(const QString& line) {
    if (!args_.quiet) output_.err(line, false);
}

void HeadlessRecorder::warn(const QString& line) {
    output_.err(line, true);
}

}  // namespace orvek
