#include "downloads/media_boxes.h"
#include "pages/share_page.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <variant>

using namespace Qt::StringLiterals;

// A page's text runs through everything the tool reads from it, and the same bytes, as a
// recording's body, through the check of its boxes. Failure is how a page is
// refused; any other exception ends the run through std::terminate, and libFuzzer reports it
// like a crash or a sanitizer's report.
namespace {

// Content types for decode_page: the charsets pages come in, one that is not known (UTF-8 is
// the fallback) and one whose units span two bytes. The first byte of the input picks one, which
// is why the seeds gbk_song and utf16_home start with a tab and a '/'.
constexpr const char* content_types[] = {
    "text/html",
    "text/html; charset=utf-8",
    "text/html; charset=GBK",
    "text/html; charset=GB18030",
    "text/html; charset=ISO-8859-1",
    "text/html; charset=UTF-16LE",
    "text/html; charset=x-no-such-charset",
};

// What `read` answers, or its failure's kind and message.
template <typename Read>
auto outcome(Read read)
    -> std::variant<decltype(read()), std::pair<tervalo::FailureKind, QString>> {
    try {
        return read();
    } catch (const tervalo::Failure& failure) {
        return std::pair(failure.kind, failure.message());
    }
}

void read_page(QStringView page) {
    tervalo::PageData data;
    try {
        data = tervalo::page_data_from_text(page);
    } catch (const tervalo::Failure&) {
        return;
    }
    // What is read of the data must answer as the whole data does, and data is only taken when
    // the whole of it is JSON.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.text, &error);
    if (error.error != QJsonParseError::NoError)
        std::abort();
    const QJsonValue whole = data;
    if (whole !=
        (document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object())))
        std::abort();
    if (outcome([&] { return tervalo::song_page_from_data(data); }) !=
        outcome([&] { return tervalo::song_page_from_data(whole); }))
        std::abort();
    const auto songs = outcome([&] { return tervalo::home_page_songs(data); });
    if (songs != outcome([&] { return tervalo::home_page_songs(whole); }))
        std::abort();
    if (const auto* list = std::get_if<QJsonArray>(&songs)) {
        for (const QJsonValue& entry : *list) {
            try {
                tervalo::song_page_address(entry, u"https://songs.example"_s);
            } catch (const tervalo::Failure&) {
            }
        }
    }
}

// The same bytes as a recording's body: however the body is split into chunks, the check of its
// boxes must come to the same answer. The second byte picks the chunk size.
void check_media_boxes(QByteArrayView body) {
    tervalo::MediaBoxes at_once;
    at_once.feed(body);
    tervalo::MediaBoxes in_chunks;
    const qsizetype chunk = body.size() > 1 ? 1 + static_cast<unsigned char>(body[1]) % 17 : 1;
    for (qsizetype at = 0; at < body.size(); at += chunk)
        in_chunks.feed(body.sliced(at, std::min(chunk, body.size() - at)));
    if (at_once.whole(false) != in_chunks.whole(false) ||
        at_once.whole(true) != in_chunks.whole(true))
        std::abort();
}

// The fast path for UTF-8 pages must find what decoding the whole page finds, or fail as it
// does.
void check_fast_path(QByteArrayView bytes, const char* content_type) {
    const auto fast = outcome([&] { return tervalo::page_data_from_body(bytes, content_type); });
    const auto whole = outcome(
        [&] { return tervalo::page_data_from_text(tervalo::decode_page(bytes, content_type)); });
    const auto* fast_data = std::get_if<tervalo::PageData>(&fast);
    const auto* whole_data = std::get_if<tervalo::PageData>(&whole);
    if (bool(fast_data) != bool(whole_data) ||
        (fast_data && (fast_data->text != whole_data->text || fast_data->read != whole_data->read)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    check_media_boxes(bytes);
    check_fast_path(bytes, "text/html; charset=utf-8");
    read_page(QString::fromUtf8(bytes));
    if (size > 0)
        read_page(tervalo::decode_page(bytes, content_types[data[0] % std::size(content_types)]));
    return 0;
}
