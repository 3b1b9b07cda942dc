#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvek {

// What a report run came to.
struct ReportResult {
    bool ok = false;
    bool cancelled = false;
    QString output;       // the file asked for
    QString error;        // why not, as orvek-report said it (English), or the window's words
    QStringList devices;  // the instruments to choose from, when the inputs held several
};

// The window's report: orvek-report run as a process of its own at a lower priority, so a week
// of logs (a few hundred MB read, 190 MB resident for half a second) neither holds up the receive
// path nor stays in the window's memory, and the window's one thread only reads the program's
// progress lines. A PDF, or an XLSX when the name ends in .xlsx; the program writes it whole or
// not at all, also when the run is cancelled (SIGTERM).
class ReportWorker : public QObject {
    Q_OBJECT
  public:
    // `program`: the orvek-report to run; empty: findReportProgram().
    explicit ReportWorker(QString program = {}, QObject* parent = nullptr);
    ~ReportWorker() override;  // ends a run still going

    // False when one runs already.
    bool start(const QStringList& inputs, const QString& output, const QString& device = {});
    bool running() const { return process_.state() != QProcess::NotRunning; }
    void cancel();

  signals:
    void progress(int percent);
    void finished(const orvek::ReportResult& result);

  private:
    void readProgress();
    void ended(int exitCode, QProcess::ExitStatus status);

    QString program_;
    QProcess process_;
    QString output_;
    bool cancelled_ = false;
    bool failedToStart_ = false;
};

// orvek-report beside the running program (as installed), in the build tree's tools/ folder
// beside app/ (as scripts/run builds it), or on PATH; empty when none is found.
QString findReportProgram();

// The arguments for `output`: --xlsx for a name ending in .xlsx, else --out (a PDF).
QStringList reportArguments(const QStringList& inputs, const QString& output,
                            const QString& device);

// orvek-report's reason (English, like every command-line tool's stderr) in the window's words
// for what a user can meet from the menu: a file that is no readings log or cannot be read, no
// reading in it, a report that cannot be written; any other reason as the program gave it.
QString reasonInRussian(const QString& reason);

// The device numbers of orvek-report's "several instruments: 000123, 000777; choose one with
// --device"; empty for any other text.
QStringList severalInstruments(const QString& error);

}  // namespace orvek
