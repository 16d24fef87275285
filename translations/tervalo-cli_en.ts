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
        <source>用法：tervalo-cli &lt;命令&gt; [选项] ...

保存全民K歌分享的录音。

命令：
</source>
        <translation>Usage: tervalo-cli &lt;command&gt; [options] ...

Saves recordings shared from the 全民K歌 (WeSing) karaoke service.

Commands:
</translation>
    </message>
    <message>
        <source>
  -h, --help          显示帮助；tervalo-cli help &lt;命令&gt; 或 tervalo-cli &lt;命令&gt; -h 显示命令的选项
  --help-all          显示全部命令的帮助
  -V, --version       显示版本

标准输出只有结果（“已保存：”一行一首，或 --json 的事件）；失败、警告、进度和总结在标准错误。
退出码：0 全部保存；1 至少一首失败；2 用法错误；130 按了 Ctrl+C（143 SIGTERM，129 终端关闭，141 读取输出的程序退出）。
</source>
        <translation>
  -h, --help          Show help; tervalo-cli help &lt;command&gt; or tervalo-cli &lt;command&gt; -h shows a command&apos;s options
  --help-all          Show the help of every command
  -V, --version       Show the version

Standard output carries only results (one &quot;Saved:&quot; line per recording, or the events of --json); failures, warnings, progress and the summary go to standard error.
Exit status: 0 all saved; 1 at least one failed; 2 usage error; 130 Ctrl+C was pressed (143 SIGTERM, 129 the terminal closed, 141 the program reading the output quit).
</translation>
    </message>
    <message>
        <source>用法：tervalo-cli %1 %2

%3</source>
        <translation>Usage: tervalo-cli %1 %2

%3</translation>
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
</context>
</TS>
