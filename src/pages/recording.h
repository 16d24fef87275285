#pragma once

#include "system/origin_mark.h"

#include <QString>

// A recording as the whole program handles it, and what tells one from another.
namespace tervalo {

enum class MediaKind { audio, video };

// One recording as the rest of the tool handles it: its media, and what it is named after.
struct Recording {
    MediaKind kind = MediaKind::audio;
    QString address; // empty when the page had neither an audio nor a video address
    QString song_name;
    QString nick; // the sharer's nickname
    // The share page it was read from, after redirects; empty when not known. It tells one
    // recording from another: the media address may carry a signature that changes.
    QString page_address{};

    friend bool operator==(const Recording&, const Recording&) = default;
};

// "<song>-<nickname>": what the recording is called in the list and, made safe, in its file name.
QString recording_name(const Recording& recording);

// ".m4a" for audio, ".mp4" for video.
QString media_extension(MediaKind kind);

// The mark that `recording`'s file carries: its media address and its share page, both without
// the user name and password an address may carry, which are no one's business who reads the
// file's properties.
OriginMark origin_of(const Recording& recording);

// What tells one recording from another: where the share page came from (its scheme, host and
// port) and its share id (the "s" of its address) where there is one, so that only the same
// page of the same service is the same recording; else the share page's address after
// redirects, else the media address. Media addresses may carry signatures that change from one
// reading of the page to the next. Computed from a file's mark when it is read, so files saved
// by earlier versions compare as well.
QString recording_identity(const OriginMark& mark);

} // namespace tervalo
