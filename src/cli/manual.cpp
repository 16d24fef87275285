/*
 * Builds the manual page and the bash, zsh and fish completions as strings, each from the
 * ProgramDoc that program_doc returns, so a command or option described there reaches all four
 * texts. The builders share no state and may be called in any order. What they share are small
 * helpers that add dashes, sort value names into folders and files, and quote text for roff or a
 * shell; text must pass through the one that fits its target before it joins the output.
 */
#include "cli/manual.h"

#include "cli/options.h"
#include "cli/screen_text.h"
#include "cli/texts.h"

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

// `text` as roff reads it literally, where a line may break beside a wide character.
QString roff(const QString& text) {
    // Goes by code points, so that a character beyond 16 bits becomes one escape and not two. Hex
    // digits in these escapes must be upper case but the "u" before them lower: U+6B4C is first
    // \[u6b4c], then \[U6B4C] after toUpper(), and the last replace makes it \[u6B4C].
    QString escaped;
    char32_t before = 0;
    for (const char32_t c : text.toUcs4()) {
        // "\:" allows a line break without a hyphen. Beside a space none is needed, as the line
        // can break there anyway.
        if (before != 0 && before != u' ' && c != u' ' && may_break_between(before, c))
            escaped += u"\\:"_s;
        if (c == u'\\')
            escaped += u"\\e"_s;
        else if (c == u'-')
            escaped += u"\\-"_s;
        else if (c >= 0x80)
            escaped += u"\\[u%1]"_s.arg(uint(c), 4, 16, QChar(u'0'))
                           .toUpper()
                           .replace(u"\\[U"_s, u"\\[u"_s);
        else
            escaped += QChar(char16_t(c));
        before = c;
    }
    // A line that starts with a dot or an apostrophe would be a request.
    if (escaped.startsWith(u'.') || escaped.startsWith(u'\''))
        escaped.prepend(u"\\&"_s);
    return escaped;
}

QString bold(const QString& text) {
    return u"\\fB"_s + roff(text) + u"\\fR"_s;
}

QString option_names(const OptionDoc& option) {
    QStringList names;
    for (const QString& name : option.names)
        names.append(bold((name.size() == 1 ? u"-"_s : u"--"_s) + name));
    QString text = names.join(u", "_s);
    if (!option.value_name.isEmpty())
        text += u" \\fI"_s + roff(option.value_name) + u"\\fR"_s;
    return text;
}

// `tag` goes in as it is and must be roff already, as bold() returns it; `text` is plain and is
// escaped here. Escaping either twice would print the escapes.
QString tagged(const QString& tag, const QString& text) {
    return u".TP\n"_s + tag + u'\n' + roff(text) + u'\n';
}

// Whether `value_name` names a folder or a file, whose names the shells complete.
bool names_folder(const QString& value_name) {
    // Callers ask this before names_file, so a value name that holds words of both kinds counts as
    // a folder.
    return value_name.contains(u"DIR"_s) || value_name.contains(u"FOLDER"_s);
}

bool names_file(const QString& value_name) {
    return value_name.contains(u"FILE"_s);
}

QString dashed(const QString& name) {
    return (name.size() == 1 ? u"-"_s : u"--"_s) + name;
}

// The options of `doc` that `command` takes; the program's own when `command` is empty.
std::vector<OptionDoc> options_of(const ProgramDoc& doc, const QString& command) {
    if (command.isEmpty())
        return doc.general_options;
    std::vector<OptionDoc> options;
    for (const OptionDoc& option : doc.options)
        if (option.commands.contains(command))
            options.push_back(option);
    return options;
}

// A quote cannot stand within single quotes, so each one closes them, adds an escaped quote and
// opens them again: it's becomes 'it'\''s'.
QString single_quoted(QString text) {
    return u'\'' + text.replace(u'\'', u"'\\''"_s) + u'\'';
}

} // namespace

