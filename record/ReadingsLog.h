#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "core/DisplayFields.h"
#include "core/RowFile.h"
#include "core/TimeSource.h"
#include "record/ReadingsRow.h"

namespace orvek {

// One CSV file of readings per connection, in a chosen folder, written as frames decode.
//
// Files: "orvek-<device number>-<connection start yyyyMMdd-HHmmss>.csv" (see deviceNumberForName),
// made at the connection's first complete frame, when the device number becomes known, and beside
// it "<same name>-failures.csv", made at the first failed decode from then on; a taken name (of
// either) gets "-1", "-2", … before the suffix, so the two always share their number. The log
// holds a header and one row per complete frame (readingsColumns()); the failures file holds
// "PcTime,Kind,Message" and one row per failed decode. Failures before the first complete frame
// wait (the first kPendingFailures of them; one last row counts any beyond) and are written when
// the log is made; a connection that never decodes a frame leaves no file.
//
// A connection that resumes one lost on its own (the device came back, see connectionStarted)
// goes on in the same files when its first frame names the same instrument; a gap in PcTime is
// all that shows the outage. Another instrument starts files of its own.
//
// Every row goes to the operating system as it comes. A full disk, a removed folder or file, or a
// folder we may not write stop the log with one message through `notice`; a stopped log ignores
// everything until start() is called again. Nothing here throws, blocks or shows a box: the
// window's reception never waits on it.
class ReadingsLog {
  public:
    using Notice = std::function<void(const QString& message)>;
    static constexpr int kPendingFailures = 64;

    ReadingsLog(QString folder, Notice notice, LocalClock now = systemClock());

    // Checks the folder and starts taking frames. On a folder we cannot write, says so through
    // `notice` and returns false.
    bool start();
    // Closes the files without a message (the user turned the log off).
    void stop();
    bool running() const { return running_; }

    // The connection's start names its file. A frame with no connection started starts one.
    // `resumed`: the device of the last connection came back after it was lost, and the last
    // file may go on.
    void connectionStarted(bool resumed = false);
    // A reading's row (readingsRow()).
    void addReading(const QStringList& row);
    void decodeFailed(FrameKind kind, const QString& message);
    void connectionEnded();

    const QString& folder() const { return folder_; }
    // Why the log did not start or stopped itself: the errno (or kFileGone, kNotRegularFile) and
    // the path it failed on; 0 while it has not.
    int failure() const { return failure_; }
    const QString& failedPath() const { return failedPath_; }
    // The paths of the open files, empty while none is open.
    QString currentFile() const { return log_.isOpen() ? log_.path() : QString(); }
    QString failuresFile() const { return failures_.isOpen() ? failures_.path() : QString(); }

  private:
    bool openFiles(const QString& deviceNumber);
    bool resumeFiles();
    bool openFailures();
    bool writePending();
    bool write(RowFile& file, const QByteArray& row);
    void halt(int error, const QString& path);
    void closeConnection();
    void noteConnection();

    QString folder_;
    Notice notice_;
    LocalClock now_;
    bool running_ = false;
    bool connected_ = false;
    QDateTime connectionStart_;
    RowFile log_;
    RowFile failures_;
    // The files of the last connection, kept so that a resumed one can go on in them: their
    // numbered name without suffix, and the instrument they belong to.
    QString stem_;
    QString device_;
    bool failuresMade_ = false;
    int failure_ = 0;
    QString failedPath_;
    bool resumed_ = false;
    std::vector<QByteArray> pending_;  // failure rows waiting for the files
    int pendingDropped_ = 0;
};

}  // namespace orvek
