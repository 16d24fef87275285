// Fetches recordings that share one name into a folder, then, once a line arrives on standard
// input, gives them their names one after another, as a run of tervalo-cli does. Two of these
// started together name their files at the same moment in the same folder.
//
//   place_race_driver FOLDER MEDIA_ADDRESS...
//
// Each address is a recording "s-n.m4a" of its own. Prints "ready" once all are fetched; exits
// 0 once all are named, 1 with the failure's message on standard error.
#include "downloads/saved_files.h"
#include "net/failure.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3)
        return 2;
    try {
        tervalo::FolderFiles files(args[1]);
        std::vector<std::pair<tervalo::Recording, tervalo::MediaFile>> fetched;
        for (const QString& address : args.sliced(2)) {
            const tervalo::Recording recording{.address = address,
                                               .song_name = QStringLiteral("s"),
                                               .nick = QStringLiteral("n"),
                                               .page_address = address};
            fetched.emplace_back(recording, files.fetch(recording, {.stall_limit = 5s}));
        }
        std::printf("ready\n");
        std::fflush(stdout);
        char line[8];
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
        for (auto& [recording, file] : fetched)
            files.place(recording, file);
    } catch (const tervalo::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
