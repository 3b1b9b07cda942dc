#include "report/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace orvek::report {
namespace {

// The temporary names as bytes, for a signal handler that may only call unlink: a name is
// written before its slot is marked in use, and the mark cleared before the name goes.
constexpr int kSlots = 4;
constexpr std::size_t kPathBytes = 4096;
struct Slot {
    std::atomic<bool> used{false};
    char path[kPathBytes] = {};
};
std::array<Slot, kSlots> temporaries;

void onSignal(int signal) {
    for (Slot& s : temporaries)
        if (s.used.load()) ::unlink(s.path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

int takeSlot(const QByteArray& path) {
    if (path.size() >= static_cast<qsizetype>(kPathBytes)) return -1;
    for (int k = 0; k < kSlots; ++k) {
        Slot& s = temporaries[static_cast<std::size_t>(k)];
        if (s.used.load()) continue;
        std::memcpy(s.path, path.constData(), static_cast<std::size_t>(path.size()) + 1);
        s.used.store(true);
        return k;
    }
    return -1;
}

void freeSlot(int& slot) {
    if (slot >= 0) temporaries[static_cast<std::size_t>(slot)].used.store(false);
    slot = -1;
}

}  // namespace

void OutputFile::removeOnSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::open(const QString& path, QString& why) {
    const QFileInfo target(path);
    path_ = target.absoluteFilePath();
    if (target.isDir()) {
        why = QStringLiteral("cannot write %1: it is a folder").arg(path);
        return false;
    }
    const QByteArray name =
        QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                          QStringLiteral(".orvek-report-%1-").arg(::getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = name + QByteArray::number(attempt);
        // Named for the signal handler before it exists, so no signal finds it made and unnamed;
        // the name holds our pid, so what the handler removes can only be ours.
        slot_ = takeSlot(candidate);
        int fd = -1;
        do {
            fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        const int error = errno;
        if (fd < 0) freeSlot(slot_);
        if (fd < 0 && error == EEXIST) continue;
        if (fd < 0) {
            why = QStringLiteral("cannot write %1: %2").arg(path, systemReason(error));
            return false;
        }
        ::close(fd);
        temp_ = QFile::decodeName(candidate);
        return true;
    }
    why = QStringLiteral("cannot write %1: no free temporary name beside it").arg(path);
    return false;
}

bool OutputFile::commit(QString& why) {
    const QByteArray temp = QFile::encodeName(temp_);
    int error = 0;
    const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) error = errno;
    if (fd >= 0) ::close(fd);
    if (error == 0 && std::rename(temp.constData(), QFile::encodeName(path_).constData()) != 0)
        error = errno;
    if (error != 0) {
        why = QStringLiteral("cannot write %1: %2").arg(path_, systemReason(error));
        discard();
        return false;
    }
    freeSlot(slot_);
    temp_.clear();
    return true;
}

void OutputFile::discard() {
    freeSlot(slot_);
    if (!temp_.isEmpty()) ::unlink(QFile::encodeName(temp_).constData());
    temp_.clear();
}

}  // namespace orvek::report
