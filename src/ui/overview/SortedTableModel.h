#pragma once

#include <QAbstractTableModel>

#include <functional>
#include <optional>

// A table model that sorts its own rows, the views' current and selected items staying on the same items.
class SortedTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

protected:
    // `itemAt(row)` names the item of a row, `sortRows` puts the rows in order, `rowOf(item)` finds it again.
    void sortKeepingItems(const std::function<quint64(int row)>& itemAt, const std::function<void()>& sortRows,
                          const std::function<std::optional<int>(quint64 item)>& rowOf);
};
