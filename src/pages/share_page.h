#pragma once

#include "net/failure.h"
#include "net/http_get.h"
#include "net/task_context.h"
#include "pages/recording.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringView>

// Reading the karaoke service's share pages: the JSON data that a script line of the page
// assigns to window.__DATA__, and the few values the rest of the tool uses. Every failure
// (request, missing data, bad JSON, a missing key or a value of the wrong kind) is a Failure.
namespace tervalo {

// The four values of a song share page.
struct SongPage {
    QString playurl;       // audio address; empty when the recording has none
    QString playurl_video; // video address; empty when the recording has none
    QString song_name;
    QString shareNick; // nickname of the user who shared the recording

    friend bool operator==(const SongPage&, const SongPage&) = default;
};

// The recording a song page offers: its audio whenever it has an audio address, else its video.
Recording recording_of(const SongPage& page);

// The address to fetch `recording` from. A page that gave neither an audio nor a video address
// offers nothing to fetch: a Failure that names the page at `url`.
const QString& media_address(const Recording& recording, const QString& url);

// The page's text, decoded by the charset that a Content-Type value declares (UTF-8 when it
// declares none, or one that is not known).
QString decode_page(QByteArrayView body, QByteArrayView content_type);

// The data embedded in a page, checked in full to be JSON as QJsonDocument reads it. A page's
// data may be megabytes of comments the tool never looks at, so of it only the members that
// song_page_from_data and home_page_songs look at are read into values.
struct PageData {
    QByteArray text; // the data's JSON text
    // The members "detail" (of it, when an object, "playurl", "playurl_video" and "song_name"),
    // "shareNick" and "data" (of it, when an object, "ugclist"), each as the whole data holds
    // it: what song_page_from_data and home_page_songs answer of this value, they answer of
    // the whole data.
    QJsonValue read;

    // The whole data, read from the text again.
    operator QJsonValue() const;
};

// The data embedded in a page's text: the first line holding "window" + any one character +
// "__DATA__ = " with a ";" after it; the data runs from after the last such marker that
// still has a ";" after it to before the line's last ";".
PageData page_data_from_text(QStringView page);

// page_data_from_text(decode_page(body, content_type)), the same answer or failure, but a page
// in UTF-8 is decoded only on the lines that may hold the data.
PageData page_data_from_body(QByteArrayView body, QByteArrayView content_type);

// Fetches the page at `url` through `context` and returns its embedded data. A page that answered a
// status outside 2xx and holds no data fails as page_status, with the status and its Retry-After.
PageData extract_page_data(TaskContext& context, const QString& url,
                           const TransferSettings& settings);

SongPage song_page_from_data(const QJsonValue& data);
SongPage song_page_from_data(const PageData& data);
SongPage read_song_page(TaskContext& context, const QString& url, const TransferSettings& settings);

// The recording that the song page at `url` offers, with the page's address after redirects.
Recording read_recording(TaskContext& context, const QString& url,
                         const TransferSettings& settings);

// The "data" -> "ugclist" entries of a singer's home page, in the page's order.
QJsonArray home_page_songs(const QJsonValue& data);
QJsonArray home_page_songs(const PageData& data);

// `song_page_base` + "/play?s=" + the entry's "shareid", the share id exactly as read.
QString song_page_address(const QJsonValue& entry, const QString& song_page_base);

} // namespace tervalo
