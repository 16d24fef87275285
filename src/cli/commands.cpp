#include "cli/commands.h"

#include "downloads/saved_files.h"
#include "net/run_task.h"
#include "pages/share_link.h"
#include "pages/share_page.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

bool asked_to_stop() {
    return QThread::currentThread()->isInterruptionRequested();
}

// The recording that the song page at `link` offers, as the window's download reads it: one
// with neither an audio nor a video address fails here.
Recording read_offered_recording(const QString& link, const TransferSettings& settings) {
    const Recording recording = read_recording(link, settings);
    media_address(recording, link);
    return recording;
}

// Runs one recording's work; its failure is reported and the run goes on with the next. False
// when the run was asked to stop.
bool one_recording(Report& report, const std::function<void()>& work) {
    run_task(work, [&report](const Failure& failure) { report.failed(failure); });
    return !asked_to_stop();
}

// Saves `recording` under the name `files` gives it once its body is whole, so that a failed
// recording leaves its name to the next of the same name.
void save(Report& report, const Recording& recording, FolderFiles& files,
          const TransferSettings& settings) {
    report.naming(files.first_path(recording));
    report.saved(files.save(recording, settings, report.transfer_progress()));
}

int outcome(Report& report) {
    const bool stopped = asked_to_stop();
    report.finished(stopped);
    return report.failed_count() > 0 || stopped ? 1 : 0;
}

void print_json_line(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int get(const Options& options, Report& report) {
    FolderFiles files(options.folder);
    const auto count = int(options.links.size());
    for (int k = 1; k <= count; ++k) {
        report.next(k, count);
        const bool go_on = one_recording(report, [&] {
            const QString link = share_link(options.links[k - 1]);
            report.started(link);
            save(report, read_offered_recording(link, options.transfer), files, options.transfer);
        });
        if (!go_on)
            break;
    }
    return outcome(report);
}

int user(const Options& options, Report& report) {
    const QString home = share_link(options.links.first());
    QJsonArray songs;
    const bool home_read = run_task(
        [&] { songs = home_page_songs(extract_page_data(home, options.transfer)); },
        [&](const Failure& failure) { report.failed_outside(u"主页读取失败："_s, home, failure); });
    if (!home_read)
        return outcome(report);
    if (songs.isEmpty())
        report.note(u"主页上没有作品"_s);

    FolderFiles files(options.folder);
    const auto count = int(songs.size());
    for (int k = 1; k <= count; ++k) {
        report.next(k, count);
        const bool go_on = one_recording(report, [&] {
            const QString link = song_page_address(songs[k - 1], options.song_page_base);
            report.started(link);
            save(report, read_offered_recording(link, options.transfer), files, options.transfer);
        });
        if (!go_on)
            break;
    }
    return outcome(report);
}

int info(const Options& options) {
    int failed = 0;
    for (const QString& given : options.links) {
        if (asked_to_stop())
            return 1;
        const QString link = share_link(given);
        QJsonObject line{{u"link"_s, link}};
        run_task(
            [&] {
                const Recording recording = read_offered_recording(link, options.transfer);
                line.insert(u"song_name"_s, recording.song_name);
                line.insert(u"nick"_s, recording.nick);
                line.insert(u"kind"_s,
                            recording.kind == MediaKind::audio ? u"audio"_s : u"video"_s);
                line.insert(u"address"_s, recording.address);
                line.insert(u"file_name"_s, QFileInfo(media_file_path({}, recording)).fileName());
            },
            [&](const Failure& failure) {
                ++failed;
                line.insert(u"failure"_s, failure_kind_name(failure.kind));
                line.insert(u"sentence"_s, failure_sentence(failure));
                line.insert(u"message"_s, failure.message());
            });
        print_json_line(line);
    }
    return failed > 0 ? 1 : 0;
}

} // namespace tervalo::cli
