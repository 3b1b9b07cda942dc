#include "app/Recorders.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include "app/DiagramSurface.h"
#include "app/Notices.h"
#include "app/Snapshot.h"
#include "app/TrendWindow.h"
#include "record/ReadingsLog.h"
#include "record/ReadingsRow.h"
#include "record/ViewExport.h"
#include "session/Session.h"

namespace orvek {
namespace {

const QString kStartLog = QStringLiteral("Записывать показания…");
const QString kStopLog = QStringLiteral("Остановить запись показаний");
const QString kSnapshot = QStringLiteral("Сохранить снимок…");
const QString kCopyDiagram = QStringLiteral("Копировать диаграмму");
const QString kTrends = QStringLiteral("Графики…");
const QString kSaveView = QStringLiteral("Сохранить как…");
const QString kStartCapture = QStringLiteral("Записывать обмен в файл…");
const QString kStopCapture = QStringLiteral("Остановить запись");

// The part of a saved view's suggested name that says which view it was.
QString viewFileName(View v) {
    switch (v) {
        case View::TechFrameView:
            return QStringLiteral("techframe");
        case View::KkkFrameView:
            return QStringLiteral("kkkframe");
        default:
            return QStringLiteral("terminal");
    }
}

// A right click on `widget`, or on any child of it without a menu of its own, opens the menu that
// `makeMenu` builds. Like every context menu it runs its own event loop, so frames keep coming.
template <typename MakeMenu>
void attachMenu(QWidget* widget, QObject* owner, MakeMenu makeMenu) {
    if (!widget) return;
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, owner,
                     [widget, makeMenu](const QPoint& at) {
                         const std::unique_ptr<QMenu> menu(makeMenu());
                         menu->exec(widget->mapToGlobal(at));
                     });
}

}  // namespace

Recorders::Recorders(Session& session, RecordersDeps deps, RecorderWidgets widgets,
                     Notices& notices, QObject* parent)
    : QObject(parent),
      session_(session),
      deps_(std::move(deps)),
      widgets_(widgets),
      notices_(notices),
      trends_(new TrendWindow(widgets.window, TrendWindowDeps{deps_.chooseSaveFile, {}})),
      lastFolder_(deps_.logFolder.isEmpty() ? QDir::homePath() : deps_.logFolder) {
    trends_->setObjectName(QStringLiteral("TrendWindow"));
    attachMenu(widgets_.dataPage, this, [this] { return createDataPageMenu(); });
    attachMenu(widgets_.diagram, this, [this] { return createDiagramMenu(); });

    connect(&session_, &Session::frameDecoded, this,
            [this](FrameKind kind, const DecodeOutput& out) { frameDecoded(kind, out); });
    // The port says when it opens and closes, whoever asked and whether or not its device went
    // away; a connection's file follows that.
    connect(&session_.port(), &SerialPort::openChanged, this,
            [this](bool open) { portOpenChanged(open); });
    connect(&session_, &Session::captureStopped, this, &Recorders::notify);

    if (!deps_.logFolder.isEmpty()) startLog(deps_.logFolder);
}

Recorders::~Recorders() {
    if (!trends_->parent()) delete trends_;
}

QMenu* Recorders::createDataPageMenu() {
    auto* menu = new QMenu(widgets_.dataPage);
    menu->addAction(kStartLog, this, [this] { askForLogFolder(); });
    QAction* stop = menu->addAction(kStopLog, this, [this] { stopLog(); });
    stop->setEnabled(logging());
    if (logging()) {
        stop->setToolTip(log_->folder());
        menu->setToolTipsVisible(true);
    }
    menu->addSeparator();
    menu->addAction(kSnapshot, this, [this] { takeSnapshot(); });
    menu->addAction(kTrends, this, [this] { showTrends(); });
    return menu;
}

QMenu* Recorders::createDiagramMenu() {
    auto* menu = new QMenu(widgets_.diagram);
    menu->addAction(kSnapshot, this, [this] { takeSnapshot(); });
    menu->addAction(kCopyDiagram, this, [this] { copyDiagram(); });
    return menu;
}

void Recorders::addViewActions(QMenu& menu, View v) {
    menu.addSeparator();
    // The terminal shows what crossed the port; its menu also records the exchange to a file.
    if (v == View::TerminalView) {
        menu.addAction(kStartCapture, this, [this] { askForCaptureFile(); });
        QAction* stop = menu.addAction(kStopCapture, this, [this] { session_.stopCapture(); });
        stop->setEnabled(session_.capturing());
        if (session_.capturing()) stop->setToolTip(session_.captureFile());
        menu.addSeparator();
    }
    menu.addAction(kSaveView, this, [this, v] { saveView(v); });
}

