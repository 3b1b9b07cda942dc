// `orvek --replay`: a capture listed as the last port and played into the real window, whose
// fields then show its frames as if the instrument had sent them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/ReplaySetup.h"
#include "app/TComLed.h"
#include "app/TForm1.h"
#include "session/Session.h"
#include "sim/SimOffline.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SampleFrames.h"

using namespace orvek;

namespace {

TEST(ReplayWindow, TheCaptureIsTheLastPortAndItsFramesFillTheFields) {
    QTemporaryDir dir;
    const QString name = dir.filePath("field.cap");
    sim::OfflineOptions o;
    o.frames = 4;
    o.adapter = sim::AdapterModel::Ftdi;
    o.seed = 9;
    QString error;
    ASSERT_TRUE(sim::writeOfflineCapture(name, o, CaptureWriter::Existing::Refuse, nullptr, &error))
        << error.toStdString();

    TForm1Deps deps;
    deps.portMap = PortMap();
    deps.portMap.setPath(2, "/dev/ttyUSB0");
    deps.opener = [](const QString&) { return PortAccess::Free; };
    QStringList messages;
    deps.message = [&](const QString& text, const QString&) { messages << text; };
    // At the recorded pace: a busy test machine may hold the event loop up for a while, and the
    // pieces it then delivers late must not run into the next message.
    ASSERT_TRUE(addReplayPort(deps, name, 1.0, &error));
    TForm1 form(std::move(deps));

    auto* list = form.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    ASSERT_EQ(list->count(), 2);
    // Marked as a replay where it is listed; its name is still the port's.
    EXPECT_EQ(list->itemText(0), "COM2");
    EXPECT_EQ(list->itemText(1), "COM3 ▶");
    EXPECT_EQ(form.portAt(1), "COM3");
    EXPECT_EQ(list->itemData(1, Qt::ToolTipRole).toString(), "Запись обмена field.cap");
    int frames = 0;
    QObject::connect(&form.session(), &Session::frameDecoded,
                     [&](FrameKind, const DecodeOutput& out) { frames += out.ok() ? 1 : 0; });
    list->setCurrentIndex(1);
    form.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    ASSERT_TRUE(form.comPort1().isOpen());
    // The port status and the line beside the tabs say the values come from a recording, and
    // that the readings carry the replay's times.
    EXPECT_EQ(form.fields().get(Field::PortStatus), "COM3");
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("Label35"))->text(), "COM3 ▶");
    const auto tip = [&] {
        return form.findChild<QLabel*>(QStringLiteral("DecodeStatus"))->toolTip();
    };
    EXPECT_EQ(form.decodeStatus(), "Воспроизведение записи: field.cap (время — воспроизведения)");
    EXPECT_EQ(tip(), QStringLiteral("Воспроизведение записи: %1; время показаний и графиков — "
                                    "время воспроизведения, а не приёма")
                         .arg(name));

    // The same frames, each decoded whole by a session of its own.
    Session reference{SessionDeps{}};
    reference.startFresh();
    for (const sim::OfflineMessage& m : sim::offlineMessages(o)) reference.receiveChunk(m.bytes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames == 4; }, 20000)) << frames;
    for (int f = 0; f < kFieldCount; ++f) {
        const auto field = static_cast<Field>(f);
        if (field == Field::PortStatus || fieldName(field).startsWith("Pc")) continue;
        EXPECT_EQ(form.fields().get(field), reference.fields().get(field))
            << fieldName(field).toStdString();
    }
    EXPECT_EQ(form.fields().view(View::TechFrameView),
              reference.fields().view(View::TechFrameView));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // Its last byte played, the replay says it has ended, and goes on saying so when the values
    // would be old; the port stays open, its lamp lit, until "Отключить".
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.decodeStatus() == "Воспроизведение окончено: field.cap"; }, 5000))
        << form.decodeStatus().toStdString();
    form.statusLine().tick(QDateTime::currentDateTime().addSecs(10));
    EXPECT_EQ(form.decodeStatus(), "Воспроизведение окончено: field.cap");
    EXPECT_TRUE(tip().startsWith(QStringLiteral("Воспроизведение окончено: %1; ").arg(name)))
        << tip().toStdString();
    EXPECT_TRUE(form.comPort1().isOpen());
    EXPECT_TRUE(form.comLed().isLit());
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("Label35"))->text(), "COM3 ▶");

    // Disconnected, no replay plays: what stays is that the values are old.
    form.findChild<QPushButton*>(QStringLiteral("Button4"))->click();
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("Label35"))->text(), "отключён");
    EXPECT_TRUE(form.decodeStatus().startsWith("Нет новых данных с "))
        << form.decodeStatus().toStdString();
}

