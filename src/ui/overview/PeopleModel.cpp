/*
 * Turns per-person balances into table rows that can be shown and sorted. A row is a position in
 * `m_order`, whose values are person numbers, and those numbers also index `m_people` and
 * `m_overdue`. Sorting rearranges `m_order` and leaves the other two alone, so a person keeps
 * their number until `setPeople` brings new data. The base class holds the sort column and
 * direction and calls `sortRows` and `rowOfItem`. `countOf` serves both `data` and `sortRows`, so
 * a count column is ordered by the very numbers it shows.
 */
#include "ui/overview/PeopleModel.h"

#include "store/text/Collation.h"
#include "store/text/TextLower.h"
#include "store/text/Win1251.h"
#include "ui/overview/Figures.h"

#include <algorithm>
#include <limits>
#include <numeric>

PeopleModel::PeopleModel(QObject* parent) : SortedTableModel(Name, parent) {}

void PeopleModel::setPeople(Balances people, std::vector<int> overdue) {
    beginResetModel();
    m_people = std::move(people);
    m_overdue = std::move(overdue);
    // `countOf` indexes this by person number without a check, so it needs one entry a person: a
    // short list, such as the default empty one, is filled up with zeros.
    m_overdue.resize(m_people.size());
    m_order.resize(m_people.size());
    // Inside the reset, so the views meet the new rows already in the column and direction chosen
    // before.
    sortRows();
    endResetModel();
}

std::optional<int> PeopleModel::countOf(quint32 person, int column) const {
    const LoanCounts& counts = m_people.counts(person);
    switch (column) {
    case Lent:
        return counts.openLent;
    case Borrowed:
        return counts.openBorrowed;
    case Returned:
        return counts.returned;
    case Overdue:
        return m_overdue[person];
    default:
        return std::nullopt;
    }
}

std::optional<int> PeopleModel::rowOfItem(quint64 person) const {
    // Relies on the person being in `m_order`; `sort` asks for numbers read from it just before,
    // and sorting keeps the same set of numbers.
    return int(std::find(m_order.begin(), m_order.end(), quint32(person)) - m_order.begin());
}

void PeopleModel::sortRows() {
    std::iota(m_order.begin(), m_order.end(), 0);
    std::vector<quint32> rank(m_people.size());
    if (sortColumn() == Name) {
        const auto order = localeCollation(Qt::CaseInsensitive).order(quint32(m_people.size()), [this](quint32 person) {
            return m_people.name(person);
        });
        // Turns the list of persons by place into a place for each person: an order of {2, 0, 1}
        // gives the ranks {1, 2, 0}.
        for (quint32 at = 0; at < order.size(); ++at)
            rank[order[at]] = at;
    }
    const auto key = [&](quint32 person) -> double {
        if (const auto count = countOf(person, sortColumn()))
            return *count;
        const LoanCounts& counts = m_people.counts(person);
        switch (sortColumn()) {
        case Oldest:
            // A person without such a date comes after all dated ones when ascending, and before
            // them when descending.
            return counts.oldestOpen.value_or(std::numeric_limits<double>::infinity());
        case Balance:
            return double(counts.balance);
        default:
            return rank[person];
        }
    };
    // Equal keys stay in person-number order both ways, since descending swaps the operands
    // instead of reversing the result: keys 5, 7, 5 give persons 0, 2, 1 ascending and 1, 0, 2
    // descending.
    std::stable_sort(m_order.begin(), m_order.end(),
                     [&](quint32 a, quint32 b) { return descending() ? key(b) < key(a) : key(a) < key(b); });
}

std::optional<int> PeopleModel::rowOf(QByteArrayView name) const {
    for (size_t row = 0; row < m_order.size(); ++row)
        if (equalsIgnoringCase(m_people.name(m_order[row]), name))
            return int(row);
    return std::nullopt;
}

int PeopleModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_order.size());
}

int PeopleModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PeopleModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole && index.column() != Name && index.column() != Oldest)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (const auto count = countOf(m_order[size_t(index.row())], index.column()))
        return *count;
    const LoanCounts& counts = countsAt(index.row());
    switch (index.column()) {
    case Name:
        return fromWin1251(nameAt(index.row()));
    case Oldest: {
        QString text = counts.oldestOpen ? dayText(*counts.oldestOpen) : QString();
        // The comma is put in when a date stands before it; with undated loans alone the text
        // begins with the words.
        if (counts.undatedOpen > 0)
            text += QStringLiteral("%1без календарна дата %2").arg(text.isEmpty() ? "" : ", ").arg(counts.undatedOpen);
        return text;
    }
    case Balance: {
        QString text = moneyText(counts.balance);
        if (counts.unknownAmounts > 0)
            text += QStringLiteral(" (сума неизвестна: %1)").arg(counts.unknownAmounts);
        return text;
    }
    default:
        return {};
    }
}

QVariant PeopleModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Indexed by section, so the titles must keep the order of the `Column` enum.
    static const char* const titles[] = {"Човек", "Дадени", "Взети", "Върнати", "Най-стар заем", "Пари", "Просрочени"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(titles[section]);
}
