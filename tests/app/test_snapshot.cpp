#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "app/Snapshot.h"
#include "record/ReadingsRow.h"
#include "tests/record/RecordTesting.h"

namespace orvek {
namespace {

using testing::at;
using testing::fileBytes;
using testing::readCsv;
using testing::techFields;

class SnapshotTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString folder = tmp.path();
    QImage page = makePage();

    static QImage makePage() {
        // Colours a lossy or re-quantising writer would change.
        QImage image(97, 61, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba(x * 2, y * 4, (x * y) & 0xFF, 255 - x));
        return image;
    }
    QString path(const QString& name) const { return QDir(folder).filePath(name); }
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
};

TEST_F(SnapshotTest, WritesThePictureExactlyAndOneRowOfReadings) {
    const DisplayFields fields = techFields();
    const SnapshotFiles saved = saveSnapshot(folder, page, fields, at(14, 30, 5, 42));
    ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
    EXPECT_EQ(saved.picture, path("orvek-000123-20261216-143005-snapshot.png"));
    EXPECT_EQ(saved.table, path("orvek-000123-20261216-143005-snapshot.csv"));

    const QImage back(saved.picture);
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), page);

    const auto table = readCsv(fileBytes(saved.table));
    ASSERT_TRUE(table.error.isEmpty()) << table.error.toStdString();
    ASSERT_EQ(table.records.size(), 2u);
    EXPECT_EQ(table.records[0], readingsColumns());
    EXPECT_EQ(table.records[1], readingsRow(at(14, 30, 5, 42), "snapshot", fields));
}

// Two snapshots in one second, and a name someone else took: nothing is overwritten, and the
// picture and its table always share their number.
TEST_F(SnapshotTest, NeverOverwritesAndKeepsThePairTogether) {
    {
        QFile other(path("orvek-000123-20261216-143005-snapshot-1.csv"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("someone else's");
    }
    const SnapshotFiles first = saveSnapshot(folder, page, techFields(), at(14, 30, 5));
    const SnapshotFiles second = saveSnapshot(folder, page, techFields(), at(14, 30, 5));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.picture, path("orvek-000123-20261216-143005-snapshot.png"));
    EXPECT_EQ(second.picture, path("orvek-000123-20261216-143005-snapshot-2.png"));
    EXPECT_EQ(second.table, path("orvek-000123-20261216-143005-snapshot-2.csv"));
    EXPECT_EQ(fileBytes(path("orvek-000123-20261216-143005-snapshot-1.csv")), "someone else's");
    EXPECT_EQ(files().size(), 5);
}

// Before any frame the device label still holds its design text; that is no device number.
TEST_F(SnapshotTest, BeforeAnyFrameTheDeviceIsUnknown) {
    const SnapshotFiles saved = saveSnapshot(folder, page, DisplayFields(), at(9, 0, 0));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.picture, path("orvek-unknown-20261216-090000-snapshot.png"));
}

TEST_F(SnapshotTest, AFolderThatCannotBeWrittenGivesOneTextAndNoFiles) {
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    const SnapshotFiles saved = saveSnapshot(path("plain/shots"), page, techFields(), at(9, 0, 0));
    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(saved.error, QStringLiteral("Снимок не сохранён: путь ведёт не в папку (") +
                               path("plain/shots") + QStringLiteral(")"));
    EXPECT_TRUE(saved.picture.isEmpty() && saved.table.isEmpty());
    EXPECT_EQ(files(), QStringList{"plain"});
}

}  // namespace
}  // namespace orvek
