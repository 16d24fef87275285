#pragma once

#include <QByteArrayView>

// What tells one version of a body from another in HTTP, read as HTTP writes it.
namespace tervalo {

enum class ValidatorKind {
    none,       // neither: another text, a line break or control character in it, or too long
    strong_tag, // an entity-tag: "xyzzy"
    weak_tag,   // a weak entity-tag: W/"xyzzy"
    date,       // an HTTP-date in the form senders write: Sun, 06 Nov 1994 08:49:37 GMT
};

// Validators of real servers are a few dozen bytes; a longer one is taken for none, so that no
// header or mark grows with what a server sends.
constexpr qsizetype longest_validator = 1024;

// What `value`, an ETag's, a Last-Modified's or one kept from either, is in RFC 9110's grammar.
// A validator is sent back in a request's header (If-Range): only one that passes this holds no
// line break that would add headers of its own. Dates in the obsolete forms are none, as a
// sender may not write them.
ValidatorKind validator_kind(QByteArrayView value);

// Whether If-Range may name `value`: a strong entity-tag or a date, never a weak tag.
bool is_range_validator(QByteArrayView value);

} // namespace tervalo
