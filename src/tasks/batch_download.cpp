#include "tasks/batch_download.h"

#include "engine/save_run.h"
#include "tasks/status_texts.h"

#include <QDir>

#include <atomic>
#include <vector>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// A batch run's events as the window shows them: the status line counts the rows, each row is
// marked as it begins and ends, and the activity line tells the row under way and how the run
// ended. A row begins once the row before it has ended (the run's events come in order), so
// that all of this comes as one row after another gives it, whatever rows are fetched beside.
class BatchEvents : public SaveEvents {
public:
    BatchEvents(const WindowServices& window, TaskReport& report, const QList<ListRow>& rows,
                const QString& folder, const MarkRow& mark_row, const StopToken& stop)
        : window_(window)
        , report_(report)
        , rows_(rows)
        , folder_(folder)
        , mark_row_(mark_row)
        , stop_(stop)
        , names_(size_t(rows.size())) {
        // What an earlier run said of these rows no longer holds.
        for (qsizetype k = 0; k < rows.size(); ++k)
            mark(k, {});
    }

    void started(int k, const QString&) override {
        // A stop, or a failure that ends the run, comes between rows: the rows after it do not
        // begin.
        if (run_ended_ || (k > 0 && stop_.requested()))
            return;
        const qsizetype total = rows_.size();
        window_.set_status(status_text::downloading_row(k + 1, total));
        mark(k, {.state = RowState::saving});
        report_.set_failure_words(lead(k) + u"下载失败："_s,
                                  k + 1 < total ? u"。后面的 %1 首没有下载"_s.arg(total - k - 1)
                                                : QString());
        begun_ = k + 1;
    }
    void naming(int k, const QString& name) override { names_[size_t(k)] = name; }
    void progress(int k, qint64 received, qint64 total, qint64, qint64 elapsed_ms) override {
        if (begun_ > k)
            report_.show_transfer(lead(k) + u"  "_s, names_[size_t(k)], received, total,
                                  elapsed_ms);
    }
    void saved(int k, const QString& path) override {
        ++saved_;
        mark(k, {.state = RowState::saved, .detail = QDir::toNativeSeparators(path)});
    }
    void failed(int k, const QString&, const Failure& failure, bool run_ends) override {
        mark(k, {.state = RowState::failed, .detail = failure_sentence(failure)});
        if (run_ends)
            run_ended_ = true;
        else
            ++failed_;
    }
    // A failure that ends the run is the task's, told by its report once the run is over.
    void finished(const SaveResult& result) override {
        if (result.ended_by)
            return;
        if (result.stopped) {
            stopped_at(result.ended_at);
            return;
        }
        window_.set_status(status_text::finished);
        report_.done(failed_ == 0 ? u"已保存 %1 首"_s.arg(saved_)
                                  : u"已保存 %1 首，%2 首失败"_s.arg(saved_).arg(failed_),
                     {}, saved_ > 0 ? folder_ : QString());
    }

private:
    QString lead(int k) const { return u"第 %1/%2 首"_s.arg(k + 1).arg(rows_.size()); }

    void mark(qsizetype k, RowMark mark) const {
        mark.folder = folder_;
        window_.post_to_ui(
            [mark_row = mark_row_, number = rows_[k].number, mark] { mark_row(number, mark); });
    }

    // A stop ended the run at row `k`: it and the rows after it were not saved, and the files
    // already saved stay.
    void stopped_at(qsizetype k) {
        const qsizetype total = rows_.size();
        for (qsizetype rest = k; rest < total; ++rest)
            mark(rest, {.state = RowState::not_fetched});
        report_.ended_early(u"已停止：已保存 %1 首，%2 首未下载"_s.arg(saved_).arg(total - k) +
                                (failed_ > 0 ? u"，%1 首失败"_s.arg(failed_) : QString()),
                            saved_ > 0 ? folder_ : QString());
    }

    const WindowServices& window_;
    TaskReport& report_;
    const QList<ListRow>& rows_;
    const QString& folder_;
    const MarkRow& mark_row_;
    const StopToken& stop_;
    // Each row's file name, as its transfer's figures show it.
    std::vector<QString> names_;
    // The rows before this one have begun: their figures are shown.
    std::atomic<int> begun_ = 0;
    // The results' counts, touched by the run's results one at a time.
    int saved_ = 0;
    int failed_ = 0;
    std::atomic<bool> run_ended_ = false;
};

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

void download_all(const WindowServices& window, TaskReport& report, TaskContext& context,
                  const QList<ListRow>& rows, const QString& folder,
                  const TransferSettings& transfer, const MarkRow& mark_row,
                  const BatchSettings& settings) {
    BatchEvents events(window, report, rows, folder, mark_row, context.stop());
    std::vector<SaveRequest> requests;
    for (const ListRow& row : rows)
        requests.push_back({.recording = row.recording});
    const SaveResult result = run_saves(context, std::move(requests),
                                        {.folder = folder,
                                         .transfer = transfer,
                                         .jobs = settings.jobs,
                                         .policy = settings.policy,
                                         .events_in_order = true},
                                        events);
    if (result.ended_by)
        throw *result.ended_by;
}

} // namespace tervalo
