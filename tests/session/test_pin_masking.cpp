// The instrument answers the clock setting with its PIN in clear. While the exchange listens, what
// the session shows of the line outside the frames has its digits as "*": the terminal, whatever
// stands ahead of a frame in the frame views and the frame log, and ahead of a status line in
// DeviceTime. The exchange searches what came, the frames keep every digit, and the wire capture
// keeps the exact bytes in a file only its owner reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "clock/ClockSetting.h"
#include "session/Session.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/SampleFrames.h"

using namespace orvek;

namespace {

// Digits that occur in no sample frame, so a hit can only be the reply.
const QString kPin = QStringLiteral("4821");
const QString kReply = QStringLiteral("PIN 4821\r\n");
const QString kMaskedReply = QStringLiteral("PIN ****\r\n");
const QString kKkk = samples::kkkFrame() + QStringLiteral("\r\n");
const QString kTech = samples::techFrame();

// A connected session on a recording port, the clock setting's boxes recorded and its PIN dialog
// confirming `typed`; its clock (monotonic, for the handler and the capture) moved by the test.
struct ExchangeSession {
    QString typed = kPin;
    QStringList messages;
    qint64 nowUs = 0;
    RecordingPort port;
    Session session{[this] {
        SessionDeps deps;
        deps.port = &port;
        deps.pause = [](int) {};
        deps.clock = [] { return QDateTime(QDate(2019, 4, 16), QTime(14, 7, 35)); };
        deps.message = [this](const QString& text) { messages << text; };
        deps.showPinDialog = [this] { session.pin().enteredPin = typed; };
        deps.monotonicUs = [this] { return nowUs; };
        return deps;
    }()};

    ExchangeSession() { session.startFresh(); }
    void connect() {
        session.connectPort({QStringLiteral("COM1")}, 0);
        session.fields().clearView(View::TerminalView);
    }
    // One read of the port, as the handler takes it once the line has gone quiet.
    void receive(const QString& text) {
        nowUs += 1000;
        port.feed(text.toLatin1());
        nowUs += 60000;
        session.receiveHandler().wake();
    }
    void startExchange() { session.clockSetting().start(); }
    // Ticks until the wait ends; the number of ticks it took, 0 if it goes on.
    int tickUntilIdle() {
        for (int tick = 1; tick <= 10; ++tick) {
            session.clockSetting().tick();
            if (!session.clockSetting().timer2()->isActive()) return tick;
        }
        return 0;
    }
    QString terminal() const { return session.fields().view(View::TerminalView); }
    QString view(View v) const { return session.fields().view(v); }
};

}  // namespace

// The reads the exchange may meet, each as the terminal must show it: whatever lies outside a
// frame masked, frames as they came, however the reads cut them.
TEST(PinMasking, WhileTheExchangeListensTheTerminalShowsNoDigitOutsideAFrame) {
    ExchangeSession s;
    s.connect();
    s.startExchange();
    ASSERT_TRUE(s.session.pin().pinCaptureActive);
    const struct {
        const char* name;
        QString read;
        QString shown;
    } reads[] = {
        {"a status line", samples::statusLine(), QStringLiteral("**:**:** ok\r\n")},
        {"the reply alone", kReply, kMaskedReply},
        {"a KkkFrame", kKkk, kKkk},
        {"the reply and a TechFrame in one read", kReply + kTech, kMaskedReply + kTech},
        {"a KkkFrame and the reply in one read", kKkk + kReply, kKkk + kMaskedReply},
        {"the reply torn between two reads", QStringLiteral("PIN 48"), QStringLiteral("PIN **")},
        {"its second half", QStringLiteral("21\r\n"), QStringLiteral("**\r\n")},
        {"a frame's first half", kKkk.left(70), kKkk.left(70)},
        {"its second half and the reply", kKkk.mid(70) + kReply, kKkk.mid(70) + kMaskedReply},
    };
    QString shown;
    QString sent;
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        s.receive(r.read);
        shown += r.shown;
        sent += r.read;
        EXPECT_EQ(s.terminal(), shown);
    }
    EXPECT_FALSE(s.terminal().contains(kPin));
    // The exchange searches what came, and succeeds as before.
    EXPECT_EQ(s.session.pin().pinCapture, sent);
    EXPECT_EQ(s.tickUntilIdle(), 1);
    EXPECT_EQ(s.messages, QStringList{kMsgTimeSet});
    EXPECT_TRUE(s.port.wire().contains(QStringLiteral(" 74 "))) << s.port.wire().toStdString();
}

