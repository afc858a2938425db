#pragma once
// Shared pieces of the command-line front end: argument parsing, errors, progress lines.
#include "imaging/color_info.h"
#include "imaging/progress.h"
#include "workflow/unzip.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace vantorel::cli {

// A failure to report as "error: <message>" with a non-zero exit status.
struct CliError : std::runtime_error {
    using std::runtime_error::runtime_error;
    explicit CliError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Splits "--name value" options, "--flag" switches and positional arguments. Options not
// declared are refused, so a typo never passes silently.
class ArgParser {
  public:
    ArgParser(const QStringList& args, const QSet<QString>& valueOptions,
              const QSet<QString>& flagOptions);
    const QStringList& positional() const { return m_positional; }
    bool has(const QString& name) const;
    std::optional<QString> value(const QString& name) const;
    QString valueOr(const QString& name, const QString& fallback) const;

    // Typed readers: throw CliError naming the option when the text is not a number.
    std::optional<int> intValue(const QString& name) const;
    std::optional<double> doubleValue(const QString& name) const;
    // "WxH" (also "W,H"): two numbers; throws CliError when malformed.
    std::optional<std::pair<double, double>> pairValue(const QString& name) const;

  private:
    QStringList m_positional;
    QMap<QString, QString> m_values;
    QSet<QString> m_flags;
};

// Progress of one long step on standard error. On a terminal one line "<label>  45%" is
// rewritten in place and ends at 100%; otherwise a plain line is printed at every tenth.
// Nothing is printed when the command runs with --quiet.
class StderrProgress final : public imaging::Progress {
  public:
    explicit StderrProgress(QString label);
    // Completes an open line: at 100% when the step ended normally, as it stands when an
    // exception is leaving the step.
    ~StderrProgress() override;
    StderrProgress(const StderrProgress&) = delete;
    StderrProgress& operator=(const StderrProgress&) = delete;
    // Also where a stop asked for by Ctrl-C or SIGTERM takes effect (imaging::Cancelled).
    void setProgress(int percent) override;
    void processEvents() override;
    // The step is done: shows 100% and ends the line. The next report starts a new line.
    void finish();

  private:
    void show(int percent);

    QString m_label;
    int m_shown = -1; // percent last shown in this run; -1 before the run's first report
    bool m_terminal;
    int m_exceptionsAtStart;
};

// Whether progress is silenced (--quiet).
bool quiet();
void setQuiet(bool on);

// One progress line for the first-start installation of the sample content.
workflow::UnzipDisplay stderrUnzipDisplay();

// "1 tile", "2 tiles": a count with its noun in the right number.
QString countOf(qint64 n, const QString& one, const QString& many);

void printOut(const QString& line); // a line on standard output
void printErr(const QString& line); // a line on standard error
// "error: <message>" on standard error, as one line whatever the message holds.
void printError(const QString& message);

// The Mosaic.Prj a PROJECT argument names: the file itself, or the one in that folder.
// Throws CliError when it does not exist.
QString projectFileArgument(const QString& given);

// Refuses, before any work, an output file that cannot be written: its folder missing or
// not writable, a folder in its place, a file there that cannot be replaced. what names the
// option ("--out").
void checkOutputFile(const QString& path, const QString& what);
// Refuses an output path that is one of the command's inputs, comparing canonical paths:
// the file inputFile (may be empty), or a file of a library or project folder being read
// (its imagelib.dat, Mosaic.Prj, mainimage.jpg, preview.jpg or anything in ready/ or
// source/). mayReplace names files of those folders the command writes anyway.
void refuseInputAsOutput(const QString& path, const QString& what, const QString& inputFile,
                         const QStringList& inputFolders, const QStringList& mayReplace = {});

// An opaque colour from "RRGGBB" (a leading '#' allowed); throws CliError naming what, for
// anything else.
imaging::TAlphaColor colourArgument(const QString& text, const QString& what);

// The commands; each returns the exit status or throws CliError.
int runLibCreate(const QStringList& args);
int runLibAdd(const QStringList& args);
int runLibInfo(const QStringList& args);
int runMake(const QStringList& args);
int runRender(const QStringList& args);
int runInstallContent(const QStringList& args);
int runPick(const QStringList& args);
int runPen(const QStringList& args);
int runGrout(const QStringList& args);
int runWorkplan(const QStringList& args);
int runSheets(const QStringList& args);
int runStats(const QStringList& args);
int runCards(const QStringList& args);
int runRobot(const QStringList& args);
int runInfo(const QStringList& args);
int runWeb(const QStringList& args);

} // namespace vantorel::cli
