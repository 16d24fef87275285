/*
 * Sorts a header value into strong tag, weak tag, date or none by its exact form. The length limit
 * comes first, then each form is tried in turn; a value must match a form from its first byte to
 * its last, so surrounding spaces make it none. The forms exclude each other, as they begin with a
 * quote, a W or a day's name, and "Wed" lacks the slash of a weak tag.
 */
#include "net/validators.h"

#include <algorithm>
#include <array>

namespace tervalo {
namespace {

// etagc: any visible character but the double quote, and obs-text.
bool is_etag_character(char c) {
    // Made unsigned because char may be signed, and bytes from 0x80 up would then compare as
    // negative.
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x21 || (byte >= 0x23 && byte <= 0x7e) || byte >= 0x80;
}

// opaque-tag: DQUOTE *etagc DQUOTE.
bool is_opaque_tag(QByteArrayView value) {
    // The size is checked first: front() and back() need a byte, and a lone quote would otherwise
    // count as both the opening and the closing one. The empty tag, two quotes, passes.
    return value.size() >= 2 && value.front() == '"' && value.back() == '"' &&
           std::all_of(value.begin() + 1, value.end() - 1, is_etag_character);
}

// True for an empty view, so the callers pass slices of a fixed length.
bool is_digits(QByteArrayView value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <std::size_t size>
bool is_one_of(QByteArrayView value, const std::array<const char*, size>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* name) { return value == QByteArrayView(name); });
}

// IMF-fixdate: day-name "," SP 2DIGIT SP month SP 4DIGIT SP 2DIGIT ":" 2DIGIT ":" 2DIGIT SP "GMT",
// its names as written, case and all.
bool is_imf_fixdate(QByteArrayView value) {
    // The length of 29 is tested before any slice or index below, which keeps them all inside the
    // value. Only the form is judged: the weekday need not fit the date.
    static constexpr std::array days{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    return value.size() == 29 && is_one_of(value.sliced(0, 3), days) &&
           value.sliced(3, 2) == ", " && is_digits(value.sliced(5, 2)) && value[7] == ' ' &&
           is_one_of(value.sliced(8, 3), months) && value[11] == ' ' &&
           is_digits(value.sliced(12, 4)) && value[16] == ' ' && is_digits(value.sliced(17, 2)) &&
           value[19] == ':' && is_digits(value.sliced(20, 2)) && value[22] == ':' &&
           is_digits(value.sliced(23, 2)) && value.sliced(25) == " GMT";
}

} // namespace

ValidatorKind validator_kind(QByteArrayView value) {
    if (value.size() > longest_validator)
        return ValidatorKind::none;
    if (is_opaque_tag(value))
        return ValidatorKind::strong_tag;
    // Case counts: a tag that begins with w/ is none.
    if (value.startsWith("W/") && is_opaque_tag(value.sliced(2)))
        return ValidatorKind::weak_tag;
    if (is_imf_fixdate(value))
        return ValidatorKind::date;
    return ValidatorKind::none;
}

bool is_range_validator(QByteArrayView value) {
    const ValidatorKind kind = validator_kind(value);
    return kind == ValidatorKind::strong_tag || kind == ValidatorKind::date;
}

} // namespace tervalo
