#pragma once

#include <QStyledItemDelegate>

namespace tervalo {

// Draws the "编号" cell with an icon for how the row fared in the latest batch run: being
// saved, saved, failed, or not fetched because the run was stopped. The number stays as it is.
class RowMarkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace tervalo
