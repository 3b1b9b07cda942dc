// Frames lost per USB adapter model, for the receive handler's quiet-line rule and its earlier
// rule (a fixed 10 ms after a burst's first piece). Markers are looked for in each chunk on its
// own, so a frame whose marker is cut between two reads is lost.
//
//   frame_loss offline [--frames N] [--seed S] [--rates R1,R2,...]
//       Each model's offline capture (as orvek-sim --capture writes it, in simulated time) at
//       each rate (frames a second of each kind, default 1; 20 is close to the line's capacity)
//       replayed through the window's session with each rule, the chunks gathered by the same
//       code as `orvek-decode --timed`. One row per model, rate and rule; then each model's gaps
//       inside and between messages, which the rule's times were chosen from.
//   frame_loss live --adapter MODEL --rule quiet|old [--seconds S] [--rate R] [--seed N]
//                   [--report DIR]
//       The simulated instrument on a pseudo-terminal, at 115200 baud in the pieces and at the
//       times the adapter model hands them over, on its own thread, into the real window
//       (offscreen) for S seconds. One row. With --report, the window's "Отчёт…" builds a PDF
//       report of the readings logs in DIR again and again meanwhile, as the menu does
//       (Recorders::startReport: orvek-report in a process of its own), so the row shows what
//       building reports does to reception (bench/report_reception.sh).
//
// sent: frames the instrument sent; decoded: frames that reached a decoder; intact: decoded
// without a failure, with every field equal to what that frame gives decoded on its own. Live
// also: latency, from the instrument handing a frame to its line until the window decoded it
// (median and largest), and the event loop's lateness, how much later than asked a 20 ms timer
// fired at worst.
// bench/frame_loss.sh runs the whole table. Run by hand.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "app/Recorders.h"
#include "app/TForm1.h"
#include "capture/CaptureReplay.h"
#include "decode/FrameDecoders.h"
#include "receive/GatheringRule.h"
#include "receive/ReceiveHandler.h"
#include "session/Session.h"
#include "sim/SimOffline.h"
#include "sim/SimSession.h"

