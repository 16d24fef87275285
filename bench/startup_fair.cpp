// A fairer yardstick for Tervalo's start-up than an empty window: a Qt program that shows one
// 760 × 380 window holding the same Chinese labels as Tervalo's, in the same faces, sizes and
// colours, so that it loads and lays out the same fonts. It has no list, buttons, text boxes or
// menu, and does no work of Tervalo's own.
#include "first_shown.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// The faces Tervalo's window asks for, in the same order.
QFont text_font(int point_size) {
    QFont font;
    font.setFamilies({u"Microsoft Yahei Light"_s, u"Microsoft YaHei"_s, u"WenQuanYi Micro Hei"_s,
                      u"PingFang SC"_s, u"Noto Sans CJK SC"_s});
    font.setPointSize(point_size);
    return font;
}

void place_label(QWidget* parent, const QString& text, int point_size, int x, int y,
                 const QString& colour = {}) {
    auto* label = new QLabel(text, parent);
    label->setFont(text_font(point_size));
    if (!colour.isEmpty())
        label->setStyleSheet(u"color: "_s + colour);
    label->move(x, y);
    label->adjustSize();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QuitWhenFirstShown quit_when_shown;
    QWidget window;
    window.resize(760, 380);
    const QString red = u"#FF0000"_s;
    const QString green = u"#008000"_s;
    place_label(&window, u"输入K歌分享链接"_s, 15, 90, 30);
    place_label(&window, u"按Ctrl+V键粘贴网址"_s, 10, 20, 110);
    place_label(&window, u"注意：点击后请等待下载完成后继续操作"_s, 11, 20, 140, red);
    place_label(&window, u"作者：Brinmoor"_s, 10, 20, 170);
    place_label(&window, u"本软件为免费软件，谨防被骗"_s, 10, 140, 170, red);
    place_label(&window, u"输入歌手主页分享链接"_s, 15, 70, 230, green);
    place_label(&window, u"目前只能获取作者主页前8个作品"_s, 10, 20, 315);
    place_label(&window, u"Quillfen论坛：https://quillfen.example/"_s, 9, 0, 360);
    place_label(&window, u"状态：等待下载"_s, 9, 500, 360);
    window.show();
    return QApplication::exec();
}