void Recorders::askForCaptureFile() {
    const QString suggested =
        QDir(lastFolder_)
            .filePath(QStringLiteral("orvek-%1.cap").arg(fileTimeStamp(deps_.clock())));
    const QString path = deps_.chooseSaveFile ? deps_.chooseSaveFile(kStartCapture, suggested)
                                              : QFileDialog::getSaveFileName(
                                                    widgets_.window, kStartCapture, suggested);
    if (path.isEmpty()) return;
    lastFolder_ = QFileInfo(path).absolutePath();
    // The file dialog has asked before an existing file is replaced.
    QString error;
    if (!session_.startCapture(path, CaptureWriter::Existing::Replace, &error)) notify(error);
}

bool Recorders::startLog(const QString& folder) {
    stopLog();
    log_ = std::make_unique<ReadingsLog>(
        folder, [this](const QString& text) { notify(text); }, deps_.clock);
    if (!log_->start()) {
        log_.reset();
        return false;
    }
    lastFolder_ = folder;
    if (session_.port().isOpen()) log_->connectionStarted();
    return true;
}

void Recorders::stopLog() {
    if (log_) log_->stop();
    log_.reset();
}

bool Recorders::logging() const {
    return log_ && log_->running();
}

void Recorders::askForLogFolder() {
    const QString folder = chooseFolder(QStringLiteral("Папка для записи показаний"));
    if (!folder.isEmpty()) startLog(folder);
}

void Recorders::takeSnapshot() {
    // What the user saw when asking, not what a second of frames has made of it by the time the
    // folder is chosen.
    const QImage page = widgets_.dataPage->grab().toImage();
    DisplayFields fields;  // the values alone; a snapshot has no use for the views
    for (int i = 0; i < kFieldCount; ++i)
        fields.set(static_cast<Field>(i), session_.fields().get(static_cast<Field>(i)));
    const QDateTime now = deps_.clock();
    const QString folder = chooseFolder(QStringLiteral("Папка для снимка"));
    if (folder.isEmpty()) return;
    const SnapshotFiles saved = saveSnapshot(folder, page, fields, now);
    if (!saved.ok()) notify(saved.error);
}

void Recorders::copyDiagram() {
    QGuiApplication::clipboard()->setImage(widgets_.diagram->picture());
}

void Recorders::saveView(View v) {
    // The text is taken now: the view keeps growing while the dialog is open.
    const QString text = session_.fields().view(v);
    const QString suggested =
        QDir(lastFolder_)
            .filePath(QStringLiteral("orvek-%1-%2.txt")
                          .arg(viewFileName(v), fileTimeStamp(deps_.clock())));
    const QString path = deps_.chooseSaveFile
                             ? deps_.chooseSaveFile(kSaveView, suggested)
                             : QFileDialog::getSaveFileName(widgets_.window, kSaveView, suggested);
    if (path.isEmpty()) return;
    lastFolder_ = QFileInfo(path).absolutePath();
    const QString error = saveViewBytes(path, text);
    if (!error.isEmpty()) notify(error);
}

void Recorders::showTrends() {
    trends_->show();
    trends_->raise();
    trends_->activateWindow();
}

void Recorders::frameDecoded(FrameKind kind, const DecodeOutput& output) {
    const DisplayFields& fields = session_.fields();
    if (output.ok()) {
        if (log_) log_->frameDecoded(kind, fields);
        trends_->addFrame(deps_.clock(), fields);
    } else if (log_) {
        log_->decodeFailed(kind, output.error->text());
    }
}

void Recorders::portOpenChanged(bool open) {
    if (!log_) return;
    if (open)
        log_->connectionStarted();
    else
        log_->connectionEnded();
}

void Recorders::notify(const QString& text) {
    notices_.post(text);
}

QString Recorders::chooseFolder(const QString& caption) {
    const QString folder = deps_.chooseFolder ? deps_.chooseFolder(caption, lastFolder_)
                                              : QFileDialog::getExistingDirectory(
                                                    widgets_.window, caption, lastFolder_);
    if (!folder.isEmpty()) lastFolder_ = folder;
    return folder;
}

}  // namespace orvek
