// The window held up while the instrument goes on: orvek-sim in a process of its own on a real
// pseudo-terminal, the real window and its real serial device here. While the window's thread is
// stopped (a loaded PC, a debugger, a suspended process) the instrument's messages pile up in the
// system's buffer and are then read at once; each must still be decoded, and a terminal view
// saved afterwards must decode, through orvek-decode, to the readings log's rows.
//
// Every wait is bounded and generous: the machine may be busy, and nothing here measures speed.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <utility>

#include "app/TComLed.h"
#include "app/TForm1.h"

using namespace orvek;

namespace {

constexpr int kWaitMs = 20000;

// The columns that a frame's own decode writes, to hold a CSV row to a decode of the same frame.
const char* const kCompared[] = {"DeviceTime", "VoltageA", "VoltageC", "CurrentB",
                                 "PowerQC",    "AngleIC",  "AngleUIA", "CosC"};

// The rows of a CSV file as the readings log writes it (RFC 4180, rows ended by CR LF): quoted
// fields only where needed, "" for ", and a CR LF inside quotes part of its field.
QList<QStringList> csvRows(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << std::exchange(field, {});
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row << std::exchange(field, {});
            rows << std::exchange(row, {});
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

TEST(HeldUpWindow, EveryFrameThatPiledUpWhileItStoodIsDecodedAndTheSavedViewMatchesTheLog) {
    QProcess sim;
    sim.setProcessChannelMode(QProcess::SeparateChannels);
    sim.start(QStringLiteral(ORVEK_SIM_BIN), {"--rate", "1", "--adapter", "ftdi", "--seed", "7"});
    ASSERT_TRUE(sim.waitForStarted(kWaitMs));
    QString path;
    const QRegularExpression on(QStringLiteral("instrument on (\\S+)"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sim.waitForReadyRead(50);
            const auto m = on.match(QString::fromUtf8(sim.peek(4096)));
            if (m.hasMatch()) path = m.captured(1);
            return !path.isEmpty();
        },
        kWaitMs));

    QTemporaryDir dir;
    const QString saved = dir.filePath("terminal.txt");
    TForm1Deps deps;
    deps.portMap = PortMap();
    deps.portMap.setPath(1, path);
    QStringList messages;
    deps.message = [&messages](const QString& text, const QString&) { messages << text; };
    deps.recorders.chooseSaveFile = [&saved](const QString&, const QString&) { return saved; };
    auto form = std::make_unique<TForm1>(std::move(deps));
    ASSERT_TRUE(form->recorders().startLog(dir.path()));

    int decoded = 0;
    int failed = 0;
    qint64 largestRead = 0;
    QObject::connect(&form->session(), &Session::frameDecoded,
                     [&](FrameKind, const DecodeOutput& out) { ++(out.ok() ? decoded : failed); });
    QObject::connect(&form->session(), &Session::chunkRead,
                     [&](qint64 bytes) { largestRead = std::max(largestRead, bytes); });

    form->findChild<QPushButton*>("Button2")->click();
    ASSERT_TRUE(form->comLed().isLit()) << messages.join(u'|').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoded >= 3; }, kWaitMs));

    // Held up for three seconds: six messages or so wait in the system's buffer meanwhile.
    QThread::sleep(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoded >= 10; }, kWaitMs));
    form->findChild<QPushButton*>("Button4")->click();  // "Отключить"
    sim.terminate();
    sim.waitForFinished(kWaitMs);

    // The stall made one read hold several messages (each is about 250 bytes).
    EXPECT_GT(largestRead, 3 * 200);
    // Every frame the window received whole was decoded, none failed.
    const QString terminal = form->fields().view(View::TerminalView);
    const int complete =
        int(terminal.count(QStringLiteral("kkkend")) + terminal.count(QStringLiteral("techend")));
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(decoded, complete);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();

    // The terminal view saved as the user saves it, decoded offline: the log's rows, in order.
    QMenu menu;
    form->recorders().addViewActions(menu, View::TerminalView);
    QAction* saveAs = nullptr;
    for (QAction* a : menu.actions())
        if (a->text() == QStringLiteral("Сохранить как…")) saveAs = a;
    ASSERT_NE(saveAs, nullptr);
    saveAs->trigger();
    form->recorders().stopLog();
    QProcess decode;
    decode.start(QStringLiteral(ORVEK_DECODE_BIN), {saved});
    ASSERT_TRUE(decode.waitForFinished(60000));
    ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
    QList<QJsonObject> frames;
    for (const QByteArray& line : decode.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o["event"] == "kkk" || o["event"] == "tech") frames << o;
    }
    const QStringList logs = QDir(dir.path())
                                 .entryList({"orvek-*.csv"}, QDir::Files, QDir::Name)
                                 .filter(QRegularExpression(QStringLiteral("^(?!.*-failures)")));
    ASSERT_EQ(logs.size(), 1) << logs.join(u' ').toStdString();
    QFile log(dir.filePath(logs.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = csvRows(QString::fromUtf8(log.readAll()));
    ASSERT_GE(rows.size(), 2);
    const QStringList& header = rows.first();
    ASSERT_EQ(rows.size() - 1, frames.size());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList& row = rows[i + 1];
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(frames[i]["error"], QJsonValue());
        EXPECT_EQ(row[header.indexOf("Kind")], frames[i]["event"].toString());
        const QJsonObject fields = frames[i]["fields"].toObject();
        for (const char* column : kCompared)
            EXPECT_EQ(row[header.indexOf(column)], fields[column].toString()) << column;
    }
}

}  // namespace
