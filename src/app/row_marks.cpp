/*
 * Turns the state that the list model gives for a row into a small standard icon beside the cell's
 * text, each time the view prepares that cell.
 */
#include "app/row_marks.h"

#include "list/download_list.h"

#include <QApplication>
#include <QStyle>

namespace tervalo {

void RowMarkDelegate::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
    // Goes first, since it fills the option from the model and would otherwise overwrite the icon
    // settings made below.
    QStyledItemDelegate::initStyleOption(option, index);
    QStyle::StandardPixmap icon{};
    switch (RowState(index.data(row_state_role).toInt())) {
    case RowState::none:
        return;
    case RowState::saving:
        icon = QStyle::SP_ArrowDown;
        break;
    case RowState::saved:
        icon = QStyle::SP_DialogApplyButton;
        break;
    case RowState::failed:
        icon = QStyle::SP_MessageBoxCritical;
        break;
    case RowState::not_fetched:
        icon = QStyle::SP_MediaStop;
        break;
    }
    const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
    option->icon = style->standardIcon(icon, option, option->widget);
    // Without this flag the style leaves out the icon, even though it is set.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(12, 12);
}

} // namespace tervalo
