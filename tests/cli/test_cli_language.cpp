// tervalo-cli in the user's language: which locale variables pick Chinese or English, and that
// help, usage errors, failures with their details, and the summary all follow; and that the
// catalogues it carries leave nothing untranslated.
#include "cli_run.h"
#include "test_main.h"
#include "test_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;
using namespace tervalo::test;

namespace {

// Runs tervalo-cli under different locale settings and checks that its help, errors and summary
// come out in the expected language, then reads two translation catalogues for gaps. Each row of
// language_data() pairs a set of locale variables with the language they should give; language()
// builds one environment from it and hands that same one to four runs of the program.
// catalogue_complete() starts no program: it streams the XML of a catalogue and collects the
// messages whose translation is unfinished, empty or has other placeholders than its source.
const QStringList locale_variables{u"LC_ALL"_s, u"LC_MESSAGES"_s, u"LANG"_s, u"LANGUAGE"_s};

// This process's environment with the locale variables of `settings` ("NAME=value") only.
QProcessEnvironment environment_with(const QStringList& settings) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All four go, even those the row does not mention; one inherited from the machine running the
    // test could otherwise decide the language.
    for (const QString& name : locale_variables)
        environment.remove(name);
    // The first "=" splits a setting, so "LC_ALL=" leaves the variable with an empty value, as one
    // of the rows needs.
    for (const QString& setting : settings)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return environment;
}

// One Han character is enough, so this finds stray Chinese in English output but does not prove a
// text wholly translated.
bool has_chinese(const QString& text) {
    static const QRegularExpression han(u"\\p{Han}"_s);
    return text.contains(han);
}

// The placeholders (%1, %2 ...) of a text, which its translation must keep.
QSet<QString> placeholders(const QString& text) {
    // The digits are taken greedily: "%12" is one placeholder, not %1 with a 2 after it.
    static const QRegularExpression placeholder(u"%\\d+"_s);
    // A set, so a translation may reorder or repeat placeholders but not drop or add one.
    QSet<QString> found;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(text))
        found.insert(match.captured());
    return found;
}

} // namespace

class TestCliLanguage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs language() once for each row of language_data(), pairing the two by the _data
    // suffix; the catalogue slots work alike.
    void language_data();
    void language();
    void catalogue_complete_data();
    void catalogue_complete();
};

void TestCliLanguage::language_data() {
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<bool>("chinese");

    QTest::newRow("LANG=C") << QStringList{u"LANG=C"_s} << false;
    QTest::newRow("LANG=en_US.UTF-8") << QStringList{u"LANG=en_US.UTF-8"_s} << false;
    QTest::newRow("LANG=zh_CN.UTF-8") << QStringList{u"LANG=zh_CN.UTF-8"_s} << true;
    QTest::newRow("LANG=zh_TW.UTF-8") << QStringList{u"LANG=zh_TW.UTF-8"_s} << true;
    QTest::newRow("LC_ALL over LANG=C")
        << QStringList{u"LC_ALL=zh_CN.UTF-8"_s, u"LANG=C"_s} << true;
    QTest::newRow("LC_ALL=C over LANG=zh_CN")
        << QStringList{u"LC_ALL=C"_s, u"LANG=zh_CN.UTF-8"_s} << false;
    QTest::newRow("LC_MESSAGES=zh_CN over LANG=en_US")
        << QStringList{u"LC_MESSAGES=zh_CN.UTF-8"_s, u"LANG=en_US.UTF-8"_s} << true;
    QTest::newRow("LC_MESSAGES=en_US over LANG=zh_CN")
        << QStringList{u"LC_MESSAGES=en_US.UTF-8"_s, u"LANG=zh_CN.UTF-8"_s} << false;
    // An empty LC_ALL counts as not set and LANG decides, whereas LC_ALL=C above is a choice of
    // its own and gives English.
    QTest::newRow("empty LC_ALL passes to LANG")
        << QStringList{u"LC_ALL="_s, u"LANG=zh_CN.UTF-8"_s} << true;
    QTest::newRow("LANGUAGE=zh_CN:en over LANG=en_US")
        << QStringList{u"LANGUAGE=zh_CN:en"_s, u"LANG=en_US.UTF-8"_s} << true;
    // The order within LANGUAGE matters: en stands before zh_CN here, so the result is English
    // despite a Chinese LANG.
    QTest::newRow("LANGUAGE=en:zh_CN over LANG=zh_CN")
        << QStringList{u"LANGUAGE=en:zh_CN"_s, u"LANG=zh_CN.UTF-8"_s} << false;
    // As gettext has it: a language the program lacks is passed over.
    QTest::newRow("LANGUAGE=fr:zh_CN over LANG=en_US")
        << QStringList{u"LANGUAGE=fr:zh_CN"_s, u"LANG=en_US.UTF-8"_s} << true;
    // Nor does LANGUAGE count in the C locale.
    QTest::newRow("LANGUAGE=zh_CN under LANG=C")
        << QStringList{u"LANGUAGE=zh_CN"_s, u"LANG=C"_s} << false;
#ifndef Q_OS_WIN
    // On Windows the system's language counts then, which a test cannot choose.
    QTest::newRow("nothing set") << QStringList{} << false;
#endif
}

