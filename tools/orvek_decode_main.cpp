// orvek-decode: runs captured bytes through the receive path and the decoders, offline or live.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <list>
#include <memory>

#include "core/OptionTable.h"
#include "core/VectorGeometry.h"
#include "diagram/VectorDiagram.h"
#include "tools/DecodeInput.h"
#include "tools/DecodeSession.h"

namespace {

// orvek-decode's one table of options; --help lists them in this order.
orvek::OptionTable decodeOptions() {
    using orvek::DecodeInput;
    orvek::OptionTable t(
        QStringLiteral("orvek-decode"),
        {QStringLiteral("[--chunk N] [--diagram FILE.png] [--] FILE..."),
         QStringLiteral("--timed [--rule quiet|recorded] [--diagram FILE.png] CAPTURE..."),
         QStringLiteral("-h | --help")},
        QStringLiteral(
            "Decodes as it reads and prints one JSON line per decode and per status line. Each "
            "FILE\n(- for standard input) is the bytes received, in order (a saved terminal "
            "view, another\nterminal's log); like the viewer, it hands each of the instrument's "
            "messages in it to the\nframe rules on its own. A pipe or a terminal device is read "
            "as its bytes come, a chunk\nwhenever the line has gone quiet, as the viewer reads "
            "its port."));
    t.add({QStringLiteral("chunk"),
           QStringLiteral("each N bytes (1 to %1) are one read, after which the line went quiet")
               .arg(DecodeInput::kMaxChunkBytes),
           QStringLiteral("N")});
    t.add({QStringLiteral("timed"),
           QStringLiteral("each file is a wire capture: its received pieces are gathered into "
                          "chunks at their recorded times, as the viewer reads them; with the "
                          "capture's clock each reading carries the time it was received")});
    t.add({QStringLiteral("rule"),
           QStringLiteral("with --timed: quiet (the default), chunks end when the line has gone "
                          "quiet; recorded, the capture's own chunk lines, as the viewer read "
                          "them"),
           QStringLiteral("quiet|recorded")});
    t.add({QStringLiteral("diagram"), QStringLiteral("write the last vector diagram to FILE.png"),
           QStringLiteral("FILE.png")});
    t.addHelp(true);
    t.addArguments(QStringLiteral("FILE"),
                   QStringLiteral("the bytes received, or with --timed a wire capture; - is "
                                  "standard input; after --, every argument is a file"),
                   QStringLiteral("FILE..."));
    return t;
}

// What the arguments ask for.
struct DecodeArgs {
    qsizetype chunkSize = 0;
    bool timed = false;
    QString rule;
    QString diagramFile;
    QStringList files;
};

orvek::CommandLineAnswer parseDecodeArgs(const QStringList& args, DecodeArgs& d) {
    orvek::OptionTable t = decodeOptions();
    if (!t.parse(args)) return t.bad(t.error());
    if (t.isSet(QStringLiteral("chunk"))) {
        const QString value = t.value(QStringLiteral("chunk"));
        bool ok = false;
        d.chunkSize = value.toLongLong(&ok);
        if (!ok || d.chunkSize < 1 || d.chunkSize > orvek::DecodeInput::kMaxChunkBytes)
            return t.bad(QStringLiteral("--chunk needs a whole number of bytes from 1 to %1, not "
                                        "'%2'")
                             .arg(orvek::DecodeInput::kMaxChunkBytes)
                             .arg(value));
    }
    d.timed = t.isSet(QStringLiteral("timed"));
    d.rule = t.value(QStringLiteral("rule"));
    if (!d.rule.isEmpty() && d.rule != QLatin1String("quiet") &&
        d.rule != QLatin1String("recorded"))
        return t.bad(QStringLiteral("--rule needs quiet or recorded, not '%1'").arg(d.rule));
    d.diagramFile = t.value(QStringLiteral("diagram"));
    d.files = t.arguments();

    if (const orvek::CommandLineAnswer a = t.helpOrVersion(); a.exit) return a;

    if (d.files.isEmpty()) return t.bad(QStringLiteral("no input file"));
    if (d.timed && d.chunkSize > 0)
        return t.bad(QStringLiteral("--chunk and --timed do not go together"));
    if (!d.rule.isEmpty() && !d.timed) return t.bad(QStringLiteral("--rule needs --timed"));
    return {};
}

QByteArray local(const QString& text) {
    return text.toLocal8Bit();
}

int inputError(const QString& name, const QString& why) {
    std::fprintf(stderr, "orvek-decode: cannot read %s: %s\n", local(name).constData(),
                 local(why).constData());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Read before any application object: whether a diagram is drawn decides which one it is.
    QStringList given;
    for (int i = 1; i < argc; ++i) given.append(QString::fromLocal8Bit(argv[i]));
    DecodeArgs d;
    if (const orvek::CommandLineAnswer a = parseDecodeArgs(given, d); a.exit) {
        std::fputs(local(a.out).constData(), stdout);
        std::fputs(local(a.err).constData(), stderr);
        return a.exitStatus;
    }
    const qsizetype chunkSize = d.chunkSize;
    const bool timed = d.timed;
    const QString& rule = d.rule;
    const QString& diagramFile = d.diagramFile;

    // A QGuiApplication wants a private runtime folder (XDG_RUNTIME_DIR) and says so on stderr
    // when it has none or one it may not use (as root, or from a service or cron). Nothing here
    // lives beyond the run, so it gets one of its own, removed at the end; it outlives the app.
    std::unique_ptr<QTemporaryDir> runtimeDir;
    std::unique_ptr<QCoreApplication> app;
    // Only drawing the diagram's labels needs fonts, and so a QGuiApplication.
    if (!diagramFile.isEmpty()) {
        // Offline: no window, so no display is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/orvek-decode-XXXXXX");
        if (runtimeDir->isValid()) qputenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit());
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    // Every input opens before anything is decoded, so a name that cannot be read ends the run
    // before anything is printed.
    std::list<orvek::DecodeInput> inputs;
    for (const QString& name : d.files) {
        QString why;
        orvek::DecodeInput& in = inputs.emplace_back();
        if (!(timed ? in.openCapture(name, &why) : in.open(name, &why)))
            return inputError(name, why);
    }

    // The window's paint box, drawn only when its picture is saved.
    std::unique_ptr<orvek::VectorDiagram> diagram;
    // Without a picture to save, the geometry alone: the decoders get the same radius.
    orvek::GeometryCanvas undrawn;
    if (!diagramFile.isEmpty())
        diagram = std::make_unique<orvek::VectorDiagram>(orvek::kDiagramSide, orvek::kDiagramSide);
    orvek::DiagramCanvas& canvas = diagram ? static_cast<orvek::DiagramCanvas&>(*diagram) : undrawn;
    orvek::DecodeSession session(canvas, [](const QJsonObject& line) {
        QByteArray json = QJsonDocument(line).toJson(QJsonDocument::Compact);
        json += '\n';
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
        // Out at once: a live input's reader waits for each line.
        std::fflush(stdout);
    });
    const auto feed = [&session](const QByteArray& chunk, bool lineBusy) {
        session.feed(chunk, lineBusy);
    };

    for (orvek::DecodeInput& in : inputs) {
        QString why;
        if (timed) {
            using orvek::CaptureReplay;
            const orvek::FedCapture fed = session.feedCapture(
                in.device(),
                rule == "recorded" ? CaptureReplay::Chunks::Recorded
                                   : CaptureReplay::Chunks::Gathered,
                [&in](const std::optional<orvek::CaptureClock>& clock) {
                    // Said before its lines: a script reading them learns what their times are.
                    if (!clock)
                        std::fprintf(stderr,
                                     "orvek-decode: %s: a version 1 capture has no clock; its "
                                     "readings carry the time of this decode\n",
                                     local(in.name()).constData());
                });
            for (const QString& w : fed.warnings)
                std::fprintf(stderr, "orvek-decode: %s: %s\n", local(in.name()).constData(),
                             local(w).constData());
            if (!fed.error.isEmpty()) {
                std::fprintf(stderr, "orvek-decode: %s: %s\n", local(in.name()).constData(),
                             local(fed.error).constData());
                return 2;
            }
            continue;
        }
        const bool ok = chunkSize > 0 || !in.live()
                            ? in.readFixed(chunkSize > 0 ? chunkSize : in.kMaxChunkBytes,
                                           chunkSize > 0 ? orvek::DecodeInput::Cut::Reads
                                                         : orvek::DecodeInput::Cut::Stream,
                                           feed, &why)
                            : in.readGathered(orvek::GatheringRule::quietLine(), feed, &why);
        if (!ok) return inputError(in.name(), why);
    }

    if (diagram && !diagram->workImage().save(diagramFile, "PNG")) {
        std::fprintf(stderr, "orvek-decode: cannot write the diagram to %s\n",
                     local(diagramFile).constData());
        return 2;
    }
    return 0;
}
