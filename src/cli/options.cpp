/*
 * Reads the command line into an Options value, a text to show or a usage error, and describes the
 * same options for help. Two tables drive it: command_table() names the commands, and
 * option_table() gives each option its names, help, commands and the function that stores its
 * value. parse_command_line() answers help and version requests first, then lets Qt parse what
 * follows the command, runs the stored functions on one Options value and checks rules that span
 * several options. program_doc() turns the same tables into plain data, from which the help texts
 * here are laid out. The batch functions at the end stand apart: they decode a file's bytes and
 * pick out its links.
 */
#include "cli/options.h"

#include "cli/screen_text.h"
#include "cli/texts.h"
#include "system/code_pages.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

const QString program = u"tervalo-cli"_s;

// Longer limits than these overflow the milliseconds that Qt's timers take (24.8 days), and no
// transfer is meant to wait for days.
constexpr double most_seconds = 1'000'000;
// More than any page or any rate a disk takes; a larger number is a typing error.
constexpr qint64 most_bytes = qint64(1) << 40;

// The commands an option belongs to, as bits.
enum Commands : unsigned { for_get = 1, for_user = 2, for_info = 4 };

// The switch has no default, so a compiler can warn when a new command is left out. The 0 after it
// matches no option's bits, so such a command would accept no options.
unsigned bit_of(Command command) {
    switch (command) {
    case Command::get:
        return for_get;
    case Command::user:
        return for_user;
    case Command::info:
        return for_info;
    }
    return 0;
}

// Takes an option's value into the options; returns what is wrong with it, empty when nothing.
using Apply = std::function<QString(Options& options, const QString& value)>;

// One row of option_table(). set_up() makes a Qt option and its apply function from it, and
// program_doc() makes the help entry, so a new option needs a row here and usually a field in
// Options.
struct OptionSpec {
    QStringList names;  // the short name first when there is one
    QString value_name; // empty for a switch
    QString help;
    unsigned commands;
    // Empty only for --help: parse_command_line() takes a missing function as the request to show
    // the command's help. Any other row without one would show help too.
    Apply apply;
};

// The 'g' format drops trailing zeros, so 1500 ms reads as 1.5 and 15000 ms as 15 in the help's
// default values.
QString seconds_text(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000.0, 'g', 6);
}

// A number of seconds, decimals allowed, from 1 ms to most_seconds.
Apply seconds(std::chrono::milliseconds TransferSettings::*field) {
    // The returned function outlives this call, so it captures the member pointer by value. The
    // same pattern serves the other factories below: they run while the table is built, and their
    // result runs only when the option was given.
    return [field](Options& options, const QString& text) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < 0.001 || value > most_seconds)
            return Text::tr("应为 0.001 到 %1 之间的秒数").arg(most_seconds, 0, 'f', 0);
        // Rounds to the nearest millisecond: 2.5 becomes 2500, and 0.0015 becomes 2.
        options.transfer.*field = std::chrono::milliseconds(std::llround(value * 1000));
        return QString();
    };
}

// A whole number from `least` to `most`.
std::optional<qint64> whole_number(const QString& text, qint64 least, qint64 most) {
    // toLongLong() fails on empty text, on decimals and on numbers that do not fit 64 bits, so
    // these come back as nullopt just like a number out of range. The caller words the message.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < least || value > most)
        return std::nullopt;
    return value;
}

Apply bytes(qint64 TransferSettings::*field, qint64 least) {
    return [field, least](Options& options, const QString& text) {
        // The upper bound is most_bytes for every such option; only the lower one varies. It is 0
        // where 0 switches a rule off and 1 where at least a byte must be allowed.
        const auto value = whole_number(text, least, most_bytes);
        if (!value)
            return Text::tr("应为 %1 到 %2 之间的字节数").arg(least).arg(most_bytes);
        options.transfer.*field = *value;
        return QString();
    };
}

