/*
 * Keeps the views' persistent indexes on their items through a sort: the item behind each index is
 * noted, the subclass reorders its rows, and each index is pointed at the row where its item now
 * stands.
 */
#include "ui/overview/SortedTableModel.h"

#include <vector>

void SortedTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal above, since selection models may make their persistent indexes in
    // answer to it.
    const QModelIndexList before = persistentIndexList();
    std::vector<quint64> items;
    for (const QModelIndex& index : before)
        items.push_back(itemAt(index.row()));
    m_sortColumn = column;
    m_sortOrder = order;
    sortRows();
    QModelIndexList after;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto row = rowOfItem(items[i]);
        after << (row ? index(*row, before[int(i)].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
