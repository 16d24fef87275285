#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

// Answers the window's modal dialogs as a user would. Message boxes are recorded and closed
// with OK; the folder chooser gets `folder`, or is cancelled while `folder` is empty. A timer
// does it, because a modal dialog runs its own event loop until it is answered.
class DialogAnswerer {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    QString folder;
    QList<Box> boxes;
    int choosers = 0;

    DialogAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(10);
    }

private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.append({box->windowTitle(), box->text(), box->icon()});
            box->button(QMessageBox::Ok)->click();
        } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            ++choosers;
            if (folder.isEmpty()) {
                chooser->reject();
            } else {
                chooser->setDirectory(folder);
                static_cast<QDialog*>(chooser)->accept(); // QFileDialog hides it
            }
        }
    }

    QTimer timer_;
};
