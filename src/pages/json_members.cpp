/*
 * Cuts a JSON text down to the listed members with a recursive-descent parser. One cursor moves
 * through the text; each parsing step leaves it just past what it accepted or returns false, which
 * travels up until the whole result is dropped. Unwanted parts are still checked for syntax, only
 * without output. With b listed and c within it, {"a": 1, "b": {"c": 2, "d": 3}} becomes
 * {"b":{"c":2}}.
 */
#include "pages/json_members.h"

#include <algorithm>
#include <utility>

namespace tervalo {
namespace {

// Serves one run: copy() moves the output out. The text and the member list stay the caller's and
// must outlive the run.
class MemberCopier {
public:
    MemberCopier(QByteArrayView text, std::span<const ReadMember> members)
        : at_(text.begin())
        , end_(text.end())
        , whole_{{}, members} {}

    std::optional<QByteArray> copy() && {
        skip_space();
        // Refuses an empty text and a bare scalar. An array passes and, having no members to
        // select, is copied whole.
        if (at_ == end_ || (*at_ != '{' && *at_ != '['))
            return std::nullopt;
        if (!value(&whole_))
            return std::nullopt;
        skip_space();
        if (at_ != end_)
            return std::nullopt;
        return std::move(out_);
    }

private:
    // Well within QJsonDocument's 1024, so that no part read on its own is refused for depth
    // where the whole was not.
    static constexpr int max_depth = 512;
    // Digits that QJsonDocument converts to a double neither out of range nor to zero.
    static constexpr qsizetype max_mantissa = 100;
    // A mantissa of 100 characters with e99 stays below 1e199, and the smallest nonzero one with
    // e-99 is 1e-197, both within a double's range. A third exponent digit could leave it, as
    // 1e400 does.
    static constexpr qsizetype max_exponent_digits = 2;

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    void skip_space() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r'))
            ++at_;
    }

    // The value at at_: copied out as it is when `read` lists no members, of an object only the
    // listed members, nothing when `read` is null.
    bool value(const ReadMember* read) {
        // A listed member whose value is not an object falls through and is copied whole, so its
        // actual type stays visible to the reader.
        if (read && !read->members.empty() && at_ != end_ && *at_ == '{')
            return object(read->members);
        const char* const start = at_;
        if (!skip_value())
            return false;
        if (read)
            out_.append(start, at_ - start);
        return true;
    }

