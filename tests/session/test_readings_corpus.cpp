// The readings log today against the one the program wrote for the same captures before a decoded
// frame became a reading value (tests/data/readings-corpus): column for column the same, but for
// the differences the fixes of that change brought, each named where it is allowed.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "capture/CaptureReplay.h"
#include "record/ReadingsRow.h"
#include "session/Session.h"
#include "tests/record/RecordTesting.h"
#include "tests/support/RecordingCanvas.h"

namespace orvek {
namespace {

const QString kCorpus = QStringLiteral(ORVEK_SOURCE_DIR "/tests/data/readings-corpus");

std::vector<QStringList> records(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const auto parsed = testing::readCsv(f.readAll());
    EXPECT_EQ(parsed.error, QString()) << path.toStdString();
    return parsed.records;
}

// The capture replayed through a session offline, as orvek-decode --timed replays it, into a
// readings log: the log's rows and its failures' rows, headers first.
struct Written {
    std::vector<QStringList> log;
    std::vector<QStringList> failures;
};

Written replay(const QString& capture) {
    QTemporaryDir folder;
    SessionDeps deps;
    deps.clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()); };
    Session session(deps);
    testing::RecordingCanvas canvas;
    session.setDiagram(&canvas);
    session.startFresh();
    session.setTerminalKept(false);
    EXPECT_TRUE(session.startLog(folder.path()));
    QFile file(capture);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << capture.toStdString();
    CaptureReplay replay(file, CaptureReplay::Chunks::Gathered);
    CaptureReplay::Step step;
    while (replay.next(step)) {
        if (step.kind == CaptureReplay::Step::Kind::Opened)
            session.connectionStarted();
        else
            session.receiveChunk(step.bytes, step.lineBusy);
    }
    EXPECT_EQ(replay.error(), QString());
    session.stopLog();
    Written w;
    const QDir dir(folder.path());
    for (const QString& name : dir.entryList({QStringLiteral("*.csv")}, QDir::Files)) {
        if (name.endsWith(QStringLiteral("-failures.csv")))
            w.failures = records(dir.filePath(name));
        else
            w.log = records(dir.filePath(name));
    }
    return w;
}

class ReadingsCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadingsCorpus, TheLogIsTheOldOneColumnForColumnButForTheNamedFixes) {
    const QString name = QString::fromLatin1(GetParam());
    const std::vector<QStringList> old = records(kCorpus + "/" + name + ".csv");
    const std::vector<QStringList> oldFailures = records(kCorpus + "/" + name + "-failures.csv");
    ASSERT_FALSE(old.empty());
    const Written now = replay(kCorpus + "/" + name + ".cap");
    ASSERT_FALSE(now.log.empty());

    // The same columns, and Check after them.
    const QStringList& header = now.log[0];
    EXPECT_EQ(header.mid(0, header.size() - 1), old[0]);
    EXPECT_EQ(header.last(), "Check");
    const QStringList repeated{"DeviceDate", "Frequency", "CurrentN", "RecordsSpan"};

    std::size_t o = 1;
    int marked = 0;
    int kkkRowsMended = 0;
    const QStringList* lastTech = nullptr;
    for (std::size_t n = 1; n < now.log.size(); ++n) {
        const QStringList& row = now.log[n];
        SCOPED_TRACE(QStringLiteral("row %1: %2").arg(n).arg(row.join(',')).toStdString());
        ASSERT_EQ(row.size(), header.size());
        const bool kkk = row[kKindColumn] == "kkk";
        // Fixed: a KkkFrame's row repeats the last TechFrame that was a reading, not the labels
        // of one turned away.
        for (const QString& c : repeated) {
            const qsizetype i = header.indexOf(c);
            if (kkk) {
                EXPECT_EQ(row[i], lastTech ? (*lastTech)[i] : QString()) << c.toStdString();
            }
        }
        if (!kkk) lastTech = &row;

        // The same reading as the old row, PcTime aside (every reading has its own now), and the
        // repeated columns of a KkkFrame aside (above).
        const auto same = [&](const QStringList& before) {
            for (qsizetype i = 1; i < before.size(); ++i) {
                if (kkk && repeated.contains(header[i])) continue;
                if (row[i] != before[i]) return false;
            }
            return true;
        };
        if (o < old.size() && same(old[o])) {
            EXPECT_EQ(row.last(), QString()) << "a reading the old check took is not marked";
            if (kkk && row.mid(1, row.size() - 2) != old[o].mid(1)) ++kkkRowsMended;
            ++o;
            continue;
        }
        // Fixed: a frame whose layout is whole and whose numbers read is a reading; what the old
        // check turned away for looking unusual is kept now, and marked.
        EXPECT_NE(row.last(), QString()) << "a row the old log did not have, unmarked";
        ++marked;
    }
    EXPECT_EQ(o, old.size()) << "an old row is missing from the log";
    // Each of them came from the failures file, which holds only frames that are no readings.
    const std::size_t failuresBefore = oldFailures.empty() ? 0 : oldFailures.size() - 1;
    const std::size_t failuresNow = now.failures.empty() ? 0 : now.failures.size() - 1;
    EXPECT_EQ(failuresNow + static_cast<std::size_t>(marked), failuresBefore);
    RecordProperty("marked_readings_kept", marked);
    RecordProperty("kkk_rows_mended", kkkRowsMended);
}

INSTANTIATE_TEST_SUITE_P(Captures, ReadingsCorpus,
                         ::testing::Values("ftdi-clean", "paced-r15-n05", "ch340-n20",
                                           "pl2303-r5-n05", "jitter-n05"),
                         [](const auto& info) {
                             QString n = QString::fromLatin1(info.param);
                             return n.replace(u'-', u'_').toStdString();
                         });

}  // namespace
}  // namespace orvek
