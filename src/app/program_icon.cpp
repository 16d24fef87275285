#include "app/program_icon.h"

#include <QDir>
#include <QIconEngine>
#include <QImageReader>

#include <optional>

using namespace Qt::StringLiterals;

// The icons are in a static library, whose resources only register when asked to; the macro
// works outside namespaces only.
static void register_window_icons() {
    Q_INIT_RESOURCE(tervalo_icons);
}

namespace tervalo {
namespace {

// Knows the sizes of the icon's files from their headers, and hands everything else to an icon
// made of the files, made when first needed, so that it behaves as that icon would.
class ProgramIconEngine : public QIconEngine {
public:
    ProgramIconEngine() {
        for (const QString& name : QDir(u":/icons"_s).entryList(QDir::Files)) {
            files_ += u":/icons/"_s + name;
            // Told the format, the reader does not load Qt's image plugins to ask each of them.
            QImageReader reader(files_.last(), "png");
            reader.setAutoDetectImageFormat(false);
            sizes_ += reader.size();
        }
    }

    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }
    bool isNull() override { return files_.isEmpty(); }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (!loaded_ && mode == QIcon::Normal && state == QIcon::Off)
            return sizes_;
        return loaded().availableSizes(mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return loaded().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return loaded().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return loaded().pixmap(size / scale, scale, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
        loaded().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& file, const QSize& size, QIcon::Mode mode,
                 QIcon::State state) override {
        loaded().addFile(file, size, mode, state);
    }

private:
    QIcon& loaded() {
        if (!loaded_) {
            loaded_.emplace();
            for (const QString& file : files_)
                loaded_->addFile(file);
        }
        return *loaded_;
    }

    QStringList files_;
    QList<QSize> sizes_;
    std::optional<QIcon> loaded_;
};

} // namespace

QIcon program_icon() {
    register_window_icons();
    return QIcon(new ProgramIconEngine);
}

} // namespace tervalo
