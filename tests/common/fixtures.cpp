/*
 * Builds the pages and the recording window that task tests work with. The page builders share one
 * HTML frame and differ in the JSON they put in it. RecordingWindow hands out callbacks that write
 * into its own lists, which a test reads afterwards; posted actions wait there until the test runs
 * them.
 */
#include "fixtures.h"

#include "net/workers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace tervalo::test {
namespace {

QByteArray page_with(const QJsonObject& data) {
    // Compact form has no line breaks, which keeps the data on one script line.
    return page_with_data(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

} // namespace

TaskContext& test_thread_task() {
    // Never deleted: its session would otherwise end after libcurl, at the program's exit, and
    // the thread that asks for proxies after Qt.
    static TaskContext* const context = new TaskContext(*new Workers);
    return *context;
}

std::optional<FailureKind> failure_kind(const std::function<void()>& call) {
    // Only a Failure is turned into a result; any other exception passes on to the test.
    try {
        call();
    } catch (const Failure& failure) {
        return failure.kind;
    }
    return std::nullopt;
}

QByteArray page_with_data(const QByteArray& data) {
    return "<!DOCTYPE html>\n<html><head><title>share</title></head><body>\n<script>"
           "window.__DATA__ = " +
           data + ";</script>\n</body></html>\n";
}

QByteArray song_page_html(const QString& playurl, const QString& playurl_video,
                          const QString& song_name, const QString& nick) {
    return page_with({
        {u"detail"_s, QJsonObject{{u"playurl"_s, playurl},
                                  {u"playurl_video"_s, playurl_video},
                                  {u"song_name"_s, song_name}}},
        {u"shareNick"_s, nick},
    });
}

QByteArray home_page_html(const QStringList& shareids) {
    QJsonArray songs;
    for (const QString& id : shareids)
        songs.append(QJsonObject{{u"shareid"_s, id}, {u"title"_s, u"song "_s + id}});
    return page_with({{u"data"_s, QJsonObject{{u"ugclist"_s, songs}}}});
}

QByteArray after_id3_tag(const QByteArray& rest) {
    // The length is given because the header contains zero bytes, at the first of which a plain C
    // string would end.
    return QByteArray("ID3\4\0\0\0\0\0\0", 10) + rest;
}

WindowServices RecordingWindow::services() {
    // The callbacks hold a pointer to this window, so it must outlive them and stay at the same
    // address.
    return {
        .set_status = [this](const QString& text) { statuses.append(text); },
        .show_info =
            [this](const QString& title, const QString& message) {
                boxes.append({title, message});
            },
        .choose_folder =
            [this] {
                ++choosers;
                return folder;
            },
        .post_to_ui = [this](std::function<void()> action) { posted.append(std::move(action)); },
        .show_activity = [this](const ActivityLine& line) { activity.append(line); },
    };
}

TaskReport& RecordingWindow::report() {
    // Made on the first call; later calls return the same report.
    if (!report_)
        report_.emplace(services(), u"失败："_s);
    return *report_;
}

void RecordingWindow::run_posted() {
    // The list is emptied before the actions run, so one that posts another does not disturb this
    // loop. The new action waits for the next call.
    for (const auto& action : std::exchange(posted, {}))
        action();
}

} // namespace tervalo::test
