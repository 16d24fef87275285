#include "cli/commands.h"

#include "cli/save_run.h"
#include "cli/texts.h"
#include "cli/workers.h"
#include "downloads/media.h"
#include "net/http_get.h"
#include "net/run_task.h"
#include "net/web_address.h"
#include "pages/share_link.h"
#include "pages/share_page.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace tervalo::cli {

int get(const Options& options, Output& output) {
    return save_recordings(options, output, int(options.links.size()),
                           [&options](int k) { return options.links.at(k); });
}

int user(const Options& options, Output& output) {
    const QString home = share_link(options.links.first());
    QJsonArray songs;
    bool home_read = false;
    const StopToken stop;
    const bool stopped = run_on_workers(1, stop, [&](TaskContext& context) {
        home_read = run_task(
            [&] { songs = home_page_songs(extract_page_data(context, home, options.transfer)); },
            [&](const Failure& failure) {
                output.failed_outside(Text::tr("主页读取失败："), address_without_credentials(home),
                                      failure);
            });
    });
    if (!home_read) {
        output.finished({.failed = 1}, stopped);
        return 1;
    }
    if (songs.isEmpty())
        output.note(Text::tr("主页上没有作品"));
    return save_recordings(options, output, int(songs.size()), [&](int k) {
        return song_page_address(songs.at(k), options.song_page_base);
    });
}

int info(const Options& options) {
    int failed = 0;
    const StopToken stop;
    run_on_workers(1, stop, [&](TaskContext& context) {
        for (const QString& given : options.links) {
            if (stop.requested())
                return;
            const QString link = share_link(given);
            QJsonObject line{{u"link"_s, address_without_credentials(link)}};
            run_task(
                [&] {
                    const Recording recording = read_recording(context, link, options.transfer);
                    line.insert(u"address"_s,
                                address_without_credentials(media_address(recording, link)));
                    line.insert(u"song_name"_s, recording.song_name);
                    line.insert(u"nick"_s, recording.nick);
                    line.insert(u"kind"_s,
                                recording.kind == MediaKind::audio ? u"audio"_s : u"video"_s);
                    line.insert(u"file_name"_s,
                                QFileInfo(media_file_path({}, recording)).fileName());
                },
                [&](const Failure& failure) {
                    ++failed;
                    line.insert(u"failure"_s, failure_kind_name(failure.kind));
                    line.insert(u"sentence"_s, failure_sentence(failure));
                    line.insert(u"message"_s, failure.message());
                });
            write_raw(ConsoleStream::output, json_line(line) + u'\n');
        }
    });
    return failed > 0 ? 1 : 0;
}

} // namespace tervalo::cli