// A capture with its clock plays its readings at the times they were received, and the line
// beside the tabs no longer says they carry the replay's.
TEST(ReplayWindow, ACaptureWithItsClockGivesTheReadingsTheReceptionsTimes) {
    QTemporaryDir dir;
    const QString name = dir.filePath("clocked.cap");
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# orvek capture 2 2026-12-16T11:30:05.123Z +03:00\n0 open COM1 /dev/ttyUSB0\n" +
                QByteArray("100000 rx ") + samples::kkkFrame().toLatin1().toHex() + "\n" +
                "600250 rx " + samples::techFrame().toLatin1().toHex() + "\n");
    }
    TForm1Deps deps;
    deps.portMap = PortMap();
    deps.opener = [](const QString&) { return PortAccess::Free; };
    QString error;
    ASSERT_TRUE(addReplayPort(deps, name, 4.0, &error));
    TForm1 form(std::move(deps));
    QList<QDateTime> times;
    QObject::connect(&form.session(), &Session::readingTaken,
                     [&](const Reading& r) { times << r.pcTime; });
    auto* list = form.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    list->setCurrentIndex(list->count() - 1);
    form.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    ASSERT_TRUE(form.comPort1().isOpen());
    EXPECT_EQ(form.decodeStatus(), "Воспроизведение записи: clocked.cap");
    ASSERT_TRUE(QTest::qWaitFor([&] { return times.size() == 2; }, 20000)) << times.size();
    const qint64 opened =
        QDateTime(QDate(2026, 12, 16), QTime(11, 30, 5, 123), Qt::UTC).toMSecsSinceEpoch();
    EXPECT_EQ(times[0].toMSecsSinceEpoch(), opened + 100);
    EXPECT_EQ(times[1].toMSecsSinceEpoch(), opened + 600);
}

// A capture that went bad after the start, or was put back as a FIFO, is refused at the connect
// with a notice that blocks nothing; the window neither waits in the open nor opens a box.
TEST(ReplayWindow, ACaptureThatCannotPlayIsRefusedAtTheConnectWithANotice) {
    struct Row {
        const char* why;
        std::function<void(const QString& name)> spoil;
        QString notice;  // "%1": the file
    };
    const Row rows[] = {
        {"gone bad",
         [](const QString& name) {
             QFile f(name);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(kCaptureHeader) + "10 rx 61\n5 rx 62\n");
         },
         QStringLiteral("Запись обмена не воспроизводится: ошибка в строке 3 (%1)")},
        {"a FIFO now",
         [](const QString& name) {
             ASSERT_TRUE(QFile::remove(name));
             ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
         },
         QStringLiteral("Запись обмена не воспроизводится: это не обычный файл (%1)")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        QTemporaryDir dir;
        const QString name = dir.filePath("field.cap");
        {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(kCaptureHeader) + "0 open COM1 x\n10 rx 61\n");
        }
        TForm1Deps deps;
        deps.portMap = PortMap();
        deps.opener = [](const QString&) { return PortAccess::Free; };
        QStringList messages, notices;
        deps.message = [&](const QString& text, const QString&) { messages << text; };
        deps.notice = [&](const QString& text, const QString&) { notices << text; };
        QString error;
        ASSERT_TRUE(addReplayPort(deps, name, 1.0, &error));
        TForm1 form(std::move(deps));
        r.spoil(name);

        form.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setCurrentIndex(0);
        form.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(form.comPort1().isOpen());
        EXPECT_EQ(form.fields().get(Field::PortStatus), QStringLiteral("отключён"));
        EXPECT_EQ(notices, QStringList{r.notice.arg(name)});
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    }
}

}  // namespace
