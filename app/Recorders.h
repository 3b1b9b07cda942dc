#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "core/DisplayFields.h"
#include "core/Protocol.h"
#include "core/TimeSource.h"
#include "record/MqttSettings.h"

class QMenu;
class QWidget;

namespace orvek {

class Notices;
class ReadingsLog;
class Session;
class DiagramSurface;
class FileDialogs;
class ReportWorker;
class TrendWindow;
struct ReportResult;
struct DecodeOutput;

// What the recorders take from outside, so tests answer the file dialogs and see the notices.
struct RecordersDeps {
    // Ask for a folder and for a file to write in place of the window's file dialogs (see
    // FileDialogs); empty functions: the dialogs.
    std::function<QString(const QString& caption, const QString& start)> chooseFolder;
    std::function<QString(const QString& caption, const QString& suggested)> chooseSaveFile;
    // The readings logs a report is made of when no log runs, and the instrument to report on
    // when they hold several; empty functions: the file dialog and a list to choose from.
    std::function<QStringList(const QString& caption, const QString& start)> chooseOpenFiles;
    std::function<QString(const QStringList& devices)> chooseDevice;
    // The orvek-report that "Отчёт…" runs; empty: the one beside the program (ReportWorker.h).
    QString reportProgram;
    LocalClock clock = systemClock();
    // Keep readings in this folder from the start (--log-readings); empty: not until asked.
    QString logFolder;
    // Publish the readings to this broker from the start (--mqtt); the Данные page's menu can
    // stop and start it again. None: no publishing, and no such menu item.
    std::optional<MqttSettings> mqtt;
};

// The window's widgets the recorders need: the page whose picture a snapshot takes and whose
// context menu holds the log, snapshot and trends actions, and the diagram's surface.
struct RecorderWidgets {
    QWidget* window = nullptr;  // parent of the dialogs, notices and the trends window
    QWidget* dataPage = nullptr;
    DiagramSurface* diagram = nullptr;
};

// Everything that keeps what was measured, wired to the session in this one place: the readings
// log, snapshots, saving the text views and the trends window, with the context menus that reach
// them, and the wire capture's menu. It only observes the session: whatever fails here, and a
// capture that stopped itself, is told through the window's notices, and reception goes on.
class Recorders : public QObject {
    Q_OBJECT
  public:
    // The views that a context menu can save; the frame log and the PIN capture are never shown.
    static constexpr std::array<View, 3> kSavableViews{View::TerminalView, View::TechFrameView,
                                                       View::KkkFrameView};

    Recorders(Session& session, RecordersDeps deps, RecorderWidgets widgets, Notices& notices,
              QObject* parent = nullptr);
    ~Recorders() override;

    // The context menus as they would open now; the caller owns them.
    QMenu* createDataPageMenu();
    QMenu* createDiagramMenu();
    // Adds the view's own actions to the menu a text view is about to open.
    void addViewActions(QMenu& menu, View v);

    // Starts logging into `folder` (a log already running stops first); false, with a notice,
    // when the folder cannot be written.
    bool startLog(const QString& folder);
    void stopLog();
    bool logging() const;
    const ReadingsLog* log() const;

    TrendWindow& trends() { return *trends_; }

    // "Отчёт…": a report of `inputs` into `output` (PDF, or XLSX by its name) built by
    // orvek-report off the receive path, a non-modal progress dialog meanwhile; false when one is
    // being built already. The result comes as a notice and reportFinished.
    bool startReport(const QStringList& inputs, const QString& output, const QString& device = {});
    bool reporting() const;

    // Publishing to the broker --mqtt named (a no-op without one).
    void startPublishing();
    void stopPublishing();
    bool publishing() const;
    // What the line beside the tabs says of it: the broker, whether it takes the readings, and
    // the publisher's last notice (English, from the library; a tooltip's detail).
    QString publishEndpoint() const { return deps_.mqtt ? deps_.mqtt->describe() : QString(); }
    bool publishConnected() const;
    const QString& publishNotice() const { return publishNotice_; }

  signals:
    // The log started or stopped (also by itself), or its current file came or went: logging()
    // and log() say what holds now.
    void logChanged();
    // Publishing started or stopped, the broker came or went, or the publisher said something.
    void publishChanged();
    // A snapshot wrote its two files; the line beside the tabs names them.
    void snapshotSaved(const QString& picture, const QString& table);
    // A report run ended: saved (`ok`) or not.
    void reportFinished(bool ok, const QString& output);

  private:
    void askForLogFolder();
    void takeSnapshot();
    void copyDiagram();
    void saveView(View v);
    void askForCaptureFile();
    void showTrends();
    void askForReport();
    void reportEnded(const ReportResult& result);

    void notify(const QString& text);

    Session& session_;
    RecordersDeps deps_;
    RecorderWidgets widgets_;
    Notices& notices_;
    // Shared with the trends window, whose dialogs start in the same last folder.
    std::shared_ptr<FileDialogs> dialogs_;
    TrendWindow* trends_;  // a child window of the main window, deleted with it
    ReportWorker* report_;
    QPointer<QProgressDialog> reportProgress_;
    QStringList reportInputs_;  // of the run going on, for a second run with the device chosen
    QString publishNotice_;
};

}  // namespace orvek
