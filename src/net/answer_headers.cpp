/*
 * Gathers an answer's headers from lines handed one by one to take, then works out from them what
 * a transfer has to decide. A status line resets all fields, so after a redirect the other methods
 * speak of the newest answer only, and are complete once its whole head has been taken. An empty
 * field stands for a header that was absent or blank.
 */
#include "net/answer_headers.h"

#include "net/validators.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

namespace tervalo {

AnswerHeaders::Line AnswerHeaders::take(QByteArrayView line) {
    if (line.startsWith("HTTP/")) {
        *this = {};
        return Line::status;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return Line::other;
    const QByteArray name = line.first(colon).trimmed().toByteArray().toLower();
    const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
    // Repeated lengths are all kept so that they can be compared, and repeated encodings are
    // joined; for the other headers the last line wins.
    if (name == "content-length")
        lengths.append(value);
    else if (name == "content-encoding")
        encoding += encoding.isEmpty() ? value : ", " + value;
    else if (name == "retry-after")
        retry_after = value;
    else if (name == "location") {
        location = value;
        return Line::location;
    } else if (name == "content-range")
        content_range = value;
    else if (name == "etag")
        etag = value;
    else if (name == "last-modified")
        last_modified = value;
    return Line::other;
}

QByteArray AnswerHeaders::validator() const {
    // If-Range takes no weak ETag.
    if (validator_kind(etag) == ValidatorKind::strong_tag)
        return etag;
    if (validator_kind(last_modified) == ValidatorKind::date)
        return last_modified;
    return {};
}

bool AnswerHeaders::encoded() const {
    return !encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0;
}

bool AnswerHeaders::redirects_to_http() const {
    // A relative location has no scheme and gives false.
    return QUrl::fromEncoded(location).scheme().compare(u"http"_s, Qt::CaseInsensitive) == 0;
}

// An HTTP date is RFC 2822's form with "GMT" for its zone, which Qt reads only as "+0000".
int AnswerHeaders::retry_after_seconds() const {
    if (retry_after.isEmpty())
        return -1;
    bool number = false;
    const qint64 seconds = retry_after.toLongLong(&number);
    // Seconds past INT_MAX are capped. A number too long for 64 bits does not parse, is tried as a
    // date and ends as -1.
    if (number)
        return seconds < 0 ? -1 : int(std::min<qint64>(seconds, INT_MAX));
    QString date = QString::fromLatin1(retry_after);
    // Chopping three characters keeps the space: "08:49:37 GMT" becomes "08:49:37 +0000".
    if (date.endsWith(u" GMT"_s))
        date = date.chopped(3) + u"+0000"_s;
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid())
        return -1;
    return int(std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(when), 0, INT_MAX));
}

} // namespace tervalo
