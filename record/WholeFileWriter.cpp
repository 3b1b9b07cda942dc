#include "record/WholeFileWriter.h"

#include "record/ViewExport.h"

namespace orvek {

WholeFileWriter::~WholeFileWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

quint64 WholeFileWriter::write(std::vector<File> files) {
    std::lock_guard<std::mutex> lock(mutex_);
    const quint64 number = ++handed_;
    // The one it replaces is finished: nothing of it will be written.
    if (waitingNumber_ != 0) finishedUpTo(waitingNumber_);
    waiting_ = std::move(files);
    waitingNumber_ = number;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
    return number;
}

void WholeFileWriter::finishedUpTo(quint64 number) {
    // A batch replaced while an older one was being written is finished before that one.
    if (number > finished_.load()) finished_.store(number);
}

void WholeFileWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return waitingNumber_ != 0 || quit_; });
        if (waitingNumber_ == 0) return;  // quit, with nothing left to write
        std::vector<File> files = std::move(waiting_);
        const quint64 number = std::exchange(waitingNumber_, 0);
        busy_ = true;
        lock.unlock();
        std::optional<std::pair<QString, int>> failed;
        for (const File& f : files) {
            if (const int error = writeFileWhole(f.path, f.bytes); error != 0 && !failed)
                failed = std::make_pair(f.path, error);
        }
        lock.lock();
        busy_ = false;
        if (failed) {
            failure_ = failed;
        } else {
            written_.store(number);
        }
        finishedUpTo(number);
        idle_.notify_all();
    }
}

std::optional<std::pair<QString, int>> WholeFileWriter::takeFailure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(failure_, std::nullopt);
}

bool WholeFileWriter::wait(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_until(lock, until, [this] { return !busy_ && waitingNumber_ == 0; });
}

}  // namespace orvek
