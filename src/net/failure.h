#pragma once

#include <QCoreApplication>
#include <QString>

#include <stdexcept>

namespace tervalo {

// What went wrong, as far as the user is concerned. Each kind has one sentence for the user
// and one name for scripts (failure_sentence, failure_kind_name); the message of the Failure
// carries the technical detail.
enum class FailureKind {
    not_web_address,   // the text holds no http or https address
    page_unreadable,   // the share page could not be fetched, or it is over the size limit
    no_recording_data, // the page holds no recording data, or data of the wrong shape
    page_status,       // the share page answered with a status outside 2xx and held no data
    song_page_link,    // a song's share link where a singer's home page was asked for
    home_page_link,    // a singer's home page where a song's share link was asked for
    unreachable,       // the recording's address could not be reached (connection, TLS, name)
    insecure_redirect, // a redirect from https to http, which is never followed
    media_status,      // the recording's address answered with a status outside 2xx
    not_recording,     // the recording's address answered with something else: a web page, nothing
    stalled,           // nothing arrived for the stall limit
    too_slow,          // less arrived in the low-speed window than the low-speed rule asks
    cut_off,           // the body is not whole: shorter than announced, or not a whole media file
    cannot_write,      // the file could not be written: disk full, no permission, folder gone
    stopped,           // the task was asked to stop
    unexpected,        // anything else, such as memory running out
};

// The technical details of failures, written in English as `FailureDetail::tr("...")`. The window
// shows them so; a program may load a catalogue that gives them in its user's language.
struct FailureDetail {
    Q_DECLARE_TR_FUNCTIONS(FailureDetail)
};

// The one kind of failure that ends a command or a worker's task. It travels to the top of the
// task, the one place that catches it (run_task).
struct Failure : std::runtime_error {
    // `number` is the status of media_status and page_status and the seconds of stalled; 0
    // otherwise.
    Failure(FailureKind kind, const QString& message, int number = 0)
        : std::runtime_error(message.toStdString())
        , kind(kind)
        , number(number) {}

    QString message() const { return QString::fromStdString(what()); }

    FailureKind kind;
    int number;
    // The seconds the server asked to wait before another try (Retry-After); -1 without.
    int retry_after = -1;
};

// The one short sentence the user reads for a failure, by its kind: in Chinese, unless the
// program has loaded a catalogue that gives them in another language (context FailureSentence).
QString failure_sentence(const Failure& failure);

// The name by which scripts (JSON output, logs) call a kind, e.g. "media_status".
QString failure_kind_name(FailureKind kind);

} // namespace tervalo