namespace {

using namespace orvek;

void say(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

using FieldTexts = QList<QPair<Field, QString>>;

FieldTexts fieldsOf(const DecodeOutput& out) {
    FieldTexts f;
    for (const DecodeStep& s : out.steps)
        if (s.kind == DecodeStep::Kind::SetField) f.append({s.field, s.text});
    return f;
}

QString frameTextOf(const DecodeOutput& out) {
    for (const DecodeStep& s : out.steps)
        if (s.kind == DecodeStep::Kind::SetView &&
            (s.view == View::KkkFrameView || s.view == View::TechFrameView))
            return s.text;
    return {};
}

// What was sent, and how each frame decodes when it arrives whole; judges what the session
// decoded. Filled from the instrument's thread in the live run.
class Referee {
  public:
    qint64 sent = 0, decoded = 0, intact = 0;

    Referee() { clock_.start(); }

    void frameSent(const QByteArray& message) {
        const bool kkk = message.contains("kkkend");
        if (!kkk && !message.contains("techend")) return;  // status lines, the PIN reply
        const QStringList whole{QString::fromLatin1(message)};
        const DecodeOutput ref =
            kkk ? decodeKkkFrame(whole, DecodeInputs{}) : decodeTechFrame(whole, DecodeInputs{});
        QMutexLocker lock(&mutex_);
        ++sent;
        waiting_.insert(whole[0], fieldsOf(ref));
        sentAt_.insert(whole[0], clock_.nsecsElapsed());
    }
    void frameDecoded(const DecodeOutput& out) {
        QMutexLocker lock(&mutex_);
        ++decoded;
        const QString text = frameTextOf(out);
        if (const auto at = sentAt_.find(text); at != sentAt_.end()) {
            latencies_.push_back(clock_.nsecsElapsed() - *at);
            sentAt_.erase(at);
        }
        const auto it = waiting_.find(text);
        if (it == waiting_.end() || !out.ok() || fieldsOf(out) != *it) return;
        ++intact;
        waiting_.erase(it);
    }
    // "latency_median_ms=… latency_max_ms=…"
    QString latencies() {
        QMutexLocker lock(&mutex_);
        if (latencies_.empty()) return QStringLiteral("latency_median_ms=- latency_max_ms=-");
        std::vector<qint64> l = latencies_;
        std::sort(l.begin(), l.end());
        return QStringLiteral("latency_median_ms=%1 latency_max_ms=%2")
            .arg(static_cast<double>(l[l.size() / 2]) / 1e6, 0, 'f', 1)
            .arg(static_cast<double>(l.back()) / 1e6, 0, 'f', 1);
    }
    QString row() const {
        const double lost = sent > 0 ? 100.0 * static_cast<double>(sent - intact) / sent : 0.0;
        return QStringLiteral("sent=%1 decoded=%2 intact=%3 lost=%4%")
            .arg(sent)
            .arg(decoded)
            .arg(intact)
            .arg(lost, 0, 'f', 2);
    }

  private:
    QMutex mutex_;
    QHash<QString, FieldTexts> waiting_;
    QElapsedTimer clock_;
    QHash<QString, qint64> sentAt_;
    std::vector<qint64> latencies_;
};

struct Rule {
    const char* name;
    GatheringRule rule;
};
const Rule kRules[] = {{"old", GatheringRule::afterFirstPiece(10'000)},
                       {"quiet", GatheringRule::quietLine()}};

std::optional<GatheringRule> ruleByName(const QString& name) {
    for (const Rule& r : kRules)
        if (name == QLatin1String(r.name)) return r.rule;
    return std::nullopt;
}

QString arg(const QStringList& args, const QString& name, const QString& fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// --- offline

struct Gaps {
    qint64 insideMaxUs = 0;
    qint64 betweenMinUs = std::numeric_limits<qint64>::max();
    qint64 spanMaxUs = 0;
    qsizetype messageMaxBytes = 0;
};

int offline(const QStringList& args) {
    const qint64 frames = arg(args, "--frames", "10000").toLongLong();
    const quint32 seed = arg(args, "--seed", "1").toUInt();
    QList<double> rates;
    for (const QString& r : arg(args, "--rates", "1").split(u',')) rates << r.toDouble();
    QTemporaryDir dir;
    for (const double rate : rates)
        for (const sim::AdapterModel model : sim::adapterModels()) {
            const QString name =
                QStringLiteral("%1 rate=%2").arg(sim::adapterModelName(model)).arg(rate);
            sim::OfflineOptions o;
            o.frames = frames;
            o.adapter = model;
            o.seed = seed;
            o.rate = rate;
            const QString file = dir.filePath(
                QStringLiteral("%1-%2.cap").arg(sim::adapterModelName(model)).arg(rate));
            QString error;
            if (!sim::writeOfflineCapture(file, o, CaptureWriter::Existing::Replace, nullptr,
                                          &error)) {
                say(QStringLiteral("frame_loss: %1").arg(error));
                return 1;
            }
            Gaps gaps;
            qint64 lastNs = -1;
            for (const sim::OfflineMessage& m : sim::offlineMessages(o)) {
                const qint64 first = m.pieces.first().availableNs;
                if (lastNs >= 0)
                    gaps.betweenMinUs = std::min(gaps.betweenMinUs, (first - lastNs) / 1000);
                for (qsizetype k = 1; k < m.pieces.size(); ++k)
                    gaps.insideMaxUs =
                        std::max(gaps.insideMaxUs,
                                 (m.pieces[k].availableNs - m.pieces[k - 1].availableNs) / 1000);
                lastNs = m.pieces.last().availableNs;
                gaps.spanMaxUs = std::max(gaps.spanMaxUs, (lastNs - first) / 1000);
                gaps.messageMaxBytes = std::max(gaps.messageMaxBytes, m.bytes.size());
            }
            for (const Rule& rule : kRules) {
                Referee referee;
                for (const sim::OfflineMessage& m : sim::offlineMessages(o))
                    referee.frameSent(m.bytes);
                Session session{SessionDeps{}};
                session.startFresh();
                session.setTerminalKept(false);
                QObject::connect(
                    &session, &Session::frameDecoded,
                    [&](FrameKind, const DecodeOutput& out) { referee.frameDecoded(out); });
                QFile capture(file);
                if (!capture.open(QIODevice::ReadOnly)) return 1;
                CaptureReplay replay(capture, CaptureReplay::Chunks::Gathered, rule.rule);
                CaptureReplay::Step step;
                qint64 chunks = 0;
                while (replay.next(step)) {
                    if (step.kind == CaptureReplay::Step::Kind::Opened) {
                        session.connectionStarted();
                        continue;
                    }
                    ++chunks;
                    session.receiveChunk(step.bytes, step.lineBusy);
                }
                std::printf("offline model=%s rule=%s %s chunks=%lld\n", qPrintable(name),
                            rule.name, qPrintable(referee.row()), static_cast<long long>(chunks));
            }
            std::printf(
                "gaps model=%s inside_max=%.2fms between_min=%.1fms span_max=%.1fms "
                "message_max=%lldB\n",
                qPrintable(name), gaps.insideMaxUs / 1000.0, gaps.betweenMinUs / 1000.0,
                gaps.spanMaxUs / 1000.0, static_cast<long long>(gaps.messageMaxBytes));
            std::fflush(stdout);
        }
    return 0;
}

// --- live

int live(const QStringList& args) {
    const QString modelName = arg(args, "--adapter", "paced");
    const QString ruleName = arg(args, "--rule", "quiet");
    const auto model = sim::adapterModelByName(modelName);
    const auto rule = ruleByName(ruleName);
    const int seconds = arg(args, "--seconds", "120").toInt();
    const double rate = arg(args, "--rate", "1").toDouble();
    const quint32 seed = arg(args, "--seed", "1").toUInt();
    if (!model || !rule || seconds <= 0 || rate <= 0.0) {
        say(
            QStringLiteral("usage: frame_loss live --adapter MODEL --rule quiet|old "
                           "[--seconds S] [--rate R] [--seed N] [--report DIR]"));
        return 2;
    }

    // The instrument on a thread of its own, so its pacing never waits for the window.
    Referee referee;
    QThread simThread;
    simThread.start();
    QObject simHome;
    simHome.moveToThread(&simThread);
    std::unique_ptr<sim::SimSession> sim;
    QString slave, error;
    bool opened = false;
    QMetaObject::invokeMethod(
        &simHome,
        [&] {
            sim::SimOptions so;
            so.write = sim::WriteMode::Paced;
            so.adapter = *model;
            so.rate = rate;
            so.seed = seed;
            sim = std::make_unique<sim::SimSession>(so);
            QObject::connect(&sim->instrument(), &sim::SimInstrument::transmit,
                             [&referee](const QByteArray& m) { referee.frameSent(m); });
            opened = sim->open(&error);
            slave = sim->slavePath();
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
    form.session().setGatheringRule(*rule);
    qint64 chunks = 0;
    QObject::connect(&form.session(), &Session::chunkRead, [&chunks](qint64) { ++chunks; });
    QObject::connect(&form.session(), &Session::frameDecoded,
                     [&](FrameKind, const DecodeOutput& out) { referee.frameDecoded(out); });
    form.show();
    form.Button2Click();  // the only port, so the one connected
    if (!form.comPort1().isOpen()) {
        say(QStringLiteral("frame_loss: the port did not open"));
        return 1;
    }

    // The event loop's worst lateness: a 20 ms timer against the clock.
    QElapsedTimer loopClock;
    loopClock.start();
    qint64 lastTick = 0, lateMax = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = loopClock.nsecsElapsed();
        if (lastTick > 0) lateMax = std::max(lateMax, now - lastTick - 20'000'000);
        lastTick = now;
    });
    ticks.start(20);

    // Reports of --report's logs one after the other, through the window's own menu path.
    const QString reportLogs = arg(args, "--report", QString());
    QTemporaryDir reportDir;
    int reports = 0, reportsFailed = 0;
    bool reporting = !reportLogs.isEmpty();
    const QString reportFile = reportDir.filePath(QStringLiteral("report.pdf"));
    std::function<void()> nextReport = [&] {
        if (!form.recorders().startReport({reportLogs}, reportFile)) ++reportsFailed;
    };
    QObject::connect(&form.recorders(), &Recorders::reportFinished, [&](bool ok, const QString&) {
        ok ? ++reports : ++reportsFailed;
        if (reporting && reportsFailed == 0) QTimer::singleShot(0, qApp, nextReport);
    });
    if (reporting) QTimer::singleShot(0, qApp, nextReport);

    // Stop the instrument, let the line drain and the last frames be handled, then count.
    QTimer::singleShot(seconds * 1000, qApp, [&] {
        reporting = false;
        QMetaObject::invokeMethod(
            &simHome, [&] { sim->instrument().stop(); }, Qt::BlockingQueuedConnection);
        QTimer::singleShot(1500, qApp, &QCoreApplication::quit);
    });
    qApp->exec();

    qint64 dropped = 0;
    QMetaObject::invokeMethod(
        &simHome,
        [&] {
            dropped = sim->writer().droppedMessages();
            sim.reset();
        },
        Qt::BlockingQueuedConnection);
    simThread.quit();
    simThread.wait();
    std::printf(
        "live model=%s rule=%s seconds=%d rate=%g %s chunks=%lld dropped_by_writer=%lld "
        "decode_failures=%d %s loop_late_max_ms=%.1f reports=%d reports_failed=%d\n",
        qPrintable(modelName), qPrintable(ruleName), seconds, rate, qPrintable(referee.row()),
        static_cast<long long>(chunks), static_cast<long long>(dropped),
        form.session().decodeFailures(), qPrintable(referee.latencies()),
        static_cast<double>(lateMax) / 1e6, reports, reportsFailed);
    form.comPort1().close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("offline")) return offline(args);
    if (mode == QLatin1String("live")) return live(args);
    say(
        QStringLiteral("usage: frame_loss offline [--frames N] [--seed S]\n"
                       "       frame_loss live --adapter MODEL --rule quiet|old [--seconds S] "
                       "[--rate R] [--seed N] [--report DIR]"));
    return 2;
}
