#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Answers the window's modal dialogs as a user would. Message boxes are recorded and closed
// with OK; the folder chooser gets `folder`, or is cancelled while `folder` is empty. A timer
// does it, because a modal dialog runs its own event loop until it is answered.
// `after_choosing` runs once the chooser has its answer and before the chooser returns it, so
// it can change the folder before the task that asked for it goes on. Each chooser is noted in
// `opened_choosers` as it was when it opened.
class DialogAnswerer {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QString ok_text; // the OK button's text
    };

    struct Chooser {
        QString title;
        QString start_folder;
        QString cancel_text; // the cancel button's text
    };

    QString folder;
    std::function<void()> after_choosing;
    QList<Box> boxes;
    int choosers = 0;
    QList<Chooser> opened_choosers;

    DialogAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(10);
    }

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.append({box->windowTitle(), box->text(), box->icon(),
                          box->button(QMessageBox::Ok)->text()});
            box->button(QMessageBox::Ok)->click();
        } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            ++choosers;
            const auto* buttons = chooser->findChild<QDialogButtonBox*>();
            const QPushButton* cancel =
                buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
            opened_choosers.append({chooser->windowTitle(), chooser->directory().absolutePath(),
                                    cancel ? cancel->text() : QString()});
            if (folder.isEmpty()) {
                chooser->reject();
            } else {
                chooser->setDirectory(folder);
                static_cast<QDialog*>(chooser)->accept(); // QFileDialog hides it
                if (after_choosing)
                    after_choosing();
            }
        }
    }

    QTimer timer_;
};
