#include "tasks/single_download.h"

#include "engine/save_run.h"
#include "tasks/status_texts.h"

#include <QFileInfo>

#include <optional>

using namespace Qt::StringLiterals;

namespace tervalo {
namespace {

// The one recording's events, as the status line and the activity line show them. A failure
// is kept for the task to end with.
class SingleEvents : public SaveEvents {
public:
    SingleEvents(const WindowServices& window, TaskReport& report)
        : window_(window)
        , report_(report) {}

    void started(int, const QString&) override { report_.note(u"正在读取分享页面…"_s); }
    void page_read(int, const Recording&) override { window_.set_status(status_text::downloading); }
    void naming(int, const QString& name) override { name_ = name; }
    void progress(int, qint64 received, qint64 total, qint64, qint64 elapsed_ms) override {
        report_.show_transfer({}, name_, received, total, elapsed_ms);
    }
    void saved(int, const QString& path) override { path_ = path; }
    void failed(int, const QString&, const Failure& failure, bool) override { failure_ = failure; }
    void stopped(int, const QString&, const std::optional<Failure>& failure) override {
        failure_ = failure.value_or(Failure(FailureKind::stopped, FailureDetail::tr("stopped")));
    }

    // The path of the file saved; a Failure when the recording failed.
    const QString& path() const {
        if (failure_)
            throw *failure_;
        return path_;
    }

private:
    const WindowServices& window_;
    TaskReport& report_;
    QString name_;
    QString path_;
    std::optional<Failure> failure_;
};

} // namespace

void download(const WindowServices& window, TaskReport& report, TaskContext& context,
              const QString& folder, const QString& url, const TransferSettings& settings) {
    SingleEvents events(window, report);
    run_saves(context, {{.link = [url] { return url; }}}, {.folder = folder, .transfer = settings},
              events);
    const QString path = events.path();
    window.set_status(status_text::finished);
    report.done(u"已保存："_s, QFileInfo(path).fileName(), folder);
    window.show_info(u"解析成功"_s, u"文件下载完成,感谢使用"_s);
}

} // namespace tervalo