    // Moves past one value while checking it. A character that starts no other kind goes to
    // number(), which refuses it, such as the ']' in [1,].
    bool skip_value() {
        if (at_ == end_)
            return false;
        switch (*at_) {
        case '{':
            return object({}, false);
        case '[':
            return array();
        case '"':
            return string().has_value();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    // An object at at_, of which the members listed in `read` are copied out when `copying`.
    bool object(std::span<const ReadMember> read, bool copying = true) {
        // Objects and arrays share this count, which also bounds the recursion: the 513th open
        // level is refused. A failure leaves it raised, which does not matter because the run ends
        // there.
        if (++depth_ > max_depth)
            return false;
        ++at_;
        if (copying)
            out_.append('{');
        // Follows the output, not the input, so that skipped members leave no stray comma.
        bool first_copied = true;
        skip_space();
        if (at_ != end_ && *at_ == '}') {
            ++at_;
        } else {
            for (;;) {
                if (at_ == end_ || *at_ != '"')
                    return false;
                const char* const key_start = at_ + 1;
                const std::optional<bool> escaped = string();
                if (!escaped)
                    return false;
                const QByteArrayView key(key_start, at_ - 1);
                const ReadMember* member = nullptr;
                if (copying) {
                    if (*escaped)
                        return false;
                    const auto found =
                        std::find_if(read.begin(), read.end(),
                                     [&](const ReadMember& m) { return m.key == key; });
                    if (found != read.end())
                        member = &*found;
                }
                skip_space();
                if (at_ == end_ || *at_ != ':')
                    return false;
                ++at_;
                skip_space();
                if (member) {
                    if (!first_copied)
                        out_.append(',');
                    first_copied = false;
                    out_.append('"').append(key).append("\":");
                }
                if (!value(member))
                    return false;
                bool closed = false;
                if (!next_element('}', closed))
                    return false;
                if (closed)
                    break;
            }
        }
        if (copying)
            out_.append('}');
        --depth_;
        return true;
    }

    // After an element of an object or an array: past the `close` that ends it (`closed`), or
    // past the comma and the space before the next element; false for anything else.
    bool next_element(char close, bool& closed) {
        skip_space();
        if (at_ == end_)
            return false;
        closed = *at_ == close;
        if (!closed && *at_ != ',')
            return false;
        ++at_;
        if (!closed)
            skip_space();
        return true;
    }

    bool array() {
        if (++depth_ > max_depth)
            return false;
        ++at_;
        skip_space();
        if (at_ != end_ && *at_ == ']') {
            ++at_;
        } else {
            for (;;) {
                if (!skip_value())
                    return false;
                bool closed = false;
                if (!next_element(']', closed))
                    return false;
                if (closed)
                    break;
            }
        }
        --depth_;
        return true;
    }

    // A string at at_: whether it holds an escape, nothing when it is not one.
    std::optional<bool> string() {
        bool escaped = false;
        ++at_;
        for (;;) {
            // In UTF-8 neither of these two bytes occurs inside a longer character, so the search
            // can go byte by byte.
            at_ = std::find_if(at_, end_, [](char c) { return c == '"' || c == '\\'; });
            if (at_ == end_)
                return std::nullopt;
            if (*at_ == '"') {
                ++at_;
                return escaped;
            }
            escaped = true;
            // A backslash as the last byte has nothing after it, and at_[1] would read past the
            // end.
            if (end_ - at_ < 2)
                return std::nullopt;
            if (at_[1] == 'u') {
                if (end_ - at_ < 6 || !std::all_of(at_ + 2, at_ + 6, [](char c) {
                        return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                    }))
                    return std::nullopt;
                at_ += 6;
            } else if (QByteArrayView("\"\\/bfnrt").contains(at_[1])) {
                at_ += 2;
            } else {
                return std::nullopt;
            }
        }
    }

    bool word(QByteArrayView word) {
        // Only the start is compared: truex passes here and fails in next_element(), which finds
        // the x where a comma or bracket belongs.
        if (!QByteArrayView(at_, end_).startsWith(word))
            return false;
        at_ += word.size();
        return true;
    }

    // A number as JSON writes it: "-"? int frac? exp?
    bool number() {
        const char* const start = at_;
        if (at_ != end_ && *at_ == '-')
            ++at_;
        if (at_ == end_ || !is_digit(*at_))
            return false;
        // No digit is taken after a leading zero: in 01 the 1 is left for next_element() to
        // refuse.
        if (*at_ == '0')
            ++at_;
        else
            at_ = std::find_if_not(at_, end_, is_digit);
        if (at_ != end_ && *at_ == '.') {
            const char* const digits = ++at_;
            at_ = std::find_if_not(at_, end_, is_digit);
            if (at_ == digits)
                return false;
        }
        // Counts sign and point along with the digits: -12.5e3 gives 5.
        const qsizetype mantissa = at_ - start;
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            ++at_;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-'))
                ++at_;
            const char* const digits = at_;
            at_ = std::find_if_not(at_, end_, is_digit);
            // Leading zeros count too, so 1e005 is refused although its value is small.
            if (at_ == digits || at_ - digits > max_exponent_digits)
                return false;
        }
        return mantissa <= max_mantissa;
    }

    const char* at_;
    const char* const end_;
    // The top value as a member without a key, so that value() treats it like the nested ones.
    const ReadMember whole_;
    int depth_ = 0;
    QByteArray out_;
};

} // namespace

std::optional<QByteArray> read_members(QByteArrayView text, std::span<const ReadMember> members) {
    return MemberCopier(text, members).copy();
}

} // namespace tervalo
