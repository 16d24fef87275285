#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The header lines of an answer that the checks of a transfer read.
namespace tervalo {

// What the checks need of the answer under way. A status line begins the next answer, after a
// redirect, and drops what the one before said.
struct AnswerHeaders {
    QList<QByteArray> lengths; // every Content-Length value
    QByteArray encoding;       // the Content-Encoding values, joined by ", "
    QByteArray location;       // a redirect when it is not empty
    QByteArray retry_after;
    QByteArray content_range;
    QByteArray etag;
    QByteArray last_modified;

    // What a line of an answer's head was.
    enum class Line { status, location, other };

    // Takes one line of the answer's head: a status line clears what was kept, a header that
    // the checks read is kept, the rest is passed over.
    Line take(QByteArrayView line);

    // What tells this version of the body from another, as If-Range takes it: the ETag when
    // it is a strong one, else the Last-Modified date, else none. Nothing outside HTTP's
    // grammar is kept to be sent back.
    QByteArray validator() const;
    // Whether the body comes encoded: a page that libcurl decodes on the way.
    bool encoded() const;
    bool redirects_to_http() const;
    // The seconds that Retry-After asks to wait: a number of them, or an HTTP date (0 for one
    // past); -1 without one, or for a value that is neither.
    int retry_after_seconds() const;
};

} // namespace tervalo
