/*
 * Reports a run on standard output in one of several forms: JSON objects, or lines of text, to
 * which the terminal form adds a progress line redrawn in place. For each recording, next sets the
 * position and clears the old link and name, started and naming fill them in, the callback from
 * transfer_progress shows the transfer, and saved or failed tells the result. The results are
 * counted for finished. drawn_ records whether a progress line is on screen, so that the next full
 * line can replace it.
 */
#include "cli/report.h"

#include "cli/terminal.h"
#include "net/progress.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

constexpr int bar_width = 20;

// Columns that `c` takes on a terminal: two for the wide characters of East Asian scripts,
// full-width forms and emoji, one for the rest. Close enough to keep a line from wrapping.
int columns_of(char32_t c) {
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
                      (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

int columns_of(const QString& text) {
    int columns = 0;
    // Counts code points, not UTF-16 units, so an emoji stored as a surrogate pair is measured
    // once, as 2 columns.
    for (const char32_t c : text.toUcs4())
        columns += columns_of(c);
    return columns;
}

// `text` cut to at most `columns`, with "…" where it was cut.
QString fit(const QString& text, int columns) {
    if (columns_of(text) <= columns)
        return text;
    QString kept;
    // The ellipsis is paid for up front. "abcdef" in 4 columns becomes "abc…"; three wide
    // characters in 4 columns become one and "…", 3 columns in all, since a second would need 5.
    int used = 1; // the ellipsis
    for (const char32_t c : text.toUcs4()) {
        if (used + columns_of(c) > columns)
            break;
        used += columns_of(c);
        kept += QString::fromUcs4(&c, 1);
    }
    return kept + u'…';
}

// The failure's technical message, which names the link it is about: most messages do already.
QString technical(const Failure& failure, const QString& link) {
    const QString message = failure.message();
    return link.isEmpty() || message.contains(link) ? message : link + u"："_s + message;
}

} // namespace

Report::Report(ReportForm form)
    : form_(form) {}

QString Report::counter() const {
    return count_ > 1 ? u"[%1/%2] "_s.arg(index_).arg(count_) : QString();
}

void Report::write_line(const QString& text) {
    QString line = text + u'\n';
    // Wipes the progress line before the text takes its place. Only draw sets drawn_, and only the
    // terminal form calls draw, so the other forms contain no escape sequences from here.
    if (drawn_)
        line.prepend(u"\r\x1b[K"_s);
    drawn_ = false;
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed at once, so that a program reading through a pipe gets each line when it happens
    // rather than when the buffer fills.
    std::fflush(stdout);
}

// The compact form contains no line breaks, which keeps each object on a line of its own.
void Report::write_json(const QJsonObject& object) {
    write_line(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Leaves the cursor on the same line, so the next draw overwrites it. The clearing sequence at the
// end removes what is left of a longer previous text.
void Report::draw(const QString& text) {
    // One column short of the width: a line that fills it wraps on some terminals.
    const QByteArray bytes = (u"\r"_s + fit(text, terminal_columns() - 1) + u"\x1b[K"_s).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    drawn_ = true;
}

// Call before started for each recording; otherwise its events carry the previous index, and a
// failure could name the previous link.
void Report::next(int index, int count) {
    index_ = index;
    count_ = count;
    link_.clear();
    name_.clear();
}

void Report::started(const QString& link) {
    link_ = link;
    if (form_ == ReportForm::json)
        write_json({{u"event"_s, u"started"_s},
                    {u"index"_s, index_},
                    {u"count"_s, count_},
                    {u"link"_s, link}});
    else if (form_ == ReportForm::terminal)
        draw(counter() + u"正在读取分享页面…"_s);
}

void Report::naming(const QString& path) {
    // Only the file name is kept, and it is shown again before the figures of each progress
    // update.
    name_ = QFileInfo(path).fileName();
    if (form_ == ReportForm::terminal)
        draw(counter() + name_);
}

Progress Report::transfer_progress() {
    // The callback captures this, so the report must outlive the Progress it returns.
    return throttled_progress([this](qint64 received, qint64 total, qint64 now) {
        if (form_ == ReportForm::json) {
            write_json({{u"event"_s, u"progress"_s},
                        {u"index"_s, index_},
                        {u"received"_s, received},
                        {u"total"_s, total}});
            return;
        }
        if (form_ != ReportForm::terminal)
            return;
        QString figures;
        if (total > 0) {
            // 2500 of 10000 bytes fill 2500 * 20 / 10000 = 5 places, leaving 15 dashes. The
            // smaller of the two numbers is used so that receiving more than the total can't make
            // the count of dashes negative.
            const int filled = int(std::min(received, total) * bar_width / total);
            figures = u"  ["_s + QString(filled, u'#') + QString(bar_width - filled, u'-') +
                      u"]  "_s + megabytes(received) + u" / "_s + megabytes(total) + u" MB  "_s +
                      QString::number(received * 100 / total) + u'%';
        } else {
            // Without a positive total there is nothing to divide by, so the bar and percentage
            // are left out.
            figures = u"  "_s + megabytes(received) + u" MB"_s;
        }
        if (const QString speed = speed_figure(received, now); !speed.isEmpty())
            figures += u"  "_s + speed;
        // The name gives way first, so that the figures stay in view.
        const int room = terminal_columns() - 1 - columns_of(counter() + figures);
        // The name gets at least 8 columns even when less room is left. On 60 columns with 55
        // taken by counter and figures, room is 4 but the name may use 8; draw then cuts the whole
        // line to 59.
        draw(counter() + fit(name_, std::max(room, 8)) + figures);
    });
}

void Report::saved(const QString& path) {
    ++saved_;
    const qint64 size = QFileInfo(path).size();
    if (form_ == ReportForm::json)
        write_json({{u"event"_s, u"saved"_s},
                    {u"index"_s, index_},
                    {u"path"_s, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())},
                    {u"size"_s, size}});
    else
        write_line(counter() + u"已保存："_s + QDir::toNativeSeparators(path) + u"（"_s +
                   megabytes(size) + u" MB）"_s);
}

// Takes the link from link_, so started must have run for this recording.
void Report::failed(const Failure& failure) {
    ++failed_;
    if (form_ == ReportForm::json)
        write_json({{u"event"_s, u"failed"_s},
                    {u"index"_s, index_},
                    {u"link"_s, link_},
                    {u"kind"_s, failure_kind_name(failure.kind)},
                    {u"sentence"_s, failure_sentence(failure)},
                    {u"message"_s, failure.message()}});
    else
        write_line(counter() + u"下载失败："_s + failure_sentence(failure) + u"（"_s +
                   technical(failure, link_) + u"）"_s);
}

void Report::failed_outside(const QString& heading, const QString& link, const Failure& failure) {
    // Counts towards the failures in finished, though it belongs to no recording and so has no
    // index in its JSON.
    ++failed_;
    if (form_ == ReportForm::json)
        write_json({{u"event"_s, u"failed"_s},
                    {u"link"_s, link},
                    {u"kind"_s, failure_kind_name(failure.kind)},
                    {u"sentence"_s, failure_sentence(failure)},
                    {u"message"_s, failure.message()}});
    else
        write_line(heading + failure_sentence(failure) + u"（"_s + technical(failure, link) +
                   u"）"_s);
}

void Report::note(const QString& text) {
    // Dropped in the JSON form, where a line of free text would break a reader that parses each
    // line.
    if (form_ != ReportForm::json)
        write_line(text);
}

void Report::finished(bool stopped) {
    // JSON readers get this closing event in every run. In the terminal form a single recording is
    // summed up only when stopped, and the remaining form prints no summary.
    if (form_ == ReportForm::json)
        write_json({{u"event"_s, u"finished"_s},
                    {u"saved"_s, saved_},
                    {u"failed"_s, failed_},
                    {u"stopped"_s, stopped}});
    else if (form_ == ReportForm::terminal && (count_ > 1 || stopped))
        write_line(u"已保存 %1 首，失败 %2 首"_s.arg(saved_).arg(failed_) +
                   (stopped ? u"，已停止"_s : QString()));
}

} // namespace tervalo::cli
