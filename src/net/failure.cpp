/*
 * Turns a failure into the translated sentence people read, and its kind into a fixed name that
 * does not change with the language. Both look up the same table by the enum's numeric value, so a
 * new kind needs a row at the same position as in the enum.
 */
#include "net/failure.h"

#include <iterator>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

struct KindText {
    FailureKind kind;
    const char16_t* name;
    // In UTF-8; "%1" stands for the failure's number.
    const char* sentence;
};

// Every kind, in the enum's order, with what people and scripts read for it.
constexpr KindText kind_texts[] = {
    {FailureKind::not_web_address, u"not_web_address",
     QT_TRANSLATE_NOOP("FailureSentence", "没有找到链接")},
    {FailureKind::page_unreadable, u"page_unreadable",
     QT_TRANSLATE_NOOP("FailureSentence", "无法读取分享页面，请检查链接和网络")},
    {FailureKind::no_recording_data, u"no_recording_data",
     QT_TRANSLATE_NOOP("FailureSentence", "页面里没有找到录音信息，链接可能不是K歌分享链接")},
    {FailureKind::page_status, u"page_status",
     QT_TRANSLATE_NOOP("FailureSentence", "分享页面返回 %1")},
    {FailureKind::song_page_link, u"song_page_link",
     QT_TRANSLATE_NOOP("FailureSentence", "这是一首歌的链接，不是歌手主页")},
    {FailureKind::home_page_link, u"home_page_link",
     QT_TRANSLATE_NOOP("FailureSentence", "这是歌手主页的链接，不是一首歌的")},
    {FailureKind::unreachable, u"unreachable",
     QT_TRANSLATE_NOOP("FailureSentence", "无法连接录音地址，请检查网络")},
    {FailureKind::insecure_redirect, u"insecure_redirect",
     QT_TRANSLATE_NOOP("FailureSentence", "链接跳转到了不加密的 http 地址，已拒绝")},
    {FailureKind::media_status, u"media_status",
     QT_TRANSLATE_NOOP("FailureSentence", "录音地址返回 %1，链接可能已过期")},
    {FailureKind::not_recording, u"not_recording",
     QT_TRANSLATE_NOOP("FailureSentence", "录音地址返回的不是录音文件")},
    {FailureKind::stalled, u"stalled",
     QT_TRANSLATE_NOOP("FailureSentence", "%1 秒没有收到数据，已停止")},
    {FailureKind::too_slow, u"too_slow", QT_TRANSLATE_NOOP("FailureSentence", "网速太慢，已停止")},
    {FailureKind::cut_off, u"cut_off",
     QT_TRANSLATE_NOOP("FailureSentence", "下载不完整，连接中途断开")},
    {FailureKind::cannot_write, u"cannot_write",
     QT_TRANSLATE_NOOP("FailureSentence", "无法写入文件（磁盘已满、没有权限或文件夹已不在）")},
    {FailureKind::stopped, u"stopped", QT_TRANSLATE_NOOP("FailureSentence", "已停止")},
    {FailureKind::unexpected, u"unexpected",
     QT_TRANSLATE_NOOP("FailureSentence", "发生了意外的错误")},
};

// In a debug build the assertion stops at a row out of the enum's order; in a release build such a
// row would silently give another kind's text. A value past the end gets the last row, unexpected,
// which must therefore stay last.
const KindText& texts_of(FailureKind kind) {
    const auto position = static_cast<std::size_t>(kind);
    Q_ASSERT(position < std::size(kind_texts) && kind_texts[position].kind == kind);
    return position < std::size(kind_texts) ? kind_texts[position]
                                            : kind_texts[std::size(kind_texts) - 1];
}

} // namespace

// The table only marks its sentences for translation; the lookup happens here on each call, under
// the same context, "FailureSentence", or no translation would be found.
QString failure_sentence(const Failure& failure) {
    const QString sentence =
        QCoreApplication::translate("FailureSentence", texts_of(failure.kind).sentence);
    // The translated text is what is tested, since QString::arg warns when there is no place to
    // fill. With media_status and number 404, "返回 %1" becomes "返回 404"; a sentence without "%1"
    // ignores the number.
    return sentence.contains(u"%1"_s) ? sentence.arg(failure.number) : sentence;
}

QString failure_kind_name(FailureKind kind) {
    return QString::fromUtf16(texts_of(kind).name);
}

} // namespace tervalo
