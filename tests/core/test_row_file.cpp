// The file that takes only whole pieces, under the readings log and the wire capture alike: what
// it does when its file is deleted, when the disk fills mid-piece, and with a name that is not a
// regular file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>

#include "core/Error.h"
#include "core/RowFile.h"
#include "tests/support/FileSizeLimit.h"

namespace orvek {
namespace {

QByteArray fileBytes(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The window speaks Russian whatever the system's language (strerror follows LANG, and CI runs
// under C): no reason a recorder or a port gives may carry the system's English words.
TEST(SystemErrors, EveryReasonIsInRussianWhateverTheSystemSpeaks) {
    const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    for (int e = 1; e <= 133; ++e) {
        EXPECT_FALSE(latin.match(systemErrorText(e)).hasMatch()) << e;
        EXPECT_FALSE(latin.match(recordFailureReason(e)).hasMatch()) << e;
    }
    EXPECT_EQ(systemErrorText(EIO), "Ошибка ввода-вывода");
    EXPECT_EQ(recordFailureReason(EIO), "ошибка записи (Ошибка ввода-вывода)");
    EXPECT_EQ(systemErrorText(4095), "системная ошибка 4095");
}

TEST(RowFile, AFileDeletedWhileOpenRefusesEveryLaterPiece) {
    struct Row {
        const char* why;
        std::function<bool(const QString& folder, const QString& file)> remove;
    };
    const Row rows[] = {
        {"the file removed", [](const QString&, const QString& f) { return QFile::remove(f); }},
        {"its folder removed",
         [](const QString& d, const QString&) { return QDir(d).removeRecursively(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        QTemporaryDir dir;
        const QString folder = dir.filePath("log");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString name = QDir(folder).filePath("rows.csv");
        RowFile file;
        ASSERT_EQ(file.create(name), 0);
        ASSERT_EQ(file.append("a\n"), 0);
        ASSERT_TRUE(r.remove(folder, name));
        EXPECT_EQ(file.append("b\n"), kFileGone);
        EXPECT_EQ(file.append("c\n"), kFileGone);
        EXPECT_EQ(file.size(), 2);
        EXPECT_FALSE(QFile::exists(name));
    }
}

TEST(RowFile, ARenamedFileIsStillThereAndTakesTheNextPiece) {
    QTemporaryDir dir;
    const QString name = dir.filePath("rows.csv");
    RowFile file;
    ASSERT_EQ(file.create(name), 0);
    ASSERT_EQ(file.append("a\n"), 0);
    ASSERT_TRUE(QFile::rename(name, dir.filePath("moved.csv")));
    EXPECT_EQ(file.append("b\n"), 0);
    EXPECT_EQ(fileBytes(dir.filePath("moved.csv")), "a\nb\n");
}

// Every place the disk can fill inside a piece: the file is cut back to the pieces before it.
TEST(RowFile, ADiskFullMidPieceLeavesOnlyTheWholePiecesBefore) {
    const QByteArray first = "first row\n", second = "second, longer row\n";
    for (qsizetype room = first.size(); room < first.size() + second.size(); ++room) {
        SCOPED_TRACE(room);
        QTemporaryDir dir;
        const QString name = dir.filePath("rows.csv");
        RowFile file;
        ASSERT_EQ(file.create(name), 0);
        int error = 0;
        {
            orvek::testing::FileSizeLimit limit(static_cast<rlim_t>(room));
            ASSERT_TRUE(limit.ok());
            ASSERT_EQ(file.append(first), 0);
            error = file.append(second);
        }
        EXPECT_EQ(error, EFBIG);
        EXPECT_EQ(fileBytes(name), first);
        EXPECT_EQ(file.size(), first.size());
        // Once there is room again, the next piece follows the whole ones.
        EXPECT_EQ(file.append(second), 0);
        EXPECT_EQ(fileBytes(name), first + second);
    }
}

// A FIFO would hold an open until a program comes to its other end: such names are refused at
// once, for writing and for reading. The calls returning at all is half of the check.
TEST(RowFile, ANameThatIsNoRegularFileIsRefusedAtOnce) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString plain = dir.filePath("plain.cap");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    struct Row {
        const char* why;
        QString path;
        int replaced;  // what replace() answers
        int read;      // the error openRegularFile() reports
    };
    const Row rows[] = {
        {"a FIFO", fifo, kNotRegularFile, kNotRegularFile},
        {"a folder", dir.path(), EISDIR, kNotRegularFile},
        {"nothing there", dir.filePath("none"), 0, ENOENT},
        {"a regular file", plain, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        int error = -100;
        const int fd = openRegularFile(r.path, &error);
        EXPECT_EQ(error, r.read);
        EXPECT_EQ(fd >= 0, r.read == 0);
        if (fd >= 0) {
            char c = 0;
            EXPECT_EQ(::read(fd, &c, 1), 1);  // blocking again, and reading the file
            ::close(fd);
        }
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        RowFile file;
        EXPECT_EQ(file.replace(r.path), r.replaced);
        EXPECT_EQ(file.isOpen(), r.replaced == 0);
    }
    EXPECT_EQ(fileBytes(plain), "");  // replaced: emptied, to be written afresh
}

// A file that holds a secret is readable by its owner alone from its first byte on: made so, or,
// when the user chose to replace a file, narrowed before it is emptied. Whatever else we write
// stays readable by all.
TEST(RowFile, AFileGetsThePermissionsAskedForWhetherMadeOrReplaced) {
    QTemporaryDir dir;
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const mode_t umaskBefore = ::umask(022);
    struct Row {
        const char* why;
        bool existing;
        int before;  // of the existing file
        int asked;
    };
    const Row rows[] = {
        {"made for its owner", false, 0, kOwnerOnly},
        {"made for all", false, 0, kReadableByAll},
        {"replacing a file readable by all", true, 0644, kOwnerOnly},
        {"replacing a file anyone may write", true, 0666, kOwnerOnly},
        {"replacing a file of its owner's", true, 0600, kOwnerOnly},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const QString path = dir.filePath(QStringLiteral("file%1").arg(n++));
        if (r.existing) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old\n");
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), r.before), 0);
        }
        RowFile file;
        EXPECT_EQ(r.existing ? file.replace(path, r.asked) : file.create(path, r.asked), 0);
        EXPECT_EQ(mode(path), static_cast<mode_t>(r.asked));
        EXPECT_EQ(file.append("new\n"), 0);
        EXPECT_EQ(fileBytes(path), "new\n");
    }
    ::umask(umaskBefore);
}

}  // namespace
}  // namespace orvek
