#include "app/Recorders.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>

#include "app/DiagramSurface.h"
#include "app/FileDialogs.h"
#include "app/Notices.h"
#include "app/ReportWorker.h"
#include "app/Snapshot.h"
#include "app/TrendWindow.h"
#include "app/TrendsReport.h"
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
const QString kReport = QStringLiteral("Отчёт…");
const QString kReconnect = QStringLiteral("Переподключаться автоматически");
const QString kPublish = QStringLiteral("Публиковать показания");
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
        // TerminalView ends up here, and so would a value added to View later until it gets a case
        // of its own.
        default:
            return QStringLiteral("terminal");
    }
}

// A right click on `widget`, or on any child of it without a menu of its own, opens the menu that
// `makeMenu` builds. Like every context menu it runs its own event loop, so frames keep coming.
template <typename MakeMenu>
void attachMenu(QWidget* widget, QObject* owner, MakeMenu makeMenu) {
    if (!widget) return;
    // Qt now emits customContextMenuRequested instead of calling the widget's contextMenuEvent;
    // the position comes in the widget's coordinates, hence mapToGlobal below.
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, owner,
                     [widget, makeMenu](const QPoint& at) {
                         // exec() returns only after the chosen action's slot has run, any dialog
                         // it opens included, so deleting the menu afterwards cuts no action
                         // short.
                         const std::unique_ptr<QMenu> menu(makeMenu());
                         menu->exec(widget->mapToGlobal(at));
                     });
}

// The trends window over the main window: its dialogs start where the window's last did, and its
// report is written from the readings it holds.
TrendWindowDeps trendsDeps(std::shared_ptr<FileDialogs> dialogs) {
    TrendWindowDeps deps;
    deps.dialogs = std::move(dialogs);
    deps.writeReport = writeTrendsReport;
    return deps;
}

}  // namespace

Recorders::Recorders(Session& session, RecordersDeps deps, RecorderWidgets widgets,
                     Notices& notices, QObject* parent)
    : QObject(parent),
      session_(session),
      deps_(std::move(deps)),
      widgets_(widgets),
      notices_(notices),
      dialogs_(std::make_shared<FileDialogs>(
          deps_.logFolder.isEmpty() ? QDir::homePath() : deps_.logFolder, deps_.chooseSaveFile,
          deps_.chooseFolder, deps_.chooseOpenFiles)),
      trends_(new TrendWindow(widgets.window, trendsDeps(dialogs_))),
      report_(new ReportWorker(deps_.reportProgram, this)) {
    connect(report_, &ReportWorker::finished, this, &Recorders::reportEnded);
    connect(report_, &ReportWorker::progress, this, [this](int percent) {
        if (reportProgress_) reportProgress_->setValue(percent);
    });
    trends_->setObjectName(QStringLiteral("TrendWindow"));
    attachMenu(widgets_.dataPage, this, [this] { return createDataPageMenu(); });
    attachMenu(widgets_.diagram, this, [this] { return createDiagramMenu(); });

    connect(&session_, &Session::readingTaken, trends_, &TrendWindow::addReading);
    connect(&session_, &Session::captureStopped, this, &Recorders::notify);
    // A log that stops itself (a full disk) says so once, and the status line follows; so it
    // does when a connection's file opens or closes.
    connect(&session_, &Session::logNotice, this, [this](const QString& text) {
        notify(text);
        emit logChanged();
    });
    connect(&session_, &Session::logFileStarted, this, &Recorders::logChanged);
    connect(&session_.port(), &SerialPort::openChanged, this, [this] {
        if (session_.readingsLog()) emit logChanged();
    });

    if (!deps_.logFolder.isEmpty()) startLog(deps_.logFolder);
    startPublishing();
}

void Recorders::startPublishing() {
    // A second start is refused while a publisher exists, which keeps its signals from being
    // connected twice.
    if (!deps_.mqtt || publishing()) return;
    MqttPublisher& p = session_.startPublishing(*deps_.mqtt);
    publishNotice_.clear();
    connect(&p, &MqttPublisher::message, this, [this](const QString& text) {
        publishNotice_ = text;
        emit publishChanged();
    });
    connect(&p, &MqttPublisher::connectedChanged, this, &Recorders::publishChanged);
    emit publishChanged();
}

void Recorders::stopPublishing() {
    if (!publishing()) return;
    session_.stopPublishing();
    // Cleared after the stop, so that a message emitted while stopping does not linger.
    publishNotice_.clear();
    emit publishChanged();
}

