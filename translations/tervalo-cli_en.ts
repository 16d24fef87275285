<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>FailureSentence</name>
    <message>
        <source>没有找到链接</source>
        <translation>no link found</translation>
    </message>
    <message>
        <source>无法读取分享页面，请检查链接和网络</source>
        <translation>cannot read the share page; check the link and the network</translation>
    </message>
    <message>
        <source>页面里没有找到录音信息，链接可能不是K歌分享链接</source>
        <translation>no recording found in the page; the link may not be a 全民K歌 share link</translation>
    </message>
    <message>
        <source>这是一首歌的链接，不是歌手主页</source>
        <translation>this is a song&apos;s link, not a singer&apos;s home page</translation>
    </message>
    <message>
        <source>这是歌手主页的链接，不是一首歌的</source>
        <translation>this is a singer&apos;s home page, not a song&apos;s link</translation>
    </message>
    <message>
        <source>无法连接录音地址，请检查网络</source>
        <translation>cannot connect to the recording&apos;s address; check the network</translation>
    </message>
    <message>
        <source>链接跳转到了不加密的 http 地址，已拒绝</source>
        <translation>the link redirects to an unencrypted http address; refused</translation>
    </message>
    <message>
        <source>录音地址返回 %1，链接可能已过期</source>
        <translation>the recording&apos;s address answered %1; the link may have expired</translation>
    </message>
    <message>
        <source>录音地址返回的不是录音文件</source>
        <translation>the recording&apos;s address did not send a recording</translation>
    </message>
    <message>
        <source>%1 秒没有收到数据，已停止</source>
        <translation>no data for %1 seconds; stopped</translation>
    </message>
    <message>
        <source>网速太慢，已停止</source>
        <translation>the transfer was too slow; stopped</translation>
    </message>
    <message>
        <source>下载不完整，连接中途断开</source>
        <translation>incomplete download: the connection broke off</translation>
    </message>
    <message>
        <source>无法写入文件（磁盘已满、没有权限或文件夹已不在）</source>
        <translation>cannot write the file (disk full, no permission, or the folder is gone)</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>发生了意外的错误</source>
        <translation>an unexpected error occurred</translation>
    </message>
    <message>
        <source>分享页面返回 %1</source>
        <translation>the share page answered %1</translation>
    </message>
