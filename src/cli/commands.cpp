/*
 * Carries out the console program's commands by turning links, or the songs of a home page, into
 * save requests and running these on workers. Saving goes through save_recordings, whose tally
 * tell_finished turns into the exit status, while the JSON listing goes through run_saves with a
 * receiver of its own. The lambda given to run_on_workers fills locals of the waiting caller,
 * which are read only after that call returns.
 */
#include "cli/commands.h"

#include "cli/saving.h"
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

namespace {

// One request for each link given.
std::vector<SaveRequest> requests_of(const QStringList& links) {
    std::vector<SaveRequest> requests;
    for (const QString& link : links)
        requests.push_back({.link = [link] { return link; }});
    return requests;
}

// One request for each recording that a home page lists, in the page's order.
std::vector<SaveRequest> requests_of(const QJsonArray& songs, const QString& song_page_base) {
    // The page address is worked out when the request is asked for its link, not here; the lambda
    // holds its own copies, so it needs nothing of `songs` later.
    std::vector<SaveRequest> requests;
    for (const QJsonValue& song : songs)
        requests.push_back(
            {.link = [song, song_page_base] { return song_page_address(song, song_page_base); }});
    return requests;
}

// What `info` tells of each link: one line of JSON, of what it points at or why it fails.
class InfoLines : public SaveEvents {
public:
    // Both addresses lose their credentials before they are printed. The file name is the last
    // part of the path that media_file_path gives for an empty folder, so no folder shows in the
    // line.
    void read(int, const QString& link, const Recording& recording) override {
        QJsonObject line = line_of(link);
        line.insert(u"address"_s, address_without_credentials(media_address(recording, link)));
        line.insert(u"song_name"_s, recording.song_name);
        line.insert(u"nick"_s, recording.nick);
        line.insert(u"kind"_s, recording.kind == MediaKind::audio ? u"audio"_s : u"video"_s);
        line.insert(u"file_name"_s, QFileInfo(media_file_path({}, recording)).fileName());
        write(line);
    }
    void failed(int, const QString& link, const Failure& failure, bool) override {
        ++failed_;
        QJsonObject line = line_of(link);
        line.insert(u"failure"_s, failure_kind_name(failure.kind));
        line.insert(u"sentence"_s, failure_sentence(failure));
        line.insert(u"message"_s, failure.message());
        write(line);
    }
    // A link cut short with a failure is told and counted as any other failure; one without a
    // failure gets no line.
    void stopped(int k, const QString& link, const std::optional<Failure>& failure) override {
        if (failure)
            failed(k, link, *failure, true);
    }

    int failed_count() const { return failed_; }

private:
    static QJsonObject line_of(const QString& link) {
        return {{u"link"_s, address_without_credentials(link)}};
    }
    static void write(const QJsonObject& line) {
        write_raw(ConsoleStream::output, json_line(line) + u'\n');
    }

    int failed_ = 0;
};

} // namespace

int get(const Options& options, Output& output) {
    const int count = int(options.links.size());
    output.begin(count);
    Tally tally;
    const StopToken stop;
    // With no links the right side is not evaluated: no worker starts, the tally keeps its initial
    // state and `stopped` is false.
    const bool stopped =
        count > 0 && run_on_workers(stop, [&](TaskContext& context) {
            tally = save_recordings(options, output, context, requests_of(options.links));
        });
    return tell_finished(output, tally, stopped);
}

// Needs at least one link, since first() must not be called on an empty list; further links are
// not looked at.
int user(const Options& options, Output& output) {
    const QString home = share_link(options.links.first());
    bool home_read = false;
    bool any = false;
    Tally tally;
    const StopToken stop;
    // The home page is read on the worker that fetches the first recordings, so that one
    // connection serves all when they share a host.
    const bool stopped = run_on_workers(stop, [&](TaskContext& context) {
        QJsonArray songs;
        home_read = run_task(
            [&] { songs = home_page_songs(extract_page_data(context, home, options.transfer)); },
            [&](const Failure& failure) {
                output.failed_outside(Text::tr("主页读取失败："), address_without_credentials(home),
                                      failure);
            });
        if (!home_read)
            return;
        if (songs.isEmpty())
            output.note(Text::tr("主页上没有作品"));
        output.begin(int(songs.size()));
        any = !songs.isEmpty();
        if (any)
            tally = save_recordings(options, output, context,
                                    requests_of(songs, options.song_page_base));
    });
    if (!home_read) {
        // The home page itself counts as the one failure, as no recording was tried.
        output.finished({.failed = 1}, stopped);
        return 1;
    }
    // A stop is told only when the page listed something to save: with an empty page nothing was
    // left undone.
    return tell_finished(output, tally, stopped && any);
}

int info(const Options& options) {
    InfoLines lines;
    const StopToken stop;
    run_on_workers(stop, [&](TaskContext& context) {
        run_saves(context, requests_of(options.links),
                  {.transfer = options.transfer, .events_in_order = true, .pages_only = true},
                  lines);
    });
    return lines.failed_count() > 0 ? 1 : 0;
}

} // namespace tervalo::cli