bool Recorders::publishing() const {
    return session_.publisher() != nullptr;
}

bool Recorders::publishConnected() const {
    const MqttPublisher* p = session_.publisher();
    // A publisher can exist without a connection, so this may be false while publishing() is true.
    return p && p->isConnected();
}

Recorders::~Recorders() {
    // A trends window with a parent is left for that parent to delete.
    if (!trends_->parent()) delete trends_;
}

QMenu* Recorders::createDataPageMenu() {
    auto* menu = new QMenu(widgets_.dataPage);
    // The one that can be done now: a log runs or it does not.
    if (logging()) {
        QAction* stop = menu->addAction(kStopLog, this, [this] { stopLog(); });
        const QString file = log()->currentFile();
        stop->setToolTip(QDir::toNativeSeparators(file.isEmpty() ? log()->folder() : file));
        menu->setToolTipsVisible(true);
    } else {
        menu->addAction(kStartLog, this, [this] { askForLogFolder(); });
    }
    menu->addSeparator();
    menu->addAction(kSnapshot, this, [this] { takeSnapshot(); });
    menu->addAction(kTrends, this, [this] { showTrends(); });
    // Of the log being written, else of files asked for; one report at a time.
    QAction* report = menu->addAction(kReport, this, [this] { askForReport(); });
    report->setEnabled(!reporting());
    menu->addSeparator();
    QAction* reconnect = menu->addAction(kReconnect);
    reconnect->setCheckable(true);
    reconnect->setChecked(session_.reconnects());
    connect(reconnect, &QAction::toggled, this, [this](bool on) { session_.setReconnect(on); });
    if (deps_.mqtt) {
        QAction* publish = menu->addAction(kPublish);
        publish->setCheckable(true);
        publish->setChecked(publishing());
        publish->setToolTip(deps_.mqtt->describe());
        menu->setToolTipsVisible(true);
        connect(publish, &QAction::toggled, this, [this](bool on) {
            if (on)
                startPublishing();
            else
                stopPublishing();
        });
    }
    return menu;
}

QMenu* Recorders::createDiagramMenu() {
    auto* menu = new QMenu(widgets_.diagram);
    menu->addAction(kSnapshot, this, [this] { takeSnapshot(); });
    menu->addAction(kCopyDiagram, this, [this] { copyDiagram(); });
    return menu;
}

// Appends to a menu built elsewhere. For TerminalView that gives separator, capture, separator,
// save; for the other views, separator and save.
void Recorders::addViewActions(QMenu& menu, View v) {
    menu.addSeparator();
    // The terminal shows what crossed the port; its menu also records the exchange to a file.
    if (v == View::TerminalView) {
        if (session_.capturing()) {
            QAction* stop = menu.addAction(kStopCapture, this, [this] { session_.stopCapture(); });
            stop->setToolTip(QDir::toNativeSeparators(session_.captureFile()));
            menu.setToolTipsVisible(true);
        } else {
            menu.addAction(kStartCapture, this, [this] { askForCaptureFile(); });
        }
        menu.addSeparator();
    }
    // `v` is captured by value because the action fires after this function has returned.
    menu.addAction(kSaveView, this, [this, v] { saveView(v); });
}

void Recorders::askForCaptureFile() {
    const QString path =
        dialogs_->saveFile(widgets_.window, kStartCapture,
                           QStringLiteral("orvek-%1.cap").arg(fileTimeStamp(deps_.clock())));
    if (path.isEmpty()) return;
    // The file dialog has asked before an existing file is replaced.
    QString error;
    if (!session_.startCapture(path, CaptureWriter::Existing::Replace, &error)) notify(error);
}

bool Recorders::startLog(const QString& folder) {
    const bool started = session_.startLog(folder);
    if (started) dialogs_->remember(folder);
    emit logChanged();
    if (!started) return false;
    return true;
}

void Recorders::stopLog() {
    session_.stopLog();
    emit logChanged();
}

bool Recorders::logging() const {
    return session_.logging();
}

const ReadingsLog* Recorders::log() const {
    return session_.readingsLog();
}