</context>
<context>
    <name>Text</name>
    <message>
        <source>应为 0.001 到 %1 之间的秒数</source>
        <translation>expected a number of seconds from 0.001 to %1</translation>
    </message>
    <message>
        <source>应为 %1 到 %2 之间的字节数</source>
        <translation>expected a number of bytes from %1 to %2</translation>
    </message>
    <message>
        <source>应为 %1 到 %2 之间的整数</source>
        <translation>expected a whole number from %1 to %2</translation>
    </message>
    <message>
        <source>显示这个命令的帮助。</source>
        <translation>Show this command&apos;s help.</translation>
    </message>
    <message>
        <source>保存到这个文件夹，没有就建立（默认：当前文件夹）。</source>
        <translation>Save into this folder, creating it if it is missing (default: the current folder).</translation>
    </message>
    <message>
        <source>从文件读取链接，一行一个；空行和以 # 开头的行不算；- 表示标准输入。</source>
        <translation>Read links from a file, one per line; blank lines and lines starting with # are ignored; - reads standard input.</translation>
    </message>
    <message>
        <source>同时保存这么多首，1 到 %1（默认 1）。</source>
        <translation>Save this many recordings at once, 1 to %1 (default 1).</translation>
    </message>
    <message>
        <source>文件夹里已有同一首录音的文件时跳过这一首。</source>
        <translation>Skip a recording when the folder already has a file of it.</translation>
    </message>
    <message>
        <source>连接失败、停滞或服务器出错（5xx）时从头重试这么多次，间隔 1、2、4… 秒，最多 %1 次（默认 0）。</source>
        <translation>Retry from the start this many times when the connection fails, stalls or the server errs (5xx), waiting 1, 2, 4… seconds in between; at most %1 (default 0).</translation>
    </message>
    <message>
        <source>只报告失败。</source>
        <translation>Report failures only.</translation>
    </message>
    <message>
        <source>不显示进度条。</source>
        <translation>Do not show the progress bar.</translation>
    </message>
    <message>
        <source>每个事件输出一行 JSON（started、progress、saved、failed 等）；info 本来就输出 JSON。</source>
        <translation>Print one line of JSON per event (started, progress, saved, failed, …); info prints JSON anyway.</translation>
    </message>
    <message>
        <source>这么多秒没有收到数据就停止（默认 %1）。</source>
        <translation>Stop when nothing arrives for this many seconds (default %1).</translation>
    </message>
    <message>
        <source>在 --low-speed-window 秒内收到的少于这么多字节就停止；0 关掉这条规则（默认 %1）。</source>
        <translation>Stop when fewer than this many bytes arrive within --low-speed-window seconds; 0 turns this rule off (default %1).</translation>
    </message>
    <message>
        <source>衡量速度的时间窗，秒（默认 %1）。</source>
        <translation>The time over which the speed is measured, in seconds (default %1).</translation>
    </message>
    <message>
        <source>分享页面最多读取这么多字节（默认 %1）。</source>
        <translation>Read at most this many bytes of a share page (default %1).</translation>
    </message>
    <message>
        <source>主页里的作品的分享页面所在的网址，协议加主机（默认 %1）。</source>
        <translation>Where the share pages of a home page&apos;s recordings are, as scheme and host (default %1).</translation>
    </message>
    <message>
        <source>[选项] LINK...</source>
        <translation>[options] LINK...</translation>
    </message>
    <message>
        <source>保存每个链接的录音；链接也可以是整段分享消息</source>
        <translation>Save the recording of each link; a link may also be a whole share message</translation>
    </message>
    <message>
        <source>保存每个链接的录音，文件名为“歌名-昵称”加 .m4a（音频）或 .mp4（视频）。链接也可以是整段分享消息。一首失败不影响其余的。</source>
        <translation>Save the recording of each link, named &quot;song-nick&quot; with .m4a (audio) or .mp4 (video). A link may also be a whole share message. One that fails does not stop the others.</translation>
    </message>
    <message>
        <source>分享链接或分享消息。</source>
        <translation>A share link or share message.</translation>
    </message>
    <message>
        <source>[选项] HOME_LINK</source>
        <translation>[options] HOME_LINK</translation>
    </message>
    <message>
        <source>按主页的顺序保存歌手主页列出的全部录音</source>
        <translation>Save every recording a singer&apos;s home page lists, in its order</translation>
    </message>
    <message>
        <source>按主页的顺序保存歌手主页列出的全部录音；同名的不同录音保存为“名字 (2)”等。一首失败不影响其余的。</source>
        <translation>Save every recording a singer&apos;s home page lists, in its order; different recordings of the same name are saved as &quot;name (2)&quot; and so on. One that fails does not stop the others.</translation>
    </message>
    <message>
        <source>歌手主页的分享链接或分享消息。</source>
        <translation>The share link or share message of a singer&apos;s home page.</translation>
    </message>
    <message>
        <source>每个链接打印一行 JSON：歌名、昵称、类型和录音地址</source>
        <translation>Print one line of JSON per link: song name, nick, kind and recording address</translation>
    </message>
    <message>
        <source>每个链接打印一行 JSON：song_name、nick、kind（audio 或 video）、address 和 file_name；读取失败的打印 failure、sentence 和 message。不下载录音。</source>
        <translation>Print one line of JSON per link: song_name, nick, kind (audio or video), address and file_name; a link that cannot be read gets failure, sentence and message. Downloads no recording.</translation>
    </message>
    <message>
        <source>未知的选项：%1</source>
        <translation>unknown option: %1</translation>
    </message>
    <message>
        <source>未知的命令：%1（可用的命令：get、user、info）</source>
        <translation>unknown command: %1 (commands: get, user, info)</translation>
    </message>
    <message>
        <source>%1：%2
用 “%3” 查看用法。
</source>
        <translation>%1: %2
