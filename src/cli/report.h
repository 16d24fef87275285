#pragma once

#include "net/failure.h"
#include "net/http_get.h"

#include <QJsonObject>
#include <QString>

// What the console program tells while it works, in one of three forms: a progress bar per
// recording redrawn in place on a terminal, one plain line per saved or failed recording
// otherwise, or every event as one JSON object a line.
namespace tervalo::cli {

enum class ReportForm { terminal, lines, json };

// Reports one command's run of recordings. Used by one thread at a time.
class Report {
public:
    explicit Report(ReportForm form);

    // Recording `index` of `count` (from 1) is next.
    void next(int index, int count);
    // It begins: its link is known.
    void started(const QString& link);
    // Its page is read; its file is `path`.
    void naming(const QString& path);
    // Progress of its transfer, shown at most about ten times a second.
    Progress transfer_progress();
    void saved(const QString& path);
    void failed(const Failure& failure);
    // A failure that belongs to no one recording, such as a home page that cannot be read.
    void failed_outside(const QString& heading, const QString& link, const Failure& failure);
    // A note for people; JSON leaves it out.
    void note(const QString& text);
    void finished(bool stopped);

    int saved_count() const { return saved_; }
    int failed_count() const { return failed_; }

private:
    void write_line(const QString& text);
    void write_json(const QJsonObject& object);
    void draw(const QString& text);
    QString counter() const;

    ReportForm form_;
    int index_ = 0;
    int count_ = 0;
    QString link_;
    QString name_; // the file name of the recording in hand, once known
    int saved_ = 0;
    int failed_ = 0;
    bool drawn_ = false; // whether a progress line stands on the terminal, to be replaced
};

} // namespace tervalo::cli
