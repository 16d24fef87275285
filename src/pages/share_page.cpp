#include "pages/share_page.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringTokenizer>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

[[noreturn]] void fail(const QString& what) {
    throw Failure(FailureKind::no_recording_data, what);
}

QJsonValue member(const QJsonValue& value, const QString& key) {
    if (!value.isObject())
        fail(u"page data: not an object where \""_s + key + u"\" should be"_s);
    const QJsonObject object = value.toObject();
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        fail(u"page data: no \""_s + key + u'"');
    return *found;
}

QString string_member(const QJsonValue& value, const QString& key) {
    const QJsonValue text = member(value, key);
    if (!text.isString())
        fail(u"page data: \""_s + key + u"\" is not a string"_s);
    return text.toString();
}

QByteArray declared_charset(QByteArrayView content_type) {
    static const QRegularExpression charset(uR"(;\s*charset\s*=\s*"?([^";\s]+))"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = charset.match(QString::fromLatin1(content_type));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

} // namespace

QString decode_page(QByteArrayView body, QByteArrayView content_type) {
    const QByteArray charset = declared_charset(content_type);
    QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::Utf8);
    return decoder.decode(body);
}

QJsonValue page_data_from_text(QStringView page) {
    // "." is one whole character (a surrogate pair counts as one), a carriage return included.
    static const QRegularExpression marker(u"window.__DATA__ = "_s,
                                           QRegularExpression::DotMatchesEverythingOption);
    for (const QStringView line : QStringTokenizer(page, u'\n')) {
        const qsizetype last_semicolon = line.lastIndexOf(u';');
        if (last_semicolon < 0)
            continue;
        const QStringView before_semicolon = line.first(last_semicolon);
        if (!before_semicolon.contains(u"__DATA__ = "))
            continue;
        qsizetype data_start = -1;
        for (auto it = marker.globalMatch(before_semicolon); it.hasNext();)
            data_start = it.next().capturedEnd();
        if (data_start < 0)
            continue;

        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(before_semicolon.sliced(data_start).toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            fail(u"page data is not JSON: "_s + error.errorString());
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
    fail(u"no window.__DATA__ line in the page"_s);
}

QJsonValue extract_page_data(const QString& url, const TransferSettings& settings) {
    QByteArray body;
    const HttpAnswer answer = http_get(
        web_address(url), [&body](QByteArrayView chunk) { body.append(chunk); }, Body::page,
        settings);
    return page_data_from_text(decode_page(body, answer.content_type));
}

SongPage song_page_from_data(const QJsonValue& data) {
    const QJsonValue detail = member(data, u"detail"_s);
    return {
        .playurl = string_member(detail, u"playurl"_s),
        .playurl_video = string_member(detail, u"playurl_video"_s),
        .song_name = string_member(detail, u"song_name"_s),
        .shareNick = string_member(data, u"shareNick"_s),
    };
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

QString recording_name(const Recording& recording) {
    return recording.song_name + u'-' + recording.nick;
}

SongPage read_song_page(const QString& url, const TransferSettings& settings) {
    return song_page_from_data(extract_page_data(url, settings));
}

QJsonArray home_page_songs(const QJsonValue& data) {
    const QJsonValue list = member(member(data, u"data"_s), u"ugclist"_s);
    if (!list.isArray())
        fail(u"page data: \"ugclist\" is not an array"_s);
    return list.toArray();
}

QString song_page_address(const QJsonValue& entry, const QString& song_page_base) {
    return song_page_base + u"/play?s="_s + string_member(entry, u"shareid"_s);
}

} // namespace tervalo
