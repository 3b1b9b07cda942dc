/*
 * Saves the page's picture and the shown readings as a pair of files. Both contents are built in
 * memory first; then the folder is checked, and the two files are created together and filled in
 * turn. A failure at any step goes through `fail`, which returns an error text and no paths.
 */
#include "app/Snapshot.h"

#include <QBuffer>

#include "core/RowFile.h"
#include "record/ReadingsRow.h"

namespace orvek {

SnapshotFiles saveSnapshot(const QString& folder, const QImage& page, const DisplayFields& fields,
                           const QDateTime& now) {
    SnapshotFiles result;
    const auto fail = [&](const QString& why, const QString& path) {
        result = SnapshotFiles{};
        result.error = QStringLiteral("Снимок не сохранён: %1 (%2)").arg(why, path);
        return result;
    };

    // Encoded before any file exists, so a picture that cannot be written leaves nothing behind.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (page.isNull() || !page.save(&buffer, "PNG"))
            return fail(QStringLiteral("нет изображения"), folder);
    }
    const QString device = fields.get(Field::DeviceNumber) == fieldDesignText(Field::DeviceNumber)
                               ? QString()
                               : fields.get(Field::DeviceNumber);
    // The same `now` stamps the row and the file names, so the two agree.
    const QByteArray table = csvRecord(readingsColumns()) +
                             csvRecord(readingsRow(now, QStringLiteral("snapshot"), fields));

    if (const int error = checkFolder(folder); error != 0)
        return fail(recordFailureReason(error), folder);
    int error = 0;
    QString failedPath;
    std::vector<RowFile> files = createNumberedFiles(
        folder,
        QStringLiteral("orvek-%1-%2-snapshot").arg(deviceNumberForName(device), fileTimeStamp(now)),
        {QStringLiteral(".png"), QStringLiteral(".csv")}, error, failedPath);
    if (files.empty()) return fail(recordFailureReason(error), failedPath);

    // In the order of the suffixes above, since the loop pairs them with the files by index.
    const QByteArray* contents[] = {&png, &table};
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const int e = files[i].append(*contents[i]); e != 0) {
            const QString path = files[i].path();
            // Removes both files, including one already written in full: if the table fails, the
            // finished picture goes too.
            for (RowFile& f : files) f.remove();
            return fail(recordFailureReason(e), path);
        }
    }
    result.picture = files[0].path();
    result.table = files[1].path();
    return result;
}

}  // namespace orvek
