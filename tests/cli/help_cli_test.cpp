// What vantorel-cli says about itself (help, manual page) and how it shows progress.
#include "cli_runner.h"
#include "test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

using vantorel::test::cli;
using vantorel::test::CliRun;
using vantorel::test::lines;
using vantorel::test::ScratchDir;
using S = QStringList;

namespace {

// The command names `vantorel-cli help` lists.
QStringList listedCommands() {
    // The help text is read only after the exact line "commands:" and only until the first line
    // not indented by two spaces, so indented lines in any earlier section are never taken for
    // commands.
    const CliRun r = cli(S{QStringLiteral("help")});
    QStringList names;
    bool inList = false;
    for (const QString& line : lines(r.out)) {
        if (line == QLatin1String("commands:")) {
            inList = true;
            continue;
        }
        // Any unindented line after the header ends the list, including a blank line, because it
        // lacks the two leading spaces.
        if (inList && !line.startsWith(QLatin1String("  "))) break;
        // An entry is two spaces, a name of lower-case letters and hyphens, at least one space,
        // then a non-space character. A line such as "  lib-add  add photos" yields "lib-add". The
        // help entry itself is dropped, so callers only loop over commands that have their own
        // help.
        static const QRegularExpression kEntry(QStringLiteral("^  ([a-z-]+) +\\S"));
        if (const auto m = kEntry.match(line);
            inList && m.hasMatch() && m.captured(1) != QLatin1String("help"))
            names << m.captured(1);
    }
    return names;
}

// The options a command's help documents: "--name" of every "  --name ..." line.
QStringList documentedOptions(const QString& help) {
    QStringList names;
    // Only options at the start of a two-space-indented line count, so options mentioned in the
    // usage line or inside descriptions are not collected. "  --out FILE ..." gives "--out".
    static const QRegularExpression kOption(QStringLiteral("^  (--[a-z-]+)"));
    for (const QString& line : lines(help))
        if (const auto m = kOption.match(line); m.hasMatch()) names << m.captured(1);
    return names;
}

} // namespace

// Every command explains itself: purpose, usage, each option of the usage line documented,
// an example; and every documented option is one the command accepts.
TEST(HelpCli, EveryCommandDocumentsEveryOption) {
    // These two must be present, so an empty or misparsed list cannot let the loop below pass
    // without checking anything.
    const QStringList commands = listedCommands();
    ASSERT_TRUE(commands.contains(QStringLiteral("make")));
    ASSERT_TRUE(commands.contains(QStringLiteral("lib-add")));
    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        const CliRun r = cli(S{command, QStringLiteral("--help")});
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("vantorel-cli %1: ").arg(command)));
        EXPECT_TRUE(r.out.contains(QStringLiteral("example")));
        // Both ways of asking, "CMD --help" and "help CMD", must print identical text.
        EXPECT_EQ(cli(S{QStringLiteral("help"), command}).out, r.out);

        // Takes the text after the first "usage: " up to the first blank line, so only the usage
        // paragraph is searched for options.
        const QString usage =
            r.out.section(QStringLiteral("usage: "), 1).section(QStringLiteral("\n\n"), 0, 0);
        const QStringList documented = documentedOptions(r.out);
        static const QRegularExpression kUsed(QStringLiteral("(--[a-z-]+)"));
        for (auto it = kUsed.globalMatch(usage); it.hasNext();) {
            const QString option = it.next().captured(1);
            EXPECT_TRUE(documented.contains(option)) << option.toStdString();
        }
        for (const QString& option : documented) {
            // Except for these two, every documented option is probed with the dummy value 1.
            if (option == QLatin1String("--quiet") || option == QLatin1String("--help")) continue;
            // Without the required arguments the command stops early; what matters is that
            // it does not call the option unknown.
            const CliRun tried = cli(S{command, option, QStringLiteral("1")});
            // Only the unknown-option message is checked. The exit status and any other error are
            // ignored because the dummy value or missing arguments may be rejected.
            EXPECT_FALSE(tried.err.contains(QStringLiteral("unknown option")))
                << option.toStdString() << ": " << tried.err.toStdString();
        }
    }
}

