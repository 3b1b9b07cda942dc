#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "record/ReadingsLog.h"
#include "tests/record/RecordTesting.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

using orvek::testing::PrintTo;  // a table's row prints as its name

using testing::at;
using testing::fileBytes;
using testing::readCsv;
using testing::techFields;

// A frame that decoded completely, `fields` as the window shows them after it, at `when`.
void logFrame(ReadingsLog& log, FrameKind kind, const DisplayFields& fields,
              const QDateTime& when = at(14, 30, 6)) {
    log.addReading(readingsRow(when, frameKindText(kind), fields));
}

// A log in a fresh folder, a clock the test moves, and every notice written down.
class ReadingsLogTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    QString folder = tmp.path();
    QDateTime now = at(14, 30, 5);
    QStringList notices;

    ReadingsLog makeLog(const QString& where) {
        return ReadingsLog(
            where, [this](const QString& m) { notices << m; }, [this] { return now; });
    }
    QString path(const QString& name) const { return QDir(folder).filePath(name); }
    QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }
    std::vector<QStringList> records(const QString& file) const {
        const auto parsed = readCsv(fileBytes(file));
        EXPECT_TRUE(parsed.error.isEmpty())
            << file.toStdString() << ": " << parsed.error.toStdString();
        return parsed.records;
    }
};

TEST_F(ReadingsLogTest, OneFilePerConnectionNamedByDeviceAndStartWithARowPerFrame) {
    ReadingsLog log = makeLog(folder);
    ASSERT_TRUE(log.start());
    log.connectionStarted();
    now = at(14, 30, 6, 250);
    DisplayFields fields = techFields();
    logFrame(log, FrameKind::Tech, fields, now);

    // The first row is in the file at once, not when the log closes.
    const QString file = path("orvek-000123-20261216-143005.csv");
    EXPECT_EQ(log.currentFile(), file);
    auto rows = records(file);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], readingsColumns());
    EXPECT_EQ(rows[1], readingsRow(at(14, 30, 6, 250), "tech", fields));

    // A KkkFrame writes no date, frequency, N current or records: its row keeps the TechFrame's,
    // as the window does. Its device number comes with a CR, which the window shows; in the file
    // one instrument is one number.
    now = at(14, 30, 7, 5);
    fields.set(Field::DeviceNumber, QStringLiteral("000123\r"));
    fields.set(Field::VoltageA, QStringLiteral("230.5"));
    logFrame(log, FrameKind::Kkk, fields, now);
    rows = records(file);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2][0], "2026-12-16T14:30:07.005+03:00");
    EXPECT_EQ(rows[2][1], "kkk");
    EXPECT_EQ(rows[2][2], "000123");
    EXPECT_EQ(rows[2][3], "16.12.26");
    EXPECT_EQ(rows[2][5], "230.5");
    EXPECT_EQ(rows[2][34], QStringLiteral("12 дн. 3 ч. 4 м."));
    EXPECT_EQ(rows[2].last(), QString());  // nothing unusual: the Check column is empty
    EXPECT_TRUE(fileBytes(file).endsWith("\r\n"));

    // The next connection gets its own file, named by its own start.
    log.connectionEnded();
    EXPECT_TRUE(log.currentFile().isEmpty());
    now = at(15, 0, 0);
    log.connectionStarted();
    logFrame(log, FrameKind::Kkk, fields, now);
    EXPECT_EQ(log.currentFile(), path("orvek-000123-20261216-150000.csv"));
    EXPECT_EQ(records(log.currentFile()).size(), 2u);
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
}

TEST_F(ReadingsLogTest, NoFileUntilAFrameDecodesCompletely) {
    ReadingsLog log = makeLog(folder);
    ASSERT_TRUE(log.start());
    log.connectionStarted();
    log.decodeFailed(FrameKind::Tech, QStringLiteral("missing ',' in line 9"));
    EXPECT_TRUE(files().isEmpty());
    log.connectionEnded();
    // The failure of a connection that never decoded a frame is not carried into the next one,
    // and a log without failures has no failures file.
    log.connectionStarted();
    logFrame(log, FrameKind::Tech, techFields(), now);
    EXPECT_TRUE(log.failuresFile().isEmpty());
    EXPECT_EQ(files(), QStringList{"orvek-000123-20261216-143005.csv"});
    // The first failure makes it, beside its log and with the same number.
    log.decodeFailed(FrameKind::Kkk, QStringLiteral("missing 't' block"));
    EXPECT_EQ(log.failuresFile(), path("orvek-000123-20261216-143005-failures.csv"));
    EXPECT_EQ(records(log.failuresFile()).size(), 2u);
}

struct TakenRow {
    const char* name;
    QStringList existing;
    QString log;
    QString failures;
};

