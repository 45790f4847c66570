#pragma once

// The overview's loans: the rows of the loan table that the filter lets through, in the order asked for.
// The model keeps only their record numbers; a cell's text is decoded when it is shown.

#include "store/LoanTable.h"
#include "store/MoneyInTitles.h"

#include "ui/overview/SortedTableModel.h"
#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct LoansFilter {
    enum class Show { Open, Returned, All };
    Show show = Show::Open;
    std::optional<bool> lent;         // only one direction
    QByteArray loweredText;           // in the person or the title, Windows-1251, lower case
    std::optional<QByteArray> person; // exactly this person, letter case ignored
    std::optional<int> olderThanDays;
};

// What the rows shown add up to: how many, and the sums of the open "Пари" loans among them.
struct ShownFigures {
    qsizetype count = 0;
    Hundredths lent = 0;
    Hundredths borrowed = 0;
    int unknownAmounts = 0;
    bool anyMoney = false;
};

class LoansModel : public SortedTableModel {
    Q_OBJECT
public:
    enum Column { Record, Date, Days, Direction, Person, Phone, Title, Kind, Returned, ColumnCount };

    explicit LoansModel(QObject* parent = nullptr);

    void setTable(std::shared_ptr<const LoanTable> table);
    void setFilter(const LoansFilter& filter);
    const LoansFilter& filter() const { return m_filter; }
    const LoanTable& table() const { return *m_table; }
    std::shared_ptr<const LoanTable> sharedTable() const { return m_table; }

    RecordNumber recordAt(int row) const { return RecordNumber(m_shown[size_t(row)]); }
    std::optional<int> rowOf(RecordNumber record) const;
    ShownFigures figures() const;
    // Each shown loan still out, in file order.
    void forEachShownOpen(const std::function<void(RecordNumber record)>& see) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    quint64 itemAt(int row) const override { return recordAt(row); }
    std::optional<int> rowOfItem(quint64 record) const override { return rowOf(RecordNumber(record)); }
    void sortRows() override;
    template <typename Key> void sortByKey(Key&& key);
    template <typename Rank> void sortByRank(quint32 ranks, Rank&& rank);
    // The matches are by text number: names and titles holding the filter's text, names of its person.
    bool passes(RecordNumber record, const std::vector<char>& personMatches, const std::vector<char>& titleMatches,
                const std::vector<char>& exactPerson) const;
    void refilter();
    const std::vector<quint32>& ranks(LoanTable::Text text);
    QString cellText(RecordNumber record, int column) const;
    // "Дни": to the loan's return once it is returned, else to today; nothing for a loan with no calendar date.
    std::optional<qint64> daysShown(RecordNumber record) const;

    std::shared_ptr<const LoanTable> m_table;
    LoansFilter m_filter;
    std::vector<quint32> m_shown;
    std::vector<bool> m_isShown;     // by record number
    std::vector<quint32> m_ranks[4]; // of each text, in the locale's order; made when first sorted by it
    TDateTime m_today = 0;
};
