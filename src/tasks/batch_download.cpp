#include "tasks/batch_download.h"

#include "downloads/saved_files.h"
#include "tasks/status_texts.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// An expired link answers with an error status or an error page: that row is lost, the others
// are not. The network or the disk failing would fail every row after it too.
bool skips_the_row(const Failure& failure) {
    return failure.kind == FailureKind::media_status || failure.kind == FailureKind::not_recording;
}

} // namespace

std::optional<QString> batch_folder(const WindowServices& window, const QList<ListRow>& rows) {
    if (rows.isEmpty()) {
        window.show_info(u"错误操作"_s, u"下载列表为空"_s);
        return std::nullopt;
    }
    const QString folder = window.choose_folder();
    if (folder.isEmpty()) {
        window.set_status(status_text::finished);
        return std::nullopt;
    }
    return folder;
}

void download_all(const WindowServices& window, TaskReport& report, const QList<ListRow>& rows,
                  const QString& folder, const TransferSettings& settings, const MarkRow& mark_row,
                  const StopToken& stop) {
    const auto mark = [&](const ListRow& row, RowMark mark) {
        mark.folder = folder;
        window.post_to_ui([mark_row, number = row.number, mark] { mark_row(number, mark); });
    };
    // What an earlier run said of these rows no longer holds.
    for (const ListRow& row : rows)
        mark(row, {});
    FolderFiles files(folder);
    const qsizetype total = rows.size();
    qsizetype saved = 0;
    qsizetype failed = 0;
    // A stop ends the run before row `k`: it and the rows after it were not fetched, and the
    // files already saved stay.
    const auto stopped_before = [&](qsizetype k) {
        for (qsizetype rest = k; rest <= total; ++rest)
            mark(rows[rest - 1], {.state = RowState::not_fetched});
        report.ended_early(u"已停止：已保存 %1 首，%2 首未下载"_s.arg(saved).arg(total - k + 1) +
                               (failed > 0 ? u"，%1 首失败"_s.arg(failed) : QString()),
                           saved > 0 ? folder : QString());
    };
    for (qsizetype k = 1; k <= total; ++k) {
        const ListRow& row = rows[k - 1];
        window.set_status(status_text::downloading_row(k, total));
        mark(row, {.state = RowState::saving});
        const QString lead = u"第 %1/%2 首"_s.arg(k).arg(total);
        report.set_failure_words(lead + u"下载失败："_s,
                                 k < total ? u"。后面的 %1 首没有下载"_s.arg(total - k)
                                           : QString());
        QString path;
        bool stopped = false;
        const bool done = run_task(
            [&] {
                path = files.save(
                    row.recording, settings,
                    report.transfer_progress(
                        lead + u"  "_s, QFileInfo(files.first_path(row.recording)).fileName()));
            },
            [&](const Failure& failure) {
                if (failure.kind == FailureKind::stopped) {
                    stopped = true;
                    return;
                }
                mark(row, {.state = RowState::failed, .detail = failure_sentence(failure)});
                if (!skips_the_row(failure))
                    throw failure;
                ++failed;
            });
        if (stopped) {
            stopped_before(k);
            return;
        }
        if (done) {
            ++saved;
            mark(row, {.state = RowState::saved, .detail = QDir::toNativeSeparators(path)});
        }
        // Between rows, the row just ended is settled, saved or failed.
        if (stop.requested() && k < total) {
            stopped_before(k + 1);
            return;
        }
    }
    window.set_status(status_text::finished);
    report.done(failed == 0 ? u"已保存 %1 首"_s.arg(saved)
                            : u"已保存 %1 首，%2 首失败"_s.arg(saved).arg(failed),
                {}, saved > 0 ? folder : QString());
}

} // namespace tervalo
