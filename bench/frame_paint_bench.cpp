// What one frame costs in the real window on a real X server: from the frame's bytes reaching the
// port until the window has painted it. Each iteration feeds one KkkFrame or TechFrame (with its
// CR LF) to a connected window's recording port as one chunk, shows the views' new text (which the
// window would do at the next screen refresh), then runs the event loop until the window has
// painted (a paint event of any of its widgets) and nothing is left to handle, and makes a round
// trip to the X server, so the painted image has reached it. The angles change a little every
// frame, so the angle, difference and cosine labels and the diagram are never the same as the frame
// before. Every frame has been shown once before the measurement, so the glyphs of its texts
// are looked up, as in a window that has run a while. Other work on the machine stretches "Time";
// "CPU" and window_cpu_us are what the frame costs.
//
// The receive handler reads each piece as it comes here (GatheringRule::readAtOnce()): the
// figure is decode + draw + paint, not the wait. With ORVEK_BENCH_MQTT_PORT set (the wrapper's
// --mqtt) every case runs twice, mqtt:0 as before and mqtt:1 with the window also publishing every
// reading to the broker on that port of 127.0.0.1, as `orvek --mqtt` does. With
// ORVEK_BENCH_PACE_MS set (--pace) a frame comes every that many milliseconds, as an instrument
// sends them, with the window's event loop running in between, outside the timed part;
// window_cpu_us then also holds what the window did between frames (its timers, the publisher's
// sends). Run it through bench/frame_paint_bench.sh, which starts Xvfb; on any platform other than
// xcb the benchmark refuses to run.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <initializer_list>
#include <memory>
#include <vector>

#include "app/DiagramSurface.h"
#include "app/TForm1.h"
#include "sim/SimFrames.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/SampleFrames.h"

