#include "cli/program.h"

#include "build_settings.h"
#include "cli/commands.h"
#include "cli/download_archive.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "downloads/name_template.h"
#include "system/console.h"
#include "system/translations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

// Tells of a usage error on standard error and ends with its exit code; with --json, standard
// output tells it too, as the one event of the run.
int usage_error(bool json, const QString& text, const QString& problem) {
    if (json)
        write_raw(ConsoleStream::output,
                  json_line({{u"event"_s, u"usage_error"_s}, {u"message"_s, problem}}) + u'\n');
    write_lines(ConsoleStream::error, text.trimmed());
    return 2;
}

int usage_error(const Options& options, const QString& problem) {
    return usage_error(options.json, usage_error_text(command_name(options.command), problem),
                       problem);
}

// Whether the command line asks for JSON, read before it could be parsed.
bool asks_for_json(const QStringList& arguments) {
    const qsizetype end = arguments.indexOf(u"--"_s);
    return arguments.first(end < 0 ? arguments.size() : end).contains(u"--json"_s);
}

// The links of the batch file, after those of the command line's; a problem in `problem`.
std::optional<QStringList> read_batch_file(const QString& name, QString& problem) {
    QFile file;
    const bool opened = name == u"-"_s ? file.open(stdin, QIODevice::ReadOnly)
                                       : (file.setFileName(name), file.open(QIODevice::ReadOnly));
    if (!opened) {
        problem = Text::tr("无法读取链接文件：%1（%2）").arg(name, file.errorString());
        return std::nullopt;
    }
    return batch_links(batch_text(file.readAll()));
}

// The folder that recordings go to, made when it is missing; the problem otherwise.
QString prepare_folder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return Text::tr("不是文件夹：%1").arg(folder);
    if (!info.exists() && !QDir().mkpath(folder))
        return Text::tr("无法建立文件夹：%1").arg(folder);
    return {};
}

// With -v, `options` whose transfers tell their steps to `tell`.
Options telling(const Options& options, TransferLog tell) {
    Options told = options;
    if (options.verbose)
        told.transfer.log = std::make_shared<const TransferLog>(std::move(tell));
    return told;
}

// Whether -o names a folder, as it did before it took a template: one that exists, or a path
// that ends in a separator. A template with a field never does, though Windows finds a folder
// at "{song}/..", as it reads ".." before it looks.
bool names_folder(const QString& output) {
    if (output.contains(u'{'))
        return false;
    return output.endsWith(u'/') || output.endsWith(QDir::separator()) || QFileInfo(output).isDir();
}

// Where recordings go and what they are called, from -P and -o; the problem otherwise.
QString settle_names(Options& options) {
    if (options.folder.isEmpty() && names_folder(options.output)) {
        if (!options.quiet)
            write_line(ConsoleStream::error,
                       Text::tr("注意：-o 现在是文件名模板；保存到文件夹 %1 请改用 -P %1")
                           .arg(options.output));
        options.folder = options.output;
        options.output.clear();
    }
    if (options.folder.isEmpty())
        options.folder = u"."_s;
    if (options.output.isEmpty())
        return {};
    NameTemplate::Problem problem{};
    if (NameTemplate::read(options.output, problem))
        return {};
    switch (problem) {
    case NameTemplate::Problem::unknown_field:
        return Text::tr("-o 的模板里有未知的字段：%1（可用的字段：{song}、{nick}、{id}、{ext}）")
            .arg(options.output);
    case NameTemplate::Problem::climbs_out:
        return Text::tr("-o 的模板不能是绝对路径，也不能含有 ..：%1").arg(options.output);
    case NameTemplate::Problem::no_file_name:
        break;
    }
    return Text::tr("-o 的模板里没有文件名：%1").arg(options.output);
}

// The texts are written in Chinese, and the failures' details in English as the window shows
// them. In English, one catalogue gives the texts and the failures' sentences in English; Qt's
// own words are English already. In Chinese, Qt's catalogue gives the parser's words ("Options:",
// "Unknown option") and another of ours the details, in Chinese.
void load_language() {
    if (!user_reads_chinese()) {
        load_translations(u":/translations/tervalo-cli_en.qm"_s);
        return;
    }
    load_qt_translations();
    load_translations(u":/translations/details_zh_CN.qm"_s);
}

int run(const Options& options) {
    if (options.command == Command::info)
        return info(telling(options, [](const QString& line) {
            write_line(ConsoleStream::error, verbose_line(line));
        }));
    const std::unique_ptr<Output> output = make_output(options);
    const Options told =
        telling(options, [&output](const QString& line) { output->verbose(line); });
    return told.command == Command::get ? get(told, *output) : user(told, *output);
}

} // namespace

int run_program(const QStringList& arguments) {
    prepare_console();
    // Standard error is for the program's own failures and warnings, which scripts read: Qt's
    // notes to developers stay out of it unless QT_LOGGING_RULES asks for them.
    QLoggingCategory::setFilterRules(u"default.warning=false\nqt.*.warning=false"_s);
    load_language();

    const Parsed parsed = parse_command_line(arguments, QStringLiteral(TERVALO_SONG_PAGE_BASE),
                                             terminal_columns(ConsoleStream::output));
    switch (parsed.action) {
    case Parsed::Action::show:
        write_lines(ConsoleStream::output, parsed.text.trimmed());
        return 0;
    case Parsed::Action::usage_error:
        return usage_error(asks_for_json(arguments), parsed.text, parsed.problem);
    case Parsed::Action::run:
        break;
    }

    Options options = parsed.options;
    if (!options.batch_file.isEmpty()) {
        QString problem;
        const std::optional<QStringList> links = read_batch_file(options.batch_file, problem);
        if (!links)
            return usage_error(options, problem);
        options.links = *links + options.links;
        if (options.links.isEmpty())
            return usage_error(options,
                               Text::tr("缺少链接：%1 里没有链接").arg(options.batch_file));
    }
    if (options.command != Command::info) {
        if (const QString problem = settle_names(options); !problem.isEmpty())
            return usage_error(options, problem);
        if (const QString problem = prepare_folder(options.folder); !problem.isEmpty())
            return usage_error(options, problem);
        if (!options.download_archive.isEmpty()) {
            if (const QString problem = prepare_archive(options.download_archive);
                !problem.isEmpty())
                return usage_error(options, problem);
        }
    }

    catch_stop_requests();
    const int exit_code = run(options);
    return stop_signal() != 0 ? 128 + stop_signal() : exit_code;
}

} // namespace tervalo::cli
