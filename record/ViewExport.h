#pragma once

#include <QByteArray>
#include <QString>

namespace orvek {

// Saves a text view to `path` as the bytes it was received as: each character back to its byte.
// The file is replaced whole or not at all (a crash mid-save leaves the old file). Returns an error
// text for the user, empty on success. A character above 255 cannot have come from the line;
// such a text is refused rather than saved with a substitute byte.
QString saveViewBytes(const QString& path, const QString& text);
QString saveViewBytes(const QString& path, const QByteArray& bytes);

// Writes `bytes` to `path` whole or not at all, as a view is saved. Returns why it failed, in the
// user's words ("на диске нет места"), empty on success.
QString writeWholeFile(const QString& path, const QByteArray& bytes);
// The same with the system's errno, 0 on success: the bytes synced to the disk before the rename,
// and the folder after it. Safe on any thread.
int writeFileWhole(const QString& path, const QByteArray& bytes);

}  // namespace orvek
