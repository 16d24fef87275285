#include "pages/share_page.h"

#include "net/web_address.h"
#include "pages/json_members.h"
#include "system/code_pages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringTokenizer>

#include <optional>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

[[noreturn]] void fail(const QString& what) {
    throw Failure(FailureKind::no_recording_data, what);
}

QJsonValue member(const QJsonValue& value, const QString& key) {
    if (!value.isObject())
        fail(FailureDetail::tr("page data: not an object where \"%1\" should be").arg(key));
    const QJsonObject object = value.toObject();
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        fail(FailureDetail::tr("page data: no \"%1\"").arg(key));
    return *found;
}

QString string_member(const QJsonValue& value, const QString& key) {
    const QJsonValue text = member(value, key);
    if (!text.isString())
        fail(FailureDetail::tr("page data: \"%1\" is not a string").arg(key));
    return text.toString();
}

// People paste a link into the wrong one of the two boxes; the data tells which page it is.
bool is_song_page(const QJsonValue& data) {
    return data[u"detail"_s].isObject() && !data[u"data"_s][u"ugclist"_s].isArray();
}

bool is_home_page(const QJsonValue& data) {
    return data[u"data"_s][u"ugclist"_s].isArray() && !data[u"detail"_s].isObject();
}

QByteArray declared_charset(QByteArrayView content_type) {
    static const QRegularExpression charset(uR"(;\s*charset\s*=\s*"?([^";\s]+))"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = charset.match(QString::fromLatin1(content_type));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// The text of a page whose Content-Type is `content_type`, when it is not read as UTF-8: in
// the charset it declares, through Qt where Qt knows it and through the system where a Qt
// without ICU does not. Nothing for UTF-8, which is also what a page without a charset, or with
// a charset that neither knows, is read as.
std::optional<QString> non_utf8_text(QByteArrayView body, QByteArrayView content_type) {
    const QByteArray charset = declared_charset(content_type);
    if (charset.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return decode_with_code_page(body, charset);
    if (qstrcmp(decoder.name(), QStringConverter::nameForEncoding(QStringConverter::Utf8)) == 0)
        return std::nullopt;
    return decoder.decode(body);
}

constexpr ReadMember detail_members[] = {{"playurl"}, {"playurl_video"}, {"song_name"}};
constexpr ReadMember data_members[] = {{"ugclist"}};
constexpr ReadMember top_members[] = {
    {"detail", detail_members}, {"shareNick"}, {"data", data_members}};

QJsonValue value_of(const QJsonDocument& document) {
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// The data text, in UTF-8, as JSON (white space around the value allowed).
PageData parse_data(QByteArrayView data) {
    PageData page_data{.text = data.toByteArray(), .read = {}};
    const std::optional<QByteArray> members = read_members(data, top_members);
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(members ? *members : page_data.text, &error);
    if (error.error != QJsonParseError::NoError)
        fail(FailureDetail::tr("page data is not JSON: %1").arg(error.errorString()));
    page_data.read = value_of(document);
    return page_data;
}

// What a line of a page's text says, where `line` holds no line break: its data when it is the
// data line, nothing when it is not.
std::optional<PageData> line_data(QStringView line) {
    // "." is one whole character (a surrogate pair counts as one), a carriage return included.
    static const QRegularExpression marker(u"window.__DATA__ = "_s,
                                           QRegularExpression::DotMatchesEverythingOption);
    const qsizetype last_semicolon = line.lastIndexOf(u';');
    if (last_semicolon < 0)
        return std::nullopt;
    const QStringView before_semicolon = line.first(last_semicolon);
    if (!before_semicolon.contains(u"__DATA__ = "))
        return std::nullopt;
    qsizetype data_start = -1;
    for (auto it = marker.globalMatch(before_semicolon); it.hasNext();)
        data_start = it.next().capturedEnd();
    if (data_start < 0)
        return std::nullopt;

    return parse_data(before_semicolon.sliced(data_start).toUtf8());
}

// line_data() of a line in valid UTF-8, read in its bytes without a copy: there a character is
// one whole sequence, and decoding the data and encoding it again gives the same bytes.
std::optional<PageData> utf8_line_data(QByteArrayView line) {
    constexpr QByteArrayView after_window = "__DATA__ = ";
    const QByteArrayView before_semicolon = line.first(line.lastIndexOf(';'));
    // The last marker counts; one at the start has no "window" before it. Searched for forwards,
    // which skips through the data many bytes at a time, where a search backwards from its end
    // went through the whole data byte by byte.
    qsizetype data_start = -1;
    for (qsizetype at = before_semicolon.indexOf(after_window, 1); at > 0;
         at = before_semicolon.indexOf(after_window, at + 1)) {
        // The start of the one character between "window" and "__DATA__".
        qsizetype character = at - 1;
        while (character > 0 && (quint8(before_semicolon[character]) & 0xc0) == 0x80)
            --character;
        if (before_semicolon.first(character).endsWith("window"))
            data_start = at + after_window.size();
    }
    if (data_start < 0)
        return std::nullopt;
    return parse_data(before_semicolon.sliced(data_start));
}

[[noreturn]] void fail_no_data_line() {
    fail(FailureDetail::tr("no window.__DATA__ line in the page"));
}

// page_data_from_text(decode_page(body, ...)) for a page in UTF-8, without decoding the whole
// page: in UTF-8 a line break, a ";" and the marker's "__DATA__ = " are the same bytes as in
// the text and are never part of another character, so the lines are the same and a line that
// cannot be the data line in the bytes cannot be it in the text. Only the others are read: in
// their bytes when they are valid UTF-8, else decoded each as the whole page's decoder would (a
// byte-order mark is skipped at the page's start only, and a character cut off at a line's end
// is a replacement character).
PageData page_data_from_utf8(QByteArrayView body) {
    for (qsizetype start = 0; start <= body.size();) {
        qsizetype end = body.indexOf('\n', start);
        if (end < 0)
            end = body.size();
        const QByteArrayView line = body.sliced(start, end - start);
        const qsizetype last_semicolon = line.lastIndexOf(';');
        if (last_semicolon >= 0 && line.first(last_semicolon).contains("__DATA__ = ")) {
            std::optional<PageData> data;
            if (line.isValidUtf8()) {
                data = utf8_line_data(line);
            } else {
                QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
                if (start > 0)
                    flags |= QStringConverter::Flag::ConvertInitialBom;
                QStringDecoder decoder(QStringConverter::Utf8, flags);
                data = line_data(QString(decoder.decode(line)));
            }
            if (data)
                return *std::move(data);
        }
        start = end + 1;
    }
    fail_no_data_line();
}

struct FetchedPage {
    PageData data;
    QString address; // after redirects
};

FetchedPage fetch_page(TaskContext& context, const QString& url, const TransferSettings& settings) {
    QByteArray body;
    const HttpAnswer answer = http_get(
        {
            .url = web_address(url),
            .body = Body::page,
            .settings = settings,
            .sink = [&body](QByteArrayView chunk) { body.append(chunk); },
            // Room for the whole announced body at once, which http_get holds to the page limit.
            .progress =
                [&body](qint64, qint64 total, qint64) {
                    if (total > body.capacity())
                        body.reserve(total);
                },
        },
        context);
    try {
        return {page_data_from_body(body, answer.content_type), answer.url.toString()};
    } catch (const Failure& failure) {
        // An error page may still carry the data, and is read first; without it, its status
        // is what people need to hear.
        if (failure.kind != FailureKind::no_recording_data ||
            (answer.status >= 200 && answer.status <= 299))
            throw;
        Failure status(
            FailureKind::page_status,
            FailureDetail::tr("share page answered %1: %2")
                .arg(QString::number(answer.status), address_without_credentials(answer.url)),
            answer.status);
        status.retry_after = answer.retry_after;
        throw status;
    }
}

} // namespace

QString decode_page(QByteArrayView body, QByteArrayView content_type) {
    if (auto text = non_utf8_text(body, content_type))
        return *std::move(text);
    return QStringDecoder(QStringConverter::Utf8).decode(body);
}

PageData::operator QJsonValue() const {
    return value_of(QJsonDocument::fromJson(text));
}

PageData page_data_from_text(QStringView page) {
    for (const QStringView line : QStringTokenizer(page, u'\n')) {
        if (auto data = line_data(line))
            return *std::move(data);
    }
    fail_no_data_line();
}

PageData page_data_from_body(QByteArrayView body, QByteArrayView content_type) {
    if (auto text = non_utf8_text(body, content_type))
        return page_data_from_text(*text);
    return page_data_from_utf8(body);
}

SongPage song_page_from_data(const QJsonValue& data) {
    if (is_home_page(data))
        throw Failure(FailureKind::home_page_link,
                      FailureDetail::tr("a home page where a song page was expected"));
    const QJsonValue detail = member(data, u"detail"_s);
    return {
        .playurl = string_member(detail, u"playurl"_s),
        .playurl_video = string_member(detail, u"playurl_video"_s),
        .song_name = string_member(detail, u"song_name"_s),
        .shareNick = string_member(data, u"shareNick"_s),
    };
}

SongPage song_page_from_data(const PageData& data) {
    return song_page_from_data(data.read);
}

Recording recording_of(const SongPage& page) {
    const bool audio = !page.playurl.isEmpty();
    return {
        .kind = audio ? MediaKind::audio : MediaKind::video,
        .address = audio ? page.playurl : page.playurl_video,
        .song_name = page.song_name,
        .nick = page.shareNick,
    };
}

const QString& media_address(const Recording& recording, const QString& url) {
    if (recording.address.isEmpty())
        fail(FailureDetail::tr("the song page has neither an audio nor a video address: %1")
                 .arg(url));
    return recording.address;
}

PageData extract_page_data(TaskContext& context, const QString& url,
                           const TransferSettings& settings) {
    return fetch_page(context, url, settings).data;
}

SongPage read_song_page(TaskContext& context, const QString& url,
                        const TransferSettings& settings) {
    return song_page_from_data(extract_page_data(context, url, settings));
}

Recording read_recording(TaskContext& context, const QString& url,
                         const TransferSettings& settings) {
    const FetchedPage page = fetch_page(context, url, settings);
    Recording recording = recording_of(song_page_from_data(page.data));
    recording.page_address = page.address;
    return recording;
}

QJsonArray home_page_songs(const QJsonValue& data) {
    if (is_song_page(data))
        throw Failure(FailureKind::song_page_link,
                      FailureDetail::tr("a song page where a home page was expected"));
    const QJsonValue list = member(member(data, u"data"_s), u"ugclist"_s);
    if (!list.isArray())
        fail(FailureDetail::tr("page data: \"ugclist\" is not an array"));
    return list.toArray();
}

QJsonArray home_page_songs(const PageData& data) {
    return home_page_songs(data.read);
}

QString song_page_address(const QJsonValue& entry, const QString& song_page_base) {
    return song_page_base + u"/play?s="_s + string_member(entry, u"shareid"_s);
}

} // namespace tervalo
