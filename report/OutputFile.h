#pragma once

#include <QString>

// A file the report writes, whole or not at all: it is written under a temporary name in the same
// folder (so the rename stays on one file system) and renamed over the name asked for only once
// complete and on disk. A failed run, or one ended by SIGINT, SIGTERM or SIGHUP, leaves no file
// of its own, and an existing report is replaced only by a whole one.
namespace orvek::report {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // removes the temporary file unless committed

    // Makes the temporary file beside `path` now, before any work, so a folder that cannot be
    // written ends the run at once. False with why (English, the system's reason) in `why`.
    bool open(const QString& path, QString& why);
    const QString& path() const { return path_; }
    const QString& temporaryPath() const { return temp_; }
    // Flushes the temporary file to disk and renames it over the path.
    bool commit(QString& why);
    void discard();

    // Removes the temporary files of every OutputFile not yet committed when one of those
    // signals comes, then ends the program as the signal would have.
    static void removeOnSignals();

  private:
    QString path_;
    QString temp_;
    int slot_ = -1;  // in the signal handler's list
};

}  // namespace orvek::report
