// orvek-decode: runs captured bytes through the receive path and the decoders, offline.
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QStringList>
#include <cstdio>

#include "diagram/VectorDiagram.h"
#include "tools/DecodeSession.h"

namespace {

const char kUsage[] =
    "usage: orvek-decode [--chunk N] [--diagram FILE.png] FILE...\n"
    "Each FILE (- for standard input) is one received chunk, in order; with --chunk N each file\n"
    "is cut into chunks of N bytes. Prints one JSON line per decode and per status line.\n";

int usageError(const QString& message) {
    std::fprintf(stderr, "orvek-decode: %s\n%s", message.toLocal8Bit().constData(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Offline: no window, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    qsizetype chunkSize = 0;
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
            if (!ok || chunkSize < 1)
                return usageError(
                    QString("--chunk needs a whole number of bytes from 1 on, not '%1'")
                        .arg(args[i]));
        } else if (a == "--diagram") {
            if (++i == args.size()) return usageError("--diagram needs a file name");
            diagramFile = args[i];
        } else {
            return usageError(QString("unknown option '%1'").arg(a));
        }
    }
    if (files.isEmpty()) return usageError("no input file");

    // Read everything first, so an unreadable file ends the run before anything is printed.
    QList<QByteArray> chunks;
    for (const QString& name : files) {
        QFile file;
        const bool opened = name == "-" ? file.open(stdin, QIODevice::ReadOnly)
                                        : (file.setFileName(name), file.open(QIODevice::ReadOnly));
        if (!opened) {
            std::fprintf(stderr, "orvek-decode: cannot read %s: %s\n",
                         name.toLocal8Bit().constData(),
                         file.errorString().toLocal8Bit().constData());
            return 2;
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            std::fprintf(stderr, "orvek-decode: cannot read %s: %s\n",
                         name.toLocal8Bit().constData(),
                         file.errorString().toLocal8Bit().constData());
            return 2;
        }
        // A receive event always carries at least one byte.
        const qsizetype step = chunkSize > 0 ? chunkSize : bytes.size();
        for (qsizetype at = 0; at < bytes.size(); at += step) chunks << bytes.mid(at, step);
    }

    orvek::VectorDiagram diagram(409, 409);  // the window's paint box
    orvek::DecodeSession session(diagram, [](const QJsonObject& line) {
        const QByteArray json = QJsonDocument(line).toJson(QJsonDocument::Compact);
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
        std::fputc('\n', stdout);
    });
    for (const QByteArray& chunk : chunks) session.feed(chunk);
    std::fflush(stdout);

    if (!diagramFile.isEmpty() && !diagram.workImage().save(diagramFile, "PNG")) {
        std::fprintf(stderr, "orvek-decode: cannot write the diagram to %s\n",
                     diagramFile.toLocal8Bit().constData());
        return 2;
    }
    return 0;
}
