#include "record/ViewExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

#include "core/DisplayFields.h"
#include "core/RowFile.h"

namespace orvek {
namespace {

QString failed(const QString& why, const QString& path) {
    return QStringLiteral("Вид не сохранён: %1 (%2)").arg(why, path);
}

// Returns 0 or an errno. A write may take only part of the bytes, so the loop resumes at `done`;
// fsync then flushes them before the caller's rename puts the new file in place.
int writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += n;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

QString saveViewBytes(const QString& path, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() > 0xFF)
            return failed(QStringLiteral("символ с кодом %1 в позиции %2 не байт")
                              .arg(decimalText(text[i].unicode()), decimalText(i)),
                          path);
    }
    return saveViewBytes(path, text.toLatin1());
}

QString saveViewBytes(const QString& path, const QByteArray& bytes) {
    const QString why = writeWholeFile(path, bytes);
    return why.isEmpty() ? QString() : failed(why, path);
}

QString writeWholeFile(const QString& path, const QByteArray& bytes) {
    const int error = writeFileWhole(path, bytes);
    return error == 0 ? QString() : recordFailureReason(error);
}

int writeFileWhole(const QString& path, const QByteArray& bytes) {
    // Written beside the old file and renamed over it, so a crash mid-save leaves the old one.
    // Each step's errno is the system's own reason, which the callers say in their words.
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = target + ".orvek-" + QByteArray::number(QCoreApplication::applicationPid()) + '-' +
               QByteArray::number(attempt);
        do {
            fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && (errno != EEXIST || attempt == 99)) return errno;
    }
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp.constData(), target.constData()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.constData());
        return error;
    }
    // The rename reaches the disk with its folder: after a power cut the name holds the old
    // bytes or the new ones.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno;
    if (::fsync(folder) != 0) error = errno;
    ::close(folder);
    return error;
}

}  // namespace orvek
