#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

#include "analysis/Load.h"
#include "app/CommandLine.h"
#include "app/Recorders.h"
#include "app/ReplaySetup.h"
#include "app/TForm1.h"
#include "app/TrendWindow.h"
#include "app/TrendsReport.h"
#include "app/pin_u.h"
#include "capture/ReplayPort.h"
#include "language/WindowLanguage.h"
#include "serial/PortMap.h"
#include "sim/SimSession.h"

namespace {

void print(FILE* to, const QString& text) {
    if (text.isEmpty()) return;
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}

// Prints what the command line says and tells whether the program stops there.
bool answered(const orvek::CommandLine& args) {
    print(stdout, args.out);
    print(stderr, args.err);
    return args.exit;
}

QString native(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit then makes a write fail, and the readings log stops with its message,
    // instead of the signal ending the viewer mid-reception.
    std::signal(SIGXFSZ, SIG_IGN);

    // --help, --version and a bad argument are answered before Qt starts, since starting it needs
    // a display; Qt's own options are set aside for it.
    QStringList given;
    for (int i = 1; i < argc; ++i) given.append(QString::fromLocal8Bit(argv[i]));
    const orvek::CommandLine early = orvek::parseCommandLine(orvek::withoutQtOptions(given));
    if (answered(early)) return early.exitStatus;

    QApplication app(argc, argv);
    QApplication::setStyle(QString::fromLatin1(orvek::kWindowStyle));

    // What Qt left is ours; it is read again in case the platform Qt chose took less than the
    // list above.
    const orvek::CommandLine args = orvek::parseCommandLine(QApplication::arguments().mid(1));
    if (answered(args)) return args.exitStatus;

    // A missing catalogue is a broken install (the package depends on it): one line says which
    // file, for whoever wonders why a dialog speaks English, and the window goes on with Qt's
    // English texts. A box would be the one thing in the window to answer, and in English.
    for (const QString& file : orvek::speakRussian())
        print(stderr, QStringLiteral("orvek: %1 is missing; Qt's own texts stay in English\n")
                          .arg(native(file)));

    // Files named on the command line are checked before any window opens; the recordings to
    // review are loaded then too, so a bad one is told here and the window opens with its plots.
    orvek::analysis::LoadResult review;
    if (!args.review.isEmpty()) {
        review = orvek::analysis::load(args.review);
        if (!review.ok()) {
            print(stderr, QStringLiteral("orvek: cannot review: %1\n").arg(review.error));
            return 2;
        }
        const bool any = std::any_of(review.instruments.begin(), review.instruments.end(),
                                     [](const auto& in) { return !in.recording.empty(); });
        if (!any) {
            print(stderr, QStringLiteral("orvek: cannot review: no reading in %1\n")
                              .arg(args.review.join(QStringLiteral(", "))));
            return 2;
        }
    }
    if (!args.mainWindow) {
        // The trends window alone: it ends the program when it closes.
        orvek::TrendWindowDeps deps;
        deps.writeReport = orvek::writeTrendsReport;
        orvek::TrendWindow trends(nullptr, std::move(deps));
        trends.setObjectName(QStringLiteral("TrendWindow"));
        trends.showRecordings(std::move(review));
        trends.show();
        return app.exec();
    }
    if (!args.capture.isEmpty() && QFileInfo::exists(args.capture)) {
        print(stderr, QStringLiteral("orvek: %1 already exists; a capture never replaces a file\n")
                          .arg(native(args.capture)));
        return 2;
    }
    if (!args.replay.isEmpty()) {
        QStringList warnings;
        const QString why = orvek::ReplayPort::check(args.replay, &warnings);
        if (!why.isEmpty()) {
            print(stderr,
                  QStringLiteral("orvek: cannot replay %1: %2\n").arg(native(args.replay), why));
            return 2;
        }
        for (const QString& w : warnings)
            print(stderr, QStringLiteral("orvek: %1: %2\n").arg(native(args.replay), w));
    }

    orvek::TForm1Deps deps;
    deps.portMap = orvek::PortMap::fromSystem();
    for (const auto& p : args.ports) {
        deps.portMap.setPath(p.number, p.path);
        deps.givenPorts.append(p.number);
        // Kept in the list: the device may be plugged in later. Said once, here and beside the
        // tabs, instead of the name going missing without a word.
        if (!QFileInfo::exists(p.path))
            print(stderr, QStringLiteral("orvek: COM%1=%2: no such device yet; it is listed, to "
                                         "connect to once it is there\n")
                              .arg(p.number)
                              .arg(native(p.path)));
    }
    deps.recorders.logFolder = args.logFolder;
    deps.reconnect = args.reconnect;
    deps.recorders.mqtt = args.mqtt;

    std::unique_ptr<orvek::sim::SimSession> demo;
    if (args.demo) {
        demo = std::make_unique<orvek::sim::SimSession>();
        QString error;
        // After every mapped number, so the demo is the last in the list.
        const int n = deps.portMap.nextNumber();
        const bool numbered = n <= orvek::PortMap::kLast;
        if (!numbered || !demo->open(&error)) {
            print(stderr, QStringLiteral("orvek: the simulated instrument could not start: %1\n")
                              .arg(numbered ? error : QStringLiteral("no COM number is free")));
            return 1;
        }
        deps.portMap.setPath(n, demo->slavePath());
        deps.portTooltips.insert(n, QStringLiteral("имитатор прибора"));
    }
    if (!args.replay.isEmpty()) {
        QString error;
        if (!orvek::addReplayPort(deps, args.replay, args.speed, &error)) {
            print(stderr,
                  QStringLiteral("orvek: cannot replay %1: %2\n").arg(native(args.replay), error));
            return 2;
        }
    }

    orvek::Tpin_form* pin_form = nullptr;
    deps.showPinDialog = [&pin_form] {
        if (pin_form) pin_form->exec();
    };

    orvek::TForm1 Form1(std::move(deps));
    // The PIN dialog lives from start-up to the end, hidden until the clock setting shows it.
    orvek::Tpin_form pinDialog(Form1.pinState(), &Form1);
    pinDialog.setObjectName(QStringLiteral("pin_form"));
    pin_form = &pinDialog;

    if (!args.capture.isEmpty()) {
        QString error;
        if (!Form1.session().startCapture(args.capture, orvek::CaptureWriter::Existing::Refuse,
                                          &error)) {
            print(stderr, QStringLiteral("orvek: %1\n").arg(error));
            return 2;
        }
    }

    Form1.show();
    if (!args.review.isEmpty()) {
        orvek::TrendWindow& trends = Form1.recorders().trends();
        trends.showRecordings(std::move(review));
        trends.show();
    }
    const int status = app.exec();  // ends when the main window closes; nothing is saved
    Form1.comPort1().close();
    return status;
}
