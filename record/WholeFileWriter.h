#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace orvek {

// Files written whole (writeFileWhole, record/ViewExport.h) on a thread of its own: a sync to the
// disk may take a tenth of a second on an SD card, which the event loop that reads the instrument
// must not wait for. Batches go in the order handed over; a batch that still waits when the next
// comes is replaced by it, since only the newest matters.
class WholeFileWriter {
  public:
    struct File {
        QString path;
        QByteArray bytes;
    };
    WholeFileWriter() = default;
    // Writes what waits, then ends the thread.
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Hands a batch over; returns its number, counted from 1.
    quint64 write(std::vector<File> files);
    // The last batch whose every file was written, or 0.
    quint64 written() const { return written_.load(); }
    // The last batch that was written or failed, or replaced by a newer one.
    quint64 finished() const { return finished_.load(); }
    // A file that failed since the last call: its path and errno.
    std::optional<std::pair<QString, int>> takeFailure();
    // Waits until every batch handed over is finished, at most until `until`; true when they are.
    bool wait(std::chrono::steady_clock::time_point until);

  private:
    void run();
    void finishedUpTo(quint64 number);  // with the mutex held

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::thread thread_;
    std::vector<File> waiting_;
    quint64 waitingNumber_ = 0;  // 0: nothing waits
    quint64 handed_ = 0;
    bool busy_ = false;
    bool quit_ = false;
    std::optional<std::pair<QString, int>> failure_;
    std::atomic<quint64> written_{0};
    std::atomic<quint64> finished_{0};
};

}  // namespace orvek
