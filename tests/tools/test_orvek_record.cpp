// orvek-record run as a program, as a terminal or a service manager runs it: against orvek-sim on
// a pseudo-terminal of its own, stopped by the signals that end a recorder, and waiting for a
// device it cannot open. Every wait is bounded and generous; nothing here measures time.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/record/RecordTesting.h"
#include "tests/support/Processes.h"

namespace orvek {
namespace {

constexpr int kWaitMs = 20000;

class Recorder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        link = dir.filePath("instrument");
        logs = dir.filePath("logs");
        ASSERT_TRUE(QDir().mkpath(logs));
    }
    void TearDown() override {
        testing::endProcesses({&recorder, &sim});
        // Nothing a run said may be read as the next run's.
        for (QProcess* p : {&recorder, &sim}) p->readAll(), p->readAllStandardError();
    }

    // The simulated instrument on a link, logging every byte it receives.
    void startSim() {
        sim.start(QStringLiteral(ORVEK_SIM_BIN),
                  {"--rate", "4", "--seed", "5", "--link", link, "--log"});
        ASSERT_TRUE(sim.waitForStarted(kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(link).isSymLink(); }, kWaitMs));
    }
    void startRecorder(const QStringList& args) {
        recorder.start(QStringLiteral(ORVEK_RECORD_BIN), args);
        ASSERT_TRUE(recorder.waitForStarted(kWaitMs));
    }
    QString simSaid() {
        simErr += QString::fromLocal8Bit(sim.readAllStandardError());
        return simErr;
    }
    QString recorderSaid() {
        recorderErr += QString::fromLocal8Bit(recorder.readAllStandardError());
        return recorderErr;
    }
    // The readings log's one file, whole.
    QString logFile() const {
        const QStringList files = QDir(logs).entryList({"orvek-*[0-9].csv"}, QDir::Files);
        return files.size() == 1 ? QDir(logs).filePath(files[0]) : QString();
    }
    qsizetype rowsLogged() const {
        const QString file = logFile();
        return file.isEmpty() ? 0 : testing::fileBytes(file).count("\r\n") - 1;
    }

    QTemporaryDir dir;
    QString link, logs;
    QProcess sim, recorder;
    QString simErr, recorderErr;
};

// A service manager stops with SIGTERM, Ctrl+C is SIGINT, and a closed terminal or a dropped ssh
// session is SIGHUP: each must leave what "Отключить" leaves, and exit 0.
TEST_F(Recorder, EachStopSignalTellsTheInstrumentToStopAndClosesTheLogWhole) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TearDown();
        simErr.clear();
        recorderErr.clear();
        QDir(logs).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(logs));
        startSim();
        startRecorder({"--port", link, "--log-readings", logs});
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowsLogged() >= 2; }, kWaitMs))
            << recorderSaid().toStdString();
        ASSERT_FALSE(simSaid().contains("rx 6e 'n'")) << "the output was switched off early";

        ASSERT_EQ(::kill(pid_t(recorder.processId()), signal), 0);
        ASSERT_TRUE(recorder.waitForFinished(kWaitMs));
        EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit) << "killed by the signal";
        EXPECT_EQ(recorder.exitCode(), 0) << recorderSaid().toStdString();
        // "n" switches the instrument's output off before the port closes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return simSaid().contains("rx 6e 'n'"); }, kWaitMs))
            << simSaid().toStdString();
        const testing::CsvParse csv = testing::readCsv(testing::fileBytes(logFile()));
        EXPECT_TRUE(csv.error.isEmpty()) << csv.error.toStdString();
        ASSERT_GE(csv.records.size(), 3u);
        for (const QStringList& row : csv.records) EXPECT_EQ(row.size(), csv.records[0].size());
    }
}

// The JSON lines carry each reading's time as the log writes it, and the capture holds the clock
// that gives them again: replayed by orvek-decode, each reading comes back at the time it was
// logged (within the millisecond the two clocks may round an instant apart).
TEST_F(Recorder, TheJsonLinesAndTheCapturesReplayCarryTheLogsTimes) {
    const QString capture = dir.filePath("wire.cap");
    startSim();
    startRecorder({"--port", link, "--log-readings", logs, "--json", "--capture", capture});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsLogged() >= 6; }, kWaitMs))
        << recorderSaid().toStdString();
    ASSERT_EQ(::kill(pid_t(recorder.processId()), SIGTERM), 0);
    ASSERT_TRUE(recorder.waitForFinished(kWaitMs));
    ASSERT_EQ(recorder.exitCode(), 0) << recorderSaid().toStdString();

    const auto timesOf = [](const QByteArray& jsonLines) {
        QStringList times;
        for (const QByteArray& line : jsonLines.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o["event"] == "kkk" || o["event"] == "tech")
                if (o["error"].isNull()) times << o["PcTime"].toString();
        }
        return times;
    };
    const testing::CsvParse csv = testing::readCsv(testing::fileBytes(logFile()));
    QStringList logged;
    for (std::size_t r = 1; r < csv.records.size(); ++r) logged << csv.records[r][0];
    ASSERT_GE(logged.size(), 6);
    EXPECT_EQ(timesOf(recorder.readAllStandardOutput()), logged);

    QProcess decode;
    decode.start(QStringLiteral(ORVEK_DECODE_BIN), {"--timed", "--rule", "recorded", capture});
    ASSERT_TRUE(decode.waitForFinished(kWaitMs));
    ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
    const QStringList replayed = timesOf(decode.readAllStandardOutput());
    ASSERT_EQ(replayed.size(), logged.size());
    for (qsizetype i = 0; i < logged.size(); ++i) {
        const QDateTime a = QDateTime::fromString(logged[i], Qt::ISODateWithMs);
        const QDateTime b = QDateTime::fromString(replayed[i], Qt::ISODateWithMs);
        EXPECT_LE(std::abs(a.msecsTo(b)), 1)
            << logged[i].toStdString() << " " << replayed[i].toStdString();
        EXPECT_EQ(a.offsetFromUtc(), b.offsetFromUtc());
    }
}

// The fixed text is the window's; on a terminal or in a journal the system's own words follow it.
TEST_F(Recorder, ADeviceItCannotOpenIsWaitedForWithTheSystemsWords) {
    const QString file = dir.filePath("plain-file");
    QFile(file).open(QIODevice::WriteOnly);
    const struct {
        QString port;
        const char* says;
    } rows[] = {
        {dir.filePath("missing"), "Unable to open com port (Error: 2): No such file or directory"},
        {dir.path(), "Unable to open com port (Error: 21): Is a directory"},
        {file, "Unable to open com port (Error: 25): Inappropriate ioctl for device"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.port.toStdString());
        TearDown();
        recorderErr.clear();
        startRecorder({"--port", r.port, "--quiet"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorderSaid().contains('\n'); }, kWaitMs));
        EXPECT_EQ(recorderSaid(), QStringLiteral("waiting for %1: %2\n").arg(r.port, r.says));
        recorder.terminate();
        ASSERT_TRUE(recorder.waitForFinished(kWaitMs));
        EXPECT_EQ(recorder.exitCode(), 0);
    }
}

}  // namespace
}  // namespace orvek
