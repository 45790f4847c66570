/*
 * Carries a view's persistent indexes over a sort by noting the item behind each one, then
 * pointing it at that item's new row.
 */
#include "ui/overview/SortedTableModel.h"

#include <vector>

void SortedTableModel::sortKeepingItems(const std::function<quint64(int row)>& itemAt,
                                        const std::function<void()>& sortRows,
                                        const std::function<std::optional<int>(quint64 item)>& rowOf) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The items are read before sortRows runs, while the rows still have their old meaning.
    std::vector<quint64> items;
    for (const QModelIndex& index : before)
        items.push_back(itemAt(index.row()));
    sortRows();
    QModelIndexList after;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto row = rowOf(items[i]);
        // An item not found again gets an invalid index.
        after << (row ? index(*row, before[int(i)].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
