/*
 * Decides from the environment whether the user reads Chinese, and installs translation catalogues
 * into the application. Both loaders follow one pattern: the translator is created as a child of
 * the application, installed if a catalogue loads and deleted if none does, so the application
 * object must exist before either is called.
 */
#include "system/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

enum class Language { chinese, english, other };

Language language_of(const QString& name) {
    // Only the prefix counts, in either case: "zh_CN.UTF-8" and "ZH" both give chinese, while an
    // empty name gives other.
    if (name.startsWith(u"zh"_s, Qt::CaseInsensitive))
        return Language::chinese;
    if (name.startsWith(u"en"_s, Qt::CaseInsensitive))
        return Language::english;
    return Language::other;
}

bool is_c_locale(const QString& locale) {
    return locale == u"C"_s || locale == u"POSIX"_s || locale.startsWith(u"C."_s);
}

bool system_reads_chinese() {
#ifdef Q_OS_WIN
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
#else
    return false;
#endif
}

} // namespace

bool user_reads_chinese() {
    QString locale;
    // A variable set to an empty string reads like an unset one, so the search moves on to the
    // next.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(name);
        if (!locale.isEmpty())
            break;
    }
    if (locale.isEmpty())
        return system_reads_chinese();
    if (!is_c_locale(locale)) {
        // With LANGUAGE "fr:en", "fr" is passed over and "en" returns false even under a Chinese
        // LANG. An unset LANGUAGE splits into one empty name, which is other, so the locale
        // decides.
        for (const QString& name : qEnvironmentVariable("LANGUAGE").split(u':')) {
            if (const Language language = language_of(name); language != Language::other)
                return language == Language::chinese;
        }
    }
    return language_of(locale) == Language::chinese;
}

bool load_translations(const QString& path) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(path))
        return QCoreApplication::installTranslator(translator);
    delete translator;
    return false;
}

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
