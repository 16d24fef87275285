// bench_bystander: ticks a 10 ms timer, like bench_responsiveness's UI thread but in a process
// of its own with nothing else to do, until its standard input ends; then prints its gaps.
// It tells how late the machine itself wakes a waiting thread while the downloads run.
#include "tick_gaps.h"

#include <QCoreApplication>

#include <cstdio>
#include <thread>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TickGaps ticks;
    ticks.start();
    std::thread stdin_watch([] {
        while (std::getchar() != EOF) {
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    stdin_watch.join();
    if (ticks.empty())
        return 1;
    ticks.print("");
    std::printf("\n");
    return 0;
}
