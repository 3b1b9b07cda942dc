// orvek-report: an indicative power-quality report of readings logs, as PDF, XLSX or JSON.
#include <malloc.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "analysis/Load.h"
#include "report/OutputFile.h"
#include "report/ReportCommandLine.h"
#include "report/ReportData.h"
#include "report/ReportJson.h"
#include "report/ReportPdf.h"
#include "report/ReportXlsx.h"

namespace {

using namespace orvek;

void print(FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}

int fail(const QString& why, int status = 2) {
    print(stderr, QStringLiteral("orvek-report: %1\n").arg(why));
    return status;
}

// "progress N" lines for whoever runs the program (the window's report worker), each step's
// share of the whole as measured on a week of logs: loading is most of it.
class Progress {
  public:
    explicit Progress(bool on) : on_(on) {}
    void at(int percent) {
        if (!on_ || percent <= last_) return;
        last_ = percent;
        print(stdout, QStringLiteral("progress %1\n").arg(percent));
    }

  private:
    bool on_;
    int last_ = -1;
};

QString severalInstruments(const analysis::LoadResult& loaded) {
    QStringList names;
    for (const analysis::InstrumentLoad& in : loaded.instruments) names << in.recording.device;
    return names.join(QStringLiteral(", "));
}

// The instrument the report is of, or why there is none.
std::optional<std::size_t> chooseInstrument(const analysis::LoadResult& loaded,
                                            const QString& device, QString& why) {
    if (loaded.instruments.empty()) {
        if (loaded.unassignedRowsFailed > 0 && !loaded.unassignedProblems.empty()) {
            const analysis::RowProblem& p = loaded.unassignedProblems.front();
            why = QStringLiteral(
                      "no row of the inputs is a reading: %1 row(s) did not read "
                      "(%2 line %3: %4)")
                      .arg(loaded.unassignedRowsFailed)
                      .arg(p.file)
                      .arg(p.line)
                      .arg(p.reason);
        } else {
            why = QStringLiteral("no readings in the inputs");
        }
        return std::nullopt;
    }
    if (device.isEmpty()) {
        if (loaded.instruments.size() == 1) return 0;
        why = QStringLiteral("several instruments: %1; choose one with --device")
                  .arg(severalInstruments(loaded));
        return std::nullopt;
    }
    for (std::size_t k = 0; k < loaded.instruments.size(); ++k)
        if (loaded.instruments[k].recording.device == device) return k;
    why = QStringLiteral("no instrument %1 in the inputs (there: %2)")
              .arg(device, severalInstruments(loaded));
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Columns of a megabyte and more each get pages of their own and give them back when freed,
    // so the readings let go before drawing are no longer resident while it draws.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    std::signal(SIGPIPE, SIG_IGN);  // a reader of the JSON that goes away is an error, not a kill

    QStringList given;
    for (int i = 1; i < argc; ++i) given.append(QString::fromLocal8Bit(argv[i]));
    const report::ReportCommandLine args = report::parseReportCommandLine(given);
    if (args.exit) {
        print(stdout, args.out);
        print(stderr, args.err);
        return args.exitStatus;
    }

    // The output files are made (under their temporary names) before any work, so a folder that
    // cannot be written stops the run at once, and a run that stops leaves none of them.
    report::OutputFile::removeOnSignals();
    report::OutputFile pdf;
    report::OutputFile xlsx;
    QString why;
    if (!args.pdf.isEmpty() && !pdf.open(args.pdf, why)) return fail(why);
    if (!args.xlsx.isEmpty() && !xlsx.open(args.xlsx, why)) return fail(why);

    Progress progress(args.progress);
    progress.at(0);
    analysis::LoadOptions loadOptions;
    // The cosines follow from AngleUI and nothing in the report reads them: 14 MB a week.
    for (const analysis::Quantity q :
         {analysis::Quantity::CosA, analysis::Quantity::CosB, analysis::Quantity::CosC})
        loadOptions.leaveOut.set(static_cast<std::size_t>(q));
    loadOptions.progress = [&progress](std::int64_t done, std::int64_t total) {
        if (total > 0) progress.at(static_cast<int>(done * 70 / total));
    };
    std::optional<analysis::LoadResult> loaded = analysis::load(args.inputs, loadOptions);
    if (!loaded->ok()) return fail(loaded->error);
    const std::optional<std::size_t> chosen = chooseInstrument(*loaded, args.device, why);
    if (!chosen) return fail(why);
    // A report written over one of the logs it reads would lose them.
    for (const analysis::InstrumentLoad& in : loaded->instruments)
        for (const QString& file : in.files + in.failuresFiles)
            for (const report::OutputFile* out : {&pdf, &xlsx})
                if (!out->path().isEmpty() && QFileInfo(file).canonicalFilePath() ==
                                                  QFileInfo(out->path()).canonicalFilePath())
                    return fail(QStringLiteral("%1 is one of the readings logs read; the report "
                                               "never replaces one")
                                    .arg(file));
    const analysis::InstrumentLoad& instrument = loaded->instruments[*chosen];
    const report::ReportData d = report::buildReport(instrument, args.options);
    if (d.readings == 0)
        return fail(QStringLiteral("no readings of %1 in the span asked for").arg(d.device));
    const std::int64_t failed = d.analysis.quality.rowsFailed;
    if (failed > 0 && !d.problems.empty()) {
        const analysis::RowProblem& p = d.problems.front();
        print(stderr, QStringLiteral("orvek-report: %1 row(s) did not read and are left out (the "
                                     "first: %2 line %3: %4); the report's data quality names "
                                     "them\n")
                          .arg(failed)
                          .arg(p.file)
                          .arg(p.line)
                          .arg(p.reason));
    }
    // The readings are no longer needed: what the report shows is in `d`.
    loaded.reset();
    progress.at(80);

    if (args.json) {
        const QByteArray json =
            QJsonDocument(report::reportJson(d)).toJson(QJsonDocument::Indented);
        if (std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout) !=
                static_cast<size_t>(json.size()) ||
            std::fflush(stdout) != 0)
            return fail(QStringLiteral("cannot write the JSON to standard output"), 1);
    }
    // Before Qt Gui starts and sets the locale from the environment: libxlsxwriter prints its
    // numbers with the C library, which must keep the "." whatever the user's locale.
    if (!args.xlsx.isEmpty()) {
        std::setlocale(LC_NUMERIC, "C");
        why = report::writeXlsx(d, xlsx.temporaryPath());
        if (!why.isEmpty() || !xlsx.commit(why)) return fail(why, 1);
    }
    progress.at(85);
    if (!args.pdf.isEmpty()) {
        // No window: no display is needed. A QGuiApplication wants a private runtime folder
        // (XDG_RUNTIME_DIR) and says so on stderr without one it may use; it gets one for the run.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/orvek-report-XXXXXX"));
        if (runtime.isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QGuiApplication app(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        why = report::writePdfFile(d, pdf.temporaryPath(), [&progress](int done, int total) {
            progress.at(85 + 15 * done / total - 1);
        });
        if (!why.isEmpty() || !pdf.commit(why)) return fail(why, 1);
    }
    progress.at(100);
    return 0;
}
