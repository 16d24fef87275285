#include "cli/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

const QString program = u"tervalo-cli"_s;

QString general_usage() {
    return u"用法：tervalo-cli <命令> [选项] ...\n"
           "\n"
           "保存全民K歌分享的录音。\n"
           "\n"
           "命令：\n"
           "  get [-o FOLDER] LINK...     保存每个链接的录音；链接也可以是整段分享消息\n"
           "  user [-o FOLDER] HOME_LINK  按主页的顺序保存歌手主页列出的全部录音\n"
           "  info LINK...                每个链接打印一行 JSON：歌名、昵称、类型和录音地址\n"
           "\n"
           "  -h, --help                  显示帮助；tervalo-cli <命令> --help 显示命令的选项\n"
           "  -v, --version               显示版本\n"
           "\n"
           "退出码：0 全部保存；1 至少一首失败；2 用法错误；130 按了 Ctrl+C。\n"_s;
}

Parsed show(QString text) {
    return {.action = Parsed::Action::show, .options = {}, .text = std::move(text)};
}

Parsed usage_error(const QString& command, const QString& problem) {
    const QString help =
        command.isEmpty() ? program + u" --help"_s : program + u' ' + command + u" --help"_s;
    const QString heading = command.isEmpty() ? program : program + u' ' + command;
    return {.action = Parsed::Action::usage_error,
            .options = {},
            .text = heading + u"："_s + problem + u"\n用 “"_s + help + u"” 查看用法。\n"_s};
}

std::optional<Command> command_named(const QString& name) {
    if (name == u"get"_s)
        return Command::get;
    if (name == u"user"_s)
        return Command::user;
    if (name == u"info"_s)
        return Command::info;
    return std::nullopt;
}

QString seconds_text(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000.0, 'g', 6);
}

// A number of seconds as the command line gives it, decimals allowed; nullopt unless positive.
std::optional<std::chrono::milliseconds> positive_seconds(const QString& text) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e9)
        return std::nullopt;
    return std::chrono::milliseconds(std::max<qint64>(1, std::llround(seconds * 1000)));
}

std::optional<qint64> byte_count(const QString& text, qint64 least) {
    bool ok = false;
    const qint64 bytes = text.toLongLong(&ok);
    if (!ok || bytes < least)
        return std::nullopt;
    return bytes;
}

} // namespace

