// The command-line tools print what they are asked for and nothing else: a clean run leaves
// standard error empty, whatever runtime folder Qt finds (none, as under cron or a bare root
// shell; one of the user's own; one it may not use) and whoever runs them. Qt's own warnings
// ("QStandardPaths: XDG_RUNTIME_DIR not set, …") are what this looks for.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <iostream>

#include "capture/Capture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SampleFrames.h"

namespace {

struct QuietRun {
    const char* name;
    const char* program;  // "decode" or "sim"
    // %IN is a file of worked messages, %CAP a wire capture, %OUT a new file to write.
    QStringList args;
    bool stdinFromInput = false;
    bool writesOut = false;
};
using orvek::testing::PrintTo;  // a table's row prints as its name

struct RuntimeFolder {
    const char* name;
    enum Kind { None, Own, WrongMode } kind;
};
const RuntimeFolder kRuntimeFolders[] = {
    {"no XDG_RUNTIME_DIR", RuntimeFolder::None},
    {"XDG_RUNTIME_DIR of the user's own", RuntimeFolder::Own},
    {"XDG_RUNTIME_DIR open to all (mode 0755)", RuntimeFolder::WrongMode},
};

#if !defined(__SANITIZE_ADDRESS__)
// Whether a user other than the owner may reach `path` (TMPDIR may be a private folder).
bool othersMayEnter(QString path) {
    for (; !path.isEmpty() && path != "/"; path = QFileInfo(path).path()) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return false;
    }
    return true;
}
#endif

// Every run and its files live in one folder that another user may read, with the programs
// copied in, so that the same runs can be made as "nobody" when the tests run as root.
class QuietTools : public ::testing::TestWithParam<QuietRun> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        decode = place(QStringLiteral(ORVEK_DECODE_BIN));
        sim = place(QStringLiteral(ORVEK_SIM_BIN));
        input = dir.filePath("messages.txt");
        QFile in(input);
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        in.write(QByteArray("12:30:45 ok\r\n") + orvek::testing::kkkExample().toLatin1() +
                 orvek::testing::techExample().toLatin1());
        in.close();
        capture = dir.filePath("made.cap");
        QProcess p;
        p.start(sim, {"--capture", capture, "--frames", "6", "--seed", "3"});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // With a clock, as the recorder writes it: one without is said to have none, rightly.
        QFile made(capture);
        ASSERT_TRUE(made.open(QIODevice::ReadWrite));
        const QByteArray body = made.readAll();
        ASSERT_TRUE(body.startsWith(orvek::kCaptureHeader));
        made.resize(0);
        made.write("# orvek capture 2 2026-12-16T11:30:05.123Z +03:00\n" +
                   body.mid(qstrlen(orvek::kCaptureHeader)));
        made.close();
        ::chmod(QFile::encodeName(capture).constData(), 0644);
    }

    QString place(const QString& program) {
        const QString copy = dir.filePath(QFileInfo(program).fileName());
        EXPECT_TRUE(QFile::copy(program, copy));
        return copy;
    }

    // A folder for one run's runtime folder or output, owned by `uid`, with `mode`.
    QString folder(uid_t uid, mode_t mode) {
        const QString path = dir.filePath(QStringLiteral("f%1").arg(next++));
        EXPECT_TRUE(QDir().mkdir(path));
        const QByteArray p = QFile::encodeName(path);
        EXPECT_EQ(::chown(p.constData(), uid, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(::chmod(p.constData(), mode), 0);
        return path;
    }

    // Runs the case as `uid` (through setpriv when that is not the test's own) in an
    // environment that holds PATH, the runtime folder asked for and nothing else but the
    // sanitizers' settings, which no Qt reads. Expects a clean exit and an empty stderr.
    void runAs(const QuietRun& r, uid_t uid, const RuntimeFolder& runtime) {
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        const QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
        for (const char* keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (mine.contains(keep)) env.insert(keep, mine.value(keep));
        if (runtime.kind == RuntimeFolder::Own)
            env.insert("XDG_RUNTIME_DIR", folder(uid, 0700));
        else if (runtime.kind == RuntimeFolder::WrongMode)
            env.insert("XDG_RUNTIME_DIR", folder(uid, 0755));

        const QString out = folder(uid, 0755) + "/out";
        QStringList args;
        for (QString a : r.args)
            args << a.replace("%IN", input).replace("%CAP", capture).replace("%OUT", out);
        QString program = QString(r.program) == "decode" ? decode : sim;
        if (uid != ::geteuid()) {
            args = QStringList{"--reuid", QString::number(uid), "--regid",
                               "nogroup", "--clear-groups",     program} +
                   args;
            program = "/usr/bin/setpriv";
        }
        QProcess p;
        p.setProcessEnvironment(env);
        if (r.stdinFromInput) p.setStandardInputFile(input);
        p.start(program, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        EXPECT_FALSE(p.readAllStandardOutput().isEmpty());
        EXPECT_EQ(err.toStdString(), "");
        if (r.writesOut) {
            EXPECT_GT(QFileInfo(out).size(), 0) << out.toStdString();
        }
    }

    QTemporaryDir dir;
    QString decode, sim, input, capture;
    int next = 0;
};

TEST_P(QuietTools, ACleanRunWritesNothingOnStandardError) {
    std::vector<uid_t> users{::geteuid()};
#if !defined(__SANITIZE_ADDRESS__)
    // As root, also as an ordinary user (a sanitizer build's settings name files in the build
    // tree, which that user may not read, so those builds run as the tests' own user only).
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (nobody && othersMayEnter(dir.path()))
        users.push_back(nobody->pw_uid);
    else if (nobody)
        std::cerr << "not run as nobody: it may not enter " << dir.path().toStdString() << "\n";
#endif
    for (uid_t uid : users) {
        for (const RuntimeFolder& runtime : kRuntimeFolders) {
            SCOPED_TRACE(QStringLiteral("uid %1, %2").arg(uid).arg(runtime.name).toStdString());
            runAs(GetParam(), uid, runtime);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachToolAndMode, QuietTools,
    ::testing::Values(
        QuietRun{"DecodeAFile", "decode", {"%IN"}},
        QuietRun{"DecodeInSixteenByteReads", "decode", {"--chunk", "16", "%IN"}},
        QuietRun{"DecodeFromAPipe", "decode", {"-"}, true},
        QuietRun{"DecodeWithTheDiagramSaved", "decode", {"--diagram", "%OUT", "%IN"}, false, true},
        QuietRun{"ReplayACapture", "decode", {"--timed", "%CAP"}},
        QuietRun{"ReplayACaptureWithTheDiagramSaved",
                 "decode",
                 {"--timed", "--diagram", "%OUT", "%CAP"},
                 false,
                 true},
        QuietRun{"DecodeHelp", "decode", {"--help"}},
        QuietRun{"SimulateACapture", "sim", {"--capture", "%OUT", "--frames", "20"}, false, true},
        QuietRun{"SimulatorHelp", "sim", {"--help"}}),
    [](const ::testing::TestParamInfo<QuietRun>& info) { return std::string(info.param.name); });

}  // namespace
