#include "record/ReadingsLog.h"

namespace orvek {
namespace {

const QStringList& failureColumns() {
    static const QStringList columns{QStringLiteral("PcTime"), QStringLiteral("Kind"),
                                     QStringLiteral("Message")};
    return columns;
}

}  // namespace

ReadingsLog::ReadingsLog(QString folder, Notice notice, LocalClock now)
    : folder_(std::move(folder)), notice_(std::move(notice)), now_(std::move(now)) {}

bool ReadingsLog::start() {
    if (running_) return true;
    if (const int error = checkFolder(folder_); error != 0) {
        if (notice_)
            notice_(QStringLiteral("Запись показаний не начата: %1 (%2)")
                        .arg(recordFailureReason(error), folder_));
        return false;
    }
    running_ = true;
    return true;
}

void ReadingsLog::stop() {
    closeConnection();
    running_ = false;
}

void ReadingsLog::connectionStarted() {
    if (!running_) return;
    closeConnection();
    connected_ = true;
    connectionStart_ = now_();
}

void ReadingsLog::frameDecoded(FrameKind kind, const DisplayFields& fields) {
    if (!running_) return;
    const QDateTime t = now_();
    if (!connected_) {
        connected_ = true;
        connectionStart_ = t;
    }
    if (!log_.isOpen() && !openFiles(fields)) return;
    write(log_, csvRecord(readingsRow(t, frameKindText(kind), fields)));
}

void ReadingsLog::decodeFailed(FrameKind kind, const QString& message) {
    if (!running_) return;
    const QDateTime t = now_();
    if (!connected_) {
        connected_ = true;
        connectionStart_ = t;
    }
    QByteArray row = csvRecord({isoPcTime(t), frameKindText(kind), message});
    if (failures_.isOpen()) {
        write(failures_, row);
    } else if (pending_.size() < static_cast<std::size_t>(kPendingFailures)) {
        pending_.push_back(std::move(row));
    } else {
        ++pendingDropped_;
    }
}

void ReadingsLog::connectionEnded() {
    closeConnection();
}

bool ReadingsLog::openFiles(const DisplayFields& fields) {
    const QString stem = QStringLiteral("orvek-%1-%2")
                             .arg(deviceNumberForName(fields.get(Field::DeviceNumber)),
                                  fileTimeStamp(connectionStart_));
    int error = 0;
    QString failedPath;
    std::vector<RowFile> files = createNumberedFiles(
        folder_, stem, {QStringLiteral(".csv"), QStringLiteral("-failures.csv")}, error,
        failedPath);
    if (files.empty()) {
        halt(QStringLiteral("%1 (%2)").arg(recordFailureReason(error), failedPath));
        return false;
    }
    log_ = std::move(files[0]);
    failures_ = std::move(files[1]);

    if (!write(log_, csvRecord(readingsColumns()))) return false;
    if (!write(failures_, csvRecord(failureColumns()))) return false;
    for (const QByteArray& row : pending_) {
        if (!write(failures_, row)) return false;
    }
    if (pendingDropped_ > 0) {
        const QString note = QStringLiteral("не сохранено сбоев до первого полного кадра: ") +
                             decimalText(pendingDropped_);
        if (!write(failures_, csvRecord({isoPcTime(now_()), QString(), note}))) return false;
    }
    pending_.clear();
    pendingDropped_ = 0;
    return true;
}

bool ReadingsLog::write(RowFile& file, const QByteArray& row) {
    const int error = file.append(row);
    if (error == 0) return true;
    halt(QStringLiteral("%1 (%2)").arg(recordFailureReason(error), file.path()));
    return false;
}

void ReadingsLog::halt(const QString& why) {
    stop();
    if (notice_) notice_(QStringLiteral("Запись показаний остановлена: ") + why);
}

void ReadingsLog::closeConnection() {
    log_.close();
    failures_.close();
    connected_ = false;
    pending_.clear();
    pendingDropped_ = 0;
}

}  // namespace orvek
