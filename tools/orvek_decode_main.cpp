// orvek-decode: runs captured bytes through the receive path and the decoders, offline or live.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>

#include "core/VectorGeometry.h"
#include "diagram/VectorDiagram.h"
#include "receive/CaptureReplay.h"
#include "tools/DecodeInput.h"
#include "tools/DecodeSession.h"

namespace {

const char kUsage[] =
    "usage: orvek-decode [--chunk N] [--diagram FILE.png] FILE...\n"
    "       orvek-decode --timed [--rule quiet|recorded] [--diagram FILE.png] CAPTURE...\n"
    "Decodes as it reads and prints one JSON line per decode and per status line. Each FILE\n"
    "(- for standard input) is the bytes received, in order (a saved terminal view, another\n"
    "terminal's log); like the viewer, it hands each of the instrument's messages in it to the\n"
    "frame rules on its own. A pipe or a terminal device is read as its bytes come, a chunk\n"
    "whenever the line has gone quiet, as the viewer reads its port.\n"
    "  --chunk N          each N bytes (1 to 65536) are one read, after which the line went quiet\n"
    "  --timed            each file is a wire capture: its received pieces are gathered into\n"
    "                     chunks at their recorded times, as the viewer reads them\n"
    "  --rule quiet       with --timed: chunks end when the line has gone quiet (the default)\n"
    "  --rule recorded    with --timed: the capture's own chunk lines, as the viewer read them\n"
    "  --diagram FILE.png write the last vector diagram to FILE.png\n";

QByteArray local(const QString& text) {
    return text.toLocal8Bit();
}

int usageError(const QString& message) {
    std::fprintf(stderr, "orvek-decode: %s\n%s", local(message).constData(), kUsage);
    return 2;
}

int inputError(const QString& name, const QString& why) {
    std::fprintf(stderr, "orvek-decode: cannot read %s: %s\n", local(name).constData(),
                 local(why).constData());
    return 2;
}

// Whether the command line asks for a diagram picture: only drawing its labels needs fonts, and
// so a QGuiApplication. A wrong guess here (the word given as some option's value) ends in a
// usage error anyway.
bool wantsDiagram(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], "--diagram") == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // A QGuiApplication wants a private runtime folder (XDG_RUNTIME_DIR) and says so on stderr
    // when it has none or one it may not use (as root, or from a service or cron). Nothing here
    // lives beyond the run, so it gets one of its own, removed at the end; it outlives the app.
    std::unique_ptr<QTemporaryDir> runtimeDir;
    std::unique_ptr<QCoreApplication> app;
    if (wantsDiagram(argc, argv)) {
        // Offline: no window, so no display is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/orvek-decode-XXXXXX");
        if (runtimeDir->isValid()) qputenv("XDG_RUNTIME_DIR", runtimeDir->path().toLocal8Bit());
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    QStringList args = app->arguments().mid(1);
    qsizetype chunkSize = 0;
    bool timed = false;
    QString rule;
    QString diagramFile;
    QStringList files;
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsDone || a == "-" || !a.startsWith("-")) {
            files << a;
        } else if (a == "--") {
            optionsDone = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--chunk") {
            if (++i == args.size()) return usageError("--chunk needs a number of bytes");
            bool ok = false;
            chunkSize = args[i].toLongLong(&ok);
            if (!ok || chunkSize < 1 || chunkSize > orvek::DecodeInput::kMaxChunkBytes)
                return usageError(
                    QString("--chunk needs a whole number of bytes from 1 to %1, not '%2'")
                        .arg(orvek::DecodeInput::kMaxChunkBytes)
                        .arg(args[i]));
        } else if (a == "--timed") {
            timed = true;
        } else if (a == "--rule") {
            if (++i == args.size()) return usageError("--rule needs quiet or recorded");
            rule = args[i];
            if (rule != "quiet" && rule != "recorded")
                return usageError(QString("--rule needs quiet or recorded, not '%1'").arg(args[i]));
        } else if (a == "--diagram") {
            if (++i == args.size()) return usageError("--diagram needs a file name");
            diagramFile = args[i];
        } else {
            return usageError(QString("unknown option '%1'").arg(a));
        }
    }
    if (files.isEmpty()) return usageError("no input file");
    if (timed && chunkSize > 0) return usageError("--chunk and --timed do not go together");
    if (!rule.isEmpty() && !timed) return usageError("--rule needs --timed");

    // Every input opens before anything is decoded, so a name that cannot be read ends the run
    // before anything is printed.
    std::list<orvek::DecodeInput> inputs;
    for (const QString& name : files) {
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
            CaptureReplay replay(in.device(), rule == "recorded" ? CaptureReplay::Chunks::Recorded
                                                                 : CaptureReplay::Chunks::Gathered);
            CaptureReplay::Step step;
            while (replay.next(step)) {
                if (step.kind == CaptureReplay::Step::Kind::Opened)
                    session.portOpened();
                else
                    session.feed(step.bytes, step.lineBusy);
            }
            for (const QString& w : replay.warnings())
                std::fprintf(stderr, "orvek-decode: %s: %s\n", local(in.name()).constData(),
                             local(w).constData());
            if (!replay.error().isEmpty()) {
                std::fprintf(stderr, "orvek-decode: %s: %s\n", local(in.name()).constData(),
                             local(replay.error()).constData());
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