Try &apos;%3&apos; for more information.
</translation>
    </message>
    <message>
        <source>缺少命令（get、user 或 info）</source>
        <translation>no command given (get, user or info)</translation>
    </message>
    <message>
        <source>--%1 的值不对：%2（%3）</source>
        <translation>invalid value for --%1: %2 (%3)</translation>
    </message>
    <message>
        <source>缺少主页链接</source>
        <translation>no home page link given</translation>
    </message>
    <message>
        <source>缺少链接</source>
        <translation>no link given</translation>
    </message>
    <message>
        <source>只能给一个主页链接，却给了 %1 个</source>
        <translation>only one home page link is allowed, but %1 were given</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1 秒后第 %2 次重试：%3</source>
        <translation>retry %2 in %1 s: %3</translation>
    </message>
    <message>
        <source>已保存：%1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>已跳过：%1（已有这首录音）</source>
        <translation>Skipped: %1 (already holds this recording)</translation>
    </message>
    <message>
        <source>下载失败：%1</source>
        <translation>Failed: %1</translation>
    </message>
    <message>
        <source>已保存 %1 首，失败 %2 首</source>
        <translation>%1 saved, %2 failed</translation>
    </message>
    <message>
        <source>，跳过 %1 首</source>
        <translation>, %1 skipped</translation>
    </message>
    <message>
        <source>，已停止</source>
        <translation>, stopped</translation>
    </message>
    <message>
        <source>正在读取分享页面…</source>
        <translation>Reading the share page…</translation>
    </message>
    <message>
        <source>已停止：%1</source>
        <translation>stopped: %1</translation>
    </message>
    <message>
        <source>主页读取失败：</source>
        <translation>Cannot read the home page: </translation>
    </message>
    <message>
        <source>主页上没有作品</source>
        <translation>The home page lists no recordings</translation>
    </message>
    <message>
        <source>无法读取链接文件：%1（%2）</source>
        <translation>cannot read the links file %1 (%2)</translation>
    </message>
    <message>
        <source>不是文件夹：%1</source>
        <translation>not a folder: %1</translation>
    </message>
    <message>
        <source>无法建立文件夹：%1</source>
        <translation>cannot create the folder %1</translation>
    </message>
    <message>
        <source>缺少链接：%1 里没有链接</source>
        <translation>no link given: %1 holds no links</translation>
    </message>
    <message>
        <source>应为每秒的字节数，可加 k、m 或 g（1024 的 1、2、3 次方倍），如 200k；0 表示不限</source>
        <translation>expected bytes per second, optionally with k, m or g (1024, 1024² or 1024³ times), such as 200k; 0 for no limit</translation>
    </message>
    <message>
        <source>应为代理地址，如 http://主机:端口（http、https、socks4、socks4a、socks5 或 socks5h）</source>
        <translation>expected a proxy address such as http://host:port (http, https, socks4, socks4a, socks5 or socks5h)</translation>
    </message>
    <message>
        <source>文件名模板，可用字段 {song}、{nick}、{id}（分享 ID）和 {ext}（m4a 或 mp4）；/ 分出文件夹下的子文件夹；没有字段时就是文件名，同名的不同录音加 (2) 等（默认：{song}-{nick}.{ext}）。</source>
        <translation>File name template, with the fields {song}, {nick}, {id} (the share id) and {ext} (m4a or mp4); a / makes folders under the output folder; without fields it is the file name, and different recordings of the same name get (2) and so on (default: {song}-{nick}.{ext}).</translation>
    </message>
    <message>
        <source>把保存的每首录音记在这个文件里，一行一首；已记下的录音跳过，没有文件就建立。</source>
        <translation>Record each saved recording in this file, one a line, and skip the recordings it already lists; the file is created if it is missing.</translation>
    </message>
    <message>
        <source>传输中断（断开、停滞、网络出错或按了 Ctrl+C）时把收到的部分留在目标旁边的隐藏文件“.名字.part”里，下次也用 -c 时从断开处接着下载；服务器上的文件变了就从头下载。</source>
        <translation>When a transfer breaks (cut off, stalled, a network error or Ctrl+C), keep what arrived in a hidden file &quot;.name.part&quot; beside the target, and continue from there on the next run with -c; if the file on the server has changed, start again from the beginning.</translation>
    </message>
    <message>
        <source>全部下载合起来每秒最多这么多字节，可加 k、m 或 g（1024 倍），如 200k（默认不限）。</source>
        <translation>At most this many bytes per second for all downloads together, optionally with k, m or g (1024 times), such as 200k (default: no limit).</translation>
    </message>
    <message>
        <source>在标准错误上逐行说明每个请求、跳转、所用的代理、连接是新建还是复用、状态和耗时；不含用户名和密码。</source>
        <translation>Tell each request, redirect, the proxy used, whether the connection is new or reused, the status and the timings on standard error, one a line; never user names or passwords.</translation>
    </message>
    <message>
        <source>通过这个代理连接，不用系统设置的代理；没写协议的是 HTTP 代理。</source>
        <translation>Connect through this proxy instead of the system&apos;s; without a scheme it is an HTTP proxy.</translation>
    </message>
    <message>
        <source>不用任何代理，系统设置的和环境变量里的都不用。</source>
        <translation>Use no proxy at all, neither the system&apos;s nor the environment&apos;s.</translation>
    </message>
    <message>
        <source>全部保存</source>
        <translation>all saved</translation>
    </message>
    <message>
        <source>至少一首失败</source>
        <translation>at least one failed</translation>
    </message>
    <message>
        <source>用法错误</source>
        <translation>usage error</translation>
    </message>
    <message>
        <source>按了 Ctrl+C</source>
        <translation>Ctrl+C pressed</translation>
    </message>
    <message>
        <source>终端关闭</source>
        <translation>terminal closed</translation>
    </message>
    <message>
        <source>读取输出的程序退出</source>
        <translation>the program reading the output ended</translation>
    </message>
    <message>
        <source>显示帮助；tervalo-cli help &lt;命令&gt; 或 tervalo-cli &lt;命令&gt; -h 显示命令的选项</source>
        <translation>Show help; tervalo-cli help &lt;command&gt; or tervalo-cli &lt;command&gt; -h shows a command&apos;s options</translation>
    </message>
    <message>
        <source>显示全部命令的帮助</source>
        <translation>Show the help of every command</translation>
    </message>
    <message>
        <source>显示版本</source>
        <translation>Show the version</translation>
    </message>
    <message>
        <source>用法：tervalo-cli &lt;命令&gt; [选项] ...</source>
        <translation>Usage: tervalo-cli &lt;command&gt; [options] ...</translation>
    </message>
    <message>
        <source>命令：</source>
        <translation>Commands:</translation>
    </message>
    <message>
        <source>退出码：%1。</source>
        <translation>Exit status: %1.</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>用法：tervalo-cli %1 %2</source>
        <translation>Usage: tervalo-cli %1 %2</translation>
    </message>
    <message>
        <source>选项：</source>
        <translation>Options:</translation>
    </message>
    <message>
        <source>参数：</source>
        <translation>Arguments:</translation>
    </message>
    <message>
        <source>保存全民K歌分享的录音。</source>
        <translation>Save the recordings shared from 全民K歌 (WeSing).</translation>
    </message>
    <message>
        <source>--proxy 和 --no-proxy 不能同时使用</source>
        <translation>--proxy and --no-proxy cannot be used together</translation>
    </message>
    <message>
        <source>已跳过：下载记录 %1 里已有这首录音</source>
        <translation>Skipped: the download archive %1 already lists this recording</translation>
    </message>
    <message>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>无法建立下载记录文件：%1（%2）</source>
        <translation>cannot create the download archive: %1 (%2)</translation>
    </message>
    <message>
        <source>无法读取下载记录文件：%1（%2）</source>
        <translation>cannot read the download archive: %1 (%2)</translation>
    </message>
    <message>
        <source>无法写入下载记录文件：%1（%2）</source>
        <translation>cannot write to the download archive: %1 (%2)</translation>
    </message>
    <message>
        <source>注意：-o 现在是文件名模板；保存到文件夹 %1 请改用 -P %1</source>
        <translation>note: -o is now a file name template; to save into the folder %1, use -P %1</translation>
    </message>
    <message>
        <source>-o 的模板里有未知的字段：%1（可用的字段：{song}、{nick}、{id}、{ext}）</source>
        <translation>unknown field in the -o template: %1 (the fields are {song}, {nick}, {id} and {ext})</translation>
    </message>
    <message>
        <source>-o 的模板不能是绝对路径，也不能含有 ..：%1</source>
        <translation>the -o template cannot be an absolute path nor contain ..: %1</translation>
    </message>
    <message>
        <source>-o 的模板里没有文件名：%1</source>
        <translation>the -o template has no file name: %1</translation>
    </message>
    <message>
        <source>（用于 %1）</source>
        <translation> (for %1)</translation>
    </message>
    <message>
        <source>帮助和进度行的宽度（列数），优先于终端本身的宽度。不是终端时帮助按 80 列排版。</source>
        <translation>The width in columns of the help and the progress lines, over the terminal&apos;s own. Help that goes elsewhere than a terminal is laid out in 80 columns.</translation>
    </message>
    <message>
        <source>要求显示 Qt 给开发者的信息；平时标准错误里没有这些。</source>
        <translation>Asks for Qt&apos;s messages to developers, which standard error otherwise leaves out.</translation>
    </message>
    <message>
        <source>歌名-昵称</source>
        <translation>song-nick</translation>
    </message>
    <message>
        <source>-a 的链接文件，一行一个。编码自动识别：有 BOM 的 UTF-8、UTF-16LE 或 UTF-16BE，否则是 UTF-8，都不是时按系统的代码页读（如中文 Windows 的 GBK）。</source>
        <translation>The link file of -a, one a line. Its encoding is detected: UTF-8, UTF-16LE or UTF-16BE with a BOM, else UTF-8, else the system&apos;s code page (such as GBK on Chinese Windows).</translation>
    </message>
    <message>
        <source>把一首录音保存到当前文件夹。</source>
        <translation>Save one recording into the current folder.</translation>
    </message>
    <message>
        <source>同时保存四首，链接来自文件，保存到 ~/Music。</source>
        <translation>Save four at a time, the links from a file, into ~/Music.</translation>
    </message>
    <message>
        <source>保存歌手主页列出的全部录音。</source>
        <translation>Save every recording a singer&apos;s home page lists.</translation>
    </message>
    <message>
        <source>每个链接打印一行 JSON，不下载。</source>
        <translation>Print one line of JSON per link, downloading nothing.</translation>
    </message>
    <message>
        <source>标准输出只有结果（“已保存：”一行一首，或 --json 的事件）；失败、警告、进度和总结在标准错误。</source>
        <translation>Standard output has only the results (&quot;Saved:&quot; one a line, or the events of --json); failures, warnings, progress and the summary go to standard error.</translation>
    </message>
    <message>
        <source>程序的语言：zh 开头的是中文，其他的是英文。</source>
        <translation>The program&apos;s language: Chinese for values that start with zh, English otherwise.</translation>
    </message>
    <message>
        <source>保存的录音（音频或视频），在 -P 给的文件夹里，名字按 -o 的模板；同名的不同录音加上 (2) 等。</source>
        <translation>The saved recordings (audio or video), in the folder of -P, named by the template of -o; different recordings of the same name get (2) and so on.</translation>
    </message>
    <message>
        <source>警告：这首录音已保存，但没能记入下载记录（%1）</source>
        <translation>Warning: this recording is saved, but could not be added to the download archive (%1)</translation>
    </message>
    <message>
        <source>无法使用 %1：%2</source>
        <translation>cannot use %1: %2</translation>
    </message>
    <message>
        <source>系统没有设置代理时，按 curl 的读法使用的代理（小写的 all_proxy 也算）；--proxy 和 --no-proxy 优先。</source>
        <translation>The proxies used, read as curl reads them, when the system sets none (lower-case all_proxy too); --proxy and --no-proxy come first.</translation>
    </message>
    <message>
        <source>文件名模板不能是空的</source>
        <translation>the file name template cannot be empty</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
</context>
</TS>
