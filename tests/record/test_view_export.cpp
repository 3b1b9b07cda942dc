#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "record/ReadingsRow.h"
#include "record/ViewExport.h"
#include "tests/record/RecordTesting.h"

namespace orvek {
namespace {

using testing::fileBytes;

TEST(ViewExport, EveryByteComesBackAsItCameFromTheLine) {
    QTemporaryDir tmp;
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) bytes += char(b);
    bytes += bytes;  // a second pass, so a dropped NUL or CR shows as a shift

    const QString fromText = tmp.filePath("text.txt");
    EXPECT_EQ(saveViewBytes(fromText, QString::fromLatin1(bytes)), QString());
    EXPECT_EQ(fileBytes(fromText), bytes);

    const QString fromBytes = tmp.filePath("bytes.txt");
    EXPECT_EQ(saveViewBytes(fromBytes, bytes), QString());
    EXPECT_EQ(fileBytes(fromBytes), bytes);

    // Saving again replaces the file whole.
    EXPECT_EQ(saveViewBytes(fromBytes, QByteArray("ok\r\n")), QString());
    EXPECT_EQ(fileBytes(fromBytes), "ok\r\n");
}

TEST(ViewExport, RefusesWhatCannotBeSavedAndLeavesTheOldFile) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath("view.txt");
    ASSERT_EQ(saveViewBytes(file, QByteArray("old")), QString());

    // A character above 255 never came from the line; a substitute byte would be a lie.
    const QString error = saveViewBytes(file, QStringLiteral("ab") + QChar(0x0416));
    EXPECT_EQ(error, QStringLiteral("Вид не сохранён: символ с кодом 1046 в позиции 2 не байт (") +
                         file + QStringLiteral(")"));
    EXPECT_EQ(fileBytes(file), "old");

    // Each failure says the system's reason in the window's words, and leaves nothing behind.
    QFile plain(tmp.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir(tmp.path()).mkdir("folder"));
    struct Row {
        const char* name;
        QString path;
        QString why;
    };
    const Row rows[] = {
        {"inside a file", tmp.filePath("plain/view.txt"), "путь ведёт не в папку"},
        {"in a folder that is not there", tmp.filePath("gone/view.txt"), "папки нет"},
        {"over a folder", tmp.filePath("folder"), "это не обычный файл"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(saveViewBytes(r.path, QByteArray("x")),
                  QStringLiteral("Вид не сохранён: %1 (%2)").arg(r.why, r.path))
            << r.name;
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"folder", "plain", "view.txt"}));
}

}  // namespace
}  // namespace orvek
