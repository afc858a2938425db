/*
 * Turns the words of a command line into positional arguments, option values and flags, with typed
 * readers that throw CliError naming the option. Long steps report progress on standard error
 * through StderrProgress: on a terminal it rewrites one line, elsewhere it prints a line at each
 * tenth. Every report first checks for a requested stop. One process-wide quiet switch, read at
 * each print, silences every progress object at once. Results print one line per call and errors
 * always as a single "error: " line. Output paths are vetted before any work: they must be
 * writable and must not be one of the command's own inputs.
 */
#include "cli/cli_common.h"
#include "imaging/cancellation.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>

namespace vantorel::cli {

// Options are matched by their exact name after the two dashes, in a single pass. "--tile=200x200"
// and "--tile 200x200" give the same value. A later value option of the same name replaces an
// earlier one, and a repeated flag counts once. A word with one dash, such as "-5", and a lone
// "--" are both kept as positional words.
ArgParser::ArgParser(const QStringList& args, const QSet<QString>& valueOptions,
                     const QSet<QString>& flagOptions) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!a.startsWith(QLatin1String("--")) || a == QLatin1String("--")) {
            m_positional << a;
            continue;
        }
        QString name = a.mid(2);
        QString inlineValue;
        bool hasInline = false;
        // Only the first '=' splits the word, so "--name=a=b" gives the value "a=b".
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
            hasInline = true;
        }
        if (valueOptions.contains(name)) {
            if (hasInline) {
                m_values[name] = inlineValue;
            } else {
                // The word after a value option is taken whatever it looks like: "--name --tile"
                // makes "--tile" the name. Only a value option in last place fails for want of a
                // value.
                if (i + 1 >= args.size())
                    throw CliError(QStringLiteral("option --%1 needs a value").arg(name));
                m_values[name] = args[++i];
            }
        } else if (flagOptions.contains(name) && !hasInline) {
            m_flags.insert(name);
        } else {
            throw CliError(QStringLiteral("unknown option --%1").arg(name));
        }
    }
}

// True for a flag or a value option that was given. An empty value, as in "--name=", also counts
// as given.
bool ArgParser::has(const QString& name) const {
    return m_flags.contains(name) || m_values.contains(name);
}

// Returns an empty optional only when the option was not given. An explicitly empty value comes
// back as an empty string.
std::optional<QString> ArgParser::value(const QString& name) const {
    auto it = m_values.find(name);
    if (it == m_values.end()) return std::nullopt;
    return *it;
}

QString ArgParser::valueOr(const QString& name, const QString& fallback) const {
    return value(name).value_or(fallback);
}

// An absent option stays absent. A present value must parse whole as an int, so "12px", "" or a
// number beyond int's range throws instead of becoming 0.
std::optional<int> ArgParser::intValue(const QString& name) const {
    auto v = value(name);
    if (!v) return std::nullopt;
    bool ok = false;
    const int n = v->toInt(&ok);
    if (!ok)
        throw CliError(QStringLiteral("--%1 expects a whole number, got \"%2\"").arg(name, *v));
    return n;
}

std::optional<double> ArgParser::doubleValue(const QString& name) const {
    auto v = value(name);
    if (!v) return std::nullopt;
    bool ok = false;
    const double d = v->toDouble(&ok);
    if (!ok) throw CliError(QStringLiteral("--%1 expects a number, got \"%2\"").arg(name, *v));
    return d;
}

// The value is split on 'x' first, in either letter case, then on ','; spaces around each half are
// ignored. Examples: "60X40" gives (60, 40). "3,4" gives one part on 'x', then ("3", "4") on ','.
// "1x2x3" gives three parts on 'x' and one on ',', so it throws.
std::optional<std::pair<double, double>> ArgParser::pairValue(const QString& name) const {
    auto v = value(name);
    if (!v) return std::nullopt;
    QStringList parts = v->split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
    if (parts.size() != 2) parts = v->split(QLatin1Char(','));
    bool ok1 = false, ok2 = false;
    if (parts.size() == 2) {
        const double a = parts[0].trimmed().toDouble(&ok1);
        const double b = parts[1].trimmed().toDouble(&ok2);
        if (ok1 && ok2) return std::make_pair(a, b);
    }
    throw CliError(QStringLiteral("--%1 expects WxH, got \"%2\"").arg(name, *v));
}

namespace {

// One switch for the whole process, shared by every StderrProgress. It is read at print time, so
// changing it also affects objects made earlier.
bool g_quiet = false;

} // namespace

bool quiet() {
    return g_quiet;
}

void setQuiet(bool on) {
    g_quiet = on;
}

