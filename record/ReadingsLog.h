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
// Files: "orvek-<device number>-<connection start yyyyMMdd-HHmmss>.csv" (see deviceNumberForName)
// and beside it "<same name>-failures.csv", both created at the connection's first complete
// frame, when the device number becomes known; a taken name gets "-1", "-2", … before the suffix.
// The log holds a header and one row per complete frame (readingsColumns()); the failures file
// holds "PcTime,Kind,Message" and one row per failed decode. Failures before the first complete
// frame wait (the first kPendingFailures of them; one last row counts any beyond) and are written
// when the files are made; a connection that never decodes a frame leaves no file.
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
    void connectionStarted();
    // A frame that decoded completely: `fields` as the window shows them after it.
    void frameDecoded(FrameKind kind, const DisplayFields& fields);
    void decodeFailed(FrameKind kind, const QString& message);
    void connectionEnded();

    const QString& folder() const { return folder_; }
    // The paths of the open files, empty while none is open.
    QString currentFile() const { return log_.isOpen() ? log_.path() : QString(); }
    QString failuresFile() const { return failures_.isOpen() ? failures_.path() : QString(); }

  private:
    bool openFiles(const DisplayFields& fields);
    bool write(RowFile& file, const QByteArray& row);
    void halt(const QString& why);
    void closeConnection();

    QString folder_;
    Notice notice_;
    LocalClock now_;
    bool running_ = false;
    bool connected_ = false;
    QDateTime connectionStart_;
    RowFile log_;
    RowFile failures_;
    std::vector<QByteArray> pending_;  // failure rows waiting for the files
    int pendingDropped_ = 0;
};

}  // namespace orvek