// A rate in bytes a second as curl takes it: a number, decimals allowed, and k, m or g in either
// case for 1024, 1024² or 1024³ of them; 0 for no limit.
QString take_rate(Options& options, const QString& text) {
    static const QRegularExpression pattern(u"^(\\d{1,15}(?:\\.\\d{1,15})?)([kKmMgG]?)$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    // Without a match the captures are empty, so the lines down to the check work on 0 and an
    // empty suffix; hasMatch() then refuses the text.
    const QString suffix = match.captured(2).toLower();
    const int power = suffix == u"k"_s ? 1 : suffix == u"m"_s ? 2 : suffix == u"g"_s ? 3 : 0;
    // For 200k this is 200 × 1024 = 204800, and 1.5m gives 1572864.
    const double value = match.captured(1).toDouble() * std::pow(1024.0, power);
    const qint64 rate = std::llround(value);
    // A tiny rate such as 0.4 rounds to 0, which would mean no limit at all, so it is refused.
    // Only a number that is itself 0 may give 0.
    if (!match.hasMatch() || rate > most_bytes || (value > 0 && rate == 0))
        return Text::tr("应为每秒的字节数，可加 k、m 或 g（1024 的 1、2、3 次方倍），如 200k；"
                        "0 表示不限");
    options.limit_rate = rate;
    return QString();
}

Apply count(int Options::*field, int least, int most) {
    return [field, least, most](Options& options, const QString& text) {
        const auto value = whole_number(text, least, most);
        if (!value)
            return Text::tr("应为 %1 到 %2 之间的整数").arg(least).arg(most);
        // The narrowing loses nothing, since the value has just been checked against bounds that
        // are ints themselves.
        options.*field = int(*value);
        return QString();
    };
}

Apply text_into(QString Options::*field) {
    return [field](Options& options, const QString& text) {
        // Takes the text unchecked, an empty one included. For the fields set this way, empty is
        // also the state of an option not given, except song_page_base, which starts from the
        // build's default.
        options.*field = text;
        return QString();
    };
}

// A file name template. An empty one is refused rather than taken for the default, as a script
// whose variable came out empty meant some other name.
QString take_template(Options& options, const QString& text) {
    if (text.isEmpty())
        return Text::tr("文件名模板不能是空的");
    options.output = text;
    return QString();
}

Apply switch_on(bool Options::*field) {
    // The value is ignored; the parsing loop passes an empty string for switches. A switch can
    // only turn its field on, so giving it twice changes nothing.
    return [field](Options& options, const QString&) {
        options.*field = true;
        return QString();
    };
}

// A proxy's address, taken as libcurl takes it: without a scheme, an HTTP proxy.
Apply proxy_address() {
    return [](Options& options, const QString& text) {
        // The scheme is added before parsing because QUrl would read the "localhost" of
        // localhost:8080 as a scheme and find no host.
        const QString address = text.contains(u"://"_s) ? text : u"http://"_s + text;
        const QUrl url(address);
        static const QStringList schemes{u"http"_s,    u"https"_s,  u"socks4"_s,
                                         u"socks4a"_s, u"socks5"_s, u"socks5h"_s};
        if (!url.isValid() || url.host().isEmpty() || !schemes.contains(url.scheme().toLower()))
            return Text::tr("应为代理地址，如 http://主机:端口（http、https、socks4、socks4a、"
                            "socks5 或 socks5h）");
        options.transfer.proxy = address;
        return QString();
    };
}

// Every option of every command, in the order that help lists them.
std::vector<OptionSpec> option_table(const QString& song_page_base) {
    // A default-constructed value, so that the help texts quote the defaults that are really in
    // force. The table is built anew on each call because its texts also depend on song_page_base.
    // Row order matters beyond help: the parsing loop applies options in this order, and --help
    // comes first so that it wins over a bad value further down.
    const TransferSettings defaults;
    const unsigned saving = for_get | for_user;
    return {
        {{u"h"_s, u"help"_s}, {}, Text::tr("显示这个命令的帮助。"), saving | for_info, {}},
        {{u"P"_s, u"output-dir"_s},
         u"FOLDER"_s,
         Text::tr("保存到这个文件夹，没有就建立（默认：当前文件夹）。"),
         saving,
         text_into(&Options::folder)},
        {{u"o"_s, u"output"_s},
         u"TEMPLATE"_s,
         Text::tr("文件名模板，可用字段 {song}、{nick}、{id}（分享 ID）和 {ext}（m4a 或 mp4）；"
                  "/ 分出文件夹下的子文件夹；没有字段时就是文件名，同名的不同录音加 (2) 等"
                  "（默认：{song}-{nick}.{ext}）。"),
         saving,
         take_template},
        {{u"a"_s, u"batch-file"_s},
         u"FILE"_s,
         Text::tr("从文件读取链接，一行一个；空行和以 # 开头的行不算；- 表示标准输入。"),
         for_get | for_info,
         text_into(&Options::batch_file)},
        {{u"j"_s, u"jobs"_s},
         u"N"_s,
         Text::tr("同时保存这么多首，1 到 %1（默认 1）。").arg(most_jobs),
         saving,
         count(&Options::jobs, 1, most_jobs)},
        {{u"w"_s, u"no-overwrites"_s},
         {},
         Text::tr("文件夹里已有同一首录音的文件时跳过这一首。"),
         saving,
         switch_on(&Options::no_overwrites)},
        {{u"download-archive"_s},
         u"FILE"_s,
         Text::tr("把保存的每首录音记在这个文件里，一行一首；已记下的录音跳过，没有文件就建立。"),
         saving,
         text_into(&Options::download_archive)},
        {{u"c"_s, u"continue"_s},
         {},
         Text::tr(
             "传输中断（断开、停滞、网络出错或按了 Ctrl+C）时把收到的部分留在目标旁边的隐藏文件"
             "“.名字.part”里，下次也用 -c 时从断开处接着下载；服务器上的文件变了就从头下载。"),
         saving,
         switch_on(&Options::continue_partial)},
        {{u"limit-rate"_s},
         u"RATE"_s,
         Text::tr(
             "全部下载合起来每秒最多这么多字节，可加 k、m 或 g（1024 倍），如 200k（默认不限）。"),
         saving,
         take_rate},
        {{u"retries"_s},
         u"N"_s,
         Text::tr(
             "连接失败、停滞或服务器出错（5xx）时从头重试这么多次，间隔 1、2、4… 秒，最多 %1 次"
             "（默认 0）。")
             .arg(most_retries),
         saving,
         count(&Options::retries, 0, most_retries)},
        {{u"q"_s, u"quiet"_s}, {}, Text::tr("只报告失败。"), saving, switch_on(&Options::quiet)},
        {{u"no-progress"_s},
         {},
         Text::tr("不显示进度条。"),
         saving,
         switch_on(&Options::no_progress)},
        {{u"v"_s, u"verbose"_s},
         {},
         Text::tr("在标准错误上逐行说明每个请求、跳转、所用的代理、连接是新建还是复用、状态和"
                  "耗时；不含用户名和密码。"),
         saving | for_info,
         switch_on(&Options::verbose)},
        {{u"proxy"_s},
         u"URL"_s,
         Text::tr("通过这个代理连接，不用系统设置的代理；没写协议的是 HTTP 代理。"),
         saving | for_info,
         proxy_address()},
        {{u"no-proxy"_s},
         {},
         Text::tr("不用任何代理，系统设置的和环境变量里的都不用。"),
         saving | for_info,
         [](Options& options, const QString&) {
             // Row order would let this overwrite an address from --proxy, but
             // parse_command_line() refuses the two together after the loop, so neither silently
             // wins.
             options.transfer.proxy = QString();
             return QString();
         }},
        {{u"json"_s},
         {},
         Text::tr("每个事件输出一行 JSON（started、progress、saved、failed 等）；info 本来就输出 "
                  "JSON。"),
         saving | for_info,
         switch_on(&Options::json)},
        {{u"stall-limit"_s},
         u"SECONDS"_s,
         Text::tr("这么多秒没有收到数据就停止（默认 %1）。")
             .arg(seconds_text(defaults.stall_limit)),
         saving | for_info,
         seconds(&TransferSettings::stall_limit)},
        {{u"low-speed-bytes"_s},
         u"BYTES"_s,
         Text::tr(
             "在 --low-speed-window 秒内收到的少于这么多字节就停止；0 关掉这条规则（默认 %1）。")
             .arg(defaults.low_speed_bytes),
         saving | for_info,
         bytes(&TransferSettings::low_speed_bytes, 0)},
        {{u"low-speed-window"_s},
         u"SECONDS"_s,
         Text::tr("衡量速度的时间窗，秒（默认 %1）。").arg(seconds_text(defaults.low_speed_window)),
         saving | for_info,
         seconds(&TransferSettings::low_speed_window)},
        {{u"page-limit"_s},
         u"BYTES"_s,
         Text::tr("分享页面最多读取这么多字节（默认 %1）。").arg(defaults.page_limit),
         saving | for_info,
         bytes(&TransferSettings::page_limit, 1)},
        {{u"song-page-base"_s},
         u"URL"_s,
         Text::tr("主页里的作品的分享页面所在的网址，协议加主机（默认 %1）。").arg(song_page_base),
         for_user,
         text_into(&Options::song_page_base)},
    };
}

struct CommandEntry {
    // Ties the row to the bits in the option table through bit_of(). The name is what the user
    // types and what command_named() looks up.
    Command command;
    QString name;
    QString synopsis; // after the command's name
    QString summary;  // one line for the general help
    QString description;
    QString argument_name;
    QString argument_help;
};

const std::vector<CommandEntry>& command_table() {
    // Built once, on the first call, and never changed afterwards, so pointers into it stay valid
    // for the rest of the program; command_named() relies on that. The order here is the order of
    // the commands in help and in every option's list of commands.
    static const std::vector<CommandEntry> commands{
        {Command::get, u"get"_s, Text::tr("[选项] LINK..."),
         Text::tr("保存每个链接的录音；链接也可以是整段分享消息"),
         Text::tr(
             "保存每个链接的录音，文件名为“歌名-昵称”加 .m4a（音频）或 .mp4（视频）。链接也可以是"
             "整段分享消息。一首失败不影响其余的。"),
         u"LINK"_s, Text::tr("分享链接或分享消息。")},
        {Command::user, u"user"_s, Text::tr("[选项] HOME_LINK"),
         Text::tr("按主页的顺序保存歌手主页列出的全部录音"),
         Text::tr(
             "按主页的顺序保存歌手主页列出的全部录音；同名的不同录音保存为“名字 (2)”等。一首失败"
             "不影响其余的。"),
         u"HOME_LINK"_s, Text::tr("歌手主页的分享链接或分享消息。")},
        {Command::info, u"info"_s, Text::tr("[选项] LINK..."),
         Text::tr("每个链接打印一行 JSON：歌名、昵称、类型和录音地址"),
         Text::tr("每个链接打印一行 JSON：song_name、nick、kind（audio 或 video）、address 和 "
                  "file_name；读取失败的打印 failure、sentence 和 message。不下载录音。"),
         u"LINK"_s, Text::tr("分享链接或分享消息。")},
    };
    return commands;
}

const CommandEntry* command_named(const QString& name) {
    // The match is exact and case-sensitive: "Get" and abbreviations find nothing, and the caller
    // gets a null pointer that it must check.
    for (const CommandEntry& entry : command_table())
        if (entry.name == name)
            return &entry;
    return nullptr;
}

const std::vector<ExitStatus>& exit_statuses() {
    // Codes above 128 follow the shell's habit of 128 plus the signal number: 130 is SIGINT (2),
    // 143 SIGTERM (15), 129 SIGHUP (1) and 141 SIGPIPE (13). This list only documents the codes;
    // changing a number here changes no behaviour.
    static const std::vector<ExitStatus> statuses{
        {0, Text::tr("全部保存")},
        {1, Text::tr("至少一首失败")},
        {2, Text::tr("用法错误")},
        {130, Text::tr("按了 Ctrl+C")},
        {143, u"SIGTERM"_s},
        {129, Text::tr("终端关闭")},
        {141, Text::tr("读取输出的程序退出")},
    };
    return statuses;
}

// The options of the program itself, before any command.
std::vector<OptionDoc> general_options() {
    // These rows serve documentation only. parse_command_line() compares the first argument with
    // the same spellings by hand, so an option added or renamed here must be changed there as
    // well.
    return {
        {{u"h"_s, u"help"_s},
         {},
         Text::tr("显示帮助；tervalo-cli help <命令> 或 tervalo-cli <命令> -h 显示命令的选项"),
         {}},
        {{u"help-all"_s}, {}, Text::tr("显示全部命令的帮助"), {}},
        {{u"V"_s, u"version"_s}, {}, Text::tr("显示版本"), {}},
    };
}

// Gives labels such as "-P, --output-dir <FOLDER>". The number of dashes follows from the name's
// length, the same rule by which Qt's parser tells short names from long ones.
QString option_label(const OptionDoc& option) {
    QStringList names;
    for (const QString& name : option.names)
        names.append((name.size() == 1 ? u"-"_s : u"--"_s) + name);
    QString label = names.join(u", "_s);
    if (!option.value_name.isEmpty())
        label += u" <"_s + option.value_name + u'>';
    return label;
}

QString paragraph(const QString& text, int columns, int indent = 0) {
    // The text is wrapped to what the indent leaves, so indented lines still end within `columns`.
    // The result ends with a line feed, which lets callers join paragraphs directly and add one
    // more for a blank line.
    QStringList lines = wrap(text, columns - indent);
    for (QString& line : lines)
        line.prepend(QString(indent, u' '));
    return lines.join(u'\n') + u'\n';
}

// Labels in a column with their descriptions wrapped beside them, as help lists options; a
// description goes below its label when the label is too wide or the line too narrow for both.
QString rows_text(const std::vector<std::pair<QString, QString>>& rows, int columns) {
    constexpr int indent = 2;
    constexpr int gap = 2;
    constexpr int least_description = 24;
    constexpr int indent_below = 6;
    int label_columns = 0;
    for (const auto& [label, description] : rows)
        label_columns = std::max(label_columns, columns_of(label));
    // The first try puts the descriptions just right of the widest label: with labels of up to 20
    // columns, they start at column 24 and have 56 of 80 left.
    int column = indent + label_columns + gap;
    // One very wide label would squeeze every description, so the column then falls back to the
    // middle of the line. At 80 columns a label of 60 leaves only 16, so descriptions start at 40
    // and labels that do not fit before it get their own line.
    if (columns - column < least_description)
        column = std::max(columns / 2, indent_below);
    // Even half the line may be too little. At 40 columns the middle leaves 20, less than 24, so
    // every description goes below its label, indented by 6.
    const bool below = columns - column < least_description;
    QString text;
    for (const auto& [label, description] : rows) {
        const QString head = QString(indent, u' ') + label;
        // Widths are measured with columns_of() instead of size(), because a wide character takes
        // more than one column on the screen. The gap is part of the test, so a label never
        // touches its description.
        if (below || columns_of(head) + gap > column) {
            text += head + u'\n' + paragraph(description, columns, below ? indent_below : column);
            continue;
        }
        const QStringList lines = wrap(description, columns - column);
        text += head + QString(column - columns_of(head), u' ') + lines.value(0) + u'\n';
        // An empty description may wrap to no lines; value(0) then gives an empty string, and the
        // min() keeps sliced() from starting past the end of the list.
        for (const QString& line : lines.sliced(std::min<qsizetype>(1, lines.size())))
            text += QString(column, u' ') + line + u'\n';
    }
    return text;
}

QString general_usage(const QString& song_page_base, int columns) {
    // Works from program_doc() instead of the tables directly, so this help and anything else made
    // from a ProgramDoc tell the same things.
    const ProgramDoc doc = program_doc(song_page_base);
    QString text = paragraph(Text::tr("用法：tervalo-cli <命令> [选项] ..."), columns) + u'\n' +
                   paragraph(doc.summary, columns) + u'\n' + Text::tr("命令：") + u'\n';
    for (const CommandDoc& command : doc.commands)
        text += paragraph(command.name + u' ' + command.synopsis, columns, 2) +
                paragraph(command.summary, columns, 6);
    std::vector<std::pair<QString, QString>> rows;
    for (const OptionDoc& option : doc.general_options)
        rows.emplace_back(option_label(option), option.help);
    text += u'\n' + rows_text(rows, columns) + u'\n' + paragraph(doc.streams, columns);
    QStringList statuses;
    for (const ExitStatus& status : doc.exit_statuses)
        statuses.append(u"%1 %2"_s.arg(status.code).arg(status.meaning));
    return text + paragraph(Text::tr("退出码：%1。").arg(statuses.join(Text::tr("；"))), columns);
}

// The parser of one command, with the options of the table that belong to it.
struct CommandParser {
    QCommandLineParser parser;
    // Each Qt option is kept beside its function, in table order, so that parsing can ask the
    // parser about exactly the option it registered.
    std::vector<std::pair<QCommandLineOption, Apply>> options;
};

// Fills a parser that the caller owns, because a QCommandLineParser can be neither copied nor
// moved. Options of other commands are not registered, so Qt reports them as unknown: `info -w` is
// a usage error.
void set_up(CommandParser& command_parser, const CommandEntry& entry,
            const QString& song_page_base) {
    for (OptionSpec& option : option_table(song_page_base)) {
        if (!(option.commands & bit_of(entry.command)))
            continue;
        QCommandLineOption qt_option(option.names, option.help, option.value_name);
        command_parser.parser.addOption(qt_option);
        // Moving is fine here: addOption() has taken its own copy, and the table is a temporary
        // that lives only as long as this loop.
        command_parser.options.emplace_back(std::move(qt_option), std::move(option.apply));
    }
    // Qt uses this declaration for its own help text only and does not enforce the count;
    // parse_command_line() checks how many links were given.
    command_parser.parser.addPositionalArgument(
        entry.argument_name, entry.argument_help,
        entry.command == Command::user ? entry.argument_name : entry.argument_name + u"..."_s);
}

QString command_help(const CommandEntry& entry, const QString& song_page_base, int columns) {
    std::vector<std::pair<QString, QString>> rows;
    // Filters by the command's name, since program_doc() has already turned the bits into names.
    // The order of option_table() is kept.
    for (const OptionDoc& option : program_doc(song_page_base).options)
        if (option.commands.contains(entry.name))
            rows.emplace_back(option_label(option), option.help);
    return paragraph(Text::tr("用法：tervalo-cli %1 %2").arg(entry.name, entry.synopsis), columns) +
           u'\n' + paragraph(entry.description, columns) + u'\n' + Text::tr("选项：") + u'\n' +
           rows_text(rows, columns) + u'\n' + Text::tr("参数：") + u'\n' +
           rows_text({{entry.argument_name, entry.argument_help}}, columns);
}

Parsed show(QString text) {
    return {.action = Parsed::Action::show, .options = {}, .text = std::move(text), .problem = {}};
}

Parsed usage_error(const QString& command, const QString& problem) {
    // The problem is kept twice: inside the full text for people, and alone for JSON output.
    return {.action = Parsed::Action::usage_error,
            .options = {},
            .text = usage_error_text(command, problem),
            .problem = problem};
}

Parsed unknown_command(const QString& name) {
    // Options belong after the command, so `tervalo-cli --json get` ends here with --json reported
    // as unknown, although get accepts it.
    if (name.startsWith(u'-'))
        return usage_error({}, Text::tr("未知的选项：%1").arg(name));
    return usage_error({}, Text::tr("未知的命令：%1（可用的命令：get、user、info）").arg(name));
}

Parsed help_for(const QStringList& arguments, const QString& song_page_base, int columns) {
    // The command to explain is the third argument, after the program's name and the word that
    // asked for help. Further arguments are ignored.
    if (arguments.size() < 3)
        return show(general_usage(song_page_base, columns));
    const CommandEntry* entry = command_named(arguments[2]);
    if (!entry)
        return unknown_command(arguments[2]);
    return show(command_help(*entry, song_page_base, columns));
}

QString all_help(const QString& song_page_base, int columns) {
    QString text = general_usage(song_page_base, columns);
    for (const CommandEntry& entry : command_table())
        text += u"\n"_s + command_help(entry, song_page_base, columns);
    return text;
}

} // namespace

