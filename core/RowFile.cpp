/*
 * Owns the descriptors of files written in whole pieces, using POSIX calls directly. A RowFile
 * gets a descriptor from create(), replace() or reopen(), and append() then writes at the offset
 * kept in size_, which moves on only after a full piece. Closing keeps the path, size and
 * identity, and reopen() relies on them to prove it found the same file again.
 * createNumberedFiles() builds sets of such files that share a number. Errors travel as ints: 0
 * for success, positive errno values, and the header's negative codes, which cannot collide with
 * them; recordFailureReason() turns them into text for the user.
 */
#include "core/RowFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "core/DisplayFields.h"
#include "core/Error.h"

namespace orvek {
namespace {

// A name that still has this many numbered neighbours taken is not worth a longer search.
constexpr int kMaxNumber = 999;

}  // namespace

RowFile::RowFile(RowFile&& other) noexcept
    : fd_(other.fd_),
      size_(other.size_),
      device_(other.device_),
      inode_(other.inode_),
      path_(std::move(other.path_)) {
    // Exactly one object may own the descriptor: left in place, it would be closed by the source's
    // destructor while this object still writes to it.
    other.fd_ = -1;
}

RowFile& RowFile::operator=(RowFile&& other) noexcept {
    // A self-move would otherwise close the descriptor and then lose it.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        size_ = other.size_;
        path_ = std::move(other.path_);
        device_ = other.device_;
        inode_ = other.inode_;
        other.fd_ = -1;
    }
    return *this;
}

int RowFile::create(const QString& path, int permissions) {
    close();
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    static_cast<mode_t>(permissions));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    fd_ = fd;
    size_ = 0;
    path_ = path;
    noteIdentity();
    return 0;
}

int RowFile::replace(const QString& path, int permissions) {
    close();
    const QByteArray name = QFile::encodeName(path);
    int fd;
    // Not blocking: a FIFO of that name would otherwise hold the open until a reader comes.
    do {
        // There is no O_TRUNC here: the file is emptied only after its type and mode have been
        // dealt with, so a refused file keeps its contents.
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC,
                    static_cast<mode_t>(permissions));
    } while (fd < 0 && errno == EINTR);
    // ENXIO is what a non-blocking open for writing gives on a FIFO without a reader. One that has
    // a reader opens, and the S_ISREG test below refuses it.
    if (fd < 0) return errno == ENXIO ? kNotRegularFile : errno;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = kNotRegularFile;
    // An existing file keeps its mode through the open; it is narrowed before it is emptied, so
    // that nothing is ever written into a file more open than asked.
    else if ((st.st_mode & 07777) != static_cast<mode_t>(permissions) &&
             ::fchmod(fd, static_cast<mode_t>(permissions)) != 0)
        error = errno == EPERM ? kCannotMakePrivate : errno;
    else if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    // The members change only once every step has succeeded, so a failure leaves the object closed
    // and still remembering its previous file.
    fd_ = fd;
    size_ = 0;
    path_ = path;
    noteIdentity();
    return 0;
}

