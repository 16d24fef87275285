// bench_pages make FILE         writes a share page of about 2 MiB, laid out like a real one
// bench_pages fetch URL COUNT   reads the page at URL COUNT times through extract_page_data
// bench_pages parse FILE COUNT  runs page_data_from_text COUNT times on FILE's decoded text
//                               and prints "parse_mbps=..." (MB of the page's bytes per second)
#include "net/workers.h"
#include "pages/share_page.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype page_size = 2 * 1024 * 1024;

const QString song_name = u"后来（Live版）"_s;
const QString nick = u"晚风里的小星星"_s;

// What a share page carries around its data line: style sheets, a head of small scripts,
// long minified script lines (each with many ";" and "window." but no data marker), the data
// line, and the markup of the comments. The data line holds about half of the page.
QByteArray make_page() {
    QByteArray page = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
    page += u"<title>%1 - %2</title>\n"_s.arg(song_name, nick).toUtf8();
    page += "<style>\n";
    for (int k = 0; page.size() < page_size / 8; ++k)
        page += QByteArray(".m-c") + QByteArray::number(k) +
                "{margin:0 4px;padding:2px 6px;color:#333;font-size:14px;line-height:1.5}\n";
    page += "</style>\n<script>window.__PERF__ = {\"t0\":1700000000000};</script>\n<script>";
    for (int line = 0; line < 6; ++line) {
        QByteArray script;
        for (int k = 0; script.size() < page_size / 24; ++k)
            script += "function f" + QByteArray::number(k) +
                      "(a,b){var c=window.devicePixelRatio||1;"
                      "return a&&b?a.concat(b):c};window.f" +
                      QByteArray::number(k) + "=f" + QByteArray::number(k) + ";";
        page += script + "\n";
    }
    page += "</script>\n";

    QJsonArray comments;
    for (int k = 0; k < 4000; ++k)
        comments.append(QJsonObject{
            {u"nick"_s, u"听众%1号"_s.arg(k)},
            {u"content"_s, u"唱得真好听，声音好温柔，循环了一整晚 %1 遍！"_s.arg(k)},
            {u"time"_s, 1700000000 + k},
            {u"avatar"_s, u"https://127.0.0.1/avatar/%1.jpg?size=100"_s.arg(k)},
        });
    const QJsonObject data{
        {u"shareNick"_s, nick},
        {u"detail"_s,
         QJsonObject{
             {u"playurl"_s, u"https://127.0.0.1/media/recording.m4a?fname=1&vkey=abc;def"_s},
             {u"playurl_video"_s, QString()},
             {u"song_name"_s, song_name},
             {u"singer_name"_s, u"李宗盛"_s},
             {u"content"_s, u"欢迎来听我唱歌，喜欢的话送朵花吧；谢谢大家"_s},
             {u"comments"_s, comments},
         }},
    };
    page += "<script>window.__DATA__ = " + QJsonDocument(data).toJson(QJsonDocument::Compact) +
            ";</script>\n</head>\n<body>\n<div id=\"app\">\n";
    for (int k = 0; page.size() < page_size; ++k)
        page += u"<div class=\"m-c%1\"><span class=\"nick\">听众%1号</span>"
                u"<p class=\"text\">唱得真好听，循环了一整晚</p></div>\n"_s.arg(k % 3000)
                    .toUtf8();
    page += "</div>\n</body>\n</html>\n";
    return page;
}

int fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    bool count_ok = false;
    const int count = args.value(3).toInt(&count_ok);
    try {
        if (mode == u"make"_s && args.size() == 3) {
            QFile file(args[2]);
            if (!file.open(QIODevice::WriteOnly) || file.write(make_page()) < 0)
                return fail("cannot write the page");
            return 0;
        }
        if (mode == u"fetch"_s && count_ok && count > 0) {
            tervalo::Workers workers;
            tervalo::TaskContext context(workers);
            for (int k = 0; k < count; ++k)
                if (tervalo::song_page_from_data(tervalo::extract_page_data(context, args[2], {}))
                        .shareNick != nick)
                    return fail("the page's data is not the bench page's");
            return 0;
        }
        if (mode == u"parse"_s && count_ok && count > 0) {
            QFile file(args[2]);
            if (!file.open(QIODevice::ReadOnly))
                return fail("cannot read the page");
            const QByteArray body = file.readAll();
            const QString text = tervalo::decode_page(body, "text/html; charset=utf-8");
            QElapsedTimer timer;
            timer.start();
            for (int k = 0; k < count; ++k)
                if (!tervalo::page_data_from_text(text).read.isObject())
                    return fail("no data in the page");
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            std::printf("parse_mbps=%.1f\n", double(body.size()) * count / 1e6 / seconds);
            return 0;
        }
    } catch (const tervalo::Failure& failure) {
        return fail(failure.what());
    }
    std::fprintf(stderr, "usage: bench_pages make FILE | fetch URL COUNT | parse FILE COUNT\n");
    return 2;
}