TEST(HelpCli, ManualPageAndCompletionCoverTheCommands) {
    const CliRun man = cli(S{QStringLiteral("help"), QStringLiteral("--man")});
    ASSERT_EQ(man.status, 0);
    // The manual page starts with a roff title line in which the hyphen of the program name is
    // escaped.
    EXPECT_TRUE(man.out.startsWith(QLatin1String(".TH VANTOREL\\-CLI 1 ")));
    const CliRun completion = cli(S{QStringLiteral("help"), QStringLiteral("--bash-completion")});
    ASSERT_EQ(completion.status, 0);
    EXPECT_TRUE(completion.out.contains(QLatin1String("complete -o filenames -F _vantorel_cli")));
    for (const QString& command : listedCommands()) {
        SCOPED_TRACE(command.toStdString());
        // Each command must be a roff subsection heading with its hyphens escaped, so lib-add must
        // appear as ".SS lib\-add".
        EXPECT_TRUE(
            man.out.contains(QStringLiteral(".SS ") +
                             QString(command).replace(QLatin1Char('-'), QStringLiteral("\\-"))));
        // The completion script needs a case branch for each command, indented by four spaces,
        // e.g. "    make)".
        EXPECT_TRUE(completion.out.contains(QStringLiteral("    %1)").arg(command)));
    }
    EXPECT_TRUE(completion.out.contains(QLatin1String("60_hexagon")));

    // An unknown help topic exits with status 2 and writes nothing to standard output.
    const CliRun unknown = cli(S{QStringLiteral("help"), QStringLiteral("frobnicate")});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(unknown.out.isEmpty());
}

// Progress on a log: plain lines, at most one per tenth, each step ending at 100%; the first
// installation of the sample content is one such step, not a line per file. --quiet keeps
// standard error empty.
TEST(HelpCli, ProgressIsOneStepPerLineAndQuietIsSilent) {
    // Passed to both runs below as their home directory, so the first run is the one that installs
    // the sample content.
    ScratchDir home;
    const S make = {QStringLiteral("make"),
                    QStringLiteral("--sample"),
                    QStringLiteral("1"),
                    QStringLiteral("--seed"),
                    QStringLiteral("1"),
                    QStringLiteral("--tiles"),
                    QStringLiteral("8x6"),
                    QStringLiteral("--tile-size"),
                    QStringLiteral("10x10"),
                    QStringLiteral("--out"),
                    home.file(QStringLiteral("m.png"))};
    const CliRun r = cli(make, home.path());
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QMap<QString, QStringList> steps;
    // Every line of standard error must be "label N%". Lines are grouped by label, so "drawing the
    // mosaic 40%" appends "40" to that step's list.
    static const QRegularExpression kLine(QStringLiteral("^(.+) (\\d+)%$"));
    for (const QString& line : lines(r.err)) {
        const auto m = kLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        steps[m.captured(1)] << m.captured(2);
    }
    // QMap returns its keys sorted, which is why this order is expected rather than the order in
    // which the steps run.
    ASSERT_EQ(steps.keys(), (S{QStringLiteral("drawing the mosaic"),
                               QStringLiteral("installing the sample content")}));
    for (const QStringList& percents : steps) {
        // At most one line per tenth allows at most 11 values, 0 through 100.
        EXPECT_LE(percents.size(), 11);
        EXPECT_EQ(percents.last(), QStringLiteral("100"));
    }

    // --quiet goes before the command name, as a global option. This run reuses the same home,
    // where the first run has already installed the sample content.
    const CliRun quiet = cli(S{QStringLiteral("--quiet")} + make, home.path());
    ASSERT_EQ(quiet.status, 0) << quiet.err.toStdString();
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
    // Results on standard output are still printed under --quiet.
    EXPECT_TRUE(quiet.out.contains(QLatin1String("distinct tiles")));
}

// On a terminal each step is one line, rewritten in place up to 100%.
TEST(HelpCli, ProgressOnATerminalRewritesOneLinePerStep) {
    // script(1) runs the command under a pseudo-terminal, so the program sees a terminal on
    // standard error. Without script the test is skipped rather than failed.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty()) GTEST_SKIP() << "no script(1) to give the program a terminal";
    ScratchDir home;
    // The redirections apply in order: standard error goes to the terminal, then standard output
    // goes to /dev/null. Only the progress reaches the captured output.
    const QString command =
        QStringLiteral("'%1' make --sample 1 --seed 1 --tiles 8x6 --tile-size 10x10 --out '%2' "
                       "2>&1 >/dev/null")
            .arg(QStringLiteral(VANTOREL_CLI_PATH), home.file(QStringLiteral("m.png")));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    // -q silences script's own messages, -e returns the child's exit code, -c gives the command,
    // and the typescript file is /dev/null.
    p.start(script, {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    // The whole run gets three minutes.
    ASSERT_TRUE(p.waitForFinished(180000));
    ASSERT_EQ(p.exitCode(), 0);
    // The terminal turns each line end into CR LF.
    const QStringList shown = QString::fromLocal8Bit(p.readAllStandardOutput())
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Exactly two lines are expected: each step rewrites its line with carriage returns and ends
    // it with a line end only once it reaches 100%.
    ASSERT_EQ(shown.size(), 2) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown[0].endsWith(QLatin1String("\rinstalling the sample content 100%")));
    EXPECT_TRUE(shown[1].endsWith(QLatin1String("\rdrawing the mosaic 100%")));
    // More than two carriage returns in the drawing line show that it was rewritten several times
    // before it finished.
    EXPECT_GT(shown[1].count(QLatin1Char('\r')), 2);
}