void TestCliLanguage::language() {
    QFETCH(QStringList, settings);
    QFETCH(bool, chinese);
    const QProcessEnvironment environment = environment_with(settings);

    // Help, with the parser's own headings.
    const Run help = run_cli({u"get"_s, u"--help"_s}, {}, {}, environment);
    EXPECT_EXIT(help, 0);
    const QString help_text = QString::fromUtf8(help.out);
    if (chinese) {
        QVERIFY2(help_text.startsWith(u"用法：tervalo-cli get [选项] LINK..."_s), help.out);
        QVERIFY2(help_text.contains(u"显示这个命令的帮助。"_s), help.out);
    } else {
        QVERIFY2(help_text.startsWith(u"Usage: tervalo-cli get [options] LINK..."_s), help.out);
        QVERIFY2(help_text.contains(u"Options:"_s), help.out);
        // Checked over the whole help, so a single text left in Chinese fails the English rows.
        QVERIFY2(!has_chinese(help_text), help.out);
    }

    // A usage error of the program's own, and one in the parser's words.
    const Run value = run_cli({u"get"_s, u"--jobs"_s, u"99"_s, u"LINK"_s}, {}, {}, environment);
    // 99 lies outside 1 to 16, so the run ends as a usage error with exit code 2.
    EXPECT_EXIT(value, 2);
    const QStringList value_lines = value.error_lines();
    QCOMPARE(value_lines.size(), 2);
    if (chinese) {
        QCOMPARE(value_lines[0],
                 u"tervalo-cli get：--jobs 的值不对：99（应为 1 到 16 之间的整数）"_s);
        QCOMPARE(value_lines[1], u"用 “tervalo-cli get --help” 查看用法。"_s);
    } else {
        QCOMPARE(value_lines[0],
                 u"tervalo-cli get: invalid value for --jobs: 99 (expected a whole number from 1 "
                 "to 16)"_s);
        QCOMPARE(value_lines[1], u"Try 'tervalo-cli get --help' for more information."_s);
    }
    const Run unknown = run_cli({u"get"_s, u"--bogus"_s, u"LINK"_s}, {}, {}, environment);
    EXPECT_EXIT(unknown, 2);
    // The parser's wording is not pinned here, just whether it holds Chinese, which must agree
    // with the row.
    QVERIFY2(has_chinese(QString::fromUtf8(unknown.err)) == chinese, unknown.err);

    // A recording saved and one whose address answers 404: the result, the failure line with
    // its detail, and the summary.
    TestServer server;
    const QString good = serve_song(server, u"a"_s, u"晴天"_s, audio(m4a(1)));
    const QString gone = serve_song(server, u"b"_s, u"稻香"_s, std::nullopt);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const Run run = run_cli({u"get"_s, u"-P"_s, folder.path(), good, gone}, {}, {}, environment);
    // One failure makes the exit code 1 although the other recording was saved.
    EXPECT_EXIT(run, 1);
    // The file name comes from the page's song and nick, so it stays Chinese in the English rows
    // too; has_chinese() could not judge this output, and whole lines are compared instead.
    const QString saved_path = QDir::toNativeSeparators(folder.filePath(u"晴天-小雨.m4a"_s));
    // Both addresses go into the expected text through one arg() call, which fills %1 and %2 in a
    // single pass, so a "%" sequence within a link is not taken for a placeholder.
    const QString media = server.url("/rec/b.m4a");
    // The detail names the page's link before the media address it is about.
    const QStringList expected =
        chinese ? QStringList{u"[2/2] 下载失败：录音地址返回 404，链接可能已过期（%1：HTTP 状态码 "
                              "404：%2）"_s.arg(gone, media),
                              u"已保存 1 首，失败 1 首"_s}
                : QStringList{u"[2/2] Failed: the recording's address answered 404; the link "
                              "may have expired (%1: HTTP status 404: %2)"_s.arg(gone, media),
                              u"1 saved, 1 failed"_s};
    QCOMPARE(run.lines(),
             QStringList{(chinese ? u"已保存：%1"_s : u"Saved: %1"_s).arg(saved_path)});
    QCOMPARE(run.error_lines(), expected);
}

void TestCliLanguage::catalogue_complete_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("English") << u"tervalo-cli_en.ts"_s;
    QTest::newRow("Chinese details") << u"details_zh_CN.ts"_s;
}

void TestCliLanguage::catalogue_complete() {
    QFETCH(QString, file);
    QFile catalogue(QStringLiteral(TERVALO_TRANSLATIONS) + u'/' + file);
    QVERIFY2(catalogue.open(QIODevice::ReadOnly), qPrintable(catalogue.fileName()));
    QXmlStreamReader reader(&catalogue);
    // The context and source last read are carried over to the translation that follows them,
    // which relies on the catalogue's order: name before its messages, source before translation.
    QString context;
    QString source;
    // Gaps are gathered rather than failed on at once, so one run lists them all.
    QStringList missing;
    int messages = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == u"name"_s) {
            context = reader.readElementText();
        } else if (reader.name() == u"source"_s) {
            source = reader.readElementText();
        } else if (reader.name() == u"translation"_s) {
            // Read before readElementText(), which moves the reader on to the end tag, where the
            // attributes are gone.
            const QString type = reader.attributes().value(u"type"_s).toString();
            const QString translation = reader.readElementText();
            // Texts gone from the sources are not shown.
            if (type == u"vanished"_s || type == u"obsolete"_s)
                continue;
            // Counted after the skip above, so a catalogue of nothing but vanished texts still
            // gives 0 and fails below.
            ++messages;
            // For example, a source with %1 and %2 whose translation keeps just %1 is listed as
            // missing, though it has text.
            if (type == u"unfinished"_s || translation.isEmpty() ||
                placeholders(translation) != placeholders(source))
                missing.append(context + u": "_s + source);
        }
    }
    // atEnd() is also true after a parse error, so without this check a broken catalogue would
    // pass on the part read before the error.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // Guards against an empty pass: with no messages read, the missing list would be empty as
    // well.
    QVERIFY(messages > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(u"untranslated:\n"_s + missing.join(u'\n')));
}

TERVALO_TEST_GUILESS_MAIN(TestCliLanguage)
#include "test_cli_language.moc"
