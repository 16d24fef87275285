/*
 * Checks, from tables of pasted text, how share_link picks one address and share_links lists them
 * all in order. Nothing is fetched. The first test calls both on the same text and ties them
 * together: when share_links finds something, its first entry must be share_link's answer. They
 * differ when there is no link, where share_link returns the trimmed text and share_links an empty
 * list.
 */
#include "pages/share_link.h"
#include "test_main.h"

#include <QTest>

#include <string_view>

using namespace Qt::StringLiterals;
using namespace tervalo;

class TestShareLink : public QObject {
    Q_OBJECT

private slots:
    // Two cases run through the table. A text that is one bare address is taken nearly whole, with
    // the white space around it and sentence marks at its end cut off. In a message the address
    // ends at white space, at Chinese text or punctuation, or at a quote or bracket around it.
    void finds_the_link_in_a_share_message_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("link");
        const QString link = u"https://kg.example/node/play?s=Ab3_x-9&g_f=share_html"_s;

        QTest::newRow("bare link") << link << link;
        QTest::newRow("bare link, white space around") << u" \t"_s + link + u"\n "_s << link;
        // The closing quote belongs to a bare address and stays. In a message, as in "in single
        // quotes" below, a quote after the link is cut off.
        QTest::newRow("bare link keeps its brackets")
            << u"https://kg.example/a_(b)?q='c'"_s << u"https://kg.example/a_(b)?q='c'"_s;
        QTest::newRow("bare http link")
            << u"http://127.0.0.1:8080/play?s=1"_s << u"http://127.0.0.1:8080/play?s=1"_s;
        QTest::newRow("words before and after")
            << u"我在全民K歌唱了《晴天》，快来听听吧！"_s + link + u" 来自@小鱼"_s << link;
        QTest::newRow("ASCII words before and after")
            << u"Listen: "_s + link + u" (shared)"_s << link;
        QTest::newRow("link starts the message") << link + u" 快来听"_s << link;
        QTest::newRow("line break after") << u"晴天\n"_s + link + u"\n小鱼"_s << link;
        QTest::newRow("CRLF line break after") << link + u"\r\n小鱼"_s << link;
        QTest::newRow("full-width space after") << link + u"\u3000快来听"_s << link;
        QTest::newRow("full-width comma after") << link + u"，快来听"_s << link;
        QTest::newRow("ideographic full stop after") << u"听："_s + link + u"。"_s << link;
        QTest::newRow("full-width bracket after") << u"（"_s + link + u"）"_s << link;
        QTest::newRow("Chinese right after") << u"快来"_s + link + u"听歌"_s << link;
        QTest::newRow("emoji right after") << link + u"🎤"_s << link;
        // The place in the text decides, not the scheme: in the next row an http link wins over
        // the https link that follows it.
        QTest::newRow("two links: the first wins")
            << u"听 "_s + link + u" 或 https://kg.example/play?s=2"_s << link;
        QTest::newRow("http before https")
            << u"旧 http://kg.example/play?s=old 新 "_s + link << u"http://kg.example/play?s=old"_s;
        QTest::newRow("in round brackets") << u"听歌("_s + link + u")"_s << link;
        QTest::newRow("in square brackets") << u"["_s + link + u"]"_s << link;
        QTest::newRow("in braces") << u"{"_s + link + u"}"_s << link;
        QTest::newRow("in angle brackets") << u"<"_s + link + u">"_s << link;
        QTest::newRow("in double quotes") << u"\""_s + link + u"\""_s << link;
        QTest::newRow("in single quotes") << u"'"_s + link + u"'"_s << link;
        QTest::newRow("in full-width quotes") << u"“"_s + link + u"”"_s << link;
        QTest::newRow("in corner brackets") << u"「"_s + link + u"」"_s << link;
        // The scheme is matched in either case, and the address comes back as it was written, not
        // in lower case.
        QTest::newRow("upper-case scheme")
            << u"听 HTTPS://kg.example/play?s=1"_s << u"HTTPS://kg.example/play?s=1"_s;
        // Nothing follows the first scheme but a space, so the search has to go on to the next one
        // instead of giving up.
        QTest::newRow("scheme alone is no link")
            << u"https:// 然后 https://kg.example/play?s=3"_s << u"https://kg.example/play?s=3"_s;
        // Chinese characters end an address in a message, but here the whole text is one address
        // and they are part of its query.
        QTest::newRow("bare link with Chinese in its query")
            << u"https://kg.example/play?s=中文&t=歌"_s << u"https://kg.example/play?s=中文&t=歌"_s;
        QTest::newRow("bare link with Chinese, white space around")
            << u"\n https://kg.example/play?s=中文 \t"_s << u"https://kg.example/play?s=中文"_s;
        QTest::newRow("bare link, full stop after") << link + u"."_s << link;
        QTest::newRow("bare link, several marks after") << link + u"?!"_s << link;
        QTest::newRow("bare link with Chinese, colon after")
            << u"https://kg.example/play?s=中文:"_s << u"https://kg.example/play?s=中文"_s;
        // Each of the six marks gives two rows, one with a space after the mark and one with
        // Chinese right behind it, so the mark must be cut off whatever ended the address.
        for (const char16_t mark : std::u16string_view(u".,;:!?")) {
            const QString after = QString(QChar(mark));
            QTest::addRow("'%s' after, words around", qPrintable(after))
                << u"听听 "_s + link + after + u" 快来"_s << link;
            QTest::addRow("'%s' after, Chinese right after", qPrintable(after))
                << u"听听"_s + link + after + u"快来"_s << link;
        }
        // Marks are taken only from the end: the '.', ',', ';', ':' and '!' inside stay, because a
        // further letter or digit follows each of them.
        QTest::newRow("punctuation inside stays") << u"听 https://kg.example/a.b?s=1,2;x:y!z 快来"_s
                                                  << u"https://kg.example/a.b?s=1,2;x:y!z"_s;
        QTest::newRow("IPv6 host in a message")
            << u"听 http://[::1]:8080/play?s=1 快来"_s << u"http://[::1]:8080/play?s=1"_s;
        // The last ')' closes a bracket from before the link and is cut off, while the ']' belongs
        // to the host and stays.
        QTest::newRow("IPv6 host in brackets")
            << u"听(https://[2001:db8::7]/play?s=1)"_s << u"https://[2001:db8::7]/play?s=1"_s;
        QTest::newRow("bare IPv6 host")
            << u"http://[::1]:8080/play?s=1"_s << u"http://[::1]:8080/play?s=1"_s;
        // The ')' closes a bracket that the link itself opened, so it does not end the address,
        // unlike the one in "in round brackets".
        QTest::newRow("brackets the link opened stay")
            << u"看 https://kg.example/a_(b)/c 吧"_s << u"https://kg.example/a_(b)/c"_s;
        // Without a link the trimmed text comes back, here and for the ftp address below. The
        // result is therefore not always a web address, and a caller has to check it before use.
        QTest::newRow("no link") << u"  快来听听吧！ "_s << u"快来听听吧！"_s;
        QTest::newRow("other scheme") << u"ftp://kg.example/a"_s << u"ftp://kg.example/a"_s;
        QTest::newRow("only white space") << u" \u3000\n\t"_s << QString();
        QTest::newRow("nothing") << QString() << QString();
    }
    void finds_the_link_in_a_share_message() {
        QFETCH(QString, pasted);
        QFETCH(QString, link);
        QCOMPARE(share_link(pasted), link);
        // The first of every link is the one that share_link finds.
        const QStringList links = share_links(pasted);
        // share_links is empty where share_link falls back on the text, as for "no link", so the
        // two are compared only when something was found.
        if (!links.isEmpty())
            QCOMPARE(links.first(), link);
    }

    void finds_every_link_in_order_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QStringList>("links");
        const QString a = u"https://kg.example/node/play?s=Ab3_x-9&g_f=share_html"_s;
        const QString b = u"http://127.0.0.1:8080/play?s=2"_s;
        const QString c = u"https://kg.example/a_(b)/play?s=3"_s;

        QTest::newRow("one link alone") << a << QStringList{a};
        QTest::newRow("one link in a message")
            << u"快来听听吧！"_s + a + u" 来自@小鱼"_s << QStringList{a};
        // Mixes LF and CRLF and ends with a line break, which must not add an empty entry to the
        // list.
        QTest::newRow("one a line")
            << a + u"\n"_s + b + u"\r\n"_s + c + u"\n"_s << QStringList{a, b, c};
        QTest::newRow("share messages in a chat")
            << u"小鱼 20:01\n我在全民K歌唱了《晴天》，快来听听吧！"_s + a +
                   u"\n小雨 20:05\n听听我的：“"_s + b + u"”，好听就点赞。\n小鱼 20:06\n"_s +
                   u"还有这首（"_s + c + u"）"_s
            << QStringList{a, b, c};
        // The link a comes first and last, and both are kept: four entries for three different
        // links.
        QTest::newRow("Chinese punctuation between")
            << a + u"，"_s + b + u"。"_s + c + u"、"_s + a << QStringList{a, b, c, a};
        QTest::newRow("sentence punctuation and spaces between")
            << a + u", "_s + b + u"; "_s + c + u"."_s << QStringList{a, b, c};
        QTest::newRow("in brackets and quotes")
            << u"["_s + a + u"](\""_s + b + u"\") <"_s + c + u">"_s << QStringList{a, b, c};
        QTest::newRow("Chinese right after each")
            << a + u"听歌 "_s + b + u"好听\n"_s + c + u"来自小鱼"_s << QStringList{a, b, c};
        // Without white space the text is one word, which share_link takes whole when it
        // parses as an address, as it takes a bare link with Chinese in its query.
        QTest::newRow("glued by Chinese alone: one address")
            << a + u"听"_s + b << QStringList{a + u"听"_s + b};
        QTest::newRow("duplicates kept") << a + u" "_s + a + u"\n"_s + a << QStringList(3, a);
        QTest::newRow("scheme alone is no link")
            << u"https:// 与 http://"_s + u" "_s + b << QStringList{b};
        // The ftp and file addresses are skipped even though a link stands between them.
        // share_link gives such an address back only when the text holds no web link.
        QTest::newRow("other schemes left out")
            << u"ftp://kg.example/a "_s + a + u" file:///tmp/x"_s << QStringList{a};
        QTest::newRow("no link") << u"hello 你好"_s << QStringList();
        QTest::newRow("only white space") << u" \u3000\n\t"_s << QStringList();
        QTest::newRow("nothing") << QString() << QStringList();
    }
    void finds_every_link_in_order() {
        QFETCH(QString, pasted);
        QFETCH(QStringList, links);
        QCOMPARE(share_links(pasted), links);
    }
};

TERVALO_TEST_GUILESS_MAIN(TestShareLink)
#include "test_share_link.moc"