class ReadingsLogNames : public ReadingsLogTest, public ::testing::WithParamInterface<TakenRow> {};

// An existing file is never replaced: the log and its failures file move together to the first
// number whose two names are both free.
TEST_P(ReadingsLogNames, TakenNamesGetTheNextNumber) {
    for (const QString& name : GetParam().existing) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    ReadingsLog log = makeLog(folder);
    ASSERT_TRUE(log.start());
    log.connectionStarted();
    logFrame(log, FrameKind::Tech, techFields(), now);
    log.decodeFailed(FrameKind::Tech, QStringLiteral("missing ',' in line 9"));
    EXPECT_EQ(log.currentFile(), path(GetParam().log));
    EXPECT_EQ(log.failuresFile(), path(GetParam().failures));
    for (const QString& name : GetParam().existing) EXPECT_EQ(fileBytes(path(name)), "keep me");
    EXPECT_EQ(files().size(), GetParam().existing.size() + 2);
}

INSTANTIATE_TEST_SUITE_P(Log, ReadingsLogNames,
                         ::testing::Values(TakenRow{"Free",
                                                    {},
                                                    "orvek-000123-20261216-143005.csv",
                                                    "orvek-000123-20261216-143005-failures.csv"},
                                           TakenRow{"LogTaken",
                                                    {"orvek-000123-20261216-143005.csv"},
                                                    "orvek-000123-20261216-143005-1.csv",
                                                    "orvek-000123-20261216-143005-1-failures.csv"},
                                           TakenRow{"TwoTaken",
                                                    {"orvek-000123-20261216-143005.csv",
                                                     "orvek-000123-20261216-143005-1.csv"},
                                                    "orvek-000123-20261216-143005-2.csv",
                                                    "orvek-000123-20261216-143005-2-failures.csv"},
                                           TakenRow{"OnlyFailuresTaken",
                                                    {"orvek-000123-20261216-143005-failures.csv"},
                                                    "orvek-000123-20261216-143005-1.csv",
                                                    "orvek-000123-20261216-143005-1-failures.csv"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ResumeRow {
    const char* name;
    bool resumed;        // the connection came back on its own
    QString nextDevice;  // the device number its first frame names
    // What happened to the last file during the outage; none: nothing.
    std::function<void(const QString& file)> whileAway;
    bool sameFile;  // the rows go on in the first file
};

class ReadingsLogResume : public ReadingsLogTest,
                          public ::testing::WithParamInterface<ResumeRow> {};

// A device that comes back by itself goes on in its file; anything else gets a file of its own.
TEST_P(ReadingsLogResume, TheSameInstrumentComingBackGoesOnInItsFile) {
    const ResumeRow& row = GetParam();
    ReadingsLog log = makeLog(folder);
    ASSERT_TRUE(log.start());
    log.connectionStarted();
    DisplayFields fields = techFields();
    logFrame(log, FrameKind::Tech, fields, now);
    log.decodeFailed(FrameKind::Kkk, QStringLiteral("missing 't' block"));
    const QString first = log.currentFile();
    const QString firstFailures = log.failuresFile();
    log.connectionEnded();
    const QByteArray left = fileBytes(first);
    if (row.whileAway) row.whileAway(first);
    const QByteArray afterOutage = fileBytes(first);

    now = at(14, 40, 0);
    log.connectionStarted(row.resumed);
    // A failure before the first frame waits to learn which file it belongs to.
    log.decodeFailed(FrameKind::Tech, QStringLiteral("missing ',' in line 9"));
    fields.set(Field::DeviceNumber, row.nextDevice);
    logFrame(log, FrameKind::Tech, fields, now);

    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    if (row.sameFile) {
        EXPECT_EQ(log.currentFile(), first);
        EXPECT_EQ(log.failuresFile(), firstFailures);
        const auto rows = records(first);
        ASSERT_EQ(rows.size(), 3u) << "one header, then both rows";
        EXPECT_EQ(rows[2][0], "2026-12-16T14:40:00.000+03:00");
        EXPECT_EQ(records(firstFailures).size(), 3u);
        EXPECT_EQ(files().size(), 2);
    } else {
        EXPECT_NE(log.currentFile(), first);
        EXPECT_TRUE(log.currentFile().contains(QStringLiteral("-20261216-144000")))
            << log.currentFile().toStdString();
        EXPECT_EQ(records(log.currentFile()).size(), 2u);
        EXPECT_EQ(records(log.failuresFile()).size(), 2u);
        // Whatever stands under the name now is left as it is.
        EXPECT_EQ(fileBytes(first), row.whileAway ? afterOutage : left);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Log, ReadingsLogResume,
    ::testing::Values(ResumeRow{"SameInstrument", true, "000123\r", {}, true},
                      ResumeRow{"AnotherInstrument", true, "000999\r", {}, false},
                      ResumeRow{"ReconnectedByHand", false, "000123\r", {}, false},
                      ResumeRow{"FileDeletedWhileAway", true, "000123\r",
                                [](const QString& f) { ASSERT_TRUE(QFile::remove(f)); }, false},
                      // Someone else's file under the name, or the rotation of a log tool that
                      // copies and empties it: the rows must not go into it.
                      ResumeRow{"AnotherFileInItsPlace", true, "000123\r",
                                [](const QString& f) {
                                    ASSERT_TRUE(QFile::remove(f));
                                    QFile other(f);
                                    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
                                    other.write("not ours\r\n");
                                },
                                false},
                      ResumeRow{"CutShorterWhileAway", true, "000123\r",
                                [](const QString& f) { ASSERT_TRUE(QFile::resize(f, 0)); }, false},
                      ResumeRow{"ALinkInItsPlace", true, "000123\r",
                                [](const QString& f) {
                                    ASSERT_TRUE(QFile::rename(f, f + ".moved"));
                                    ASSERT_TRUE(QFile::link(f + ".moved", f));
                                },
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two viewers on two instruments with the same number, started in the same second.
TEST_F(ReadingsLogTest, TwoLogsStartedTogetherNeverShareAFile) {
    ReadingsLog a = makeLog(folder), b = makeLog(folder);
    ASSERT_TRUE(a.start() && b.start());
    a.connectionStarted();
    b.connectionStarted();
    logFrame(a, FrameKind::Tech, techFields(), now);
    logFrame(b, FrameKind::Tech, techFields(), now);
    EXPECT_NE(a.currentFile(), b.currentFile());
    EXPECT_EQ(records(a.currentFile()).size(), 2u);
    EXPECT_EQ(records(b.currentFile()).size(), 2u);
}

TEST_F(ReadingsLogTest, FailuresGoToTheSideFileBeforeAndAfterTheFirstFrame) {
    ReadingsLog log = makeLog(folder);
    ASSERT_TRUE(log.start());
    log.connectionStarted();
    now = at(14, 30, 6);
    log.decodeFailed(FrameKind::Tech, QStringLiteral("missing ',' in line 9"));
    now = at(14, 30, 7);
    log.decodeFailed(FrameKind::Kkk, QStringLiteral("'1,5' is not a valid floating point value"));
    now = at(14, 30, 8);
    logFrame(log, FrameKind::Tech, techFields(), now);
    now = at(14, 30, 9);
    log.decodeFailed(FrameKind::Kkk, QStringLiteral("missing 't' block"));

    const auto failures = records(log.failuresFile());
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_EQ(failures[0], (QStringList{"PcTime", "Kind", "Message"}));
    EXPECT_EQ(failures[1],
              (QStringList{"2026-12-16T14:30:06.000+03:00", "tech", "missing ',' in line 9"}));
    EXPECT_EQ(failures[2], (QStringList{"2026-12-16T14:30:07.000+03:00", "kkk",
                                        "'1,5' is not a valid floating point value"}));
    EXPECT_EQ(failures[3],
              (QStringList{"2026-12-16T14:30:09.000+03:00", "kkk", "missing 't' block"}));
    // A failed decode is no reading.
    EXPECT_EQ(records(log.currentFile()).size(), 2u);
}

// A line that never decodes must not grow memory: the first failures are kept, the rest counted.
TEST_F(ReadingsLogTest, FailuresWaitingForTheFirstFrameAreBounded) {
    ReadingsLog log = makeLog(folder);
    ASSERT_TRUE(log.start());
    log.connectionStarted();
    const int extra = 7;
    for (int i = 0; i < ReadingsLog::kPendingFailures + extra; ++i)
        log.decodeFailed(FrameKind::Kkk, QStringLiteral("failure ") + decimalText(i));
    logFrame(log, FrameKind::Kkk, techFields(), now);
    const auto failures = records(log.failuresFile());
    ASSERT_EQ(failures.size(), 1u + ReadingsLog::kPendingFailures + 1u);
    EXPECT_EQ(failures[1][2], "failure 0");
    EXPECT_EQ(failures[ReadingsLog::kPendingFailures][2],
              "failure " + decimalText(ReadingsLog::kPendingFailures - 1));
    EXPECT_EQ(failures.back()[2], QStringLiteral("не сохранено сбоев до первого полного кадра: 7"));
}

// Writes past `limit` bytes fail with EFBIG, as on a full disk, while this object lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);  // else the kernel ends the process
        rlimit l = saved_;
        l.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    sighandler_t previous_;
};

struct StopRow {
    const char* name;
    // Breaks a log that has written one frame to `folder`, then feeds it.
    std::function<void(const QString& folder, ReadingsLog&)> breakIt;
    QString reason;
};

class ReadingsLogStops : public ReadingsLogTest, public ::testing::WithParamInterface<StopRow> {};

// Each stop says so once, with the file; later frames and failures are ignored without a word.
TEST_P(ReadingsLogStops, StopsWithOneMessageAndIgnoresLaterFrames) {
    ReadingsLog log = makeLog(folder);
    ASSERT_TRUE(log.start());
    log.connectionStarted();
    logFrame(log, FrameKind::Tech, techFields(), now);
    const QString file = log.currentFile();
    ASSERT_FALSE(file.isEmpty());

    GetParam().breakIt(folder, log);
    ASSERT_EQ(notices.size(), 1) << notices.join('\n').toStdString();
    EXPECT_EQ(notices[0], QStringLiteral("Запись показаний остановлена: ") + GetParam().reason +
                              QStringLiteral(" (") + file + QStringLiteral(")"));
    EXPECT_FALSE(log.running());

    for (int i = 0; i < 3; ++i) {
        logFrame(log, FrameKind::Kkk, techFields(), now);
        log.decodeFailed(FrameKind::Kkk, QStringLiteral("missing 't' block"));
    }
    log.connectionEnded();
    log.connectionStarted();
    logFrame(log, FrameKind::Kkk, techFields(), now);
    EXPECT_EQ(notices.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Log, ReadingsLogStops,
    ::testing::Values(StopRow{"FullDisk",
                              [](const QString&, ReadingsLog& log) {
                                  const FileSizeLimit limit(QFileInfo(log.currentFile()).size() +
                                                            10);
                                  logFrame(log, FrameKind::Tech, techFields());
                                  logFrame(log, FrameKind::Tech, techFields());
                              },
                              QStringLiteral("на диске нет места")},
                      StopRow{"FolderRemoved",
                              [](const QString& folder, ReadingsLog& log) {
                                  ASSERT_TRUE(QDir(folder).removeRecursively());
                                  logFrame(log, FrameKind::Tech, techFields());
                                  log.decodeFailed(FrameKind::Tech,
                                                   QStringLiteral("missing 't' block"));
                              },
                              QStringLiteral("файл или его папка удалены")},
                      StopRow{"FileRemoved",
                              [](const QString&, ReadingsLog& log) {
                                  ASSERT_TRUE(QFile::remove(log.currentFile()));
                                  logFrame(log, FrameKind::Tech, techFields());
                              },
                              QStringLiteral("файл или его папка удалены")}),
    [](const auto& info) { return std::string(info.param.name); });

// Root may write anywhere chmod forbids, so an unwritable folder is one under a regular file.
TEST_F(ReadingsLogTest, AFolderThatCannotBeWrittenStopsAtStartWithOneMessage) {
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    const QString under = path("plain/logs");
    ReadingsLog log = makeLog(under);
    EXPECT_FALSE(log.start());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], QStringLiteral("Запись показаний не начата: путь ведёт не в папку (") +
                              under + QStringLiteral(")"));
    log.connectionStarted();
    logFrame(log, FrameKind::Tech, techFields(), now);
    EXPECT_FALSE(log.running());
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(files(), QStringList{"plain"});
}

// The folder was fine at start and is gone when the first frame names the file.
TEST_F(ReadingsLogTest, AFolderGoneBeforeTheFirstFrameStopsWithOneMessage) {
    const QString sub = path("sub");
    ASSERT_TRUE(QDir().mkdir(sub));
    ReadingsLog log = makeLog(sub);
    ASSERT_TRUE(log.start());
    log.connectionStarted();
    ASSERT_TRUE(QDir(sub).removeRecursively());
    logFrame(log, FrameKind::Tech, techFields(), now);
    logFrame(log, FrameKind::Tech, techFields(), now);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], QStringLiteral("Запись показаний остановлена: папки нет (") + sub +
                              QStringLiteral("/orvek-000123-20261216-143005.csv)"));
    EXPECT_FALSE(log.running());
}

// A row cut by a full disk would be read as a wrong reading: the file is cut back to whole rows.
TEST_F(ReadingsLogTest, AFullDiskLeavesNoPartialRow) {
    ReadingsLog log = makeLog(folder);
    ASSERT_TRUE(log.start());
    log.connectionStarted();
    for (int i = 0; i < 3; ++i) logFrame(log, FrameKind::Tech, techFields(), now);
    const QString file = log.currentFile();
    const QByteArray before = fileBytes(file);
    {
        const FileSizeLimit limit(before.size() + 40);  // room for part of the next row only
        logFrame(log, FrameKind::Tech, techFields(), now);
    }
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_EQ(records(file).size(), 4u);
}

}  // namespace
}  // namespace orvek
