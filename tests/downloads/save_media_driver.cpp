// Saves one recording under a limit on the size of any file it writes, the way a disk that
// fills up stops a write: the write that crosses the limit fails with EFBIG.
//
//   save_media_driver ADDRESS PATH LIMIT_BYTES
//
// Exits 0 when the recording was saved; 1 with the failure's kind (as a number) and message on
// standard error.
#include "downloads/media.h"
#include "net/failure.h"
#include "net/workers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    // Without this the write that crosses the limit would end the process instead of failing.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = args[3].toULongLong();
    const rlimit file_size{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &file_size) != 0)
        return 3;
    try {
        const QFileInfo file(args[2]);
        tervalo::Workers workers;
        tervalo::TaskContext context(workers);
        tervalo::fetch_media_file(context, args[1], file.path(), file.fileName(), {}, {})
            .place_at(file.fileName());
    } catch (const tervalo::Failure& failure) {
        std::fprintf(stderr, "%d %s\n", static_cast<int>(failure.kind), failure.what());
        return 1;
    }
    return 0;
}