// Whether standard error is a terminal is decided once, here. The count of exceptions already in
// flight is kept, so a progress object made during stack unwinding still finishes normally.
StderrProgress::StderrProgress(QString label)
    : m_label(std::move(label)), m_terminal(isatty(fileno(stderr)) == 1),
      m_exceptionsAtStart(std::uncaught_exceptions()) {}

// A line that was never started leaves nothing to close. When more exceptions are in flight than
// at construction, the step is being abandoned: the line is not pushed to 100%, and on a terminal
// only a newline ends it.
StderrProgress::~StderrProgress() {
    if (m_shown < 0) return;
    if (std::uncaught_exceptions() > m_exceptionsAtStart) {
        // The error that follows starts on a line of its own.
        if (m_terminal && !g_quiet) std::fputc('\n', stderr);
        return;
    }
    finish();
}

// The stop check comes before every other test, so a stop takes effect even on a report that would
// print nothing. Example: with 45 shown, a report of 0 makes finish() print 100% and reset, and
// the next positive report starts a new line.
void StderrProgress::setProgress(int percent) {
    imaging::throwIfCancelled();
    // A fall back to zero is the bar being cleared: the step has ended.
    if (percent <= 0 && m_shown > 0) {
        finish();
        return;
    }
    percent = std::clamp(percent, 0, 100);
    // A terminal line can follow every percent; a log only needs every tenth.
    if (m_shown >= 0 && (m_terminal ? percent == m_shown : percent / 10 == m_shown / 10)) return;
    show(percent);
}

// Resetting to -1 lets the same object start a fresh line with its next report, and makes the
// destructor do nothing. Only a terminal gets a newline here, because each log line already ends
// with one.
void StderrProgress::finish() {
    if (m_shown < 0) return;
    if (m_shown != 100) show(100);
    if (m_terminal && !g_quiet) std::fputc('\n', stderr);
    m_shown = -1;
}

// The shown percent is recorded even when quiet, so the skipping in setProgress and the closing in
// finish work the same with or without output. On a terminal, the carriage return sends the cursor
// back so the new text overwrites the old line.
void StderrProgress::show(int percent) {
    m_shown = percent;
    if (g_quiet) return;
    if (m_terminal)
        std::fprintf(stderr, "\r%s %3d%%", qPrintable(m_label), percent);
    else
        std::fprintf(stderr, "%s %d%%\n", qPrintable(m_label), percent);
    // Flushing makes each update reach the terminal or log at once.
    std::fflush(stderr);
}

// The state sits behind a shared pointer because StderrProgress cannot be copied. This keeps the
// lambda copyable, lets all its copies drive one line, and completes that line when the last copy
// is destroyed.
workflow::UnzipDisplay stderrUnzipDisplay() {
    workflow::UnzipDisplay display;
    // The library's many tiles first, then the small pattern pack: the first archive fills
    // most of the line. The line ends with the display, at 100% when all went well.
    struct State {
        StderrProgress progress{QStringLiteral("installing the sample content")};
        QString archive;
        int archives = 0;
    };
    display.processEvents = [state = std::make_shared<State>()](const workflow::UnzipDisplay& d) {
        // A change of the reported file label counts as the start of another archive.
        if (d.Label_file != state->archive) {
            state->archive = d.Label_file;
            ++state->archives;
        }
        // With no total known yet there is nothing to show, and this return also avoids dividing
        // by zero.
        if (d.Unzip_TotalCount <= 0) return;
        // The file count is capped at the total, so done stays within 0 to 100.
        const int done =
            int(std::min<qint64>(d.Unzip_FileCount, d.Unzip_TotalCount) * 100 / d.Unzip_TotalCount);
        // The first archive maps to 0..90 and each later one to 90..100. Example: 50 of 200 files
        // of the first archive gives done 25 and 22%; half of the second archive gives 95.
        const int percent = state->archives == 1 ? done * 9 / 10 : 90 + done / 10;
        // Never a fall to zero: that would end the line.
        state->progress.setProgress(std::max(1, std::min(percent, 99)));
    };
    return display;
}

// Only exactly 1 takes the singular: countOf(0, "tile", "tiles") gives "0 tiles".
QString countOf(qint64 n, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

// No event loop runs here. The call only gives a pending stop a place to take effect.
void StderrProgress::processEvents() {
    imaging::throwIfCancelled();
}

// The line is encoded in the current locale's 8-bit encoding and a newline is added, so the text
// should not end in one of its own.
void printOut(const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
}

void printErr(const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

} // namespace vantorel::cli

namespace vantorel::cli {

// Line breaks become spaces so the error stays on one line. One leading "error: " already in the
// message is dropped so the prefix never appears twice. Example: "error: bad\nvalue" prints
// "error: bad value".
void printError(const QString& message) {
    QString line = message.trimmed();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (line.startsWith(QLatin1String("error: "))) line = line.mid(7);
    printErr(QStringLiteral("error: ") + line);
}

// "#ff8800" and "FF8800" both give 0xFFFF8800, because the alpha byte is always set to opaque.
// Exactly six hex digits are required, so "fff" and "FF88001" are refused.
imaging::TAlphaColor colourArgument(const QString& text, const QString& what) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('#'))) t = t.mid(1);
    bool ok = false;
    const uint rgb = t.toUInt(&ok, 16);
    if (t.size() != 6 || !ok)
        throw CliError(
            QStringLiteral("%1 expects RRGGBB in hexadecimal, got \"%2\"").arg(what, text));
    return 0xFF000000u | rgb;
}

