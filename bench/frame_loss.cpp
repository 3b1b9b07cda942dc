// Frame loss at the line rate: the simulated instrument writes at 115200 baud in pieces of 1..64
// bytes, as a USB adapter hands them over, on its own thread and pseudo-terminal; the real window
// (offscreen) connects to it and decodes. Counts the frames sent, the frames that reached their
// decoder, and those that reached it exactly as sent. Markers are looked for in each chunk on its
// own, so a frame whose start or end marker is cut between two reads is lost.
//
//   frame_loss [--seconds S] [--rate R] [--seed N] [--wait MS]
//
// Prints one line of figures. Run by hand (bench/frame_loss.sh runs it for several waits).

#include <QApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/TForm1.h"
#include "core/DisplayFields.h"
#include "receive/ReceiveHandler.h"
#include "serial/PortMap.h"
#include "sim/SimSession.h"

namespace {

using namespace orvek;

void say(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// What the instrument sent, filled on its thread.
struct Sent {
    QMutex mutex;
    int kkk = 0;
    int tech = 0;
    QSet<QString> waiting;  // frames sent and not yet seen intact at a decoder

    void record(const QByteArray& message) {
        const bool isKkk = message.contains("kkkend");
        const bool isTech = message.contains("techend");
        if (!isKkk && !isTech) return;  // status lines, the PIN reply
        QMutexLocker lock(&mutex);
        (isKkk ? kkk : tech)++;
        waiting.insert(QString::fromLatin1(message));
    }
    // True when `frame` is one sent and not matched before.
    bool take(const QString& frame) {
        QMutexLocker lock(&mutex);
        return waiting.remove(frame);
    }
};

// Sits between the fields and the window: counts what the decoders show and the chunks read,
// and passes everything on.
class Counter : public DisplayObserver {
  public:
    Counter(DisplayObserver* next, Sent& sent) : next_(next), sent_(sent) {}
    DisplayObserver* next() const { return next_; }

    int kkk = 0, tech = 0, intact = 0, chunks = 0;
    qint64 bytes = 0;

    void fieldChanged(Field f, const QString& text) override {
        if (next_) next_->fieldChanged(f, text);
    }
    void viewReplaced(View v, const QString& text) override {
        // A decoder shows its frame's joined chunks first thing, so this is a frame reaching it.
        if (v == View::KkkFrameView || v == View::TechFrameView) {
            (v == View::KkkFrameView ? kkk : tech)++;
            if (sent_.take(text)) ++intact;
        }
        if (next_) next_->viewReplaced(v, text);
    }
    void viewAppended(View v, const QString& chunk) override {
        if (v == View::TerminalView) {
            ++chunks;
            bytes += chunk.size();
        }
        if (next_) next_->viewAppended(v, chunk);
    }

  private:
    DisplayObserver* next_;
    Sent& sent_;
};

struct Options {
    int seconds = 120;
    double rate = 1.0;
    quint32 seed = 1;
    int waitMs = -1;  // -1: the handler's own rule
};

bool parse(const QStringList& args, Options& o) {
    for (int k = 1; k + 1 < args.size(); k += 2) {
        bool ok = false;
        const QString& name = args[k];
        const QString& value = args[k + 1];
        if (name == QLatin1String("--seconds"))
            o.seconds = value.toInt(&ok);
        else if (name == QLatin1String("--rate"))
            o.rate = value.toDouble(&ok);
        else if (name == QLatin1String("--seed"))
            o.seed = value.toUInt(&ok);
        else if (name == QLatin1String("--wait"))
            o.waitMs = value.toInt(&ok);
        if (!ok) return false;
    }
    return args.size() % 2 == 1 && o.seconds > 0 && o.rate > 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options opt;
    if (!parse(QApplication::arguments(), opt)) {
        say(QStringLiteral("usage: frame_loss [--seconds S] [--rate R] [--seed N] [--wait MS]"));
        return 2;
    }

    // The instrument on a thread of its own, so its pacing never waits for the window.
    Sent sent;
    QThread simThread;
    simThread.start();
    QObject simHome;
    simHome.moveToThread(&simThread);
    std::unique_ptr<sim::SimSession> session;
    QString slave, error;
    bool opened = false;
    QMetaObject::invokeMethod(
        &simHome,
        [&] {
            sim::SimOptions so;
            so.write = sim::WriteMode::Paced;
            so.rate = opt.rate;
            so.seed = opt.seed;
            session = std::make_unique<sim::SimSession>(so);
            QObject::connect(&session->instrument(), &sim::SimInstrument::transmit,
                             [&sent](const QByteArray& m) { sent.record(m); });
            opened = session->open(&error);
            slave = session->slavePath();
        },
        Qt::BlockingQueuedConnection);
    if (!opened) {
        say(QStringLiteral("frame_loss: the simulated instrument could not start: %1").arg(error));
        return 1;
    }

    TForm1Deps deps;
    deps.portMap.setPath(1, slave);
    deps.message = [](const QString& text, const QString& detail) {
        say(QStringLiteral("frame_loss: message box: %1 %2").arg(text, detail));
    };
    TForm1 form(std::move(deps));
    if (opt.waitMs >= 0)
        form.receiveHandler().setRule(GatheringRule::afterFirstPiece(opt.waitMs * 1000));
    Counter counter(form.fields().observer(), sent);
    form.fields().setObserver(&counter);
    form.show();
    form.Button2Click();  // the only port, so the one connected
    if (!form.comPort1().isOpen()) {
        say(QStringLiteral("frame_loss: the port did not open"));
        return 1;
    }

    // Stop the instrument, let the line drain and the last frames be handled, then count.
    QTimer::singleShot(opt.seconds * 1000, &app, [&] {
        QMetaObject::invokeMethod(
            &simHome, [&] { session->instrument().stop(); }, Qt::BlockingQueuedConnection);
        QTimer::singleShot(1500, &app, &QCoreApplication::quit);
    });
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        say(QStringLiteral("  %1 frames reached a decoder, %2 intact")
                .arg(counter.kkk + counter.tech)
                .arg(counter.intact));
    });
    progress.start(30000);
    app.exec();
    progress.stop();

    qint64 dropped = 0;
    QMetaObject::invokeMethod(
        &simHome,
        [&] {
            dropped = session->writer().droppedMessages();
            session.reset();
        },
        Qt::BlockingQueuedConnection);
    simThread.quit();
    simThread.wait();
    form.fields().setObserver(counter.next());

    const int total = sent.kkk + sent.tech;
    const double loss = total > 0 ? 100.0 * (total - counter.intact) / total : 0.0;
    std::printf(
        "wait_ms=%d seconds=%d rate=%g sent=%d (kkk %d, tech %d, dropped by the writer %lld) "
        "reached=%d (kkk %d, tech %d) intact=%d decode_failures=%d loss=%.2f%% chunks=%d "
        "mean_chunk=%.1f\n",
        opt.waitMs, opt.seconds, opt.rate, total, sent.kkk, sent.tech,
        static_cast<long long>(dropped), counter.kkk + counter.tech, counter.kkk, counter.tech,
        counter.intact, form.receiveHandler().decodeFailures(), loss, counter.chunks,
        counter.chunks > 0 ? static_cast<double>(counter.bytes) / counter.chunks : 0.0);
    form.comPort1().close();
    return 0;
}
