#pragma once

#include "net/http_get.h"

#include <QString>
#include <QStringList>

// What the command line asks for.
namespace tervalo::cli {

enum class Command {
    get,  // save the recordings behind share links
    user, // save every recording that a singer's home page lists
    info, // print what the share links point at, saving nothing
};

struct Options {
    Command command = Command::get;
    QStringList links; // as given: a link or a whole share message each
    QString folder;    // where recordings are saved
    bool json = false; // every event one JSON object a line
    TransferSettings transfer;
    QString song_page_base; // what a home page's share ids are joined to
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
};

// Reads `arguments` (the program's name first). `song_page_base` is the build's default for
// --song-page-base.
Parsed parse_command_line(const QStringList& arguments, const QString& song_page_base);

} // namespace tervalo::cli
