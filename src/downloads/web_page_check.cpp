/*
 * Holds back a body's first bytes until they can be told from an HTML page, then passes everything
 * on unchanged. feed() gathers chunks in held_ and has judge() look at all of it again each time;
 * act_on() turns the verdict into a throw, a wait or a write. finish() must follow the last chunk,
 * or a short body still undecided is never written.
 */
#include "downloads/web_page_check.h"

#include "net/failure.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// More white space than this before anything else: no web server sends that, so the body is
// judged a recording rather than held back without end.
constexpr qsizetype longest_lead = 4096;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

} // namespace

WebPageCheck::Verdict WebPageCheck::judge(bool at_end) const {
    const QByteArrayView bom("\xEF\xBB\xBF");
    QByteArrayView rest(held_);
    // One or two bytes that match the start of the mark could still become it, so they settle
    // nothing before the end.
    if (rest.size() < bom.size() && bom.startsWith(rest))
        return at_end ? Verdict::recording : Verdict::undecided;
    if (rest.startsWith(bom))
        rest = rest.sliced(bom.size());
    while (!rest.isEmpty() && is_space(rest.front()))
        rest = rest.sliced(1);
    if (held_.size() - rest.size() > longest_lead)
        return Verdict::recording;
    bool may_be_page = false;
    for (const QByteArrayView marker :
         {QByteArrayView("<!doctype html"), QByteArrayView("<html")}) {
        // Compares only the bytes at hand: "<!doc" matches five of the marker's 14 and stays
        // undecided. With nothing after the white space the size is 0, which matches too.
        const qsizetype size = std::min(rest.size(), marker.size());
        if (qstrnicmp(rest.data(), size, marker.data(), size) != 0)
            continue;
        if (size == marker.size())
            return Verdict::page;
        may_be_page = true;
    }
    return may_be_page && !at_end ? Verdict::undecided : Verdict::recording;
}

void WebPageCheck::act_on(Verdict verdict, const Write& write) {
    if (verdict == Verdict::page)
        throw Failure(FailureKind::not_recording, u"the body is a web page: "_s + address_);
    if (verdict == Verdict::undecided)
        return;
    // From here feed() bypasses held_, so a "<html" later in the body is not looked at.
    told_ = true;
    write(held_);
    held_ = QByteArray();
}

void WebPageCheck::feed(QByteArrayView chunk, const Write& write) {
    if (chunk.isEmpty())
        return;
    empty_ = false;
    if (told_) {
        write(chunk);
        return;
    }
    held_.append(chunk);
    act_on(judge(false), write);
}

void WebPageCheck::finish(const Write& write) {
    if (empty_)
        throw Failure(FailureKind::not_recording, u"the body is empty: "_s + address_);
    if (!told_)
        act_on(judge(true), write);
}

} // namespace tervalo