QString manual_page(const QString& song_page_base) {
    const ProgramDoc doc = program_doc(song_page_base);
    QString page = u".TH TERVALO\\-CLI 1 \"\" \"tervalo\\-cli %1\" \"\"\n"_s.arg(
        roff(QStringLiteral(TERVALO_VERSION)));
    // Lines set ragged and unhyphenated: spreading the spaces of a line of Chinese, whose breaks
    // fall between characters, only leaves gaps (and warnings), and English words in it are short.
    page += u".ad l\n.nh\n"_s;
    // The form "name \- summary" on one line is what whatis and apropos read from a manual page.
    page += u".SH NAME\ntervalo\\-cli \\- "_s + roff(doc.summary) + u'\n';

    page += u".SH SYNOPSIS\n.nf\n"_s;
    for (const CommandDoc& command : doc.commands)
        page += bold(u"tervalo-cli "_s + command.name) + u' ' + roff(command.synopsis) + u'\n';
    // Only the last of an option's names is shown here; the options section lists them all.
    for (const OptionDoc& option : doc.general_options)
        page += bold(u"tervalo-cli "_s + dashed(option.names.constLast())) + u'\n';
    page += u".fi\n"_s;

    page += u".SH DESCRIPTION\n"_s + roff(doc.summary) + u"\n.PP\n"_s + roff(doc.streams) + u'\n';

    page += u".SH COMMANDS\n"_s;
    for (const CommandDoc& command : doc.commands) {
        // The argument's entry stands between .RS and .RE, which indent it under its command.
        page += tagged(bold(command.name) + u' ' + roff(command.synopsis), command.description);
        page += u".RS\n"_s +
                tagged(u"\\fI"_s + roff(command.argument_name) + u"\\fR"_s, command.argument_help) +
                u".RE\n"_s;
    }

    page += u".SH OPTIONS\n"_s;
    for (const OptionDoc& option : doc.general_options)
        page += tagged(option_names(option), option.help);
    for (const OptionDoc& option : doc.options)
        page += tagged(option_names(option),
                       option.help + Text::tr("（用于 %1）").arg(option.commands.join(u"、"_s)));

    page += u".SH EXIT STATUS\n"_s;
    for (const ExitStatus& status : doc.exit_statuses)
        page += tagged(bold(QString::number(status.code)), status.meaning);

    page += u".SH ENVIRONMENT\n"_s;
    page += tagged(bold(u"COLUMNS"_s),
                   Text::tr("帮助和进度行的宽度（列数），优先于终端本身的宽度。不是终端时帮助按 80 "
                            "列排版。"));
    page +=
        tagged(bold(u"http_proxy"_s) + u", "_s + bold(u"https_proxy"_s) + u", "_s +
                   bold(u"ALL_PROXY"_s) + u", "_s + bold(u"no_proxy"_s),
               Text::tr("系统没有设置代理时，按 curl 的读法使用的代理（小写的 all_proxy 也算）；"
                        "--proxy 和 --no-proxy 优先。"));
    page += tagged(bold(u"LC_ALL"_s) + u", "_s + bold(u"LC_MESSAGES"_s) + u", "_s +
                       bold(u"LANG"_s) + u", "_s + bold(u"LANGUAGE"_s),
                   Text::tr("程序的语言：zh 开头的是中文，其他的是英文。"));
    page += tagged(bold(u"QT_LOGGING_RULES"_s),
                   Text::tr("要求显示 Qt 给开发者的信息；平时标准错误里没有这些。"));

    page += u".SH FILES\n"_s;
    // The tag mixes font changes with translated words, so only the words go through roff(); the
    // font changes would otherwise print as text.
    page += tagged(u"\\fI"_s + roff(Text::tr("歌名-昵称")) + u"\\fR.m4a, \\fI"_s +
                       roff(Text::tr("歌名-昵称")) + u"\\fR.mp4"_s,
                   Text::tr("保存的录音（音频或视频），在 -P 给的文件夹里，名字按 -o 的模板；同名的"
                            "不同录音加上 (2) 等。"));
    page += tagged(u"\\fIFILE\\fR"_s,
                   Text::tr("-a 的链接文件，一行一个。编码自动识别：有 BOM 的 UTF-8、UTF-16LE "
                            "或 UTF-16BE，否则是 UTF-8，都不是时按系统的代码页读（如中文 Windows "
                            "的 GBK）。"));

    page += u".SH EXAMPLES\n"_s;
    const std::pair<QString, QString> examples[] = {
        {u"tervalo-cli get 'https://node.kg.qq.com/play?s=abc'"_s,
         Text::tr("把一首录音保存到当前文件夹。")},
        {u"tervalo-cli get -j 4 -P ~/Music -a links.txt"_s,
         Text::tr("同时保存四首，链接来自文件，保存到 ~/Music。")},
        {u"tervalo-cli user -P ~/Music 'https://node.kg.qq.com/personal?uid=...'"_s,
         Text::tr("保存歌手主页列出的全部录音。")},
        {u"tervalo-cli info LINK1 LINK2"_s, Text::tr("每个链接打印一行 JSON，不下载。")},
    };
    for (const auto& [command, meaning] : examples)
        page +=
            u".PP\n"_s + roff(meaning) + u"\n.PP\n.RS\n.nf\n"_s + roff(command) + u"\n.fi\n.RE\n"_s;
    return page;
}

