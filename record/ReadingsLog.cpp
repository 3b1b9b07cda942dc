/*
 * Carries a readings CSV and its failures CSV through the life of each connection. No file exists
 * until addReading() brings a device number; it then reopens the last pair or creates a new one,
 * writes out the failures that waited, and appends its row. A create or append that fails ends in
 * halt(), which stops the log, keeps the error and path and sends the notice, so a caller only has
 * to return on false. Frames are ignored until start() has succeeded.
 */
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
        failure_ = error;
        failedPath_ = folder_;
        if (notice_)
            notice_(QStringLiteral("Запись показаний не начата: %1 (%2)")
                        .arg(recordFailureReason(error), folder_));
        return false;
    }
    // Only a start that succeeds clears the failure, so its reason stays readable after a halt.
    running_ = true;
    failure_ = 0;
    failedPath_.clear();
    return true;
}

void ReadingsLog::stop() {
    closeConnection();
    running_ = false;
    // With the stem gone, a later connection cannot resume these files, even if it is announced as
    // resumed.
    stem_.clear();
    device_.clear();
    resumed_ = false;
}

void ReadingsLog::connectionStarted(bool resumed) {
    if (!running_) return;
    closeConnection();
    connected_ = true;
    // Taken for a resumed connection too: if the old files cannot go on, the new ones are named by
    // this time.
    connectionStart_ = now_();
    resumed_ = resumed && !stem_.isEmpty();
    if (!resumed_) {
        stem_.clear();
        device_.clear();
        failuresMade_ = false;
    }
}

void ReadingsLog::noteConnection() {
    if (connected_) return;
    connected_ = true;
    connectionStart_ = now_();
}

void ReadingsLog::addReading(const QStringList& row) {
    if (!running_) return;
    noteConnection();
    if (!log_.isOpen()) {
        const QString device = row.value(kDeviceNumberColumn);
        // The device numbers are compared as the rows carry them, not as file name parts, since
        // two numbers can reduce to the same name.
        const bool goesOn = resumed_ && device == device_ && resumeFiles();
        resumed_ = false;
        if (!goesOn && !openFiles(device)) return;
        if (!writePending()) return;
    }
    write(log_, csvRecord(row));
}

void ReadingsLog::decodeFailed(FrameKind kind, const QString& message) {
    if (!running_) return;
    noteConnection();
    // Stamped before any waiting, so a row written later still tells when its failure happened.
    QByteArray row = csvRecord({isoPcTime(now_()), frameKindText(kind), message});
    if (log_.isOpen()) {
        if (!failures_.isOpen() && !openFailures()) return;
        write(failures_, row);
    } else if (pending_.size() < static_cast<std::size_t>(kPendingFailures)) {
        pending_.push_back(std::move(row));
    } else {
        // After 70 early failures, 64 rows wait and this count stands at 6.
        ++pendingDropped_;
    }
}

void ReadingsLog::connectionEnded() {
    closeConnection();
}

bool ReadingsLog::openFiles(const QString& deviceNumber) {
    const QString stem =
        QStringLiteral("orvek-%1-%2")
            .arg(deviceNumberForName(deviceNumber), fileTimeStamp(connectionStart_));
    int error = 0;
    QString failedPath;
    std::vector<RowFile> files = createNumberedFiles(folder_, stem, {QStringLiteral(".csv")}, error,
                                                     failedPath, {QStringLiteral("-failures.csv")});
    if (files.empty()) {
        halt(error, failedPath);
        return false;
    }
    log_ = std::move(files[0]);
    // Taken from the path made, not from the stem asked for: "…-143005-1.csv" leads to
    // "…-143005-1-failures.csv".
    stem_ = log_.path().chopped(4);  // without ".csv", with its number
    device_ = deviceNumber;
    failuresMade_ = false;
    return write(log_, csvRecord(readingsColumns()));
}

bool ReadingsLog::resumeFiles() {
    // A file removed, replaced or cut while the device was away: the connection starts files of
    // its own, the two together as ever.
    if (log_.reopen() != 0) return false;
    if (failuresMade_ && failures_.reopen() != 0) {
        // Both files go on or neither does; the caller then creates a new pair.
        log_.close();
        return false;
    }
    return true;
}

bool ReadingsLog::openFailures() {
    const QString path = stem_ + QStringLiteral("-failures.csv");
    if (const int error = failures_.create(path); error != 0) {
        halt(error, path);
        return false;
    }
    failuresMade_ = true;
    return write(failures_, csvRecord(failureColumns()));
}

bool ReadingsLog::writePending() {
    if (pending_.empty()) return true;
    if (!failures_.isOpen() && !openFailures()) return false;
    for (const QByteArray& row : pending_) {
        // A failed write has already emptied pending_ through halt(), so the loop must not take
        // another step.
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
    halt(error, file.path());
    return false;
}

void ReadingsLog::halt(int error, const QString& path) {
    stop();
    failure_ = error;
    failedPath_ = path;
    if (notice_)
        notice_(QStringLiteral("Запись показаний остановлена: %1 (%2)")
                    .arg(recordFailureReason(error), path));
}

// Leaves stem_, device_ and failuresMade_ as they are, because a resumed connection finds its
// files by them.
void ReadingsLog::closeConnection() {
    log_.close();
    failures_.close();
    connected_ = false;
    pending_.clear();
    pendingDropped_ = 0;
}

}  // namespace orvek