TEST(PinMasking, DigitsBeforeAndAfterTheExchangeAreShownAsTheyCame) {
    ExchangeSession s;
    s.connect();
    s.receive(kReply + samples::statusLine());
    s.startExchange();
    s.receive(kReply);
    ASSERT_EQ(s.tickUntilIdle(), 1);
    ASSERT_FALSE(s.session.pin().pinCaptureActive);
    s.receive(kReply);
    EXPECT_EQ(s.terminal(), kReply + samples::statusLine() + kMaskedReply + kReply);
}

// A user who typed a wrong PIN must not read the right one off the terminal; the exchange still
// gives up as it did.
TEST(PinMasking, AWrongPinTimesOutAsBeforeAndTheRightOneIsNeverShown) {
    ExchangeSession s;
    s.typed = QStringLiteral("1111");
    s.connect();
    s.startExchange();
    s.receive(kReply);
    EXPECT_EQ(s.tickUntilIdle(), 10);
    EXPECT_EQ(s.messages, QStringList{kMsgTimeout});
    EXPECT_FALSE(s.session.pin().pinCaptureActive);
    EXPECT_EQ(s.terminal(), kMaskedReply);
    EXPECT_FALSE(s.port.wire().contains(QStringLiteral(" 74 ")));
}

// Text ahead of a message's start goes with that message, so a reply read together with the next
// frame stands at the head of the frame's text: in the frame view and the frame log. There it is
// masked as in the terminal, and the frame's own text, from its first line, is left as it came.
// Outside the exchange the views show what came, as always.
TEST(PinMasking, AReplyReadWithTheNextFrameIsMaskedAheadOfTheFrameAndOnlyThere) {
    const struct {
        const char* name;
        QString frame;
        View view;
    } frames[] = {
        {"KkkFrame", kKkk, View::KkkFrameView},
        {"TechFrame", kTech, View::TechFrameView},
    };
    for (const auto& f : frames) {
        for (const bool listening : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + (listening ? " during the exchange" : " outside"));
            ExchangeSession s;
            s.connect();
            if (listening) s.startExchange();
            s.receive(kReply + f.frame);
            const QString ahead = listening ? kMaskedReply : kReply;
            EXPECT_EQ(s.view(f.view), ahead + f.frame);
            EXPECT_TRUE(s.view(View::FrameLog).contains(ahead + f.frame));
            EXPECT_EQ(s.view(View::FrameLog).contains(kPin), !listening);
        }
    }
}

// A status line's time runs from the read's start: a reply read with the next status line would
// put the PIN into DeviceTime. The time itself is the instrument's and stays.
TEST(PinMasking, AReplyReadWithAStatusLineIsMaskedInDeviceTime) {
    for (const bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "during the exchange" : "outside");
        ExchangeSession s;
        s.connect();
        if (listening) s.startExchange();
        s.receive(kReply + samples::statusLine());
        EXPECT_EQ(s.session.fields().get(Field::DeviceTime),
                  (listening ? kMaskedReply : kReply) + QStringLiteral("12:30:45 "));
    }
}

// The wire capture is the record of the line: it keeps the reply's bytes, so only its owner may
// read it, whether it makes its file or replaces one the user chose.
TEST(PinMasking, TheWireCaptureKeepsTheExactBytesInAFileOnlyItsOwnerReads) {
    for (const auto existing :
         {CaptureWriter::Existing::Refuse, CaptureWriter::Existing::Replace}) {
        const bool replace = existing == CaptureWriter::Existing::Replace;
        SCOPED_TRACE(replace ? "replacing a file readable by all" : "a new file");
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("wire.cap"));
        if (replace) {
            QFile old(name);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an older file");
            old.close();
            ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0644), 0);
        }
        ExchangeSession s;
        QString error;
        ASSERT_TRUE(s.session.startCapture(name, existing, &error)) << error.toStdString();
        s.connect();
        s.startExchange();
        s.receive(kReply + kTech);
        s.session.stopCapture();

        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        EXPECT_TRUE(written.contains(" rx " + (kReply + kTech).toLatin1().toHex() + "\n"))
            << written.toStdString();
        EXPECT_EQ(s.terminal(), kMaskedReply + kTech);
    }
}
