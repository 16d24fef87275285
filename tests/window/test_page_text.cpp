#include "app/services.h"
#include "fixtures.h"
#include "list/download_list.h"
#include "shown_text.h"
#include "test_main.h"
#include "window_under_test.h"

#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QTreeView>

#include <optional>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

// More than the window needs for a few rows; far less than an image read from an endless file
// takes before anyone notices the frozen window.
constexpr qint64 memory_growth_limit_mb = 200;

// The most memory the process has held so far, in MB; none where the system does not tell.
std::optional<qint64> peak_memory_mb() {
#ifdef Q_OS_LINUX
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    }
#endif
    return std::nullopt;
}

// `given`, as a tooltip or a label that tells rich text by itself shows it, reads `literal` and
// has Qt load nothing.
void shows_as_it_is(const QString& given, const QString& literal) {
    const ShownText shown(given);
    QCOMPARE(shown.text(), literal);
    QCOMPARE(shown.resources, QStringList());
}

// Whether `shown` is `whole`, or `whole` with a part in its middle left out for a '…'.
bool shortened_from(const QString& shown, const QString& whole) {
    if (shown == whole)
        return true;
    const qsizetype cut = shown.indexOf(u'…');
    return cut >= 0 && shown.size() < whole.size() && whole.startsWith(shown.left(cut)) &&
           whole.endsWith(shown.mid(cut + 1));
}

// The pointer resting on `widget` at `at` shows a tooltip that reads `literal`.
void tooltip_shows(QWidget* widget, QPoint at, const QString& literal) {
    QHelpEvent rest(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &rest);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), patient_ms);
    shows_as_it_is(QToolTip::text(), literal);
    QToolTip::hideText();
}

} // namespace

// Song and nick values that mean something as markup, met where the window shows them: the
// activity line, the list's cells and marks and their tooltips. Each shows its characters as
// they are, and none makes Qt load a file or take up memory.
class TestPageText : public QObject {
    Q_OBJECT

    TestServer server_;
    std::unique_ptr<WindowUnderTest> ui_;
    MainWindow* window_ = nullptr;
    std::optional<qint64> peak_before_;

    // Serves a song page of `song` by `nick` and its audio; returns the page's address.
    QString serve_song(const QString& song, const QString& nick) {
        server_.serve("/media/m", {.body = after_id3_tag("audio")});
        server_.serve("/play?s=p",
                      {.content_type = "text/html; charset=utf-8",
                       .body = song_page_html(server_.url("/media/m"), {}, song, nick)});
        return server_.url("/play?s=p");
    }

    void wait_for_workers() {
        QTRY_COMPARE_WITH_TIMEOUT(running_workers(*window_), std::size_t(0), patient_ms);
    }

    // The one file that the download saved.
    QString saved_file() const {
        const QStringList saved = ui_->folder_entries();
        return saved.size() == 1 ? saved.first() : QString();
    }

    // The activity line reads `literal`: its tooltip and its name whole, its label shortened
    // where the name does not fit.
    void activity_shows(const QString& literal) {
        QLabel* label = window_->activity_label;
        QTRY_COMPARE_WITH_TIMEOUT(ShownText(label->toolTip()).text(), literal, patient_ms);
        shows_as_it_is(label->toolTip(), literal);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY2(shortened_from(label->text(), literal), qPrintable(label->text()));
        tooltip_shows(label, label->rect().center(), literal);
        QCOMPARE(label->accessibleName(), literal);
        QCOMPARE(label->accessibleDescription(), literal);
    }

    // The cell's tooltip, and the pointer resting on the cell, read `literal`.
    void cell_tooltip_shows(const QModelIndex& cell, const QString& literal) {
        shows_as_it_is(cell.data(Qt::ToolTipRole).toString(), literal);
        tooltip_shows(window_->tree->viewport(), window_->tree->visualRect(cell).center(), literal);
    }

    static void markup_rows() {
        QTest::addColumn<QString>("song");
        QTest::addColumn<QString>("nick");

        const QString image = u"<img src=\"/dev/zero\">"_s;
        QTest::newRow("an image of an endless file as the song") << image << u"nick"_s;
        QTest::newRow("an image of an endless file as the nick") << u"song"_s << image;
        QTest::newRow("bold") << u"<b>B</b>"_s << u"nick"_s;
        QTest::newRow("a link") << u"<a href=\"x\">l</a>"_s << u"nick"_s;
        QTest::newRow("entities") << u"&amp;"_s << u"&lt;b&gt;"_s;
        QTest::newRow("all together, spaced") << u"<b>S</b>  &amp; <a href=\"x\">l</a>"_s << image;
    }

private slots:
    void initTestCase() { prepare_window_tests(); }

    void init() {
        ui_ = std::make_unique<WindowUnderTest>(server_.base());
        window_ = ui_->window.get();
        peak_before_ = peak_memory_mb();
    }

    void cleanup() {
        QToolTip::hideText();
        QVERIFY(stop_workers(*window_, std::chrono::seconds(5)));
        ui_.reset();
        if (peak_before_) {
            const qint64 growth = *peak_memory_mb() - *peak_before_;
            QVERIFY2(growth <= memory_growth_limit_mb, qPrintable(u"%1 MB more"_s.arg(growth)));
        }
    }

    void single_download_shows_the_file_name_as_it_is_data() { markup_rows(); }
    void single_download_shows_the_file_name_as_it_is() {
        QFETCH(QString, song);
        QFETCH(QString, nick);

        WindowUnderTest::paste(window_->input_url, serve_song(song, nick));
        QTest::mouseClick(window_->start_button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ui_->dialogs.boxes.size(), 1, patient_ms);

        const QString file = saved_file();
        QVERIFY(!file.isEmpty());
        activity_shows(u"已保存："_s + file);
    }

    void adding_to_the_list_shows_the_song_as_it_is_data() { markup_rows(); }
    void adding_to_the_list_shows_the_song_as_it_is() {
        QFETCH(QString, song);
        QFETCH(QString, nick);

        ui_->add_from_link(serve_song(song, nick));

        const QString name = song + u'-' + nick;
        activity_shows(u"已添加到列表："_s + name);
        const QModelIndex song_cell = window_->list->index(0, 2);
        QCOMPARE(song_cell.data().toString(), name);
        // Every cell's tooltip gives what the cell shows, which a view draws as plain text.
        for (int column = 0; column < window_->list->columnCount(); ++column) {
            const QModelIndex cell = window_->list->index(0, column);
            cell_tooltip_shows(cell, cell.data().toString());
        }
    }

    void batch_download_marks_the_saved_file_as_it_is_data() { markup_rows(); }
    void batch_download_marks_the_saved_file_as_it_is() {
        QFETCH(QString, song);
        QFETCH(QString, nick);
        ui_->add_from_link(serve_song(song, nick));

        QTest::mouseClick(window_->download_all_button, Qt::LeftButton);
        wait_for_workers();

        const QString file = saved_file();
        QVERIFY(!file.isEmpty());
        activity_shows(u"已保存 1 首"_s);
        const QModelIndex mark = window_->list->index(0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(RowState(mark.data(row_state_role).toInt()), RowState::saved,
                                  patient_ms);
        const QString saved = u"已保存："_s + QDir::toNativeSeparators(ui_->folder.filePath(file));
        QCOMPARE(mark.data(Qt::AccessibleDescriptionRole).toString(), saved);
        cell_tooltip_shows(mark, saved);
    }
};

TERVALO_TEST_MAIN(TestPageText)
#include "test_page_text.moc"
