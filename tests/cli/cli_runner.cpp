/*
 * Starts vantorel-cli as a child process with a prepared environment, waits for it, and returns
 * its exit code with all it wrote to stdout and stderr. lines and errorLines split that text for
 * the tests.
 */
#include "cli_runner.h"

#include <QProcess>
#include <QTemporaryDir>

namespace vantorel::test {

CliRun cli(const QStringList& args, const QString& home) {
    return cliWithEnv(args, {}, {}, home);
}

CliRun cliWithEnv(const QStringList& args, const QStringList& setEnv,
                  const QStringList& unsetEnv, const QString& home) {
    // A runtime folder of our own keeps Qt's warning about a missing one off stderr.
    static const QTemporaryDir runtimeDir;
    // The static runtime folder is made once and shared by every run in the test process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    // The offscreen platform lets the CLI start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!home.isEmpty()) {
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    }
    for (const QString& e : setEnv) {
        // Each entry is split at its first '=', so "A=b=c" sets A to "b=c".
        const qsizetype eq = e.indexOf(QLatin1Char('='));
        env.insert(e.left(eq), e.mid(eq + 1));
    }
    // Removals run last, so a name in unsetEnv is gone even when it was set above, including
    // XDG_RUNTIME_DIR.
    for (const QString& name : unsetEnv) env.remove(name);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VANTOREL_CLI_PATH), args);
    CliRun r;
    // After 180 s the child is killed; the result keeps status -1 and has "timed out" as its only
    // error text.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    // A crash reports -1 instead of an exit code.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QStringList lines(const QString& text) {
    // Empty parts are dropped, so a trailing newline adds no line.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList errorLines(const CliRun& r) {
    QStringList found;
    for (const QString& l : lines(r.err))
        if (l.startsWith(QLatin1String("error: "))) found << l;
    return found;
}

} // namespace vantorel::test
