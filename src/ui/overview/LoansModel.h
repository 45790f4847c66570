#pragma once

// The overview's loans: the rows of the loan table that the filter lets through, in the order asked for.
// The model keeps only their record numbers; a cell's text is decoded when it is shown.

#include "store/files/DueDates.h"
#include "store/ledger/LoanFilter.h"
#include "store/ledger/LoanTable.h"
#include "store/text/MoneyInTitles.h"

#include "ui/overview/SortedTableModel.h"
#include <QByteArray>
#include <QColor>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    enum Column { Record, Date, Days, Direction, Person, Phone, Title, Kind, Returned, Due, ColumnCount };

    explicit LoansModel(QObject* parent = nullptr);

    // With `dates`, the due dates the rows of the table show (see setDueDates); without, those shown so far.
    void setTable(LoanTable table, std::shared_ptr<const DueDates> dates = nullptr);
    // The records the file grew by, as it grew: each shown one is put in its place among the rows, the views
    // keeping their current and selected rows. So many that this would take longer than filtering anew,
    // the rows are made again; true then.
    bool append(const RecordBlock& added);
    // Every record's return date as stored now: the loans whose date changed are shown, hidden or shown
    // anew where the filter and the order now put them.
    void setReturnDates(const std::vector<TDateTime>& returnDates);
    // The same for one record, as this window wrote it.
    void setReturnDate(RecordNumber record, TDateTime date);
    void setFilter(const LoanFilter& filter);
    // The due dates the rows show and the filter reads; none until given.
    void setDueDates(std::shared_ptr<const DueDates> dates);
    const DueDates& dueDates() const { return *m_dueDates; }
    // Overdue rows are drawn in this pair: a background and the text that reads on it.
    void setOverdueColours(const QColor& background, const QColor& text);
    const LoanFilter& filter() const { return m_filter; }
    const LoanTable& table() const { return m_table; }

    RecordNumber recordAt(int row) const { return RecordNumber(m_shown[size_t(row)]); }
    std::optional<int> rowOf(RecordNumber record) const;
    const ShownFigures& figures() const { return m_figures; }
    // When the loan of `record` should be back: its own due date when its entry fits it, else the default.
    std::optional<QDate> dueOf(RecordNumber record) const;
    // Its own due date alone, as the date field edits it.
    std::optional<QDate> ownDueOf(RecordNumber record) const;
    // Days past its due date, for a loan still out; none when it is not past.
    std::optional<qint64> daysOverdue(RecordNumber record) const;
    // "просрочен с 12 дни", what a reader hears of an overdue row; empty for the others.
    QString overdueText(RecordNumber record) const;
    QDate today() const { return m_todayDay; }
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
    template <typename Key> void sortByKey(Key&& key, bool descending);
    auto dateKey() const {
        return [this](quint32 record) { return oldestFirstKey(m_table.row(record).loanDate); };
    }
    template <typename Rank> void sortByRank(quint32 ranks, Rank&& rank);
    // The matches are by text number: names and titles holding the filter's text, names of its person; a
    // text numbered beyond them is tested itself.
    struct TextMatches {
        std::vector<char> person, title, exactPerson;
    };
    bool passes(RecordNumber record, const TextMatches& matches) const;
    void refilter();
    // Whether `a` comes before `b` in the order asked for; loans of one key by date, then in file order.
    bool before(quint32 a, quint32 b) const;
    // Whether the key of the sort column of `a` is before that of `b`, ascending.
    bool keyBefore(quint32 a, quint32 b) const;
    void showRecord(RecordNumber record);
    void hideRow(int row);
    // Counts `record` into the figures (`sign` 1) or out of them (-1).
    void count(RecordNumber record, int sign);
    const std::vector<quint32>& ranks(LoanTable::Text text);
    QString cellText(RecordNumber record, int column) const;
    // "Дни": to the loan's return once it is returned, else to today; nothing for a loan with no calendar date.
    std::optional<qint64> daysShown(RecordNumber record) const;
    qint64 dueKey(RecordNumber record) const; // loans without a due date after all others

    LoanTable m_table;
    LoanFilter m_filter;
    ShownFigures m_figures;
    qsizetype m_moneyShown = 0;         // of the open loans shown, those of money
    std::optional<quint32> m_moneyKind; // the number of the kind "Пари", once a loan has it
    std::vector<quint32> m_shown;
    std::vector<bool> m_isShown;     // by record number
    std::vector<quint32> m_ranks[4]; // of each text, in the locale's order; made when first sorted by it
    quint64 fingerprintOf(RecordNumber record) const;
    TDateTime m_today = 0;
    QDate m_todayDay;
    std::shared_ptr<const DueDates> m_dueDates;
    QColor m_overdueBackground;
    QColor m_overdueText;
};
