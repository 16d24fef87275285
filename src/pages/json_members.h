#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <span>

namespace tervalo {

// A member of a JSON object that is read, and when its value is an object, which of that
// object's members are; with none listed, the whole value.
struct ReadMember {
    QByteArrayView key;
    std::span<const ReadMember> members{};
};

// The JSON text `text` cut down to the members `members` of its top object, and of those to the
// members each lists, in their places; nothing when it cannot be done exactly. It goes through
// the text once, checking it as QJsonDocument reads JSON, so that QJsonDocument then reads a few
// hundred bytes instead of building megabytes of values. It takes only what it is sure
// QJsonDocument takes alike (no byte-order mark, numbers it converts without loss of range,
// escapes that JSON knows, keys that need no unescaping to be compared, nesting well within
// QJsonDocument's limit); for anything else it gives nothing, and the caller reads the whole
// text, with the same value or error. Duplicate keys need nothing of their own: every occurrence
// of a read key is copied, in order, and QJsonDocument keeps the last as it does in the whole
// text. The text must be valid UTF-8: strings are passed over without looking at their
// characters.
std::optional<QByteArray> read_members(QByteArrayView text, std::span<const ReadMember> members);

} // namespace tervalo