QString bash_completion(const QString& song_page_base) {
    const ProgramDoc doc = program_doc(song_page_base);
    QStringList command_names;
    for (const CommandDoc& command : doc.commands)
        command_names.append(command.name);
    // Options that take a value, sorted by what may follow them: file names, folder names, or
    // something that cannot be completed. The names become patterns of a shell `case`, and a name
    // that several options share is listed once.
    QStringList files, folders, values;
    for (const OptionDoc& option : doc.options) {
        if (option.value_name.isEmpty())
            continue;
        QStringList& list = names_folder(option.value_name) ? folders
                            : names_file(option.value_name) ? files
                                                            : values;
        for (const QString& name : option.names)
            if (!list.contains(dashed(name)))
                list.append(dashed(name));
    }
    const auto words = [&doc](const QString& command) {
        QStringList all;
        for (const OptionDoc& option : options_of(doc, command))
            for (const QString& name : option.names)
                all.append(dashed(name));
        return all.join(u' ');
    };
    // The script looks for the command in the words between the program's name and the one being
    // typed, and stops at the first match. With the commands get and info, the pattern becomes
    // get|info|help.
    QString script = u"# bash completion for tervalo-cli\n"
                     "_tervalo_cli() {\n"
                     "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                     "    local command= word\n"
                     "    for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
                     "        case $word in\n"
                     "        %1|help) command=$word; break ;;\n"
                     "        esac\n"
                     "    done\n"
                     "    COMPREPLY=()\n"
                     "    case $prev in\n"_s.arg(command_names.join(u'|'));
    // Left out when the list is empty, as are the two branches after it: a `case` branch without a
    // pattern is a syntax error that would break the whole script.
    if (!files.isEmpty())
        script +=
            u"    %1) compopt -o filenames 2>/dev/null; "
            "mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); return ;;\n"_s.arg(files.join(u'|'));
    if (!folders.isEmpty())
        script += u"    %1) compopt -o filenames 2>/dev/null; "
                  "mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"); return ;;\n"_s.arg(
                      folders.join(u'|'));
    // Returning with COMPREPLY empty offers nothing, so that no option is suggested where a value
    // belongs.
    if (!values.isEmpty())
        script += u"    %1) return ;;\n"_s.arg(values.join(u'|'));
    script += u"    esac\n"
              "    local options\n"
              "    case $command in\n"_s;
    for (const QString& command : command_names)
        script += u"    %1) options='%2' ;;\n"_s.arg(command, words(command));
    // Before any command, a word that starts with a dash completes to the program's own options,
    // and any other word to a command or help. After a command only words with a dash get
    // suggestions, since its arguments cannot be guessed.
    script += u"    help) mapfile -t COMPREPLY < <(compgen -W '%1' -- \"$cur\"); return ;;\n"
              "    *)\n"
              "        options='%2'\n"
              "        if [[ $cur != -* ]]; then\n"
              "            mapfile -t COMPREPLY < <(compgen -W '%1 help' -- \"$cur\")\n"
              "            return\n"
              "        fi\n"
              "        ;;\n"
              "    esac\n"
              "    if [[ $cur == -* ]]; then\n"
              "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
              "    fi\n"
              "}\n"
              "complete -F _tervalo_cli tervalo-cli\n"_s.arg(command_names.join(u' '), words({}));
    return script;
}

