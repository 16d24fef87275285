// Saves recordings that share one name into a folder, once a line arrives on standard input,
// one after another as a run of tervalo-cli does. Two of these started together keep taking
// the next free names of the folder at about the same moments.
//
//   place_race_driver FOLDER MEDIA_ADDRESS...
//
// Each address is a recording "s-n.m4a" of its own. Prints "ready" once the folder is open;
// exits 0 once all are saved, 1 with the failure's message on standard error.
#include "downloads/saved_files.h"
#include "net/failure.h"
#include "net/workers.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    try {
        tervalo::Workers workers;
        tervalo::TaskContext context(workers);
        tervalo::FolderFiles files(args[1]);
        std::printf("ready\n");
        std::fflush(stdout);
        char line[8];
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
        for (const QString& address : args.sliced(2)) {
            const tervalo::Recording recording{.address = address,
                                               .song_name = QStringLiteral("s"),
                                               .nick = QStringLiteral("n"),
                                               .page_address = address};
            files.save(context, recording, {});
        }
    } catch (const tervalo::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
