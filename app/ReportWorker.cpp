#include "app/ReportWorker.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace orvek {
namespace {

constexpr const char* kProgram = "orvek-report";
constexpr int kNiceness = 10;     // the report yields the CPU to the window and its port
constexpr int kEndWaitMs = 3000;  // for a cancelled run to remove its temporary file

}  // namespace

QString findReportProgram() {
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {here + u'/' + QLatin1String(kProgram),
          here + QStringLiteral("/../tools/") + QLatin1String(kProgram)}) {
        const QFileInfo f(candidate);
        if (f.isFile() && f.isExecutable()) return f.canonicalFilePath();
    }
    return QStandardPaths::findExecutable(QLatin1String(kProgram));
}

QStringList reportArguments(const QStringList& inputs, const QString& output,
                            const QString& device) {
    QStringList args{QStringLiteral("--progress")};
    args << (output.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ? QStringLiteral("--xlsx")
                                                                          : QStringLiteral("--out"))
         << output;
    if (!device.isEmpty()) args << QStringLiteral("--device") << device;
    // A name that starts with "-" would read as an option: it goes as ./NAME.
    for (const QString& in : inputs) args << (in.startsWith(u'-') ? QStringLiteral("./") + in : in);
    return args;
}

QString reasonInRussian(const QString& reason) {
    static const struct {
        QRegularExpression english;
        const char* russian;
    } kReasons[] = {
        {QRegularExpression(QStringLiteral("^(.+) is not a readings log: its header has no "
                                           "column (\\S+)$")),
         "%1 — не журнал показаний: в заголовке нет столбца %2"},
        {QRegularExpression(QStringLiteral("^(.+) is empty, not a readings log$")),
         "%1 пуст: это не журнал показаний"},
        {QRegularExpression(QStringLiteral("^(.+): no readings log \\(\\*\\.csv\\) in this "
                                           "folder$")),
         "в папке %1 нет журналов показаний (*.csv)"},
        {QRegularExpression(QStringLiteral("^cannot read (.+): no such file or folder$")),
         "нет файла или папки %1"},
        {QRegularExpression(QStringLiteral("^cannot read (.+): (.+)$")),
         "не удаётся прочитать %1: %2"},
        {QRegularExpression(QStringLiteral("^no row of the inputs is a reading: (.+)$")),
         "ни одна строка не читается как показание (%1)"},
        {QRegularExpression(QStringLiteral("^no readings in the inputs$")),
         "в файлах нет показаний"},
        {QRegularExpression(QStringLiteral("^cannot write (.+): (.+)$")),
         "не удаётся записать %1: %2"},
    };
    for (const auto& r : kReasons) {
        const QRegularExpressionMatch m = r.english.match(reason);
        if (!m.hasMatch()) continue;
        QString text = QString::fromUtf8(r.russian);
        for (int k = 1; k <= m.lastCapturedIndex(); ++k) text = text.arg(m.captured(k));
        return text;
    }
    return reason;
}

QStringList severalInstruments(const QString& error) {
    static const QRegularExpression several(
        QStringLiteral("several instruments: (.+); choose one with --device"));
    const QRegularExpressionMatch m = several.match(error);
    return m.hasMatch() ? m.captured(1).split(QStringLiteral(", ")) : QStringList();
}

ReportWorker::ReportWorker(QString program, QObject* parent)
    : QObject(parent), program_(program.isEmpty() ? findReportProgram() : std::move(program)) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Offscreen, whatever the window runs on: the report needs no display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(env);
    process_.setChildProcessModifier([] { [[maybe_unused]] const int n = ::nice(kNiceness); });
    connect(&process_, &QProcess::readyReadStandardOutput, this, &ReportWorker::readProgress);
    connect(&process_, &QProcess::finished, this, &ReportWorker::ended);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        failedToStart_ = true;
        ReportResult r;
        r.output = output_;
        r.error = QStringLiteral("программа %1 не запускается: %2")
                      .arg(program_.isEmpty() ? QLatin1String(kProgram) : program_,
                           process_.errorString());
        emit finished(r);
    });
}

ReportWorker::~ReportWorker() {
    if (!running()) return;
    process_.disconnect(this);
    process_.terminate();
    if (!process_.waitForFinished(kEndWaitMs)) process_.kill();
    process_.waitForFinished(kEndWaitMs);
}

bool ReportWorker::start(const QStringList& inputs, const QString& output, const QString& device) {
    if (running()) return false;
    output_ = output;
    cancelled_ = false;
    failedToStart_ = false;
    process_.start(program_.isEmpty() ? QLatin1String(kProgram) : program_,
                   reportArguments(inputs, output, device));
    return true;
}

void ReportWorker::cancel() {
    if (!running()) return;
    cancelled_ = true;
    process_.terminate();  // SIGTERM: the program removes what it had begun to write
}

void ReportWorker::readProgress() {
    while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("progress ")) emit progress(line.mid(9).toInt());
    }
}

void ReportWorker::ended(int exitCode, QProcess::ExitStatus status) {
    if (failedToStart_) return;
    readProgress();
    ReportResult r;
    r.output = output_;
    // A run that finished before the cancel reached it made its report whole: saved all the same.
    r.ok = status == QProcess::NormalExit && exitCode == 0;
    r.cancelled = cancelled_ && !r.ok;
    if (!r.ok && !cancelled_) {
        // The program's first line of stderr, without its name; a crash says so.
        const QString said = QString::fromLocal8Bit(process_.readAllStandardError());
        QString first = said.section(u'\n', 0, 0);
        if (first.startsWith(QLatin1String("orvek-report: "))) first = first.mid(14);
        r.error = status == QProcess::CrashExit
                      ? QStringLiteral("программа %1 прервалась").arg(QLatin1String(kProgram))
                      : first;
        r.devices = severalInstruments(first);
    }
    process_.readAllStandardError();
    emit finished(r);
}

}  // namespace orvek
