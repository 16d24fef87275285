#include "system/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace tervalo {

bool load_qt_translations() {
    // Owned by the application, so it serves every text for as long as the program runs.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Qt's own catalogue; windeployqt merges the catalogues of the modules it deploys into one.
    for (const QString& name : {u"qtbase_zh_CN"_s, u"qt_zh_CN"_s}) {
        if (translator->load(name, folder))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

} // namespace tervalo
