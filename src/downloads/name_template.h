#pragma once

#include "pages/share_page.h"
#include "system/platform.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The names that recordings' files take under a folder, from a template such as
// "{song}-{nick}.{ext}" or "{nick}/{song}.{ext}".
namespace tervalo {

class NameTemplate {
public:
    // What is wrong with a template's text.
    enum class Problem {
        unknown_field, // a "{" that does not start one of the fields
        climbs_out,    // an absolute path, or a ".." between separators
        no_file_name,  // nothing after the last separator
    };

    // "{song}-{nick}.{ext}": the names recordings have always had.
    NameTemplate();

    // `text` read as a template: "/" (and "\" where it separates folders) between folders, and
    // the fields {song}, {nick}, {id} (the share id of the recording's page) and {ext} ("m4a" or
    // "mp4"). A "." or empty part between separators is left out. `problem` says what is wrong
    // when there is no template.
    static std::optional<NameTemplate> read(const QString& text, Problem& problem);

    // The folders under the template's folder that `recording`'s file goes in, outermost
    // first; none for a template without a separator. Each is made safe as safe_file_name
    // makes names, so that no field can name another folder or one above.
    QStringList folders(const Recording& recording, FileNameRules rules) const;

    // The name of `recording`'s file in its folder, made safe and short enough as
    // fitted_file_name does; `copy` 2 and up adds " (copy)" before the extension (what
    // follows the template's last literal "."). An extension with a field of the page in it
    // ({song}, {nick}, {id}) is shortened as the rest of the name. The default template names
    // files as recording_file_name does.
    QString file_name(const Recording& recording, int copy, FileNameRules rules) const;

private:
    enum class Field { none, song, nick, id, ext };
    struct Piece {
        QString literal; // when field is none
        Field field = Field::none;
    };
    using Pieces = QList<Piece>;

    static QString text_of(const Pieces& pieces, const Recording& recording);

    QList<Pieces> folders_;
    Pieces stem_;
    Pieces extension_; // from the last literal "." on; empty when there is none
    bool default_ = true;
};

} // namespace tervalo
