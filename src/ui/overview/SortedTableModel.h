#pragma once

#include <QAbstractTableModel>

#include <optional>

// A table model that sorts its own rows by the column asked for, the views' current and selected items
// staying on the same items.
class SortedTableModel : public QAbstractTableModel {
public:
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) final;

protected:
    SortedTableModel(int sortColumn, QObject* parent) : QAbstractTableModel(parent), m_sortColumn(sortColumn) {}
    int sortColumn() const { return m_sortColumn; }
    bool descending() const { return m_sortOrder == Qt::DescendingOrder; }

    // What names the item of a row, and finds its row again once sorted.
    virtual quint64 itemAt(int row) const = 0;
    virtual std::optional<int> rowOfItem(quint64 item) const = 0;
    // Puts the rows in the order of the sort column and order.
    virtual void sortRows() = 0;

private:
    int m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
