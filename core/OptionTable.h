#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

namespace orvek {

// What a program's command line answers before the program runs. Parsing is pure: main prints
// `out` to stdout and `err` to stderr, and exits with `exitStatus` when `exit` is set.
struct CommandLineAnswer {
    bool exit = false;   // --help, --version or a bad argument: print and stop
    int exitStatus = 0;  // 0, or kBadArguments
    QString out;
    QString err;
};

inline constexpr int kBadArguments = 2;

// One program's options, declared once through QCommandLineParser: its --help, its errors for a
// bad argument and (held to --help by the manpages test) its manual page all come from the one
// table. A program's command line follows one order: the table is parsed, each given value is
// judged on its own (a bad one ends the program, whatever else was asked), then --help and
// --version answer, then what the options ask for together is judged. tools/RecordCommandLine.cpp
// is the example to copy.
class OptionTable {
  public:
    // `synopsis`: the usage lines, each without the program's name ("--port PATH [--json]");
    // `about`: the paragraph --help prints under them.
    OptionTable(QString program, QStringList synopsis, const QString& about);
    OptionTable(OptionTable&&) noexcept;
    OptionTable& operator=(OptionTable&&) noexcept;
    ~OptionTable();

    // "--help" and "--version" as every program words them; `shortHelp` adds "-h".
    void addHelp(bool shortHelp = false);
    void addVersion();
    void add(const QCommandLineOption& option);
    // A program that takes arguments besides its options (orvek-decode's files); without one, any
    // such argument is a bad one.
    void addArguments(const QString& name, const QString& description, const QString& syntax);

    // Parses `args` (without the program's name). False for an unknown option, an option without
    // its value, an empty value or a value given to an option that takes none; error() then says
    // which, in one line that names the option as --help shows it.
    bool parse(const QStringList& args);
    const QString& error() const { return error_; }

    bool isSet(const QString& name) const { return parser_->isSet(name); }
    QString value(const QString& name) const { return parser_->value(name); }
    QStringList values(const QString& name) const { return parser_->values(name); }
    QStringList arguments() const { return parser_->positionalArguments(); }
    // The folder option `name` gives, as an absolute path, checked for writing now: a mistyped one
    // stops the program before it starts instead of leaving it to keep nothing. Empty when not
    // given; false, with why in `error`, when it cannot be written.
    bool writableFolder(const QString& name, QString& folder, QString& error) const;

    QString helpText() const;
    // The answers every program gives alike.
    CommandLineAnswer help() const;     // the help text on stdout, exit status 0
    CommandLineAnswer version() const;  // "orvek-record 6.3"
    // "orvek-record: WHY" and where to look, on stderr; exit status 2.
    CommandLineAnswer bad(const QString& why) const;
    // help() or version() when either was asked for, else nothing to answer (exit unset).
    CommandLineAnswer helpOrVersion() const;

  private:
    const QCommandLineOption* find(const QString& name) const;
    QString firstProblem(const QStringList& args) const;

    QString program_;
    QStringList synopsis_;
    QList<QCommandLineOption> options_;
    std::unique_ptr<QCommandLineParser> parser_;  // held apart: QCommandLineParser cannot move
    QString error_;
    QList<std::pair<QString, QString>> arguments_;  // name, description
    bool hasVersion_ = false;
};

// A program's parsed command line (a struct deriving from CommandLineAnswer) that only answers.
template <typename Parsed>
Parsed answerOnly(const CommandLineAnswer& answer) {
    Parsed parsed;
    static_cast<CommandLineAnswer&>(parsed) = answer;
    return parsed;
}

}  // namespace orvek
