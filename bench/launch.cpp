// bench_launch COMMAND [ARGS...]
// Runs COMMAND and, once it has ended, prints "wall_ms=... peak_kib=... cpu_ms=... status=..." on a
// line of its own: the wall time from just before the fork to the end of the wait, the peak
// resident memory of the largest process of the command, and the processor time (user and
// system) of the command and the processes it waited for. Every side of a comparison is measured by
// this one program, so curl and Tervalo are timed alike. The child finds the start instant in
// BENCH_START_NS (steady clock, nanoseconds), for programs that report a moment of their own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_launch COMMAND [ARGS...]\n");
        return 2;
    }
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        const auto start_ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch());
        setenv("BENCH_START_NS", std::to_string(start_ns.count()).c_str(), 1);
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return 2;
    }
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto ms = [](const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    std::printf("wall_ms=%.3f peak_kib=%ld cpu_ms=%.1f status=%d\n", wall.count(), usage.ru_maxrss,
                ms(usage.ru_utime) + ms(usage.ru_stime), code);
    return code;
}
