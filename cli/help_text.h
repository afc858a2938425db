#pragma once
// What vantorel-cli says about itself. One table feeds `COMMAND --help`, `help`, the manual
// page and the bash completion, so none of them can fall behind the others.
#include <QString>
#include <QStringList>
#include <vector>

namespace vantorel::cli {

// How the shell completes an option's value.
enum class ValueKind {
    None,    // a switch: the option takes no value
    Text,    // anything; nothing to offer
    File,    // any file
    Image,   // a picture file
    Folder,  // a folder
    Pattern, // a stock pattern's name or a .pat file
    Words,   // one of the words in OptionHelp::words
};

struct OptionHelp {
    const char* form;  // "--tiles HxV": the option and its value's placeholder
    const char* text;  // meaning, unit, default and range
    ValueKind kind;    // what follows the option
    const char* words; // the accepted words for ValueKind::Words, space-separated
};

struct CommandHelp {
    const char* name;     // "make"
    const char* synopsis; // the arguments after the command's name
    const char* purpose;  // one line, for the command list
    const char* details;  // paragraphs separated by blank lines; may be empty
    std::vector<OptionHelp> options;
    ValueKind positional; // what the plain arguments are, for completion
    std::vector<const char*> examples;
};

const std::vector<CommandHelp>& commandHelp();
// Null when no command has that name.
const CommandHelp* findCommandHelp(const QString& name);

// The option's name alone: "--tiles" for "--tiles HxV".
QString optionName(const OptionHelp& option);

// `vantorel-cli COMMAND --help`.
QString commandHelpText(const CommandHelp& command);
// `vantorel-cli help`: every command with its purpose, and the options of all commands.
QString commandListText();
// The manual page vantorel-cli(1) in roff.
QString manPage(const QString& version);
// A bash completion script for vantorel-cli.
QString bashCompletion();

// The sixteen stock patterns of the pattern pack, by name.
const QStringList& stockPatternNames();

// Lines of at most width characters, the first starting with first, the others with indent.
QStringList wrapText(const QString& text, int width, const QString& first, const QString& indent);

} // namespace vantorel::cli
