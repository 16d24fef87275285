#pragma once

#include "engine/retries.h"
#include "net/http_get.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the command line asks for.
namespace tervalo::cli {

enum class Command {
    get,  // save the recordings behind share links
    user, // save every recording that a singer's home page lists
    info, // print what the share links point at, saving nothing
};

// How many recordings may be saved at once, at most.
inline constexpr int most_jobs = 16;

struct Options {
    Command command = Command::get;
    QStringList links;        // as given: a link or a whole share message each
    QString batch_file;       // a file of more links, one a line; "-" for standard input
    QString folder;           // where recordings are saved (-P); empty when not given
    QString output;           // -o: the file name template, or a folder as in earlier versions
    QString download_archive; // the file of saved recordings' identities
    bool json = false;        // every event one JSON object a line
    bool quiet = false;       // nothing but failures
    bool no_progress = false;
    bool no_overwrites = false; // skip a recording whose file already holds it
    bool verbose = false;       // each transfer's steps on standard error
    // keep what a broken transfer received, and continue what an earlier run kept
    bool continue_partial = false;
    qint64 limit_rate = 0; // bytes a second for all transfers together; 0 for no limit
    int jobs = 1;          // recordings saved at once
    int retries = 0;       // tries after the first, for failures that may pass
    TransferSettings transfer;
    QString song_page_base; // what a home page's share ids are joined to

    friend bool operator==(const Options&, const Options&) = default;
};

// The outcome of reading the command line.
struct Parsed {
    enum class Action {
        run,         // do `options`
        show,        // print `text` (help, version) and end successfully
        usage_error, // print `text` as an error and end with the usage error's exit code
    };
    Action action = Action::usage_error;
    Options options;
    QString text;
    QString problem; // of a usage error, alone, for --json
};

// Reads `arguments` (the program's name first). `song_page_base` is the build's default for
// --song-page-base. Help is wrapped to `columns`. A batch file is not read here: see
// batch_links().
Parsed parse_command_line(const QStringList& arguments, const QString& song_page_base,
                          int columns = 80);

// An option as help, the manual page and the shell completions tell it.
struct OptionDoc {
    QStringList names;  // without dashes, the short name first when there is one
    QString value_name; // empty for a switch; FILE names a file, FOLDER or DIR a folder
    QString help;
    QStringList commands; // the commands it belongs to; none for the program's own
};

struct CommandDoc {
    QString name;
    QString synopsis; // after the command's name
    QString summary;  // one line
    QString description;
    QString argument_name;
    QString argument_help;
};

struct ExitStatus {
    int code;
    QString meaning;
};

// Everything that help tells, from the tables that the command line is parsed by.
struct ProgramDoc {
    QString summary;
    std::vector<CommandDoc> commands;
    std::vector<OptionDoc> general_options; // before any command: --help, --version
    std::vector<OptionDoc> options;         // those of the commands, in the order of help
    QString streams;                        // what goes to standard output and error
    std::vector<ExitStatus> exit_statuses;
};

ProgramDoc program_doc(const QString& song_page_base);

// "get", "user" or "info".
QString command_name(Command command);

// What standard error says for a usage error of `command` ("get", or empty for none).
QString usage_error_text(const QString& command, const QString& problem);

// The text of a batch file's bytes: by their byte order mark (UTF-8, UTF-16LE or UTF-16BE, as
// PowerShell 5 writes with `>`), else UTF-8 when they are valid UTF-8, else in the system's code
// page (a Notepad file saved as "ANSI").
QString batch_text(const QByteArray& bytes);

// The links of the batch file's text: one link or share message a line; blank lines and lines
// that start with "#" are left out.
QStringList batch_links(const QString& text);

} // namespace tervalo::cli
