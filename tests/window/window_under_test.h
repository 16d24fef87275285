#pragma once

#include "app/main_window.h"
#include "app/services.h"
#include "dialog_answerer.h"
#include "files.h"
#include "fixtures.h"
#include "list/download_list.h"
#include "test_main.h"
#include "test_server.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

inline const QString test_forum = QStringLiteral("https://quillfen.example/");

// Settings that every window test needs: the test CA trusted, Qt's own dialogs (which the
// answerer can drive), and a process that outlives the windows it closes.
inline void prepare_window_tests() {
    tervalo::test::trust_test_ca();
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

// A shown main window whose song pages live on a local server, with its dialogs answered and
// a fresh folder for the chooser to give. Short limits in `transfer` end stalled and slow
// transfers within a test.
struct WindowUnderTest {
    std::unique_ptr<tervalo::MainWindow> window;
    DialogAnswerer dialogs;
    QTemporaryDir folder;

    explicit WindowUnderTest(const QString& song_page_base,
                             const tervalo::TransferSettings& transfer = {})
        : window(tervalo::build_main_window({song_page_base, test_forum, transfer})) {
        window->tk1->show();
        dialogs.folder = folder.path();
    }

    // Everything in the folder, hidden files included, so a left-over temporary file shows.
    QStringList folder_entries() const { return tervalo::test::folder_entries(folder.path()); }

    // Pastes `text` into `box` with Ctrl+V, as a user would.
    static void paste(QPlainTextEdit* box, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }

    // Pastes `link` into the single-link box, clicks "添加到列表" and waits for the row.
    void add_from_link(const QString& link) {
        const int before = window->list->rowCount();
        paste(window->input_url, link);
        QTest::mouseClick(window->add_button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window->list->rowCount(), before + 1, tervalo::test::patient_ms);
    }
};

// A window test whose every function gets a new window (ui_, window_) whose song pages live on
// server_, and whose workers are stopped and waited for after each.
class WindowTest : public QObject {
    Q_OBJECT

protected:
    tervalo::test::TestServer server_;
    std::unique_ptr<WindowUnderTest> ui_;
    tervalo::MainWindow* window_ = nullptr;

    // Serves the song page of share id `id`, of the song `song` (the id when empty) by "nick",
    // with an audio body of its own; returns the page's address.
    QString serve_song(const QString& id, const QString& song = {}) {
        const QByteArray media = "/media/" + id.toUtf8();
        server_.serve(media, {.body = tervalo::test::after_id3_tag("audio of " + id.toUtf8())});
        server_.serve("/play?s=" + id.toUtf8(),
                      {.body = tervalo::test::song_page_html(server_.url(media), {},
                                                             song.isEmpty() ? id : song,
                                                             QStringLiteral("nick"))});
        return server_.url("/play?s=" + id.toUtf8());
    }

    void wait_for_workers() {
        QTRY_COMPARE_WITH_TIMEOUT(tervalo::running_workers(*window_), std::size_t(0),
                                  tervalo::test::patient_ms);
    }

private slots:
    void initTestCase() { prepare_window_tests(); }

    void init() {
        ui_ = std::make_unique<WindowUnderTest>(server_.base());
        window_ = ui_->window.get();
    }

    void cleanup() {
        QVERIFY(
            tervalo::stop_workers(*window_, std::chrono::milliseconds(tervalo::test::patient_ms)));
        ui_.reset();
    }
};
