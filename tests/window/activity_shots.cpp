// Pictures of the window at the moments people ask about: a batch run that skipped a row, the
// activity line with a long name during a transfer, a failure, a batch that was stopped, and the
// list's context menu. Each is saved as a PNG into the folder given, named with the scale that
// QT_SCALE_FACTOR sets.
#include "app/row_actions.h"
#include "app/services.h"
#include "fixtures.h"
#include "system/translations.h"
#include "window_under_test.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTreeView>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace tervalo;
using namespace tervalo::test;

namespace {

bool wait_for(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 20'000);
}

bool save_picture(const QPixmap& picture, const QString& folder, const QString& name) {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", u"1"_s);
    const QString path = folder + u'/' + name + u"-"_s + scale + u"x.png"_s;
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

bool save(const MainWindow& window, const QString& folder, const QString& name) {
    return save_picture(window.tk1->grab(), folder, name);
}

// The window with the context menu of rows 2 and 3 open over it: the menu is a window of its
// own, drawn onto the window's picture where it stands.
bool save_row_menu(MainWindow& window, const QString& folder) {
    QItemSelectionModel* selection = window.tree->selectionModel();
    for (const int row : {1, 2})
        selection->select(window.list->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::unique_ptr<QMenu> menu = row_menu(window);
    const QRect cell = window.tree->visualRect(window.list->index(2, 1));
    menu->popup(window.tree->viewport()->mapToGlobal(cell.center()));
    if (!wait_for([&] { return menu->isVisible(); }))
        return false;
    QTest::qWait(100);
    QPixmap picture = window.tk1->grab();
    QPainter painter(&picture);
    painter.drawPixmap(window.tk1->mapFromGlobal(menu->pos()), menu->grab());
    painter.end();
    menu->close();
    return save_picture(picture, folder, u"row-menu"_s);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: activity_shots FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    prepare_window_tests();
    load_qt_translations();

    TestServer server;
    const QStringList songs{u"后来"_s, u"晴天"_s, u"小幸运"_s, u"稻香"_s};
    for (int i = 0; i < songs.size(); ++i) {
        const QByteArray id = QByteArray::number(i + 1);
        server.serve("/media/" + id, {.body = after_id3_tag(QByteArray(200'000, 'a'))});
        server.serve("/play?s=" + id,
                     {.body = song_page_html(server.url("/media/" + id), {}, songs[i], u"小鱼"_s)});
    }
    server.serve("/media/2", {.status = 404, .body = "<html>expired</html>"});
    const QString long_song =
        QString(u"夜空中最亮的星（现场版）送给每一个在远方追光的人，愿你被这个世界温柔以待"_s);
    server.serve("/media/long", {.body = after_id3_tag(QByteArray(40 * 50'000, 'a')),
                                 .behaviour = Behaviour::paced,
                                 .pace_bytes = 50'000,
                                 .pace_interval = std::chrono::milliseconds(100)});
    server.serve("/play?s=long",
                 {.body = song_page_html(server.url("/media/long"), {}, long_song, u"追光的人"_s)});

    WindowUnderTest ui(server.base());
    MainWindow& window = *ui.window;
    for (int i = 1; i <= songs.size(); ++i)
        ui.add_from_link(server.url("/play?s=" + QByteArray::number(i)));

    QTest::mouseClick(window.download_all_button, Qt::LeftButton);
    if (!wait_for([&] { return running_workers(window) == 0; }) ||
        !save(window, folder, u"batch-with-a-failed-row"_s))
        return 1;

    window.input_url->setPlainText(server.url("/play?s=long"));
    QTest::mouseClick(window.start_button, Qt::LeftButton);
    if (!wait_for([&] { return window.activity_label->text().endsWith(u"MB/s"_s); }) ||
        !save(window, folder, u"progress-with-a-long-name"_s))
        return 1;
    if (!wait_for([&] { return running_workers(window) == 0; }))
        return 1;

    // A batch that the network ends at its second row.
    server.serve("/media/2", {.behaviour = Behaviour::close_before_headers});
    QTest::mouseClick(window.download_all_button, Qt::LeftButton);
    if (!wait_for([&] { return running_workers(window) == 0; }) ||
        !save(window, folder, u"failure"_s))
        return 1;

    // A batch stopped while its third row arrives.
    server.serve("/media/2", {.body = after_id3_tag(QByteArray(200'000, 'a'))});
    server.serve("/media/3", {.content_type = "audio/mp4",
                              .body = after_id3_tag(QByteArray(1 << 20, 'a')),
                              .behaviour = Behaviour::stall_midway});
    const int asked_before = server.hits("/media/3");
    QTest::mouseClick(window.download_all_button, Qt::LeftButton);
    if (!wait_for([&] { return server.hits("/media/3") > asked_before; }))
        return 1;
    QTest::qWait(300);
    window.workers.stop();
    if (!wait_for([&] { return running_workers(window) == 0; }) ||
        !save(window, folder, u"stopped-batch"_s) || !save_row_menu(window, folder))
        return 1;
    return stop_workers(window, std::chrono::seconds(2)) ? 0 : 1;
}