QString command_name(Command command) {
    for (const CommandEntry& entry : command_table())
        if (entry.command == command)
            return entry.name;
    return {};
}

// An empty command gives "tervalo-cli" as the heading and "tervalo-cli --help" as the hint; "get"
// gives "tervalo-cli get" and "tervalo-cli get --help".
QString usage_error_text(const QString& command, const QString& problem) {
    const QString help =
        command.isEmpty() ? program + u" --help"_s : program + u' ' + command + u" --help"_s;
    const QString heading = command.isEmpty() ? program : program + u' ' + command;
    // One arg() call with three values replaces all the markers in a single pass. Chained calls
    // would also replace a "%2" that the user typed and the problem quotes.
    return Text::tr("%1：%2\n用 “%3” 查看用法。\n").arg(heading, problem, help);
}

ProgramDoc program_doc(const QString& song_page_base) {
    ProgramDoc doc;
    doc.summary = Text::tr("保存全民K歌分享的录音。");
    for (const CommandEntry& entry : command_table())
        doc.commands.push_back({entry.name, entry.synopsis, entry.summary, entry.description,
                                entry.argument_name, entry.argument_help});
    doc.general_options = general_options();
    for (const OptionSpec& option : option_table(song_page_base)) {
        // Spells the bits out as names in the order of command_table(): for_get | for_info becomes
        // get, info.
        QStringList commands;
        for (const CommandEntry& entry : command_table())
            if (option.commands & bit_of(entry.command))
                commands.append(entry.name);
        doc.options.push_back({option.names, option.value_name, option.help, commands});
    }
    doc.streams = Text::tr("标准输出只有结果（“已保存：”一行一首，或 --json 的事件）；失败、警告、"
                           "进度和总结在标准错误。");
    doc.exit_statuses = exit_statuses();
    return doc;
}

