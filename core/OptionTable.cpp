#include "core/OptionTable.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <utility>

#include "core/RowFile.h"

namespace orvek {
namespace {

// "--port", or "-h" for a one-letter name: the option as a user types it.
QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The long name --help shows, else the short one.
QString shownName(const QCommandLineOption& o) {
    QString shown = o.names().constFirst();
    for (const QString& n : o.names())
        if (n.size() > shown.size()) shown = n;
    return dashed(shown);
}

// `description` after `head`, its words wrapped to the 80-column terminal, each line under the
// first; a line break in it stays one, and so do runs of blanks (a column of names).
QString wrapped(const QString& head, const QString& description) {
    constexpr qsizetype kWidth = 79;
    const QString indent(head.size(), u' ');
    QString text;
    QString line = head;
    for (const QString& paragraph : description.split(u'\n')) {
        bool first = true;
        for (const QString& word : paragraph.split(u' ')) {
            if (!first && line.size() + 1 + word.size() > kWidth) {
                text += line + u'\n';
                line = indent;
                first = true;
            }
            line += (first ? QString() : QStringLiteral(" ")) + word;
            first = false;
        }
        text += line + u'\n';
        line = indent;
    }
    return text;
}

}  // namespace

OptionTable::OptionTable(QString program, QStringList synopsis, const QString& about)
    : program_(std::move(program)),
      synopsis_(std::move(synopsis)),
      parser_(std::make_unique<QCommandLineParser>()) {
    // "-port" reads as "--port", as Qt's own options are written, never as -p -o -r -t.
    parser_->setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_->setApplicationDescription(about);
}

OptionTable::OptionTable(OptionTable&&) noexcept = default;
OptionTable& OptionTable::operator=(OptionTable&&) noexcept = default;
OptionTable::~OptionTable() = default;

void OptionTable::add(const QCommandLineOption& option) {
    options_.append(option);
    parser_->addOption(option);
}

void OptionTable::addHelp(bool shortHelp) {
    add({shortHelp ? QStringList{QStringLiteral("h"), QStringLiteral("help")}
                   : QStringList{QStringLiteral("help")},
         QStringLiteral("show this help and exit")});
}

void OptionTable::addVersion() {
    add({QStringLiteral("version"), QStringLiteral("show the version and exit")});
    hasVersion_ = true;
}

void OptionTable::addArguments(const QString& name, const QString& description,
                               const QString& syntax) {
    parser_->addPositionalArgument(name, description, syntax);
    arguments_.append({name, description});
}

const QCommandLineOption* OptionTable::find(const QString& name) const {
    for (const QCommandLineOption& o : options_)
        if (o.names().contains(name)) return &o;
    return nullptr;
}

// QCommandLineParser's own words name an unknown option without its dashes and leave the value
// unnamed; the arguments are walked here by its rules to name the first problem as --help does.
QString OptionTable::firstProblem(const QStringList& args) const {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--")) break;
        if (a == QLatin1String("-") || !a.startsWith(u'-')) continue;
        const QString written = QStringView(a)
                                    .mid(a.startsWith(QLatin1String("--")) ? 2 : 1)
                                    .toString()
                                    .section(u'=', 0, 0);
        const QCommandLineOption* o = find(written);
        if (!o) return QStringLiteral("unknown argument '%1'").arg(a);
        const bool joined = a.contains(u'=');
        if (o->valueName().isEmpty()) {
            if (joined) return QStringLiteral("%1 takes no value").arg(shownName(*o));
        } else if (!joined && ++i == args.size()) {
            return QStringLiteral("%1 needs %2").arg(shownName(*o), o->valueName());
        }
    }
    return {};
}

bool OptionTable::parse(const QStringList& args) {
    error_.clear();
    if (!parser_->parse(QStringList{program_} + args)) {
        error_ = firstProblem(args);
        if (error_.isEmpty()) error_ = parser_->errorText();
        return false;
    }
    // An empty value is a value forgotten ("--log-readings $DIR" with DIR unset), never meant.
    for (const QCommandLineOption& o : options_) {
        if (o.valueName().isEmpty()) continue;
        for (const QString& v : parser_->values(o.names().constFirst())) {
            if (v.isEmpty()) {
                error_ = QStringLiteral("%1 needs %2").arg(shownName(o), o.valueName());
                return false;
            }
        }
    }
    if (arguments_.isEmpty() && !parser_->positionalArguments().isEmpty()) {
        error_ = QStringLiteral("unknown argument '%1'").arg(parser_->positionalArguments()[0]);
        return false;
    }
    return true;
}

bool OptionTable::writableFolder(const QString& name, QString& folder, QString& error) const {
    folder.clear();
    if (!isSet(name)) return true;
    const QString path = QFileInfo(value(name)).absoluteFilePath();
    if (const int e = checkFolder(path); e != 0) {
        error = QStringLiteral("%1 cannot write to '%2': %3")
                    .arg(dashed(name), path, QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    folder = path;
    return true;
}

QString OptionTable::helpText() const {
    // Laid out as QCommandLineParser::helpText() lays it out, but written here: Qt translates its
    // headings for whatever translator the program has installed (the window installs Russian),
    // and a command line's help is English everywhere, the same in every process.
    QString text;
    const QString lead = QStringLiteral("Usage: ");
    for (qsizetype i = 0; i < synopsis_.size(); ++i) {
        const QStringList lines = synopsis_[i].split(u'\n');
        text += (i == 0 ? lead : QString(lead.size(), u' ')) + program_ + u' ' + lines[0] + u'\n';
        for (qsizetype k = 1; k < lines.size(); ++k)
            text += QString(lead.size() + program_.size() + 1, u' ') + lines[k] + u'\n';
    }
    text += parser_->applicationDescription() + QStringLiteral("\n\nOptions:\n");
    QList<std::pair<QString, QString>> rows;
    for (const QCommandLineOption& o : options_) {
        QStringList names;
        for (const QString& n : o.names()) names << dashed(n);
        QString shown = names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty()) shown += QStringLiteral(" <%1>").arg(o.valueName());
        rows.append({shown, o.description()});
    }
    const qsizetype firstArgument = rows.size();
    rows += arguments_;
    qsizetype width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r == firstArgument) text += QStringLiteral("\nArguments:\n");
        text +=
            wrapped(QStringLiteral("  ") + rows[r].first.leftJustified(width + 2), rows[r].second);
    }
    return text;
}

CommandLineAnswer OptionTable::help() const {
    return {true, 0, helpText(), {}};
}

CommandLineAnswer OptionTable::version() const {
    return {true, 0, QStringLiteral("%1 %2\n").arg(program_, QStringLiteral(ORVEK_VERSION)), {}};
}

CommandLineAnswer OptionTable::bad(const QString& why) const {
    return {
        true, kBadArguments, {}, QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(program_, why)};
}

CommandLineAnswer OptionTable::helpOrVersion() const {
    if (isSet(QStringLiteral("help"))) return help();
    if (hasVersion_ && isSet(QStringLiteral("version"))) return version();
    return {};
}

}  // namespace orvek