void Recorders::askForLogFolder() {
    const QString folder =
        dialogs_->folder(widgets_.window, QStringLiteral("Папка для записи показаний"));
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
    const QString folder = dialogs_->folder(widgets_.window, QStringLiteral("Папка для снимка"));
    if (folder.isEmpty()) return;
    const SnapshotFiles saved = saveSnapshot(folder, page, fields, now);
    if (saved.ok())
        emit snapshotSaved(saved.picture, saved.table);
    else
        notify(saved.error);
}

void Recorders::copyDiagram() {
    QGuiApplication::clipboard()->setImage(widgets_.diagram->picture());
}

void Recorders::saveView(View v) {
    // The text is taken now: the view keeps growing while the dialog is open.
    const QString text = session_.fields().view(v);
    const QString path = dialogs_->saveFile(
        widgets_.window, kSaveView,
        QStringLiteral("orvek-%1-%2.txt").arg(viewFileName(v), fileTimeStamp(deps_.clock())));
    if (path.isEmpty()) return;
    const QString error = saveViewBytes(path, text);
    if (!error.isEmpty()) notify(error);
}

void Recorders::showTrends() {
    trends_->show();
    // show() does nothing for a window that is already open, so one hidden behind others has to be
    // raised and activated.
    trends_->raise();
    trends_->activateWindow();
}

void Recorders::askForReport() {
    QStringList inputs;
    if (logging() && !log()->currentFile().isEmpty()) {
        // The log and its failures file, whose failed decodes the data quality counts.
        const QString file = log()->currentFile();
        inputs << file;
        const QString failures = file.chopped(4) + QStringLiteral("-failures.csv");
        if (QFileInfo::exists(failures)) inputs << failures;
    } else {
        inputs =
            dialogs_->openFiles(widgets_.window, QStringLiteral("Журналы показаний для отчёта"),
                                QStringLiteral("Журналы показаний (*.csv)"));
        if (inputs.isEmpty()) return;
    }
    const QString output = dialogs_->saveFile(
        widgets_.window, QStringLiteral("Сохранить отчёт"),
        QStringLiteral("orvek-report-%1.pdf").arg(fileTimeStamp(deps_.clock())),
        {QStringLiteral("Отчёт PDF (*.pdf)"), QStringLiteral("Таблица XLSX (*.xlsx)")});
    if (!output.isEmpty()) startReport(inputs, output);
}

bool Recorders::startReport(const QStringList& inputs, const QString& output,
                            const QString& device) {
    if (!report_->start(inputs, output, device)) return false;
    reportInputs_ = inputs;
    // Non-modal: the window, its menus and reception go on while it runs; it shows only when a
    // run lasts long enough to need it.
    auto* dialog =
        new QProgressDialog(QStringLiteral("Строится отчёт: %1").arg(QFileInfo(output).fileName()),
                            QStringLiteral("Отменить"), 0, 100, widgets_.window);
    dialog->setWindowTitle(QStringLiteral("Отчёт"));
    dialog->setWindowModality(Qt::NonModal);
    dialog->setMinimumDuration(500);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QProgressDialog::canceled, report_, &ReportWorker::cancel);
    dialog->setValue(0);
    reportProgress_ = dialog;
    return true;
}

bool Recorders::reporting() const {
    return report_->running();
}

void Recorders::reportEnded(const ReportResult& result) {
    if (reportProgress_) {
        reportProgress_->disconnect(report_);
        reportProgress_->close();
    }
    if (!result.devices.isEmpty()) {
        // The files hold several instruments: the user says which, and it runs again.
        QString device;
        if (deps_.chooseDevice) {
            device = deps_.chooseDevice(result.devices);
        } else {
            bool chosen = false;
            device = QInputDialog::getItem(widgets_.window, QStringLiteral("Отчёт"),
                                           QStringLiteral("В файлах показания нескольких "
                                                          "приборов. Отчёт по прибору:"),
                                           result.devices, 0, false, &chosen);
            if (!chosen) device.clear();
        }
        if (!device.isEmpty() && startReport(reportInputs_, result.output, device)) return;
    }
    if (result.ok)
        notify(QStringLiteral("Отчёт сохранён: %1").arg(QDir::toNativeSeparators(result.output)));
    else if (!result.cancelled && result.devices.isEmpty())
        notify(QStringLiteral("Отчёт не построен: %1").arg(reasonInRussian(result.error)));
    emit reportFinished(result.ok, result.output);
}

void Recorders::notify(const QString& text) {
    // post() only queues, so this may be called from inside a session signal without a box opening
    // there.
    notices_.post(text);
}

}  // namespace orvek
