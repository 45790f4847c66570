#include "ui/overview/LoansModel.h"

#include "store/Collation.h"
#include "store/StillOut.h"
#include "store/TextLower.h"
#include "store/Win1251.h"
#include "ui/overview/Figures.h"

#include <algorithm>
#include <limits>

namespace {

using Text = LoanTable::Text;

// Which texts of a table hold `test`'s match, by number.
template <typename Test> std::vector<char> matchingTexts(const TextNumbers& texts, Test&& test) {
    std::vector<char> matches(texts.size());
    for (quint32 number = 0; number < texts.size(); ++number)
        matches[number] = test(texts.text(number));
    return matches;
}

std::optional<Text> textOfColumn(int column) {
    switch (column) {
    case LoansModel::Person:
        return Text::Person;
    case LoansModel::Phone:
        return Text::Phone;
    case LoansModel::Title:
        return Text::Title;
    case LoansModel::Kind:
        return Text::Kind;
    default:
        return std::nullopt;
    }
}

} // namespace

LoansModel::LoansModel(QObject* parent)
    : SortedTableModel(Date, parent), m_table(std::make_shared<LoanTable>()), m_dueDates(std::make_shared<DueDates>()) {
}

void LoansModel::setDueDates(std::shared_ptr<const DueDates> dates) {
    beginResetModel();
    m_dueDates = std::move(dates);
    refilter();
    endResetModel();
}

void LoansModel::setOverdueColours(const QColor& background, const QColor& text) {
    m_overdueBackground = background;
    m_overdueText = text;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::BackgroundRole, Qt::ForegroundRole});
}

quint64 LoansModel::fingerprintOf(RecordNumber record) const {
    const LoanTable& table = *m_table;
    return loanFingerprint(table.text(record, Text::Person), table.text(record, Text::Phone),
                           table.text(record, Text::Title), table.text(record, Text::Kind), table.lentByte(record),
                           table.row(record).loanDate);
}

std::optional<QDate> LoansModel::dueOf(RecordNumber record) const {
    return m_dueDates->dueOf(record, m_table->row(record).loanDate, [&] { return fingerprintOf(record); });
}

std::optional<QDate> LoansModel::ownDueOf(RecordNumber record) const {
    const DueEntry* entry = m_dueDates->entryAt(record);
    return entry && entry->fingerprint == fingerprintOf(record) ? std::optional(entry->due) : std::nullopt;
}

std::optional<qint64> LoansModel::daysOverdue(RecordNumber record) const {
    if (!m_table->isOpen(record))
        return std::nullopt;
    const auto due = dueOf(record);
    if (!due || *due >= m_todayDay)
        return std::nullopt;
    return due->daysTo(m_todayDay);
}

QString LoansModel::overdueText(RecordNumber record) const {
    const auto days = daysOverdue(record);
    if (!days)
        return {};
    return *days == 1 ? QStringLiteral("просрочен с 1 ден") : QStringLiteral("просрочен с %1 дни").arg(*days);
}

void LoansModel::setTable(std::shared_ptr<const LoanTable> table, std::shared_ptr<const DueDates> dates) {
    beginResetModel();
    m_table = std::move(table);
    if (dates)
        m_dueDates = std::move(dates);
    for (auto& ranks : m_ranks)
        ranks.clear();
    refilter();
    endResetModel();
}

void LoansModel::setFilter(const LoansFilter& filter) {
    beginResetModel();
    m_filter = filter;
    refilter();
    endResetModel();
}

bool LoansModel::passes(RecordNumber record, const std::vector<char>& personMatches,
                        const std::vector<char>& titleMatches, const std::vector<char>& exactPerson) const {
    const LoanTable& table = *m_table;
    const LoanTable::Row& row = table.row(record);
    switch (m_filter.show) {
    case LoansFilter::Show::Open:
        if (!table.isOpen(record))
            return false;
        break;
    case LoansFilter::Show::Returned:
        if (table.returnDate(record) == 0)
            return false;
        break;
    case LoansFilter::Show::All:
        break;
    }
    if (m_filter.lent && !table.isLent(record, *m_filter.lent))
        return false;
    if (!m_filter.loweredText.isEmpty() && !personMatches[row.person] && !titleMatches[row.title])
        return false;
    if (m_filter.person && !exactPerson[row.person])
        return false;
    if (m_filter.olderThanDays) {
        const auto days = daysOut(row.loanDate, m_today);
        if (!days || *days <= *m_filter.olderThanDays)
            return false;
    }
    if (m_filter.dueBefore) {
        if (!table.isOpen(record))
            return false;
        const auto due = dueOf(record);
        return due && *due < *m_filter.dueBefore;
    }
    return true;
}

