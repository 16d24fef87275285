#pragma once

#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

// What a text puts on the screen in a widget that tells rich text by itself, as a tooltip or a
// label left in Qt::AutoText does: the text as it is, or what it reads as once taken for rich
// text and laid out. Laying it out asks for its images; they are noted in `resources`, never
// loaded, so that a text naming an endless file does not hold the test.
class ShownText : public QTextDocument {
public:
    explicit ShownText(const QString& given) {
        if (!Qt::mightBeRichText(given)) {
            shown_ = given;
            return;
        }
        setHtml(given);
        size();
        shown_ = toPlainText();
    }

    QString text() const { return shown_; }
    QStringList resources; // what the text would have Qt load

protected:
    QVariant loadResource(int /*type*/, const QUrl& name) override {
        resources.append(name.toString());
        return {};
    }

private:
    QString shown_;
};
