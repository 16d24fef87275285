#include "system/console.h"

#include <QtGlobal>

#include <atomic>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tervalo {
namespace {

// Written by the handlers, which may run on any thread (Windows runs console handlers on a
// thread of their own), so they are lock-free atomics and the handlers do little else.
std::atomic<int> stop_requested{0};
std::atomic<int> requests{0};
std::atomic<bool> output_gone{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Notes a request; returns how many there have been, this one included.
int note_stop_request(int number) {
    int none = 0;
    stop_requested.compare_exchange_strong(none, number);
    return ++requests;
}

// How long a second request waits for the program to remove its temporary files and end, before
// the system ends it.
constexpr int tidy_up_ms = 2000;

#ifdef Q_OS_WIN
BOOL WINAPI on_console_event(DWORD event) {
    // FALSE on a later event hands it to the default handler, which ends the process; the
    // second waits first for the program to tidy up and end by itself.
    const int count = note_stop_request(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    if (count == 2)
        Sleep(tidy_up_ms);
    if (count > 1)
        return FALSE;
    // Windows ends the process as soon as the handler of a closing console returns; waiting
    // here gives the clean stop its time, and the process's end ends this wait.
    if (event == CTRL_CLOSE_EVENT)
        Sleep(4000);
    return TRUE;
}
#else
void on_signal(int number) {
    // From the second request on, the next one ends the process as the system would, should
    // the program fail to end within its time to tidy up.
    if (note_stop_request(number) >= 2) {
        signal(number, SIG_DFL);
        alarm(tidy_up_ms / 1000);
    }
}
#endif

#ifdef Q_OS_WIN
HANDLE handle_of(ConsoleStream stream) {
    return GetStdHandle(stream == ConsoleStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
#else
int descriptor_of(ConsoleStream stream) {
    return stream == ConsoleStream::output ? STDOUT_FILENO : STDERR_FILENO;
}
#endif

} // namespace

void prepare_console() {
#ifdef Q_OS_WIN
    SetConsoleOutputCP(CP_UTF8);
    for (const ConsoleStream stream : {ConsoleStream::output, ConsoleStream::error}) {
        const HANDLE handle = handle_of(stream);
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode))
            SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
#endif
}

bool write_to_console(ConsoleStream stream, const QString& text) {
#ifdef Q_OS_WIN
    std::FILE* const file = stream == ConsoleStream::output ? stdout : stderr;
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
        return false;
    std::fflush(file);
    DWORD written = 0;
    WriteConsoleW(console, text.utf16(), DWORD(text.size()), &written, nullptr);
    return true;
#else
    Q_UNUSED(stream);
    Q_UNUSED(text);
    return false;
#endif
}

bool is_terminal(ConsoleStream stream) {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream == ConsoleStream::output ? stdout : stderr)) != 0;
#else
    return isatty(descriptor_of(stream)) != 0;
#endif
}

int terminal_columns(ConsoleStream stream) {
    // COLUMNS, when set, wins, as in most programs: it lets a script ask for the width it wants,
    // and a terminal that cannot be asked still tell its width.
    bool set = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &set);
    if (set && columns > 0)
        return columns;
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handle_of(stream), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (ioctl(descriptor_of(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

void catch_stop_requests() {
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // libcurl is told not to touch signals (CURLOPT_NOSIGNAL), and nothing else ignores SIGPIPE:
    // a write to a pipe whose reader is gone would end the process, leaving its temporary files.
    signal(SIGPIPE, SIG_IGN);
#endif
}

void note_output_gone() {
    if (output_gone.exchange(true))
        return;
        // The number is the one the signal would have had.
#ifdef Q_OS_WIN
    note_stop_request(SIGTERM);
#else
    note_stop_request(SIGPIPE);
#endif
}

int stop_signal() {
    return stop_requested.load();
}

int stop_requests() {
    return requests.load();
}

} // namespace tervalo
