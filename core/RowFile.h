#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace orvek {

// append() found the file unlinked: its folder was removed, or the file itself.
inline constexpr int kFileGone = -1;
// The name is taken by something that is not a regular file (a FIFO, a device, a folder). Opening
// a FIFO waits for the program at its other end, maybe for ever, so such a name is refused at once.
inline constexpr int kNotRegularFile = -2;
// A file to be replaced that cannot be made readable by its owner alone (another user's file).
inline constexpr int kCannotMakePrivate = -3;
// reopen() found another file under the name: replaced, cut shorter, or a link put in its place.
inline constexpr int kNotTheSameFile = -4;

// Who may read a file we make: everyone (logs, snapshots), or its owner alone (a wire capture,
// which holds the instrument's PIN in clear).
inline constexpr int kReadableByAll = 0644;
inline constexpr int kOwnerOnly = 0600;

// A file we create and only ever append whole pieces to: a row of a log, a line of a wire capture,
// a whole picture. Bytes go
// to the operating system at once (no buffer of ours), so a crash loses nothing that append()
// accepted, and a failed append leaves the file as it was before it.
class RowFile {
  public:
    RowFile() = default;
    RowFile(const RowFile&) = delete;
    RowFile& operator=(const RowFile&) = delete;
    RowFile(RowFile&& other) noexcept;
    RowFile& operator=(RowFile&& other) noexcept;
    ~RowFile() { close(); }

    // Creates `path` with `permissions` (narrowed by the umask), failing with EEXIST when the name
    // is taken: never replaces a file, even one made by another program between our look and our
    // open. Returns 0 or the errno.
    int create(const QString& path, int permissions = kReadableByAll);
    // Creates `path`, or empties the regular file of that name, for a name the user chose knowing
    // it was taken; a file replaced gets `permissions` too, before anything is written into it.
    // Returns 0, kNotRegularFile, kCannotMakePrivate, or the errno.
    int replace(const QString& path, int permissions = kReadableByAll);
    // Opens again the file this object last held, closed since, to go on appending after its end
    // (a log that goes on when its device comes back): only that very file, no shorter than it
    // was left, and never through a link. Returns 0, kNotTheSameFile, or the errno.
    int reopen();
    // Writes all of `bytes` or, when the write fails part-way (a full disk), cuts the file back to
    // where it was. Returns 0, kFileGone, or the errno. A file unlinked since (its folder removed,
    // or the file itself) fails here: Linux would keep writing into it, and everything written
    // from then on would be lost without a word.
    int append(const QByteArray& bytes);
    void close();
    // Closes and removes the file this object created.
    void remove();

    bool isOpen() const { return fd_ >= 0; }
    const QString& path() const { return path_; }
    qint64 size() const { return size_; }

  private:
    void noteIdentity();

    int fd_ = -1;
    qint64 size_ = 0;  // bytes of whole pieces written
    // The file held last, as the system knows it, for reopen().
    quint64 device_ = 0;
    quint64 inode_ = 0;
    QString path_;
};

// Creates `stem + suffixes[i]` for every suffix, or, when one of those names is taken, the same
// with "-1", "-2", … before the suffixes: files that belong together always share their number.
// A name with a suffix of `alsoFree` must be free too, though it is not made now (a file that
// comes only when it has something to hold). On failure returns no files and sets `error` (an
// errno, EEXIST when every number is taken) and `failedPath`.
std::vector<RowFile> createNumberedFiles(const QString& folder, const QString& stem,
                                         const QStringList& suffixes, int& error,
                                         QString& failedPath, const QStringList& alsoFree = {});

// Why a file could not be written, in the user's words: "на диске нет места", "нет прав на запись
// в папку", … The system's own text for an errno not mapped here.
QString recordFailureReason(int error);

// Opens `path` for reading, refusing at once anything but a regular file (a FIFO would wait for a
// writer). Returns the descriptor, or -1 with *error set to the errno or kNotRegularFile.
int openRegularFile(const QString& path, int* error);

// 0 when `folder` is a folder we may create files in, else the errno (ENOTDIR for a file).
int checkFolder(const QString& folder);

}  // namespace orvek