namespace {

// The canonical form of a path that may not exist yet: its folder's canonical path and
// its name. Empty when the folder does not exist.
QString canonicalOutput(const QString& path) {
    // Canonical paths resolve links and "..", so two spellings of one file compare equal.
    const QFileInfo fi(path);
    if (fi.exists()) return fi.canonicalFilePath();
    const QString dir = fi.absoluteDir().canonicalPath();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(fi.fileName());
}

} // namespace

// The checks run in order: a folder at the path, a missing parent folder, a parent that is not
// writable, then an existing read-only file. Only the first that applies is reported. A path that
// does not exist yet passes when its folder exists and is writable.
void checkOutputFile(const QString& path, const QString& what) {
    const QFileInfo fi(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (fi.isDir())
        throw CliError(QStringLiteral("%1 \"%2\" is a folder; give a file name").arg(what, shown));
    const QFileInfo dir(fi.absolutePath());
    if (!dir.isDir())
        throw CliError(QStringLiteral("%1 \"%2\": the folder \"%3\" does not exist")
                           .arg(what, shown, QDir::toNativeSeparators(dir.filePath())));
    if (!dir.isWritable())
        throw CliError(QStringLiteral("%1 \"%2\": the folder \"%3\" is not writable")
                           .arg(what, shown, QDir::toNativeSeparators(dir.filePath())));
    if (fi.exists() && !fi.isWritable())
        throw CliError(
            QStringLiteral("%1 \"%2\" exists and cannot be replaced (read-only)").arg(what, shown));
}

void refuseInputAsOutput(const QString& path, const QString& what, const QString& inputFile,
                         const QStringList& inputFolders, const QStringList& mayReplace) {
    // An output whose folder does not exist has no canonical form and is not refused here.
    const QString out = canonicalOutput(path);
    if (out.isEmpty()) return;
    const QString shown = QDir::toNativeSeparators(path);
    // An input file that does not exist has an empty canonical path, which never equals a
    // non-empty output.
    if (!inputFile.isEmpty() && QFileInfo(inputFile).canonicalFilePath() == out)
        throw CliError(QStringLiteral("%1 \"%2\" is the picture being read; writing it would "
                                      "destroy it: choose another file")
                           .arg(what, shown));
    // These are files that sit directly in a library or project folder.
    static const QStringList kFolderFiles = {
        QStringLiteral("imagelib.dat"), QStringLiteral("Mosaic.Prj"),
        QStringLiteral("mainimage.jpg"), QStringLiteral("preview.jpg"),
        QStringLiteral("MosaicPicture.jpg")};
    const QFileInfo outInfo(out);
    const QString outDir = outInfo.absolutePath();
    for (const QString& folder : inputFolders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // A folder that does not exist cannot be damaged, so it is skipped.
        if (root.isEmpty()) continue;
        // Only files directly inside ready/ or source/ are refused; a deeper subfolder is not
        // matched. Paths compare as plain strings.
        const bool inTiles = outDir == QDir(root).filePath(QStringLiteral("ready")) ||
                             outDir == QDir(root).filePath(QStringLiteral("source"));
        // mayReplace lets a command that rewrites one of these names pass that name, while the
        // other names stay protected.
        const bool folderFile = outDir == root && kFolderFiles.contains(outInfo.fileName()) &&
                                !mayReplace.contains(outInfo.fileName());
        if (inTiles || folderFile)
            throw CliError(QStringLiteral("%1 \"%2\" is a file of \"%3\", which this command "
                                          "reads; writing it would damage that folder: choose "
                                          "another file")
                               .arg(what, shown, QDir::toNativeSeparators(folder)));
    }
}

// A folder stands for the Mosaic.Prj inside it. The path is returned as given, not canonical, and
// it must name an existing regular file.
QString projectFileArgument(const QString& given) {
    QString path = given;
    if (QFileInfo(path).isDir()) path = QDir(path).filePath(QStringLiteral("Mosaic.Prj"));
    if (!QFileInfo(path).isFile())
        throw CliError(QStringLiteral("project file \"%1\" does not exist").arg(path));
    return path;
}

} // namespace vantorel::cli
