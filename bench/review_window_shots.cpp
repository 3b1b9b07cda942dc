// Pictures of the trends window reviewing a recording, for people and for docs/review.md: the whole
// recording, its first dip zoomed to seconds with the diagram at the dip, the events' list and a
// saved picture with its caption. Offscreen; needs no display.
//
//   build/bench/review_window_shots FOLDER FILE|DIR...
//
// Writes review-whole.png, review-dip.png, review-events.png and review-saved.png.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "analysis/Load.h"
#include "app/ReviewEvents.h"
#include "app/TrendWindow.h"

namespace {

bool save(const QImage& image, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    if (image.save(path)) return true;
    std::fprintf(stderr, "review_window_shots: cannot write %s\n", qPrintable(path));
    return false;
}

// After the statistics under the plots, which follow the span a moment after it stops changing.
QImage shot(QWidget& w) {
    QEventLoop settle;
    QTimer::singleShot(400, &settle, &QEventLoop::quit);
    settle.exec();
    w.repaint();
    QCoreApplication::processEvents();
    return w.grab().toImage();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: review_window_shots FOLDER FILE|DIR...\n");
        return 2;
    }
    const QDir folder(args[0]);
    if (!folder.exists() && !QDir().mkpath(folder.path())) return 1;
    orvek::analysis::LoadResult loaded = orvek::analysis::load(args.mid(1));
    if (!loaded.ok()) {
        std::fprintf(stderr, "review_window_shots: %s\n", qPrintable(loaded.error));
        return 2;
    }
    orvek::TrendWindow window;
    if (!window.showRecordings(std::move(loaded))) return 1;
    window.setBandsShown(true);
    window.show();
    QCoreApplication::processEvents();
    window.finishAnalysis();
    QCoreApplication::processEvents();
    bool ok = save(shot(window), folder, QStringLiteral("review-whole.png"));

    window.showEvents();
    orvek::ReviewEvents* events = window.events();
    QCoreApplication::processEvents();
    ok = save(shot(*events), folder, QStringLiteral("review-events.png")) && ok;
    // The first dip: the list's first row whose kind says so.
    for (int row = 0; row < events->list()->topLevelItemCount(); ++row) {
        if (events->list()->topLevelItem(row)->text(2).startsWith(QStringLiteral("Провал"))) {
            events->choose(row);
            break;
        }
    }
    events->hide();
    QCoreApplication::processEvents();
    ok = save(shot(window), folder, QStringLiteral("review-dip.png")) && ok;
    ok = save(window.savedPicture(), folder, QStringLiteral("review-saved.png")) && ok;
    return ok ? 0 : 1;
}