QString zsh_completion(const QString& song_page_base) {
    const ProgramDoc doc = program_doc(song_page_base);
    // Gives one _arguments specification for each name of each option. A value may follow a short
    // name in the same word ("+") or a long one after "=", and in both cases also as the next
    // word. For a long name out with the value FILE this gives '--out=[help]:FILE:_files'.
    const auto described_options = [&doc](const QString& command) {
        QString text;
        for (const OptionDoc& option : options_of(doc, command)) {
            QString help = option.help;
            // Brackets enclose the help in a specification, so those within it are escaped.
            // Backslashes come first, or the ones added for the brackets would be doubled.
            help.replace(u'\\', u"\\\\"_s).replace(u'[', u"\\["_s).replace(u']', u"\\]"_s);
            for (const QString& name : option.names) {
                QString described = dashed(name);
                if (!option.value_name.isEmpty())
                    described += name.size() == 1 ? u"+"_s : u"="_s;
                described += u'[' + help + u']';
                if (!option.value_name.isEmpty()) {
                    const QString action = names_folder(option.value_name) ? u"_files -/"_s
                                           : names_file(option.value_name) ? u"_files"_s
                                                                           : QString();
                    described += u':' + option.value_name + u':' + action;
                }
                // The program's own options stand alone: "(- :)" keeps zsh from offering other
                // options or arguments beside them.
                if (command.isEmpty())
                    described.prepend(u"(- :)"_s);
                text += u" \\\n        "_s + single_quoted(described);
            }
        }
        return text;
    };
    QString script = u"#compdef tervalo-cli\n\n_tervalo-cli() {\n"
                     "    local curcontext=$curcontext state line\n"
                     "    local -a commands\n"
                     "    commands=("_s;
    for (const CommandDoc& command : doc.commands)
        script += u"\n        "_s + single_quoted(command.name + u':' + command.summary);
    // The first argument leads to the state `command`, the rest to `argument`. The two colons in
    // '*::argument' cut `words` down to the remaining arguments, so $words[1] in the script is the
    // command's name and not the program's.
    script += u"\n    )\n    _arguments -C"_s + described_options({}) +
              u" \\\n        '1:command:->command' '*::argument:->argument'\n"
              "    case $state in\n"
              "    command) _describe -t commands command commands ;;\n"
              "    argument)\n"
              "        case $words[1] in\n"_s;
    // One arg() call with all three strings fills the places in a single pass, so a "%1" within a
    // help text stays as it is. The replace only indents the options deeper, to fit the inner
    // branch.
    for (const CommandDoc& command : doc.commands)
        script += u"        %1) _arguments%2 \\\n            '*:%3:' ;;\n"_s.arg(
            command.name,
            described_options(command.name).replace(u"\n        "_s, u"\n            "_s),
            command.argument_name);
    // zsh loads the file as the body of the function on first use, so the call at the end makes
    // that first completion work too.
    script += u"        esac\n"
              "        ;;\n"
              "    esac\n"
              "}\n\n"
              "_tervalo-cli \"$@\"\n"_s;
    return script;
}

QString fish_completion(const QString& song_page_base) {
    const ProgramDoc doc = program_doc(song_page_base);
    QStringList command_names;
    for (const CommandDoc& command : doc.commands)
        command_names.append(command.name);
    // Writes one `complete` command that covers all names of an option and applies while
    // `condition` holds. "-x" demands a value and offers no files, with "-a" adding folders where
    // they fit; "-r -F" demands a value and offers files again, which the script's first command
    // turns off.
    const auto line = [](const QString& condition, const OptionDoc& option) {
        QString text = u"complete -c tervalo-cli -n "_s + single_quoted(condition);
        for (const QString& name : option.names)
            text += (name.size() == 1 ? u" -s "_s : u" -l "_s) + name;
        if (names_folder(option.value_name))
            text += u" -x -a '(__fish_complete_directories)'"_s;
        else if (names_file(option.value_name))
            text += u" -r -F"_s;
        else if (!option.value_name.isEmpty())
            text += u" -x"_s;
        // Unlike the other shells, fish reads a doubled backslash within single quotes as one, so
        // backslashes are doubled before the text is quoted.
        QString help = option.help;
        return text + u" -d "_s + single_quoted(help.replace(u'\\', u"\\\\"_s)) + u'\n';
    };
    QString script = u"# fish completion for tervalo-cli\ncomplete -c tervalo-cli -f\n"_s;
    // True until a command has been typed, so the commands and the program's own options are
    // offered only up to then.
    const QString first = u"__fish_use_subcommand"_s;
    for (const CommandDoc& command : doc.commands)
        script += u"complete -c tervalo-cli -n %1 -a %2 -d %3\n"_s.arg(
            first, command.name, single_quoted(command.summary));
    for (const OptionDoc& option : doc.general_options)
        script += line(first, option);
    // An option that several commands take needs one line only: the condition holds after any of
    // the commands it names.
    for (const OptionDoc& option : doc.options)
        script += line(u"__fish_seen_subcommand_from "_s + option.commands.join(u' '), option);
    return script;
}

} // namespace tervalo::cli
