#pragma once

#include "downloads/media.h"
#include "downloads/name_template.h"
#include "net/failure.h"
#include "net/http_get.h"
#include "pages/share_page.h"
#include "system/folder.h"
#include "system/origin_mark.h"
#include "system/platform.h"

#include <QHash>
#include <QMultiHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Which file of a folder a recording is saved as: its own name, or a numbered copy of it when
// another recording holds the name.
namespace tervalo {

// The recordings' files of one folder, as one run of downloads saves them. A recording takes
// its own name, the template's ("<song>-<nickname>.m4a" by default), when nothing stands there, or
// a link or any other entry that is neither a file nor a folder (replaced, never followed), or a
// file of the same recording: by its mark, or, where the file carries none (FAT and exFAT keep no
// marks, and files saved before marks were written have none), by its bytes being the same. A file
// of another recording, one whose bytes differ, and a folder are kept, and the recording takes
// "<name> (2).m4a", "(3)" and so on in the same way. The names follow the rules of the
// folder's file system. What the run has learnt of each name is remembered, so that numbering
// stays linear in the number of files of one name.
//
// The folder is opened once, as the run starts, and held for the whole run: every file goes
// into that folder even if its path comes to lead elsewhere meanwhile. So are the folders in it
// that a template puts files in (in_folder), each opened in the one that holds it. A name
// nothing stands at is taken in one step that fails if another process takes it first; the
// name is then looked at again. Opening the folder removes the temporary files that earlier
// runs left there (remove_left_over_temporary_files). A folder that is missing, or no folder,
// fails each recording's fetch and placing (cannot_write).
class FolderFiles {
public:
    explicit FolderFiles(QString folder, NameTemplate names = {});
    FolderFiles(QString folder, FileNameRules rules, NameTemplate names = {});

    // The files of the folder `name` in this one, made when nothing stands there, opened in the
    // folder this one holds and held in turn. A link there is never followed: like a file or
    // anything else that is no folder, it fails each recording's fetch and placing
    // (cannot_write, saying what stands there), as does this folder's own failure.
    std::unique_ptr<FolderFiles> in_folder(const QString& name) const;

    const QString& folder() const { return folder_; }
    FileNameRules rules() const { return rules_; }

    // Where `recording` goes when its own name is free.
    QString first_path(const Recording& recording) const;

    // Fetches `recording` into a temporary file of the folder, marked with its origin; its
    // partial file is named after its own name (fetch_media_file). Touches nothing of this
    // object: several may run at once, on any threads.
    MediaFile fetch(TaskContext& context, const Recording& recording,
                    const TransferSettings& settings, const Progress& progress = {},
                    Partial partial = Partial::discard) const;
    // As fetch, but the body is returned before it is settled (fetch_media_body), so that the
    // caller may settle and place it while it fetches the next. Settling touches nothing of this
    // object either.
    FetchedMedia fetch_body(TaskContext& context, const Recording& recording,
                            const TransferSettings& settings, const Progress& progress = {},
                            Partial partial = Partial::discard) const;

    // Decides `file`'s name as above and gives it that name; returns its path. Calls must come
    // one at a time, in the order in which the recordings are to take their names.
    QString place(const Recording& recording, MediaFile& file);

    // fetch, then place.
    QString save(TaskContext& context, const Recording& recording, const TransferSettings& settings,
                 const Progress& progress = {});

    // The path of a file of the folder that holds this same recording by its mark, under its
    // own name or one of its numbered copies; none when there is no such file, or none can be
    // told without fetching (a file without a mark).
    std::optional<QString> saved_copy(const Recording& recording);

private:
    // What stands at a copy's name.
    struct Entry {
        EntryKind kind = EntryKind::none;
        std::optional<QString> identity{}; // of a file whose mark tells its recording
        qint64 size = 0;                   // of a file
    };

    // What the run knows of one name and its numbered copies.
    struct Family {
        int next_unseen = 1;              // copies below this have been looked at
        QHash<QString, int> copy_of;      // recording identity -> its copy
        QMultiHash<qint64, int> unmarked; // size -> copies whose recording cannot be told
        void note(int copy, const Entry& entry);
    };

    Family& family_of(const Recording& recording);
    QString name_of(const Recording& recording, int copy) const;
    QString path_of(const Recording& recording, int copy) const;
    Entry look_at(const QString& name) const;
    // The open folder; a Failure when it could not be opened.
    const std::shared_ptr<const Folder>& opened() const;

    // The files of the folder at `folder`, held from now on as `open` opens it, or failing as it
    // fails.
    FolderFiles(QString folder, FileNameRules rules, NameTemplate names,
                const std::function<std::shared_ptr<const Folder>()>& open);

    QString folder_;
    std::shared_ptr<const Folder> opened_; // none when the folder could not be opened
    std::optional<Failure> open_failure_;
    FileNameRules rules_;
    NameTemplate names_;
    QHash<QString, Family> families_; // by the key of the first copy's name
};

} // namespace tervalo
