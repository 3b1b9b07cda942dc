// The status line beside the tabs as a model: the states the window is in, and what the one
// fixed-width line and its tooltip say of them. Widths are counted in characters here, so each row
// can be read off its text.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "app/StatusLine.h"
#include "tests/support/QtPrinters.h"

using namespace orvek;
using Tone = StatusLine::Tone;
using Reconnect = StatusLine::Reconnect;

namespace {

int chars(const QString& text) {
    return static_cast<int>(text.size());
}

const QDateTime kFrameAt(QDate(2019, 4, 16), QTime(14, 7, 35));

QDateTime after(qint64 ms) {
    return kFrameAt.addMSecs(ms);
}

const QString kFolder = QStringLiteral("/data/readings");
const QString kLogFile = QStringLiteral("/data/readings/orvek-000123-20190416-140735.csv");
const QString kCapture = QStringLiteral("/tmp/wire.cap");
const QString kReplay = QStringLiteral("/home/u/field.cap");
const QString kReplayTimes =
    QStringLiteral("время показаний и графиков — время воспроизведения, а не приёма");
const QString kPicture = QStringLiteral("/data/orvek-000123-20190416-140735-snapshot.png");
const QString kTable = QStringLiteral("/data/orvek-000123-20190416-140735-snapshot.csv");
const QString kSavedTip = QStringLiteral("Снимок сохранён: %1, %2").arg(kPicture, kTable);
const QStringList kNotice{
    QStringLiteral("Нет доступа к /dev/ttyS0, /dev/ttyS1: sudo adduser $USER dialout"),
    QStringLiteral("Нет доступа к /dev/ttyS0 и ещё 1: sudo adduser $USER dialout")};

// Values that went old: a frame, then the port closed.
void oldValues(StatusLine& s) {
    s.setConnected(true, kFrameAt);
    s.frameComplete(kFrameAt);
    s.setConnected(false, after(1000));
}

// A replay whose last frame came 5 s ago, as the window's port tells it.
void replayGoneQuiet(StatusLine& s) {
    s.setConnected(true, kFrameAt);
    s.setReplay(kReplay);
    s.frameComplete(kFrameAt);
    s.tick(after(5000));
}

}  // namespace

