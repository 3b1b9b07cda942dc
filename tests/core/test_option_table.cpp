/*
 * Turns argument lists into set options, an error text or a finished answer, and checks the exact
 * words of each. tool() builds the same small table for the tests, so expected texts such as
 * "--port needs PATH" and the columns of the help follow from its entries. parse() leaves its
 * outcome in the table, which is why it comes before error(), value(), isSet() and
 * helpOrVersion(), and why each argument list gets a fresh table.
 */
#include <gtest/gtest.h>

#include "core/OptionTable.h"
#include "tests/support/QtPrinters.h"

namespace orvek {
namespace {

OptionTable tool() {
    OptionTable t(QStringLiteral("tool"),
                  {QStringLiteral("--port PATH\n[--quiet]"), QStringLiteral("--help")},
                  QStringLiteral("Does little."));
    // Names are given without dashes; the third text names the value and makes the option need
    // one, while "quiet" below has none and is a switch.
    t.add({QStringLiteral("port"), QStringLiteral("the device"), QStringLiteral("PATH")});
    t.add({QStringLiteral("quiet"),
           QStringLiteral("say little: a description long enough to be wrapped to the terminal's "
                          "eighty columns, twice over at least, so the second line shows")});
    t.add({QStringLiteral("mode"), QStringLiteral("one of:\nfast    quickly\nslow    slowly"),
           QStringLiteral("MODE")});
    // Brings --help with its short name -h, which the tests use without any entry of their own
    // above.
    t.addHelp(true);
    return t;
}

// Every program reads its arguments through a table, so each of these is the rule for all.
TEST(OptionTable, BadArgumentsAreNamedAsTheUserTypedThem) {
    const struct {
        const char* why;
        QStringList args;
        const char* says;  // "" when the arguments are good
    } rows[] = {
        {"an option and its value", {"--port", "/dev/x", "--quiet"}, ""},
        {"the value after =, one dash", {"-port=/dev/x", "-quiet"}, ""},
        {"a value that looks like an option is still the value", {"--port", "--quiet"}, ""},
        {"an unknown option as typed", {"--quiet", "--bogus=1"}, "unknown argument '--bogus=1'"},
        {"an unknown one-dash option", {"-x"}, "unknown argument '-x'"},
        {"the first problem is told", {"--nope", "--port"}, "unknown argument '--nope'"},
        {"a value missing at the end", {"--quiet", "--port"}, "--port needs PATH"},
        {"an empty value", {"--port", ""}, "--port needs PATH"},
        {"an empty value after =", {"--port="}, "--port needs PATH"},
        {"a value to a switch", {"--quiet=yes"}, "--quiet takes no value"},
        {"the short name of help", {"-h=1"}, "--help takes no value"},
        {"an argument where none is taken", {"--quiet", "file"}, "unknown argument 'file'"},
        {"after --, an argument still", {"--", "--quiet"}, "unknown argument '--quiet'"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        OptionTable t = tool();
        const bool good = t.parse(r.args);
        // Both outcomes hang on the same text: an empty one asks for success and an empty error(),
        // so a parse that succeeds but leaves an error behind fails too.
        EXPECT_EQ(good, *r.says == '\0');
        EXPECT_EQ(t.error(), QString::fromUtf8(r.says));
    }
    // The rows show only that this list is accepted; here the second word must have gone to --port
    // and must not also have set the switch.
    OptionTable t = tool();
    ASSERT_TRUE(t.parse({"--port", "--quiet"}));
    EXPECT_EQ(t.value("port"), "--quiet");
    EXPECT_FALSE(t.isSet("quiet"));
}

TEST(OptionTable, TheAnswersAreAlikeForEveryProgram) {
    const OptionTable t = tool();
    // Needs no parse() before it: the message is handed in, and the answer adds the program's name
    // in front and the hint after.
    const CommandLineAnswer bad = t.bad(QStringLiteral("--port needs PATH"));
    EXPECT_TRUE(bad.exit);
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.out, QString());
    EXPECT_EQ(bad.err, "tool: --port needs PATH\nTry 'tool --help'.\n");
    EXPECT_EQ(t.version().out, "tool 6.3\n");
    EXPECT_EQ(t.help().exitStatus, 0);
    EXPECT_EQ(t.help().out, t.helpText());

    OptionTable asked = tool();
    ASSERT_TRUE(asked.parse({"-h"}));
    // Answers from what parse() found, so -h must give the full help, while a table that saw only
    // --quiet gives an answer that does not exit.
    EXPECT_EQ(asked.helpOrVersion().out, t.helpText());
    OptionTable none = tool();
    ASSERT_TRUE(none.parse({"--quiet"}));
    EXPECT_FALSE(none.helpOrVersion().exit);
}

// QCommandLineParser's layout, the same in every process whatever translator it installed.
TEST(OptionTable, HelpListsTheTableUnderTheSynopsisWrappedToEightyColumns) {
    const QString help = tool().helpText();
    const QStringList lines = help.split('\n');
    // Descriptions start at column 17: two spaces, the 13 characters of "--port <PATH>", two more
    // spaces. The second synopsis line is indented by 12, the length of "Usage: tool ".
    EXPECT_EQ(lines.mid(0, 9),
              (QStringList{"Usage: tool --port PATH", "            [--quiet]", "       tool --help",
                           "Does little.", "", "Options:", "  --port <PATH>  the device",
                           "  --quiet        say little: a description long enough to be wrapped "
                           "to the",
                           "                 terminal's eighty columns, twice over at least, so "
                           "the second"}));
    for (const QString& line : lines) EXPECT_LE(line.size(), 79) << line.toStdString();
    // A column of names in a description stays one.
    EXPECT_TRUE(help.contains("  --mode <MODE>  one of:\n                 fast    quickly\n"));
    EXPECT_TRUE(help.endsWith("  -h, --help     show this help and exit\n"));
}

}  // namespace
}  // namespace orvek
