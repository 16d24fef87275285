#include "downloads/file_names.h"

namespace tervalo {
namespace {

bool forbidden(QChar c, FileNameRules rules) {
    if (c == u'/' || c == u'\\')
        return true;
    if (rules == FileNameRules::posix)
        return false;
    return c.unicode() < 0x20 || QStringView(u"<>:\"|?*").contains(c);
}

} // namespace

QString safe_file_name(const QString& name, FileNameRules rules) {
    QString safe = name;
    for (QChar& c : safe) {
        if (forbidden(c, rules))
            c = file_name_replacement;
    }
    return safe;
}

} // namespace tervalo