// Device and inode together identify a file whatever its name, so reopen() can tell a replacement
// from the original.
void RowFile::noteIdentity() {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

int RowFile::reopen() {
    close();
    // An inode of 0 means that no file's identity was ever noted, so there is nothing to compare
    // with.
    if (path_.isEmpty() || inode_ == 0) return kNotTheSameFile;
    const QByteArray name = QFile::encodeName(path_);
    int fd;
    do {
        // Without O_CREAT a missing file stays an ENOENT error instead of coming back as a new,
        // empty one. O_NOFOLLOW makes a link in the last part of the path fail with ELOOP.
        fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? kNotTheSameFile : errno;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode) || st.st_dev != device_ || st.st_ino != inode_ ||
             st.st_size < size_)
        error = kNotTheSameFile;
    else if (::fcntl(fd, F_SETFL, 0) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    fd_ = fd;
    // The file may have grown meanwhile: left at 100 bytes and found at 120, it is continued at
    // 120.
    size_ = st.st_size;
    return 0;
}

int RowFile::append(const QByteArray& bytes) {
    if (fd_ < 0) return EBADF;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    if (st.st_nlink == 0) return kFileGone;

    qint64 done = 0;
    while (done < bytes.size()) {
        // The offset is explicit, so neither a reopened file nor one cut back needs a seek. With
        // size_ 100 and 30 bytes to write, a first write of 12 is followed by one of 18 at offset
        // 112; if that fails, the file is cut back to 100.
        const ssize_t n = ::pwrite(fd_, bytes.constData() + done,
                                   static_cast<size_t>(bytes.size() - done), size_ + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so EIO stands in for it; a stale value could be
            // 0 and pass for success.
            const int error = n < 0 ? errno : EIO;
            // A piece cut in the middle would be read as a wrong row; leave only whole ones.
            if (done > 0) {
                // Should the cut fail as well, the write's own error is still the one to report.
                [[maybe_unused]] const int cut = ::ftruncate(fd_, size_);
            }
            return error;
        }
        done += n;
    }
    size_ += done;
    return 0;
}

void RowFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RowFile::remove() {
    // Only a file still open is removed; after close() this does nothing.
    if (fd_ < 0) return;
    close();
    ::unlink(QFile::encodeName(path_).constData());
}

std::vector<RowFile> createNumberedFiles(const QString& folder, const QString& stem,
                                         const QStringList& suffixes, int& error,
                                         QString& failedPath, const QStringList& alsoFree) {
    const QString base = QDir(folder).filePath(stem);
    // Number 0 is the plain name. With suffixes ".a" and ".b" and only "x.b" taken, "x.a" is
    // created and removed again, and the set becomes "x-1.a" and "x-1.b".
    for (int number = 0; number <= kMaxNumber; ++number) {
        const QString numbered = number == 0 ? base : base + QLatin1Char('-') + decimalText(number);
        std::vector<RowFile> files;
        bool taken = false;
        for (const QString& suffix : alsoFree) {
            const QFileInfo other(numbered + suffix);
            taken = taken || other.exists() || other.isSymLink();  // a link to nothing is a name
        }
        if (taken) continue;
        for (const QString& suffix : suffixes) {
            RowFile file;
            error = file.create(numbered + suffix);
            if (error == EEXIST) {
                taken = true;
                break;
            }
            if (error != 0) {
                failedPath = numbered + suffix;
                // The list holds only files created in this round, so the cleanup never touches
                // those that were already there.
                for (RowFile& f : files) f.remove();
                return {};
            }
            files.push_back(std::move(file));
        }
        if (!taken) return files;
        for (RowFile& f : files) f.remove();
    }
    error = EEXIST;
    failedPath = base + suffixes.value(0);
    return {};
}

QString recordFailureReason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return QStringLiteral("на диске нет места");
        case kFileGone:
            return QStringLiteral("файл или его папка удалены");
        case kNotRegularFile:
        case EISDIR:
            return QStringLiteral("это не обычный файл");
        case kCannotMakePrivate:
            return QStringLiteral("файл чужой, его нельзя закрыть от других пользователей");
        case ENOENT:
            return QStringLiteral("папки нет");
        case ENOTDIR:
            return QStringLiteral("путь ведёт не в папку");
        case EACCES:
        case EPERM:
            return QStringLiteral("нет прав на запись в папку");
        case EROFS:
            return QStringLiteral("диск только для чтения");
        case EEXIST:
            return QStringLiteral("все имена файла заняты");
        default:
            return QStringLiteral("ошибка записи (%1)").arg(systemErrorText(error));
    }
}

int openRegularFile(const QString& path, int* error) {
    const QByteArray name = QFile::encodeName(path);
    int fd;
    // Not blocking, so that a FIFO nobody writes to is refused instead of waited on.
    do {
        // O_NOCTTY keeps a terminal device of that name from becoming the controlling terminal
        // before the type check refuses it.
        fd = ::open(name.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat st {};
    int failed = 0;
    if (::fstat(fd, &st) != 0)
        failed = errno;
    else if (!S_ISREG(st.st_mode))
        failed = kNotRegularFile;
    else if (::fcntl(fd, F_SETFL, 0) != 0)
        failed = errno;
    if (failed != 0) {
        ::close(fd);
        *error = failed;
        return -1;
    }
    *error = 0;
    // The caller now owns the descriptor and must close it; O_NONBLOCK has been cleared, so it
    // reads as an ordinary file.
    return fd;
}

int checkFolder(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // Creating an entry in a folder takes both write and search permission. The answer holds only
    // for this moment, so a later create() can still fail.
    if (::access(name.constData(), W_OK | X_OK) != 0) return errno;
    return 0;
}

}  // namespace orvek