void LoansModel::refilter() {
    m_today = Now();
    m_todayDay = dayOf(m_today);
    const QByteArray needle = m_filter.loweredText;
    const auto contains = [&needle](QByteArrayView text) { return containsIgnoringCase(text, needle); };
    std::vector<char> personMatches, titleMatches, exactPerson;
    if (!needle.isEmpty()) {
        personMatches = matchingTexts(m_table->texts(Text::Person), contains);
        titleMatches = matchingTexts(m_table->texts(Text::Title), contains);
    }
    if (m_filter.person)
        exactPerson = matchingTexts(m_table->texts(Text::Person),
                                    [&](QByteArrayView name) { return equalsIgnoringCase(name, *m_filter.person); });
    m_shown.clear();
    m_shown.reserve(size_t(m_table->size())); // room that growing by doubling would take twice over
    m_isShown.assign(size_t(m_table->size()), false);
    for (RecordNumber record = 0; record < m_table->size(); ++record)
        if (passes(record, personMatches, titleMatches, exactPerson)) {
            m_shown.push_back(quint32(record));
            m_isShown[size_t(record)] = true;
        }
    sortRows();
}

const std::vector<quint32>& LoansModel::ranks(Text text) {
    std::vector<quint32>& ranks = m_ranks[int(text)];
    const TextNumbers& texts = m_table->texts(text);
    if (ranks.size() == texts.size())
        return ranks;
    const std::vector<quint32> order =
        localeCollation(Qt::CaseInsensitive).order(texts.size(), [&texts](quint32 number) {
            return texts.text(number);
        });
    ranks.assign(order.size(), 0);
    for (quint32 rank = 0; rank < order.size(); ++rank)
        ranks[order[rank]] = rank;
    return ranks;
}

// The keys are made once and sorted side by side with the records: a comparison then reads two neighbouring
// entries, not two rows anywhere in the table.
template <typename Key> void LoansModel::sortByKey(Key&& key) {
    const bool descending = this->descending();
    const auto recordBefore = [&](quint32 a, quint32 b) { return descending ? key(b) < key(a) : key(a) < key(b); };
    if (std::is_sorted(m_shown.begin(), m_shown.end(), recordBefore)) // loans are mostly recorded in order
        return;
    using KeyType = decltype(key(0));
    std::vector<std::pair<KeyType, quint32>> keyed;
    keyed.reserve(m_shown.size());
    for (const quint32 record : m_shown)
        keyed.emplace_back(key(record), record);
    const auto before = [descending](const auto& a, const auto& b) {
        return descending ? b.first < a.first : a.first < b.first;
    };
    std::stable_sort(keyed.begin(), keyed.end(), before);
    for (size_t row = 0; row < keyed.size(); ++row)
        m_shown[row] = keyed[row].second;
}

// For keys of fewer ranks than rows (a text's, a direction's): the records are counted by rank, which gives
// each its place, records of one rank keeping their order. They are then moved to their places in place, a
// cycle of places after another, where a second list of the rows would take room for a million more numbers.
template <typename Rank> void LoansModel::sortByRank(quint32 ranks, Rank&& rank) {
    std::vector<quint32> placeOfRow(m_shown.size());
    std::vector<quint32> places(size_t(ranks) + 1);
    for (size_t row = 0; row < m_shown.size(); ++row) {
        const quint32 itsRank = rank(m_shown[row]);
        placeOfRow[row] = descending() ? ranks - 1 - itsRank : itsRank;
        ++places[placeOfRow[row] + 1];
    }
    for (size_t at = 1; at < places.size(); ++at)
        places[at] += places[at - 1];
    for (quint32& place : placeOfRow)
        place = places[place]++;
    // Each swap puts one record at its place for good.
    for (size_t row = 0; row < m_shown.size(); ++row)
        while (placeOfRow[row] != row) {
            const quint32 to = placeOfRow[row];
            std::swap(m_shown[row], m_shown[to]);
            std::swap(placeOfRow[row], placeOfRow[to]);
        }
}

