#include "downloads/media.h"

#include "pages/failure.h"

#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace tervalo {

void fetch_media(const QString& address, QIODevice& sink, std::chrono::milliseconds stall_limit) {
    http_get(web_address(address), sink, Body::recording, stall_limit);
}

void save_media(const QString& address, const QString& path,
                std::chrono::milliseconds stall_limit) {
    QSaveFile file(path);
    const auto cannot_write = [&] {
        return Failure((u"cannot write "_s + path + u": "_s + file.errorString()).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        throw cannot_write();
    fetch_media(address, file, stall_limit);
    if (!file.commit())
        throw cannot_write();
}

QString media_file_path(const QString& folder, const QString& name, const QString& extension,
                        FileNameRules rules) {
    return folder + u'/' + safe_file_name(name, rules) + extension;
}

} // namespace tervalo