Parsed parse_command_line(const QStringList& arguments, const QString& song_page_base,
                          int columns) {
    // Fewer than two arguments means that only the program's name is there, or not even that, so
    // the accesses to arguments[1] and first() below are in range.
    if (arguments.size() < 2)
        return usage_error({}, Text::tr("缺少命令（get、user 或 info）"));
    const QString first = arguments[1];
    // These spellings count only as the first argument. After a command, -h is an ordinary option
    // of the table and is handled in the loop below.
    if (first == u"-h"_s || first == u"--help"_s || first == u"help"_s)
        return help_for(arguments, song_page_base, columns);
    if (first == u"--help-all"_s)
        return show(all_help(song_page_base, columns));
    if (first == u"-V"_s || first == u"--version"_s)
        return show(program + u' ' + QStringLiteral(TERVALO_VERSION) + u'\n');
    const CommandEntry* entry = command_named(first);
    if (!entry)
        return unknown_command(first);

    CommandParser command_parser;
    set_up(command_parser, *entry, song_page_base);
    QCommandLineParser& parser = command_parser.parser;
    // Qt takes the first entry for the program's name and skips it, so the name is put back in
    // front once the command is cut off: {tervalo-cli, get, -w, LINK} becomes {tervalo-cli, -w,
    // LINK}.
    QStringList rest = arguments.mid(2);
    rest.prepend(arguments.first());
    // parse() reports errors through its result, whereas process() would print them and end the
    // program itself.
    if (!parser.parse(rest))
        return usage_error(first, parser.errorText());

    Options options;
    options.command = entry->command;
    // The default has to be set before the loop, where --song-page-base may replace it.
    options.song_page_base = song_page_base;
    // Runs in table order, not in the order typed, so with several bad values the one listed first
    // in help is reported. The loop stops at the first problem.
    for (const auto& [option, apply] : command_parser.options) {
        if (!parser.isSet(option))
            continue;
        if (!apply)
            return show(command_help(*entry, song_page_base, columns));
        // The last of an option given twice counts, as in most programs.
        const QString value = option.valueName().isEmpty() ? QString() : parser.value(option);
        // The last name is the long one, since a short name comes first in the table; the message
        // therefore always starts with two dashes.
        if (const QString problem = apply(options, value); !problem.isEmpty())
            return usage_error(first, Text::tr("--%1 的值不对：%2（%3）")
                                          .arg(option.names().constLast(), value, problem));
    }
    // Both options belong to every command, so the parser knows these names whichever command was
    // given. The check needs the parser, as the Options value alone no longer shows that both were
    // set.
    if (parser.isSet(u"proxy"_s) && parser.isSet(u"no-proxy"_s))
        return usage_error(first, Text::tr("--proxy 和 --no-proxy 不能同时使用"));
    options.links = parser.positionalArguments();
    // user has no --batch-file, so its batch_file stays empty and a link is required. For get and
    // info a batch file alone is enough; whether it holds any links is not known here.
    if (options.links.isEmpty() && options.batch_file.isEmpty())
        return usage_error(first, entry->command == Command::user ? Text::tr("缺少主页链接")
                                                                  : Text::tr("缺少链接"));
    if (entry->command == Command::user && options.links.size() > 1)
        return usage_error(first,
                           Text::tr("只能给一个主页链接，却给了 %1 个").arg(options.links.size()));
    return {.action = Parsed::Action::run, .options = options, .text = {}, .problem = {}};
}

QString batch_text(const QByteArray& bytes) {
    // The byte order mark has to be looked for first: UTF-16 text would otherwise be tried as
    // UTF-8 and then end up in the system's code page.
    if (const std::optional<QStringConverter::Encoding> encoding =
            QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    // Declaring a QString matters: decode() returns an object that does the work only when it is
    // converted, so with auto, hasError() would be asked before any byte was read.
    const QString text = utf8.decode(bytes);
    // Text in an older code page rarely passes as UTF-8. The GBK bytes D6 D0, for example, fail
    // because D6 must be followed by a byte from 80 to BF.
    return utf8.hasError() ? decode_with_system_code_page(bytes) : text;
}

QStringList batch_links(const QString& text) {
    QStringList links;
    for (const QString& line : text.split(u'\n')) {
        // Trimming also removes the carriage return that Windows line ends leave after the split,
        // and it lets an indented "#" line count as a comment.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'#'))
            links.append(trimmed);
    }
    return links;
}

} // namespace tervalo::cli
