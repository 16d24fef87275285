#pragma once

#include <QString>

#include <cstdio>

// The console program's one place for what differs between systems: whether standard output
// is a terminal, how wide it is, and the signals that ask the program to stop.
namespace tervalo::cli {

// Lets the console show UTF-8 text and redraw a line in place. Only Windows needs this: its
// console takes the ANSI code page and no escape sequences unless told otherwise.
void prepare_console();

// Writes `text` to `stream` (stdout or stderr) at once. To a Windows console it goes as UTF-16
// through WriteConsoleW: C's streams garble Chinese there even in code page 65001 (Wine's
// console, at least). Elsewhere, and to files and pipes, as UTF-8.
void write_text(std::FILE* stream, const QString& text);

// Whether standard output is a terminal (a console on Windows) rather than a file or a pipe.
bool output_is_terminal();

// The width of the terminal on standard output in columns; 80 when it cannot be told.
int terminal_columns();

// From now on Ctrl+C, termination requests and the terminal going away (SIGINT, SIGTERM,
// SIGHUP; on Windows the console's Ctrl+C, Ctrl+Break and close events) only note themselves,
// for stop_signal() to tell; the program then stops its work cleanly. A second request ends the
// program at once, the usual way out when the clean stop takes too long.
void catch_stop_requests();

// The number of the signal that first asked the program to stop since catch_stop_requests():
// SIGINT for Ctrl+C, SIGTERM for the other console events on Windows; 0 while none has. Safe
// from any thread. The exit code that tells a shell so is 128 + this number.
int stop_signal();

} // namespace tervalo::cli