void LoansModel::sortRows() {
    const LoanTable& table = *m_table;
    if (const auto text = textOfColumn(sortColumn())) {
        const std::vector<quint32>& rank = ranks(*text);
        sortByRank(quint32(rank.size()), [&](quint32 record) { return rank[table.textNumber(record, *text)]; });
        return;
    }
    switch (sortColumn()) {
    case Record:
        sortByKey([](quint32 record) { return record; });
        break;
    case Date:
        sortByKey([&](quint32 record) { return oldestFirstKey(table.row(record).loanDate); });
        break;
    case Days: // the fewest days first, loans with none ("?") last
        sortByKey([&](quint32 record) { return daysShown(record).value_or(std::numeric_limits<qint64>::max()); });
        break;
    case Direction:
        sortByRank(256, [&](quint32 record) { return table.lentByte(record); });
        break;
    case Returned:
        sortByKey([&](quint32 record) { return table.returnDate(record); });
        break;
    case Due: // loans without a due date last
        sortByKey([&](quint32 record) {
            const auto due = dueOf(record);
            return due ? due->toJulianDay() : std::numeric_limits<qint64>::max();
        });
        break;
    default:
        break;
    }
}

std::optional<qint64> LoansModel::daysShown(RecordNumber record) const {
    const TDateTime returned = m_table->returnDate(record);
    return daysOut(m_table->row(record).loanDate, returned != 0 && isCalendarValue(returned) ? returned : m_today);
}

std::optional<int> LoansModel::rowOf(RecordNumber record) const {
    const auto found = std::find(m_shown.begin(), m_shown.end(), quint32(record));
    return found == m_shown.end() ? std::nullopt : std::optional(int(found - m_shown.begin()));
}

ShownFigures LoansModel::figures() const {
    ShownFigures figures;
    figures.count = qsizetype(m_shown.size());
    const std::optional<quint32> money = m_table->texts(Text::Kind).find(QByteArrayView(moneyKind));
    if (!money)
        return figures;
    forEachShownOpen([&](RecordNumber record) {
        if (m_table->textNumber(record, Text::Kind) != *money)
            return;
        figures.anyMoney = true;
        const auto amount = amountIn(m_table->text(record, Text::Title));
        if (!amount)
            ++figures.unknownAmounts;
        else
            (m_table->isLent(record, true) ? figures.lent : figures.borrowed) += *amount;
    });
    return figures;
}

void LoansModel::forEachShownOpen(const std::function<void(RecordNumber record)>& see) const {
    for (RecordNumber record = 0; record < RecordNumber(m_isShown.size()); ++record)
        if (m_isShown[size_t(record)] && m_table->isOpen(record))
            see(record);
}

int LoansModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int LoansModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString LoansModel::cellText(RecordNumber record, int column) const {
    const LoanTable& table = *m_table;
    const LoanTable::Row& row = table.row(record);
    if (const auto text = textOfColumn(column))
        return fromWin1251(table.text(record, *text));
    switch (column) {
    case Record:
        return QString::number(record);
    case Date:
        return isCalendarValue(row.loanDate) && row.loanDate != 0 ? DateTimeText(row.loanDate) : dayText(row.loanDate);
    case Days: {
        const auto days = daysShown(record);
        return days ? QString::number(*days) : QStringLiteral("?");
    }
    case Direction:
        return directionText(table.lentByte(record));
    case Returned: {
        const TDateTime returned = table.returnDate(record);
        return returned == 0 || !isCalendarValue(returned) ? dayText(returned) : DateTimeText(returned);
    }
    case Due: {
        const auto due = dueOf(record);
        if (!due)
            return {};
        const QString late = overdueText(record);
        const QString day = dayText(startOfDay(*due));
        return late.isEmpty() ? day : QStringLiteral("%1, %2").arg(day, late);
    }
    default:
        return {};
    }
}

QVariant LoansModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return cellText(recordAt(index.row()), index.column());
    if (role == Qt::TextAlignmentRole && (index.column() == Record || index.column() == Days))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole || role == Qt::AccessibleDescriptionRole) {
        const RecordNumber record = recordAt(index.row());
        if (m_dueDates->isEmpty() || !daysOverdue(record))
            return {};
        if (role == Qt::AccessibleDescriptionRole)
            return overdueText(record);
        const QColor& colour = role == Qt::BackgroundRole ? m_overdueBackground : m_overdueText;
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    return {};
}

QVariant LoansModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const titles[] = {"№",       "Дата",     "Дни", "Посока", "Човек",
                                         "Телефон", "Заглавие", "Вид", "Върнат", "Срок"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(titles[section]);
}
