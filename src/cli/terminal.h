#pragma once

// The console program's one place for what differs between systems: whether standard output
// is a terminal, how wide it is, and the signals that ask the program to stop.
namespace tervalo::cli {

// Why the program was asked to stop, if it was.
enum class StopRequest {
    none,
    interrupt, // Ctrl+C: SIGINT, or the console's Ctrl+C event on Windows
    terminate, // SIGTERM, or Ctrl+Break or the console window closing on Windows
};

// Lets the console show UTF-8 text and redraw a line in place. Only Windows needs this: its
// console takes the ANSI code page and no escape sequences unless told otherwise.
void prepare_console();

// Whether standard output is a terminal (a console on Windows) rather than a file or a pipe.
bool output_is_terminal();

// The width of the terminal on standard output in columns; 80 when it cannot be told.
int terminal_columns();

// From now on Ctrl+C and termination requests only note themselves, for stop_request() to
// tell; the program then stops its work cleanly. A second request ends the program at once,
// the usual way out when the clean stop takes too long.
void catch_stop_requests();

// The first stop request that arrived since catch_stop_requests(). Safe from any thread.
StopRequest stop_request();

// The exit code that tells a shell that `request` ended the program: 128 + the signal's number.
int exit_code_of(StopRequest request);

} // namespace tervalo::cli
