/*
 * Reports a run as plain lines of translated text. Each public event locks mutex_, checks quiet_
 * where the event may be silenced, composes its line and passes it to the virtual write, which a
 * derived class can override to do more around the printing. begin stores the count that decides
 * both the "[k/N] " prefix and whether finished prints a summary.
 */
#include "cli/output_lines.h"

#include "cli/texts.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace tervalo::cli {
namespace {

// The failure's technical message, which names the link it is about: most messages do already.
QString technical(const Failure& failure, const QString& link) {
    const QString message = failure.message();
    // Both places are filled by one call to arg, in a single pass, so a "%2" inside a
    // percent-encoded link is not taken for a placeholder.
    return link.isEmpty() || message.contains(link) ? message
                                                    : Text::tr("%1：%2").arg(link, message);
}

QString failure_text(const Failure& failure, const QString& link) {
    return Text::tr("%1（%2）").arg(failure_sentence(failure), technical(failure, link));
}

} // namespace

LinesOutput::LinesOutput(bool quiet)
    : quiet_(quiet) {}

QString LinesOutput::counter(int index) const {
    // With a count of 3, index 2 gives "[2/3] "; with a count of 1, or before begin, the prefix is
    // empty.
    return count_ > 1 ? u"[%1/%2] "_s.arg(index).arg(count_) : QString();
}

void LinesOutput::write(ConsoleStream stream, const QString& line) {
    // Must not lock: the callers already hold mutex_, which is not recursive.
    write_line(stream, line);
}

void LinesOutput::begin(int count) {
    const std::lock_guard lock(mutex_);
    count_ = count;
}

// The numbers are filled in before the failure's text, so a "%" sequence in that text is never
// searched for placeholders. The link passed on is empty, which leaves the message without a link
// in front.
void LinesOutput::retrying(int index, const Failure& failure, int attempt, int delay_seconds) {
    const std::lock_guard lock(mutex_);
    if (!quiet_)
        write(ConsoleStream::error, counter(index) + Text::tr("%1 秒后第 %2 次重试：%3")
                                                         .arg(delay_seconds)
                                                         .arg(attempt)
                                                         .arg(failure_text(failure, {})));
}

void LinesOutput::saved(int, const QString& path) {
    const std::lock_guard lock(mutex_);
    if (!quiet_)
        write(ConsoleStream::output, Text::tr("已保存：%1").arg(QDir::toNativeSeparators(path)));
}

void LinesOutput::skipped(int index, const QString& path) {
    const std::lock_guard lock(mutex_);
    if (!quiet_)
        write(ConsoleStream::error,
              counter(index) +
                  Text::tr("已跳过：%1（已有这首录音）").arg(QDir::toNativeSeparators(path)));
}

void LinesOutput::archived(int index, const QString& archive) {
    const std::lock_guard lock(mutex_);
    if (!quiet_)
        write(ConsoleStream::error, counter(index) + Text::tr("已跳过：下载记录 %1 里已有这首录音")
                                                         .arg(QDir::toNativeSeparators(archive)));
}

void LinesOutput::failed(int index, const QString& link, const Failure& failure) {
    const std::lock_guard lock(mutex_);
    // No check of quiet_: failures are told in every run, as are the archive warning and the
    // failures outside a recording.
    write(ConsoleStream::error,
          counter(index) + Text::tr("下载失败：%1").arg(failure_text(failure, link)));
}

void LinesOutput::not_archived(int index, const QString&, const Failure& failure) {
    const std::lock_guard lock(mutex_);
    // The failure's message names the archive.
    write(ConsoleStream::error,
          counter(index) +
              Text::tr("警告：这首录音已保存，但没能记入下载记录（%1）").arg(failure.message()));
}

void LinesOutput::failed_outside(const QString& heading, const QString& link,
                                 const Failure& failure) {
    const std::lock_guard lock(mutex_);
    // The heading is joined on as it stands, so the caller supplies any separator. No counter is
    // added, as there is no index.
    write(ConsoleStream::error, heading + failure_text(failure, link));
}

void LinesOutput::note(const QString& text) {
    const std::lock_guard lock(mutex_);
    if (!quiet_)
        write(ConsoleStream::error, text);
}

void LinesOutput::verbose(const QString& line) {
    const std::lock_guard lock(mutex_);
    // Independent of quiet_; the caller decides whether verbose lines are wanted at all.
    write(ConsoleStream::error, verbose_line(line));
}

void LinesOutput::finished(const Tally& tally, bool stopped) {
    const std::lock_guard lock(mutex_);
    // A run of one recording has already told its result in its own line, so it gets a summary
    // only when it was stopped. Quiet runs get none, even then.
    if (quiet_ || (count_ <= 1 && !stopped))
        return;
    QString summary = Text::tr("已保存 %1 首，失败 %2 首").arg(tally.saved).arg(tally.failed);
    // The skipped part is added only when there is something to count: 3 saved, 1 failed and 0
    // skipped names just the first two.
    if (tally.skipped > 0)
        summary += Text::tr("，跳过 %1 首").arg(tally.skipped);
    if (stopped)
        summary += Text::tr("，已停止");
    write(ConsoleStream::error, summary);
}

} // namespace tervalo::cli