Parsed parse_command_line(const QStringList& arguments, const QString& song_page_base) {
    if (arguments.size() < 2)
        return usage_error({}, u"缺少命令（get、user 或 info）"_s);
    const QString first = arguments[1];
    if (first == u"-h"_s || first == u"--help"_s || first == u"help"_s)
        return show(general_usage());
    if (first == u"-v"_s || first == u"--version"_s)
        return show(program + u' ' + QCoreApplication::applicationVersion() + u'\n');
    const std::optional<Command> command = command_named(first);
    if (!command)
        return usage_error({}, u"未知的命令：%1（可用的命令：get、user、info）"_s.arg(first));

    const TransferSettings defaults;
    const bool saves = *command != Command::info;
    QCommandLineParser parser;
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"显示帮助。"_s);
    const QCommandLineOption output(
        {u"o"_s, u"output"_s}, u"保存到这个文件夹（默认：当前文件夹）。"_s, u"FOLDER"_s, u"."_s);
    const QCommandLineOption json(u"json"_s,
                                  u"每个事件输出一行 JSON：started、progress、saved、failed、"
                                  "finished。"_s);
    const QCommandLineOption stall_limit(
        u"stall-limit"_s,
        u"这么多秒没有收到数据就停止（默认 %1）。"_s.arg(seconds_text(defaults.stall_limit)),
        u"SECONDS"_s, seconds_text(defaults.stall_limit));
    const QCommandLineOption low_speed_bytes(
        u"low-speed-bytes"_s,
        u"在 --low-speed-window 秒内收到的少于这么多字节就停止；0 关掉这条规则（默认 %1）。"_s.arg(
            defaults.low_speed_bytes),
        u"BYTES"_s, QString::number(defaults.low_speed_bytes));
    const QCommandLineOption low_speed_window(
        u"low-speed-window"_s,
        u"衡量速度的时间窗，秒（默认 %1）。"_s.arg(seconds_text(defaults.low_speed_window)),
        u"SECONDS"_s, seconds_text(defaults.low_speed_window));
    const QCommandLineOption page_limit(
        u"page-limit"_s, u"分享页面最多读取这么多字节（默认 %1）。"_s.arg(defaults.page_limit),
        u"BYTES"_s, QString::number(defaults.page_limit));
    const QCommandLineOption base(
        u"song-page-base"_s,
        u"主页里的作品的分享页面所在的网址，协议加主机（默认 %1）。"_s.arg(song_page_base),
        u"URL"_s, song_page_base);

    parser.addOption(help);
    if (saves) {
        parser.addOption(output);
        parser.addOption(json);
    }
    parser.addOptions({stall_limit, low_speed_bytes, low_speed_window, page_limit});
    QString usage;
    switch (*command) {
    case Command::get:
        usage =
            u"用法：tervalo-cli get [选项] LINK...\n\n保存每个链接的录音，文件名为“歌名-昵称”"
            "加 .m4a（音频）或 .mp4（视频）。链接也可以是整段分享消息。一首失败不影响其余的。"_s;
        parser.addPositionalArgument(u"LINK"_s, u"分享链接或分享消息。"_s, u"LINK..."_s);
        break;
    case Command::user:
        parser.addOption(base);
        usage =
            u"用法：tervalo-cli user [选项] HOME_LINK\n\n按主页的顺序保存歌手主页列出的全部录音；"
            "同名的不同录音保存为“名字 (2)”等。一首失败不影响其余的。"_s;
        parser.addPositionalArgument(u"HOME_LINK"_s, u"歌手主页的分享链接或分享消息。"_s);
        break;
    case Command::info:
        usage = u"用法：tervalo-cli info [选项] LINK...\n\n每个链接打印一行 JSON：song_name、nick、"
                "kind（audio 或 video）、address 和 file_name；读取失败的打印 failure、"
                "sentence 和 message。不下载录音。"_s;
        parser.addPositionalArgument(u"LINK"_s, u"分享链接或分享消息。"_s, u"LINK..."_s);
        break;
    }

    QStringList rest = arguments.mid(2);
    rest.prepend(arguments.first());
    if (!parser.parse(rest))
        return usage_error(first, parser.errorText());
    if (parser.isSet(help)) {
        // The parser's own usage line would leave the command out.
        QString text = parser.helpText();
        const qsizetype end_of_usage = text.indexOf(u'\n');
        return show(usage + text.mid(end_of_usage));
    }

    Options options{.command = *command,
                    .links = parser.positionalArguments(),
                    .folder = saves ? parser.value(output) : QString(),
                    .json = saves && parser.isSet(json),
                    .transfer = defaults,
                    .song_page_base =
                        *command == Command::user ? parser.value(base) : song_page_base};
    if (options.links.isEmpty())
        return usage_error(first, *command == Command::user ? u"缺少主页链接"_s : u"缺少链接"_s);
    if (*command == Command::user && options.links.size() > 1)
        return usage_error(first, u"只能给一个主页链接，却给了 %1 个"_s.arg(options.links.size()));

    if (saves) {
        const QFileInfo folder(options.folder);
        if (!folder.exists())
            return usage_error(first, u"文件夹不存在：%1"_s.arg(options.folder));
        if (!folder.isDir())
            return usage_error(first, u"不是文件夹：%1"_s.arg(options.folder));
    }

    const auto bad_value = [&](const QCommandLineOption& option) {
        const QString name = option.names().constLast();
        return usage_error(first, u"--%1 的值不对：%2"_s.arg(name, parser.value(option)));
    };
    if (const auto limit = positive_seconds(parser.value(stall_limit)))
        options.transfer.stall_limit = *limit;
    else
        return bad_value(stall_limit);
    if (const auto bytes = byte_count(parser.value(low_speed_bytes), 0))
        options.transfer.low_speed_bytes = *bytes;
    else
        return bad_value(low_speed_bytes);
    if (const auto window = positive_seconds(parser.value(low_speed_window)))
        options.transfer.low_speed_window = *window;
    else
        return bad_value(low_speed_window);
    if (const auto bytes = byte_count(parser.value(page_limit), 1))
        options.transfer.page_limit = *bytes;
    else
        return bad_value(page_limit);

    return {.action = Parsed::Action::run, .options = options, .text = {}};
}

} // namespace tervalo::cli
