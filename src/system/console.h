#pragma once

#include <QString>

// The console program's one place for what differs between systems: whether a stream is a
// terminal, how wide it is, and the signals that ask the program to stop.
namespace tervalo {

enum class ConsoleStream { output, error }; // standard output, standard error

// Lets the console show UTF-8 text and redraw lines in place. Only Windows needs this: its
// console takes the ANSI code page and no escape sequences unless told otherwise.
void prepare_console();

// Writes `text` to `stream` when it is a Windows console, as UTF-16 through WriteConsoleW: C's
// streams garble Chinese there even in code page 65001 (Wine's console, at least). False, with
// nothing written, for a file or a pipe and on other systems, where UTF-8 bytes serve.
bool write_to_console(ConsoleStream stream, const QString& text);

// Whether `stream` is a terminal (a console on Windows) rather than a file or a pipe.
bool is_terminal(ConsoleStream stream);

// The width in columns of the terminal that `stream` writes to: COLUMNS when that is set to a
// number; else the terminal's; 80 when it cannot be told, as for a file or a pipe.
int terminal_columns(ConsoleStream stream);

// From now on Ctrl+C, termination requests and the terminal going away (SIGINT, SIGTERM,
// SIGHUP; on Windows the console's Ctrl+C, Ctrl+Break and close events) only note themselves,
// for stop_signal() to tell; the program then stops its work cleanly. A second request is told
// by stop_requests(), for the program to tidy up and end at once, the usual way out when the
// clean stop takes too long; a third ends the process as the system would. A reader of standard
// output that goes away (`| head -1`) no longer kills the process with SIGPIPE: the write fails
// instead, and the program stops cleanly (note_output_gone).
void catch_stop_requests();

// Notes that the reader of standard output has gone away (`| head -1`), as a stop request of
// SIGPIPE (SIGTERM on Windows): no work is left for anyone to read. Counts as one request only,
// however often a write fails.
void note_output_gone();

// The number of the signal that first asked the program to stop since catch_stop_requests():
// SIGINT for Ctrl+C, SIGTERM for the other console events on Windows; 0 while none has. Safe
// from any thread. The exit code that tells a shell so is 128 + this number.
int stop_signal();

// How many times the program has been asked to stop since catch_stop_requests(), the reader of
// standard output going away counting once. Safe from any thread.
int stop_requests();

} // namespace tervalo
