#pragma once

#include "app/main_window.h"
#include "dialog_answerer.h"
#include "files.h"
#include "test_server.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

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
// a fresh folder for the chooser to give.
struct WindowUnderTest {
    std::unique_ptr<tervalo::MainWindow> window;
    DialogAnswerer dialogs;
    QTemporaryDir folder;

    explicit WindowUnderTest(const QString& song_page_base)
        : window(tervalo::build_main_window({song_page_base, test_forum})) {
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
};