namespace {

using namespace orvek;

constexpr int kVariants = 32;
constexpr qint64 kPaintDeadlineMs = 2000;

// The sample frame with its angle lines turned by `degrees`, as bytes on the line.
QByteArray turned(bool kkk, double degrees) {
    auto line = [degrees](std::initializer_list<double> angles) {
        QStringList parts;
        for (double a : angles) parts << QString::number(a + degrees, 'f', 2);
        return parts.join(QLatin1Char(','));
    };
    QString frame = kkk ? samples::kkkFrame() : samples::techFrame();
    if (kkk) {
        frame.replace(QStringLiteral("0.00,-120.15,119.85"), line({0.00, -120.15, 119.85}));
        frame.replace(QStringLiteral("-24.5,95.3,190.25"), line({-24.5, 95.3, 190.25}));
    } else {
        frame.replace(QStringLiteral("0.0,-120.0,120.0"), line({0.0, -120.0, 120.0}));
        frame.replace(QStringLiteral("-25.8,-145.5,95.3"), line({-25.8, -145.5, 95.3}));
    }
    return (frame + QStringLiteral("\r\n")).toLatin1();
}

// Paint events of one widget, counted as they are delivered.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// CPU time of the X server in microseconds, when the wrapper has named its process in
// ORVEK_XVFB_PID; -1 otherwise. Its work on the window's images is part of what a frame costs.
double xServerCpuUs() {
    bool ok = false;
    const qint64 pid = qEnvironmentVariableIntValue("ORVEK_XVFB_PID", &ok);
    if (!ok) return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // Fields after the name in brackets, which may hold blanks: state is the first, utime the
    // twelfth, stime the thirteenth.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(") ") + 2).split(' ');
    if (f.size() < 13) return -1;
    return static_cast<double>(f[11].toLongLong() + f[12].toLongLong()) * 1e6 /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU time of this whole process in microseconds, every thread of it (Qt's X connection reads
// events on a thread of its own).
double processCpuUs() {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    const auto us = [](const timeval& t) {
        return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec);
    };
    return us(used.ru_utime) + us(used.ru_stime);
}

// CPU time of the calling thread in microseconds: the window's own work, whatever else runs.
double threadCpuUs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct Window {
    RecordingPort* port = nullptr;
    std::unique_ptr<TForm1> form;
    PaintCounter paints;  // of every widget of the window
};

// Handles everything waiting, including what handling it posts; returns when the queue is empty.
void drain(QEventLoop& loop) {
    while (loop.processEvents(QEventLoop::AllEvents)) {
    }
}

// Runs the event loop, sleeping while it has nothing to do, until the diagram has painted again;
// false after the deadline.
bool awaitPaint(QEventLoop& loop, const PaintCounter& counter, int before) {
    QElapsedTimer waited;
    waited.start();
    QTimer deadline;  // wakes the loop should nothing else come
    deadline.start(kPaintDeadlineMs);
    while (counter.paints == before) {
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (waited.elapsed() > kPaintDeadlineMs) return false;
    }
    return true;
}

// Runs the event loop for `ms` milliseconds, sleeping while it has nothing to do.
void runFor(QEventLoop& loop, int ms) {
    QElapsedTimer waited;
    waited.start();
    QTimer deadline;  // wakes the loop should nothing else come
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    // Set again for what is left each time round: a timer that fires a little early would
    // otherwise leave the loop asleep until something else wakes it.
    for (qint64 left = ms; left > 0; left = ms - waited.elapsed()) {
        deadline.start(static_cast<int>(left));
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// The window's drawing shortcuts as the environment leaves them: each is on unless its variable is
// 1 (bench/drawing_pieces.sh switches them off one by one to measure what each saves).
DrawingShortcuts drawingFromEnvironment() {
    const auto off = [](const char* name) { return qEnvironmentVariableIntValue(name) == 1; };
    DrawingShortcuts d;
    d.glyphLabels = !off("ORVEK_PLAIN_LABELS");
    d.backdrops = !off("ORVEK_PLAIN_BACKDROPS");
    d.boxPictures = !off("ORVEK_NO_BOX_PICTURES");
    return d;
}

// A window connected to a recording port, shown and exposed on the "Данные" tab with its first
// paint done. The pauses of commands are not slept. Null when it did not connect or show.
std::unique_ptr<Window> connectedWindow(QEventLoop& loop, bool publish) {
    auto w = std::make_unique<Window>();
    TForm1Deps deps;
    deps.message = [](const QString&, const QString&) {};
    deps.pause = [](int) {};
    deps.portMap = PortMap();
    deps.portMap.setPath(1, QStringLiteral("/dev/null"));
    deps.drawing = drawingFromEnvironment();
    if (publish) {
        MqttSettings mqtt;
        mqtt.host = QStringLiteral("127.0.0.1");
        mqtt.port = qEnvironmentVariableIntValue("ORVEK_BENCH_MQTT_PORT");
        mqtt.prefix = QStringLiteral("bench");
        deps.recorders.mqtt = mqtt;
    }
    deps.opener = [](const QString&) { return PortAccess::Free; };
    auto first = std::make_shared<RecordingPort*>(nullptr);
    deps.makePort = [first](const PortMap&) {
        auto p = std::make_unique<RecordingPort>();
        if (!*first) *first = p.get();  // ComPort1 is made first
        return std::unique_ptr<SerialPort>(std::move(p));
    };
    w->form = std::make_unique<TForm1>(std::move(deps));
    w->port = *first;
    w->form->session().setGatheringRule(GatheringRule::readAtOnce());
    QCoreApplication::instance()->installEventFilter(&w->paints);
    w->form->show();
    QElapsedTimer waited;
    waited.start();
    while (!(w->form->windowHandle() && w->form->windowHandle()->isExposed() &&
             w->paints.paints > 0)) {
        loop.processEvents(QEventLoop::AllEvents);
        if (waited.elapsed() > kPaintDeadlineMs) return nullptr;
    }
    w->form->Button2Click();
    drain(loop);
    QGuiApplication::sync();
    if (!w->port || !w->port->isOpen()) return nullptr;
    return w;
}

// The frames of one case: KkkFrames, TechFrames, or a KkkFrame and a TechFrame in turn as an
// instrument sends them.
enum class Kinds { Tech = 0, Kkk = 1, Both = 2 };

// Consecutive frames of the simulated instrument's network, where every value drifts: as the
// window sees them from orvek-sim. Both kinds: each reading's KkkFrame, then its TechFrame.
std::vector<QByteArray> simulatedFrames(Kinds kinds, int count) {
    sim::NetworkModel network(1);
    QDateTime clock(QDate(2019, 4, 3), QTime(9, 5, 7), Qt::UTC);
    std::vector<QByteArray> frames;
    while (static_cast<int>(frames.size()) < count) {
        clock = clock.addSecs(1);
        const sim::SimReading r =
            network.next(clock, QStringLiteral("000123"), QLatin1Char('4'), 90);
        if (kinds != Kinds::Tech) frames.push_back(sim::kkkFrameText(r) + "\r\n");
        if (kinds != Kinds::Kkk) frames.push_back(sim::techFrameText(r) + "\r\n");
    }
    frames.resize(count);
    return frames;
}

// The measured values as the window shows them, side by side: the last frame's, when it reached
// the fields.
QString shownValues(TForm1& form) {
    QString values;
    for (int f = static_cast<int>(Field::VoltageA); f <= static_cast<int>(Field::CosC); ++f)
        values += form.fields().get(static_cast<Field>(f)) + u'|';
    return values;
}

// Messages the broker has acknowledged to the window's publisher; 0 without one.
qint64 publishedCount(TForm1& form) {
    const MqttPublisher* p = form.session().publisher();
    return p ? p->counters().published : 0;
}

// Args: 1 for KkkFrames, 0 for TechFrames, 2 for both in turn; 0 for the sample frame turned a
// little each time (the angles, their differences and the cosines change), 1 for the simulated
// network's frames (every value changes); with a broker, 1 for a window that publishes every
// reading, else 0.
void BM_FramePaint(benchmark::State& state) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs a real X server (platform xcb): run bench/frame_paint_bench.sh");
        return;
    }
    // The viewer's own style (app/main.cpp): what is painted, and so what it costs, depends on it.
    QApplication::setStyle(QString::fromLatin1(kWindowStyle));
    const auto kinds = static_cast<Kinds>(state.range(0));
    // One frame more than the measured ones: the publishing window's first, which is not measured.
    std::vector<QByteArray> frames;
    if (state.range(1) != 0)
        frames = simulatedFrames(kinds, kVariants + 1);
    else
        for (int k = 0; k <= kVariants; ++k)
            frames.push_back(turned(kinds == Kinds::Both ? k % 2 == 0 : kinds == Kinds::Kkk,
                                    (k - kVariants / 2) * 0.25));
    const QByteArray firstFrame = frames.back();
    frames.pop_back();

    const bool publish = state.range(2) != 0;
    const int paceMs = qEnvironmentVariableIntValue("ORVEK_BENCH_PACE_MS");
    QEventLoop loop;
    const std::unique_ptr<Window> w = connectedWindow(loop, publish);
    if (!w) {
        state.SkipWithError("the window did not show, paint or connect");
        return;
    }
    const int failuresBefore = w->form->session().decodeFailures();
    // Every frame shown once before the measurement, as a window that has run a while has: the
    // glyphs and neighbours of their texts looked up, their labels sized.
    for (const QByteArray& frame : frames) {
        const int paintsBefore = w->paints.paints;
        w->port->feed(frame);
        w->form->flushViews();
        if (!awaitPaint(loop, w->paints, paintsBefore)) {
            state.SkipWithError("the window did not paint after a frame");
            return;
        }
        drain(loop);
    }
    if (publish) {
        // The publisher connects once the first reading has named the instrument (its status
        // topic is the instrument's); the measurement starts with the broker taking readings.
        w->port->feed(firstFrame);
        w->form->flushViews();
        QElapsedTimer waited;
        waited.start();
        while (!w->form->recorders().publishConnected()) {
            runFor(loop, 10);
            if (waited.elapsed() > kPaintDeadlineMs) {
                state.SkipWithError("the window did not connect to the broker");
                return;
            }
        }
        runFor(loop, 1100);  // a quiet beat: the first measured reading goes as in a run
    }
    const QString valuesBefore = shownValues(*w->form);
    bool valuesChanged = false;
    const qint64 publishedBefore = publishedCount(*w->form);
    // Where the time goes, summed over the iterations: the receive handler's own work (decode,
    // labels, views, the diagram drawn into its image), the event loop until the window has
    // painted, and the X server's round trip.
    qint64 receiveNs = 0, paintNs = 0, serverNs = 0;
    // The paint split by whether the frame's reading set off a send to the broker.
    qint64 sendPaintNs = 0, otherPaintNs = 0, sendFrames = 0;
    double paintCpuUs = 0;  // this thread's CPU time in the paint phase
    QElapsedTimer phase;
    const double serverCpuBefore = xServerCpuUs();
    const double cpuBefore = processCpuUs();
    size_t next = 0;
    QElapsedTimer sinceFeed;  // paced, the next frame comes paceMs after this one came
    for (auto _ : state) {
        if (paceMs > 0 && sinceFeed.isValid()) {
            state.PauseTiming();
            runFor(loop, static_cast<int>(paceMs - sinceFeed.elapsed()));
            state.ResumeTiming();
        }
        const int paintsBefore = w->paints.paints;
        sinceFeed.start();
        const qint64 acknowledged = publishedCount(*w->form);
        phase.start();
        w->port->feed(frames[next++ % frames.size()]);
        w->form->flushViews();
        receiveNs += phase.nsecsElapsed();
        // The publisher reads the broker's acknowledgements when it sends: this frame's reading
        // set off the send of everything waiting.
        const bool sent = publishedCount(*w->form) != acknowledged;
        phase.start();
        const double threadBefore = threadCpuUs();
        if (!awaitPaint(loop, w->paints, paintsBefore)) {
            state.SkipWithError("the window did not paint after a frame");
            return;
        }
        drain(loop);
        const qint64 paint = phase.nsecsElapsed();
        paintNs += paint;
        paintCpuUs += threadCpuUs() - threadBefore;
        (sent ? sendPaintNs : otherPaintNs) += paint;
        sendFrames += sent ? 1 : 0;
        phase.start();
        QGuiApplication::sync();
        serverNs += phase.nsecsElapsed();
        if (!valuesChanged) {
            state.PauseTiming();
            valuesChanged = shownValues(*w->form) != valuesBefore;
            state.ResumeTiming();
        }
    }
    const auto perFrameUs = [&](qint64 ns) {
        return benchmark::Counter(static_cast<double>(ns) / 1e3,
                                  benchmark::Counter::kAvgIterations);
    };
    state.counters["receive_us"] = perFrameUs(receiveNs);
    state.counters["paint_us"] = perFrameUs(paintNs);
    state.counters["paint_cpu_us"] =
        benchmark::Counter(paintCpuUs, benchmark::Counter::kAvgIterations);
    if (publish) {
        const auto average = [](qint64 ns, qint64 n) { return n > 0 ? ns / 1e3 / n : 0.0; };
        state.counters["send_frames"] = static_cast<double>(sendFrames);
        state.counters["send_paint_us"] = average(sendPaintNs, sendFrames);
        state.counters["other_paint_us"] = average(otherPaintNs, state.iterations() - sendFrames);
    }
    state.counters["x_sync_us"] = perFrameUs(serverNs);
    state.counters["window_cpu_us"] =
        benchmark::Counter(processCpuUs() - cpuBefore, benchmark::Counter::kAvgIterations);
    if (const double after = xServerCpuUs(); serverCpuBefore >= 0 && after >= 0)
        state.counters["xvfb_cpu_us"] =
            benchmark::Counter(after - serverCpuBefore, benchmark::Counter::kAvgIterations);
    // Every frame decoded and reached the fields, or the figure would be of something cheaper.
    if (w->form->session().decodeFailures() != failuresBefore)
        state.SkipWithError("a frame did not decode");
    else if (!valuesChanged)
        state.SkipWithError("the frames' values never reached the fields");
    state.SetItemsProcessed(state.iterations());
    if (publish) {
        // ...and a publishing window published every one of them: the last beat's go out with
        // the tick, and are acknowledged by the next.
        QElapsedTimer waited;
        waited.start();
        while (publishedCount(*w->form) - publishedBefore < state.iterations() &&
               waited.elapsed() < 5000)
            runFor(loop, 100);
        if (publishedCount(*w->form) - publishedBefore < state.iterations())
            state.SkipWithError("the broker did not acknowledge every reading");
    }
    state.SetLabel(paceMs > 0 ? QStringLiteral("a frame every %1 ms").arg(paceMs).toStdString()
                              : std::string("gathering wait 0 ms: decode + draw + paint"));
    state.counters["terminal_MB"] =
        static_cast<double>(w->form->fields().viewLog(View::TerminalView).size()) / 1e6;
}
// Registered before main, once the environment says whether there is a broker to publish to and
// how far apart the frames come. Paced, the run is a number of frames (ORVEK_BENCH_FRAMES,
// default 600): a minimum time would count only the timed part, a few percent of the run.
const auto* const registered = [] {
    const bool broker = qEnvironmentVariableIntValue("ORVEK_BENCH_MQTT_PORT") > 0;
    auto* b =
        benchmark::RegisterBenchmark("BM_FramePaint", BM_FramePaint)
            ->ArgNames({"kkk", "sim", "mqtt"})
            ->ArgsProduct(
                {{1, 0, 2}, {0, 1}, broker ? std::vector<int64_t>{0, 1} : std::vector<int64_t>{0}})
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    if (qEnvironmentVariableIntValue("ORVEK_BENCH_PACE_MS") > 0) {
        const int frames = qEnvironmentVariableIntValue("ORVEK_BENCH_FRAMES");
        b->Iterations(frames > 0 ? frames : 600);
    }
    return b;
}();

}  // namespace
