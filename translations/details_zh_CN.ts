<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>FailureDetail</name>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>nothing received for %1 ms</source>
        <translation>%1 毫秒没有收到数据</translation>
    </message>
    <message>
        <source>too slow: under %1 bytes in %2 ms</source>
        <translation>太慢：%2 毫秒内不到 %1 字节</translation>
    </message>
    <message>
        <source>Content-Length values that disagree (%1)</source>
        <translation>Content-Length 的值互相矛盾（%1）</translation>
    </message>
    <message>
        <source>cut off after %1 of %2 bytes</source>
        <translation>收到 %2 字节中的 %1 字节后中断</translation>
    </message>
    <message>
        <source>partial content (206) where the whole was asked</source>
        <translation>要的是整个文件，却只返回了一部分（206）</translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation>HTTP 状态码 %1</translation>
    </message>
    <message>
        <source>a web page (text/html)</source>
        <translation>返回的是网页（text/html）</translation>
    </message>
    <message>
        <source>body sent with Content-Encoding %1</source>
        <translation>内容以 Content-Encoding %1 编码发送</translation>
    </message>
    <message>
        <source>redirect from https to %1</source>
        <translation>从 https 跳转到 %1</translation>
    </message>
    <message>
        <source>page over the limit of %1 bytes</source>
        <translation>页面超过 %1 字节的上限</translation>
    </message>
    <message>
        <source>no connection within %1 ms</source>
        <translation>%1 毫秒内没有连上</translation>
    </message>
    <message>
        <source>an answer that libcurl cannot read (%1)</source>
        <translation>libcurl 无法读取的回应（%1）</translation>
    </message>
    <message>
        <source>an address too long to be a web address: %1 characters, over %2</source>
        <translation>地址太长，不是网址：%1 个字符，超过 %2</translation>
    </message>
    <message>
        <source>not a web address: %1</source>
        <translation>不是网址：%1</translation>
    </message>
    <message>
        <source>stopped before</source>
        <translation>开始前已停止</translation>
    </message>
    <message>
        <source>stopped while asking for a proxy</source>
        <translation>查询代理时已停止</translation>
    </message>
    <message>
        <source>page data: not an object where &quot;%1&quot; should be</source>
        <translation>页面数据：应有 “%1” 的地方不是对象</translation>
    </message>
    <message>
        <source>page data: no &quot;%1&quot;</source>
        <translation>页面数据：没有 “%1”</translation>
    </message>
    <message>
        <source>page data: &quot;%1&quot; is not a string</source>
        <translation>页面数据：“%1” 不是字符串</translation>
    </message>
    <message>
        <source>page data is not JSON: %1</source>
        <translation>页面数据不是 JSON：%1</translation>
    </message>
    <message>
        <source>no window.__DATA__ line in the page</source>
        <translation>页面里没有 window.__DATA__ 一行</translation>
    </message>
    <message>
        <source>a home page where a song page was expected</source>
        <translation>应为歌曲页面，却是主页</translation>
    </message>
    <message>
        <source>the song page has neither an audio nor a video address: %1</source>
        <translation>歌曲页面既没有音频地址也没有视频地址：%1</translation>
    </message>
    <message>
        <source>a song page where a home page was expected</source>
        <translation>应为主页，却是歌曲页面</translation>
    </message>
    <message>
        <source>page data: &quot;ugclist&quot; is not an array</source>
        <translation>页面数据：“ugclist” 不是数组</translation>
    </message>
    <message>
        <source>the body does not start as a known audio or video file: %1</source>
        <translation>内容的开头不是已知的音频或视频文件：%1</translation>
    </message>
    <message>
        <source>the body is empty: %1</source>
        <translation>内容是空的：%1</translation>
    </message>
    <message>
        <source>cannot write %1: the program is ending</source>
        <translation>无法写入 %1：程序正在退出</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>cannot write %1: a link stands there, and links are not followed</source>
        <translation>无法写入 %1：那里是一个链接，程序不会经由链接写入</translation>
    </message>
    <message>
        <source>cannot write %1: a file stands there, not a folder</source>
        <translation>无法写入 %1：那里是一个文件，不是文件夹</translation>
    </message>
    <message>
        <source>cannot write %1: something that is no folder stands there (a device, a pipe or a socket)</source>
        <translation>无法写入 %1：那里是一个不是文件夹的东西（设备、管道或套接字）</translation>
    </message>
    <message>
        <source>not a whole media file: its boxes do not end with the body, or it has no moov box: %1</source>
        <translation>不是完整的媒体文件：文件的 box 与内容的结尾不符，或者没有 moov box：%1</translation>
    </message>
    <message>
        <source>no web address in the text</source>
        <translation>文字里没有网址</translation>
    </message>
    <message>
        <source>share page answered %1: %2</source>
        <translation>分享页面返回 %1：%2</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>what arrived is not kept: other files stand at %1 and at every other name of its partial file</source>
        <translation>收到的内容没有保留：%1 以及未下载完的文件能用的其他名字都已被别的文件占用</translation>
    </message>
    <message>
        <source>what arrived is not kept: %1</source>
        <translation>收到的内容没有保留：%1</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
    <message>
        <source>the partial file %1 failed its check (%2): removed, and the recording fetched again from its start: %3</source>
        <translation>未下载完的文件 %1 没有通过检查（%2），已删除，录音已从头重新下载：%3</translation>
    </message>
</context>
<context>
    <name>TransferDetail</name>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>no proxy</source>
        <translation>不用代理</translation>
    </message>
    <message>
        <source>proxy %1</source>
        <translation>代理 %1</translation>
    </message>
    <message>
        <source>timings: name lookup %1, connect %2, TLS %3, first byte %4, total %5</source>
        <translation>耗时：域名解析 %1，连接 %2，TLS %3，首字节 %4，共 %5</translation>
    </message>
    <message>
        <source>connection to %1 port %2 opened</source>
        <translation>新建到 %1 端口 %2 的连接</translation>
    </message>
    <message>
        <source>connection to %1 port %2 reused</source>
        <translation>复用到 %1 端口 %2 的连接</translation>
    </message>
    <message>
        <source>redirect to %1</source>
        <translation>跳转到 %1</translation>
    </message>
</context>
</TS>
