#pragma once

// The overview's people: one row a person, names grouped as the people list groups them, with the loans
// each has open and returned and their money balance, as `korvanta-tool people` counts them.

#include "store/ledger/Balances.h"

#include "ui/overview/SortedTableModel.h"

#include <vector>

class PeopleModel : public SortedTableModel {
    Q_OBJECT
public:
    enum Column { Name, Lent, Borrowed, Returned, Oldest, Balance, Overdue, ColumnCount };

    explicit PeopleModel(QObject* parent = nullptr);
    // The people and how many overdue loans each has, by their number in `people`.
    void setPeople(Balances people, std::vector<int> overdue = {});
    // The name as first met in the file.
    QByteArrayView nameAt(int row) const { return m_people.name(m_order[size_t(row)]); }
    const LoanCounts& countsAt(int row) const { return m_people.counts(m_order[size_t(row)]); }
    std::optional<int> rowOf(QByteArrayView name) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    quint64 itemAt(int row) const override { return m_order[size_t(row)]; }
    std::optional<int> rowOfItem(quint64 person) const override;
    void sortRows() override;
    // What a column of counts shows for a person (by number), and sorts by; none for the other columns.
    std::optional<int> countOf(quint32 person, int column) const;
    Balances m_people;
    std::vector<quint32> m_order; // person numbers as shown
    std::vector<int> m_overdue;   // by person number
};