TEST(StatusLine, SaysWhatHoldsMostPressingFirstAndNamesEveryStateInTheTooltip) {
    struct Row {
        const char* why;
        std::function<void(StatusLine&)> states;
        int width;
        QString text;
        Tone tone;
        QStringList tip;  // one line per state held, most pressing first
    };
    const QString failure = QStringLiteral("Ошибка кадра (1): missing ',' in line 9");
    const QString logLine = QStringLiteral("Запись показаний: %1").arg(kLogFile);
    const QString oldLine = QStringLiteral(
        "Нет новых данных с 14:07:35 16.04.2019: поля показывают последний полный кадр");
    const Row rows[] = {
        {"all is well", [](StatusLine&) {}, 90, "", Tone::Plain, {}},
        {"a frame that did not decode, in red",
         [](StatusLine& s) { s.decodeFailed("missing ',' in line 9"); },
         90,
         failure,
         Tone::Alert,
         {failure}},
        {"the latest failure, with the count of all of them",
         [](StatusLine& s) {
             s.decodeFailed("missing ',' in line 9");
             s.decodeFailed("'x' is not a valid floating point value");
         },
         90,
         "Ошибка кадра (2): 'x' is not a valid floating point value",
         Tone::Alert,
         {"Ошибка кадра (2): 'x' is not a valid floating point value"}},
        {"the next complete frame ends the failure",
         [](StatusLine& s) {
             s.decodeFailed("missing ',' in line 9");
             s.frameComplete(kFrameAt);
         },
         90,
         "",
         Tone::Plain,
         {}},
        {"a failure quoting a line break stays one line",
         [](StatusLine& s) { s.decodeFailed("bad\r\nline"); },
         90,
         "Ошибка кадра (1): bad  line",
         Tone::Alert,
         {"Ошибка кадра (1): bad  line"}},
        {"a log before its first frame: the folder",
         [](StatusLine& s) { s.setLog(kFolder, QString()); },
         90,
         "Запись показаний в папку readings",
         Tone::Plain,
         {"Запись показаний в папку /data/readings; файл появится с первым полным кадром"}},
        {"a log with its file",
         [](StatusLine& s) { s.setLog(kFolder, kLogFile); },
         90,
         "Запись показаний: orvek-000123-20190416-140735.csv",
         Tone::Plain,
         {logLine}},
        {"a log stopped",
         [](StatusLine& s) {
             s.setLog(kFolder, kLogFile);
             s.setLog(QString(), kLogFile);
         },
         90,
         "",
         Tone::Plain,
         {}},
        {"a capture",
         [](StatusLine& s) { s.setCapture(kCapture); },
         90,
         "Запись обмена: wire.cap",
         Tone::Plain,
         {"Запись обмена: /tmp/wire.cap"}},
        {"a replay, whose readings carry the replay's times",
         [](StatusLine& s) { s.setReplay(kReplay); },
         90,
         "Воспроизведение записи: field.cap (время — воспроизведения)",
         Tone::Plain,
         {"Воспроизведение записи: /home/u/field.cap; " + kReplayTimes}},
        {"a replay of a capture with its clock: the readings carry the reception's times",
         [](StatusLine& s) { s.setReplay(kReplay, true); },
         90,
         "Воспроизведение записи: field.cap",
         Tone::Plain,
         {"Воспроизведение записи: /home/u/field.cap; время показаний и графиков — время "
          "приёма"}},
        {"a replay in a shorter line keeps the note on the times",
         [](StatusLine& s) { s.setReplay(kReplay); },
         50,
         "Воспроизведение записи (время — воспроизведения)",
         Tone::Plain,
         {"Воспроизведение записи: /home/u/field.cap; " + kReplayTimes}},
        {"a replay gone quiet while it plays: the values are old",
         replayGoneQuiet,
         90,
         "Нет новых данных с 14:07:35 · Воспроизведение записи: field.cap (время — "
         "воспроизведения)",
         Tone::Plain,
         {oldLine, "Воспроизведение записи: /home/u/field.cap; " + kReplayTimes}},
        {"a replay played out: its end says why nothing new comes",
         [](StatusLine& s) {
             replayGoneQuiet(s);
             s.replayPlayedOut();
         },
         90,
         "Воспроизведение окончено: field.cap",
         Tone::Plain,
         {"Воспроизведение окончено: /home/u/field.cap; поля показывают её последний полный "
          "кадр; " +
          kReplayTimes}},
        {"a replay played out and disconnected: no replay, old values",
         [](StatusLine& s) {
             replayGoneQuiet(s);
             s.replayPlayedOut();
             s.setConnected(false, after(6000));
             s.setReplay(QString());
         },
         90,
         "Нет новых данных с 14:07:35",
         Tone::Plain,
         {oldLine}},
        {"a replay played again plays, until its end",
         [](StatusLine& s) {
             replayGoneQuiet(s);
             s.replayPlayedOut();
             s.setConnected(false, after(6000));
             s.setReplay(QString());
             s.setConnected(true, after(6000));
             s.setReplay(kReplay);
             s.frameComplete(after(7000));
         },
         40,
         "Воспроизведение записи",
         Tone::Plain,
         {"Воспроизведение записи: /home/u/field.cap; " + kReplayTimes}},
        {"no replay has no end to tell",
         [](StatusLine& s) { s.replayPlayedOut(); },
         90,
         "",
         Tone::Plain,
         {}},
        {"a snapshot saved names its files, the table by what sets it apart",
         [](StatusLine& s) { s.snapshotSaved(kPicture, kTable, kFrameAt); },
         90,
         "Снимок сохранён: orvek-000123-20190416-140735-snapshot.png, …-snapshot.csv",
         Tone::Plain,
         {kSavedTip}},
        {"a numbered snapshot keeps its number",
         [](StatusLine& s) {
             s.snapshotSaved("/d/orvek-unknown-20190416-140735-snapshot-2.png",
                             "/d/orvek-unknown-20190416-140735-snapshot-2.csv", kFrameAt);
         },
         90,
         "Снимок сохранён: orvek-unknown-20190416-140735-snapshot-2.png, …-snapshot-2.csv",
         Tone::Plain,
         {"Снимок сохранён: /d/orvek-unknown-20190416-140735-snapshot-2.png, "
          "/d/orvek-unknown-20190416-140735-snapshot-2.csv"}},
        {"a snapshot just saved comes first, even before a failure; briefly",
         [](StatusLine& s) {
             s.setLog(kFolder, kLogFile);
             s.decodeFailed("missing ',' in line 9");
             s.snapshotSaved(kPicture, kTable, kFrameAt);
         },
         90,
         "Снимок сохранён: orvek-000123-20190416-140735-snapshot.png, …-snapshot.csv · ещё 2",
         Tone::Plain,
         {kSavedTip, failure, logLine}},
        {"a snapshot in a short line: the saving said, the files in the tooltip",
         [](StatusLine& s) { s.snapshotSaved(kPicture, kTable, kFrameAt); },
         40,
         "Снимок сохранён",
         Tone::Plain,
         {kSavedTip}},
        {"old values: since the last complete frame",
         oldValues,
         90,
         "Нет новых данных с 14:07:35",
         Tone::Plain,
         {oldLine}},
        {"reconnection: waiting",
         [](StatusLine& s) { s.setReconnect(Reconnect::Waiting); },
         90,
         "Прибор отключён, ожидание…",
         Tone::Plain,
         {"Прибор отключён, ожидание…"}},
        {"reconnection: back",
         [](StatusLine& s) { s.setReconnect(Reconnect::Restored, QTime(17, 21, 9)); },
         90,
         "Прибор снова подключён (17:21:09)",
         Tone::Plain,
         {"Прибор снова подключён (17:21:09)"}},
        {"reconnection over",
         [](StatusLine& s) {
             s.setReconnect(Reconnect::Restored, QTime(17, 21, 9));
             s.clearReconnect();
         },
         90,
         "",
         Tone::Plain,
         {}},
        {"plain states that fit are all shown, in order",
         [](StatusLine& s) {
             s.setCapture(kCapture);
             s.setLog(kFolder, kLogFile);
         },
         90,
         "Запись показаний: orvek-000123-20190416-140735.csv · Запись обмена: wire.cap",
         Tone::Plain,
         {logLine, "Запись обмена: /tmp/wire.cap"}},
        {"a later state in its shorter form where the full one does not fit",
         [](StatusLine& s) {
             s.setCapture(kCapture);
             s.setLog(kFolder, kLogFile);
         },
         70,
         "Запись показаний: orvek-000123-20190416-140735.csv · Запись обмена",
         Tone::Plain,
         {logLine, "Запись обмена: /tmp/wire.cap"}},
        {"what does not fit at all is counted",
         [](StatusLine& s) {
             s.setCapture(kCapture);
             s.setLog(kFolder, kLogFile);
         },
         60,
         "Запись показаний: orvek-000123-20190416-140735.csv · ещё 1",
         Tone::Plain,
         {logLine, "Запись обмена: /tmp/wire.cap"}},
        {"red holds the failure alone: a log is never told in red",
         [](StatusLine& s) {
             s.setLog(kFolder, kLogFile);
             s.decodeFailed("missing ',' in line 9");
         },
         90,
         failure + " · ещё 1",
         Tone::Alert,
         {failure, logLine}},
        {"waiting outranks an earlier failure, which is counted and in the tooltip",
         [](StatusLine& s) {
             s.setLog(kFolder, kLogFile);
             oldValues(s);
             s.decodeFailed("missing ',' in line 9");
             s.setReconnect(Reconnect::Waiting);
         },
         90,
         "Прибор отключён, ожидание… · Нет новых данных с 14:07:35 · Запись показаний · ещё 1",
         Tone::Plain,
         {"Прибор отключён, ожидание…", failure, oldLine, logLine}},
        {"the standing port notice last, in the fullest form that fits",
         [](StatusLine& s) {
             s.setPortNotice(kNotice);
             s.setReplay(kReplay);
         },
         122,
         "Воспроизведение записи: field.cap (время — воспроизведения) · Нет доступа к /dev/ttyS0 "
         "и ещё 1: sudo adduser $USER dialout",
         Tone::Plain,
         {"Воспроизведение записи: /home/u/field.cap; " + kReplayTimes, kNotice[0]}},
        {"the port notice alone names all it can",
         [](StatusLine& s) { s.setPortNotice(kNotice); },
         90,
         kNotice[0],
         Tone::Plain,
         {kNotice[0]}},
        {"the port notice alone in its shorter form",
         [](StatusLine& s) { s.setPortNotice(kNotice); },
         60,
         kNotice[1],
         Tone::Plain,
         {kNotice[0]}},
        {"a first state too long for the line is elided at a word, the count kept",
         [](StatusLine& s) {
             s.decodeFailed("another message starts inside the frame: '###'");
             s.setCapture(kCapture);
         },
         50,
         "Ошибка кадра (1): another message starts… · ещё 1",
         Tone::Alert,
         {"Ошибка кадра (1): another message starts inside the frame: '###'",
          "Запись обмена: /tmp/wire.cap"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        StatusLine line;
        r.states(line);
        const StatusLine::Shown shown = line.shown(r.width, chars);
        EXPECT_EQ(shown.text.toStdString(), r.text.toStdString());
        EXPECT_LE(shown.text.size(), r.width);
        EXPECT_EQ(shown.tone, r.tone);
        EXPECT_EQ(shown.toolTip.toStdString(), r.tip.join(u'\n').toStdString());
    }
}

TEST(StatusLine, EveryStateAtOnceStaysWithinTheLineAndAllAreInTheTooltipInOrder) {
    StatusLine line;
    line.setPortNotice(kNotice);
    line.setCapture(kCapture);
    line.setLog(kFolder, kLogFile);
    line.setReplay(kReplay);
    line.setReconnect(Reconnect::Restored, QTime(17, 21, 9));
    oldValues(line);
    line.decodeFailed("missing ',' in line 9");
    for (int width : {5, 20, 40, 80, 93, 200, 400}) {
        SCOPED_TRACE(width);
        const StatusLine::Shown shown = line.shown(width, chars);
        EXPECT_LE(shown.text.size(), width) << shown.text.toStdString();
        EXPECT_EQ(shown.tone, Tone::Alert);
        const QStringList tip = shown.toolTip.split(u'\n');
        ASSERT_EQ(tip.size(), 7);
        EXPECT_TRUE(tip[0].startsWith(QStringLiteral("Ошибка кадра (1)")));
        EXPECT_TRUE(tip[1].startsWith(QStringLiteral("Нет новых данных")));
        EXPECT_TRUE(tip[2].startsWith(QStringLiteral("Прибор снова подключён")));
        EXPECT_TRUE(tip[3].startsWith(QStringLiteral("Воспроизведение записи")));
        EXPECT_TRUE(tip[4].startsWith(QStringLiteral("Запись показаний")));
        EXPECT_TRUE(tip[5].startsWith(QStringLiteral("Запись обмена")));
        EXPECT_EQ(tip[6], kNotice[0]);
    }
    // Wide enough, the red line is the failure and the count of the six others.
    EXPECT_EQ(line.shown(200, chars).text,
              QStringLiteral("Ошибка кадра (1): missing ',' in line 9 · ещё 6"));
}

TEST(StatusLine, ElidesAtAWordAndNeverCutsWithoutAnEllipsis) {
    struct Row {
        const char* why;
        QString text;
        int width;
        QString elided;
    };
    const Row rows[] = {
        {"fits", "Запись обмена: wire.cap", 23, "Запись обмена: wire.cap"},
        {"after the last whole word that fits", "Нет доступа к /dev/ttyS0, /dev/ttyS1", 20,
         "Нет доступа к…"},
        {"no dangling punctuation before the ellipsis", "Ошибка кадра (3): missing ',' in line 9",
         18, "Ошибка кадра (3)…"},
        {"a first word longer than the line: as much of it as fits",
         "/very/long/path/without/blanks", 10, "/very/lon…"},
        {"not even one character", "Запись", 1, "…"},
        {"never half a character beyond the BMP", QString::fromUtf8("𝔸𝔸𝔸𝔸"), 4,
         QString::fromUtf8("𝔸…")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StatusLine::elided(r.text, r.width, chars), r.elided) << r.why;

    // Every width, on texts with blanks, punctuation and a long word: what is cut ends with the
    // ellipsis, keeps the beginning, stays within the width, and ends at a word unless it holds
    // no whole word.
    for (const QString& text :
         {QStringLiteral("Ошибка кадра (12): CurrentA is not a number: '4.83ù'"),
          QStringLiteral("Нет доступа к /dev/ttyS0, /dev/ttyUSB0: sudo adduser $USER dialout"),
          QStringLiteral("Запись показаний: orvek-000123-20190416-140735.csv")}) {
        for (int width = 1; width <= text.size() + 1; ++width) {
            SCOPED_TRACE(width);
            const QString e = StatusLine::elided(text, width, chars);
            EXPECT_LE(e.size(), width) << e.toStdString();
            if (e == text) {
                EXPECT_GE(width, text.size());
                continue;
            }
            ASSERT_TRUE(e.endsWith(QStringLiteral("…"))) << e.toStdString();
            const QString kept = e.chopped(1);
            EXPECT_TRUE(text.startsWith(kept)) << e.toStdString();
            const qsizetype firstBlank = text.indexOf(u' ');
            if (kept.size() > firstBlank) {
                // Cut after a word: what follows in the text is a blank or punctuation.
                const QChar next = text[kept.size()];
                EXPECT_TRUE(next == u' ' || next.isPunct()) << e.toStdString();
            }
        }
    }
}

// Values are old when connected and no complete frame came for 5 s, or once disconnected; never
// before the first frame. The rule runs on the caller's ticks, at the instants given here.
TEST(StatusLine, ValuesGrowOldFiveSecondsAfterTheLastCompleteFrameOrAtTheDisconnect) {
    using Step = std::function<void(StatusLine&)>;
    struct Row {
        const char* why;
        std::vector<Step> steps;
        bool old;
        bool ticksMatter;
    };
    const Step connect = [](StatusLine& s) { s.setConnected(true, kFrameAt); };
    const Step frame = [](StatusLine& s) { s.frameComplete(kFrameAt); };
    const auto tickAt = [](qint64 ms) { return Step([ms](StatusLine& s) { s.tick(after(ms)); }); };
    const auto closeAt = [](qint64 ms) {
        return Step([ms](StatusLine& s) { s.setConnected(false, after(ms)); });
    };
    const auto openAt = [](qint64 ms) {
        return Step([ms](StatusLine& s) { s.setConnected(true, after(ms)); });
    };
    const Row rows[] = {
        {"connected, nothing decoded yet: nothing is old and nothing ticks",
         {connect, tickAt(60000)},
         false,
         false},
        {"disconnected before any frame", {connect, closeAt(60000)}, false, false},
        {"a frame 4.999 s ago", {connect, frame, tickAt(4999)}, false, true},
        {"a frame 5 s ago", {connect, frame, tickAt(5000)}, true, false},
        {"disconnected: old at once, and nothing more to tick for",
         {connect, frame, closeAt(100)},
         true,
         false},
        {"connected again soon after: not old yet",
         {connect, frame, closeAt(100), openAt(2000)},
         false,
         true},
        {"...and old 5 s after that frame",
         {connect, frame, closeAt(100), openAt(2000), tickAt(5000)},
         true,
         false},
        {"connected again a minute later: the values are the last connection's",
         {connect, frame, closeAt(100), openAt(60000)},
         true,
         false},
        {"a complete frame makes them new", {connect, frame, tickAt(5000), frame}, false, true},
        {"the PC clock set back: the count starts again from then",
         {connect, frame, tickAt(-3600000), tickAt(-3600000 + 4999)},
         false,
         true},
        {"...and runs out 5 s later",
         {connect, frame, tickAt(-3600000), tickAt(-3600000 + 5000)},
         true,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        StatusLine line;
        for (const Step& s : r.steps) s(line);
        EXPECT_EQ(line.holds(StatusLine::State::OldValues), r.old);
        EXPECT_EQ(line.ticksMatter(), r.ticksMatter);
    }
}

// A snapshot's files are named for 10 s from the save, on the caller's ticks, whatever else holds:
// disconnected, with old values, the line still ticks for it.
TEST(StatusLine, ASnapshotsFilesAreNamedForTenSecondsOnTheCallersTicks) {
    using Step = std::function<void(StatusLine&)>;
    struct Row {
        const char* why;
        std::vector<Step> steps;
        bool named;
        bool ticksMatter;
    };
    const Step save = [](StatusLine& s) { s.snapshotSaved(kPicture, kTable, kFrameAt); };
    const auto tickAt = [](qint64 ms) { return Step([ms](StatusLine& s) { s.tick(after(ms)); }); };
    const Row rows[] = {
        {"just saved", {save}, true, true},
        {"9.999 s later", {save, tickAt(9999)}, true, true},
        {"10 s later: gone, nothing more to tick for", {save, tickAt(10000)}, false, false},
        {"with old values, which need no ticks", {oldValues, save, tickAt(9999)}, true, true},
        {"...and gone all the same", {oldValues, save, tickAt(10000)}, false, false},
        {"the PC clock set back: 10 s from then",
         {save, tickAt(-3600000), tickAt(-3600000 + 9999)},
         true,
         true},
        {"...and gone after them",
         {save, tickAt(-3600000), tickAt(-3600000 + 10000)},
         false,
         false},
        {"a second snapshot counts its own 10 s",
         {save, tickAt(9000), [](StatusLine& s) { s.snapshotSaved(kPicture, kTable, after(9000)); },
          tickAt(18999)},
         true,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        StatusLine line;
        for (const Step& s : r.steps) s(line);
        EXPECT_EQ(line.holds(StatusLine::State::Saved), r.named);
        EXPECT_EQ(line.ticksMatter(), r.ticksMatter);
    }
}

// Every decoded frame reaches the model; only a change of what it says may lay out the tab bar.
TEST(StatusLine, TellsOfAChangeOnlyWhenAStateChanged) {
    StatusLine line;
    QSignalSpy changed(&line, &StatusLine::changed);
    line.setPortNotice(kNotice);
    line.setLog(kFolder, kLogFile);
    line.setConnected(true, kFrameAt);
    ASSERT_EQ(changed.size(), 2);

    for (int i = 0; i < 100; ++i) {
        line.frameComplete(after(500 * i));
        line.tick(after(500 * i + 400));
    }
    line.setPortNotice(kNotice);
    line.setLog(kFolder, kLogFile);
    line.setCapture(QString());
    line.clearReconnect();
    EXPECT_EQ(changed.size(), 2);

    line.decodeFailed("x");
    line.decodeFailed("x");  // the count is new
    line.frameComplete(after(60000));
    EXPECT_EQ(changed.size(), 5);
    line.setReconnect(Reconnect::Restored, QTime(17, 21, 9));
    line.setReconnect(Reconnect::Restored, QTime(17, 21, 9));
    line.setReconnect(Reconnect::Restored, QTime(17, 21, 10));
    EXPECT_EQ(changed.size(), 7);
}
