#pragma once

#include <QString>

#include <stdexcept>

namespace tervalo {

// What went wrong, as far as the user is concerned. Each kind has one sentence for the user;
// the message of the Failure carries the technical detail.
enum class FailureKind {
    not_web_address,   // the text holds no http or https address
    page_unreadable,   // the share page could not be fetched, or it is over the size limit
    no_recording_data, // the page holds no recording data, or data of the wrong shape
    unreachable,       // the recording's address could not be reached (connection, TLS, name)
    media_status,      // the recording's address answered with a status outside 2xx
    stalled,           // nothing arrived for the stall limit
    too_slow,          // less arrived in the low-speed window than the low-speed rule asks
    cut_off,           // the body is not whole: shorter than announced, or not a whole media file
    cannot_write,      // the file could not be written: disk full, no permission, folder gone
    stopped,           // the task was asked to stop
    unexpected,        // anything else, such as memory running out
};

// The one kind of failure that ends a command or a worker's task. It travels to the top of the
// task, the one place that catches it.
struct Failure : std::runtime_error {
    // `number` is the status of media_status and the seconds of stalled; 0 otherwise.
    Failure(FailureKind kind, const QString& message, int number = 0)
        : std::runtime_error(message.toStdString())
        , kind(kind)
        , number(number) {}

    QString message() const { return QString::fromStdString(what()); }

    FailureKind kind;
    int number;
};

} // namespace tervalo
