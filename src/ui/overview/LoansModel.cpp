#include "ui/overview/LoansModel.h"

#include "store/files/LoanKinds.h"
#include "store/ledger/StillOut.h"
#include "store/text/Collation.h"
#include "store/text/TextLower.h"
#include "store/text/Win1251.h"
#include "ui/overview/Figures.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <limits>

namespace {

using Text = LoanTable::Text;

// Which texts of a table hold `test`'s match, by number.
template <typename Test> std::vector<char> matchingTexts(const TextNumbers& texts, Test&& test) {
    // Indexed by text number. The test runs once for each text, however many loans share it.
    std::vector<char> matches(texts.size());
    for (quint32 number = 0; number < texts.size(); ++number)
        matches[number] = test(texts.text(number));
    return matches;
}

// A stored date in an order of all its bits: as `<` orders numbers (-0 before 0), a NaN, which `<` cannot
// order, after every number (before them with its sign bit set).
quint64 totalOrderOf(TDateTime date) {
    const quint64 bits = std::bit_cast<quint64>(date);
    return bits >> 63 ? ~bits : bits | (quint64(1) << 63);
}

// Columns that hold a numbered text; for the others the result is empty and the caller works from
// the row's own values.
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

LoansModel::LoansModel(QObject* parent) : SortedTableModel(Date, parent), m_dueDates(std::make_shared<DueDates>()) {}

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
    const LoanTable& table = m_table;
    return loanFingerprint(table.text(record, Text::Person), table.text(record, Text::Phone),
                           table.text(record, Text::Title), table.text(record, Text::Kind), table.lentByte(record),
                           table.row(record).loanDate);
}

std::optional<QDate> LoansModel::dueOf(RecordNumber record) const {
    return m_dueDates->dueOf(record, m_table.row(record).loanDate, [&] { return fingerprintOf(record); });
}

std::optional<QDate> LoansModel::ownDueOf(RecordNumber record) const {
    const DueEntry* entry = m_dueDates->entryAt(record);
    return entry && entry->fingerprint == fingerprintOf(record) ? std::optional(entry->due) : std::nullopt;
}

std::optional<qint64> LoansModel::daysOverdue(RecordNumber record) const {
    if (!m_table.isOpen(record))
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

void LoansModel::setTable(LoanTable table, std::shared_ptr<const DueDates> dates) {
    beginResetModel();
    m_table = std::move(table);
    if (dates)
        m_dueDates = std::move(dates);
    for (auto& ranks : m_ranks)
        ranks.clear();
    refilter();
    endResetModel();
}

void LoansModel::setFilter(const LoanFilter& filter) {
    beginResetModel();
    m_filter = filter;
    refilter();
    endResetModel();
}

bool LoansModel::passes(RecordNumber record, const TextMatches& matches) const {
    const LoanTable& table = m_table;
    const LoanTable::Row& row = table.row(record);
    if (!showsState(m_filter.show, table.returnDate(record), table.lentByte(record)) ||
        (m_filter.lent && !table.isLent(record, *m_filter.lent)))
        return false;
    // The text rules of the filter, each text asked once for all the rows that hold it.
    const auto holds = [&](const std::vector<char>& known, Text text, auto&& test) {
        const quint32 number = table.textNumber(record, text);
        return number < known.size() ? known[number] != 0 : test(table.text(record, text));
    };
    const auto containsText = [&](QByteArrayView text) { return containsIgnoringCase(text, m_filter.loweredText); };
    if (!m_filter.loweredText.isEmpty() && !holds(matches.person, Text::Person, containsText) &&
        !holds(matches.title, Text::Title, containsText))
        return false;
    if (m_filter.person && !holds(matches.exactPerson, Text::Person,
                                  [&](QByteArrayView name) { return equalsIgnoringCase(name, *m_filter.person); }))
        return false;
    if (!isOldEnough(m_filter, row.loanDate, m_today))
        return false;
    return !m_filter.dueBefore || isDueInTime(m_filter, table.isOpen(record), dueOf(record));
}

void LoansModel::refilter() {
    m_today = Now();
    m_todayDay = dayOf(m_today);
    const QByteArray needle = m_filter.loweredText;
    const auto contains = [&needle](QByteArrayView text) { return containsIgnoringCase(text, needle); };
    TextMatches matches;
    if (!needle.isEmpty()) {
        matches.person = matchingTexts(m_table.texts(Text::Person), contains);
        matches.title = matchingTexts(m_table.texts(Text::Title), contains);
    }
    if (m_filter.person)
        matches.exactPerson = matchingTexts(m_table.texts(Text::Person), [&](QByteArrayView name) {
            return equalsIgnoringCase(name, *m_filter.person);
        });
    m_shown.clear();
    m_shown.reserve(size_t(m_table.size())); // room that growing by doubling would take twice over
    m_isShown.assign(size_t(m_table.size()), false);
    m_figures = {};
    m_moneyShown = 0;
    m_moneyKind = m_table.texts(Text::Kind).find(moneyKind);
    for (RecordNumber record = 0; record < m_table.size(); ++record)
        if (passes(record, matches)) {
            m_shown.push_back(quint32(record));
            m_isShown[size_t(record)] = true;
            count(record, 1);
        }
    sortRows();
}

void LoansModel::count(RecordNumber record, int sign) {
    m_figures.count += sign;
    if (!m_table.isOpen(record))
        return;
    if (!m_moneyKind || m_table.textNumber(record, Text::Kind) != *m_moneyKind)
        return;
    m_moneyShown += sign;
    m_figures.anyMoney = m_moneyShown > 0;
    const auto amount = amountIn(m_table.text(record, Text::Title));
    if (!amount)
        m_figures.unknownAmounts += sign;
    else
        (m_table.isLent(record, true) ? m_figures.lent : m_figures.borrowed) += sign * *amount;
}

bool LoansModel::before(quint32 a, quint32 b) const {
    const bool ahead = keyBefore(descending() ? b : a, descending() ? a : b);
    if (ahead || keyBefore(descending() ? a : b, descending() ? b : a))
        return ahead;
    const double dateOfA = oldestFirstKey(m_table.row(a).loanDate);
    const double dateOfB = oldestFirstKey(m_table.row(b).loanDate);
    return dateOfA < dateOfB || (!(dateOfB < dateOfA) && a < b);
}

bool LoansModel::keyBefore(quint32 a, quint32 b) const {
    const LoanTable& table = m_table;
    if (const auto text = textOfColumn(sortColumn())) {
        const std::vector<quint32>& rank = m_ranks[int(*text)];
        const quint32 first = table.textNumber(a, *text);
        const quint32 second = table.textNumber(b, *text);
        if (first < rank.size() && second < rank.size())
            return rank[first] < rank[second];
        // A text added since the ranks were learnt: as the ranks would order the two, the same texts alike,
        // the collator's order, and texts it finds equal by their numbers. (Added again, a text met before
        // has a number of its own: among texts the collator finds equal to it, such as the same name in
        // other letters' case, it comes after them, where the ranks learnt anew put it with its first.)
        const QByteArrayView textOfA = table.texts(*text).text(first);
        const QByteArrayView textOfB = table.texts(*text).text(second);
        if (textOfA == textOfB)
            return false;
        const Win1251Collation& collation = localeCollation(Qt::CaseInsensitive);
        if (collation.order(std::vector<QByteArrayView>{textOfB, textOfA})[0] == 1)
            return true;
        if (collation.order(std::vector<QByteArrayView>{textOfA, textOfB})[0] == 1)
            return false;
        return first < second;
    }
    switch (sortColumn()) {
    case Record:
        return a < b;
    case Date:
        return oldestFirstKey(table.row(a).loanDate) < oldestFirstKey(table.row(b).loanDate);
    case Days:
        return daysShown(a).value_or(std::numeric_limits<qint64>::max()) <
               daysShown(b).value_or(std::numeric_limits<qint64>::max());
    case Direction:
        return table.lentByte(a) < table.lentByte(b);
    case Returned:
        return totalOrderOf(table.returnDate(a)) < totalOrderOf(table.returnDate(b));
    case Due:
        return dueKey(a) < dueKey(b);
    default:
        return false;
    }
}

// After the rows it would follow in the order asked for, and after those of an equal key, which are
// before it in the file.
void LoansModel::showRecord(RecordNumber record) {
    const auto at = std::upper_bound(m_shown.begin(), m_shown.end(), quint32(record),
                                     [this](quint32 added, quint32 shown) { return before(added, shown); });
    const int row = int(at - m_shown.begin());
    beginInsertRows({}, row, row);
    m_shown.insert(at, quint32(record));
    m_isShown[size_t(record)] = true;
    count(record, 1);
    endInsertRows();
}

void LoansModel::hideRow(int row) {
    beginRemoveRows({}, row, row);
    m_isShown[size_t(recordAt(row))] = false;
    m_shown.erase(m_shown.begin() + row);
    endRemoveRows();
}

bool LoansModel::append(const RecordBlock& added) {
    // Each added row moves the rows after it; past a sixteenth of the rows, filtering them all anew is less.
    if (added.count > 64 && added.count > qsizetype(m_shown.size()) / 16) {
        beginResetModel();
        m_table.append(added);
        refilter();
        endResetModel();
        return true;
    }
    m_table.append(added);
    m_moneyKind = m_table.texts(Text::Kind).find(moneyKind);
    m_isShown.resize(size_t(m_table.size()), false);
    for (RecordNumber record = added.first; record < m_table.size(); ++record)
        if (passes(record, {}))
            showRecord(record);
    return false;
}

void LoansModel::setReturnDates(const std::vector<TDateTime>& returnDates) {
    const RecordNumber records = std::min(m_table.size(), RecordNumber(returnDates.size()));
    for (RecordNumber record = 0; record < records; ++record)
        setReturnDate(record, returnDates[size_t(record)]);
}

void LoansModel::setReturnDate(RecordNumber record, TDateTime date) {
    if (record < 0 || record >= m_table.size() || sameStoredDate(date, m_table.returnDate(record)))
        return;
    std::optional<int> row;
    if (m_isShown[size_t(record)]) {
        row = rowOf(record);
        count(record, -1);
    }
    m_table.setReturnDate(record, date);
    const bool shown = passes(record, {});
    if (row && shown && sortColumn() != Returned && sortColumn() != Days) { // the days of a returned loan stop
        count(record, 1);
        emit dataChanged(index(*row, 0), index(*row, ColumnCount - 1));
        return;
    }
    if (row)
        hideRow(*row);
    if (shown)
        showRecord(record);
}

const std::vector<quint32>& LoansModel::ranks(Text text) {
    std::vector<quint32>& ranks = m_ranks[int(text)];
    const TextNumbers& texts = m_table.texts(text);
    if (ranks.size() == texts.size())
        return ranks;
    const std::vector<quint32> order =
        localeCollation(Qt::CaseInsensitive).order(texts.size(), [&texts](quint32 number) {
            return texts.text(number);
        });
    ranks.assign(order.size(), 0);
    for (quint32 rank = 0; rank < order.size(); ++rank)
        ranks[order[rank]] = rank;
    // A text added again as the file grew has a number of its own, and the rank of the text as first met:
    // the same text is among those the collator finds equal, next to each other in its order.
    QHash<QByteArrayView, quint32> firstInGroup;
    for (quint32 start = 0, end = 0; start < order.size(); start = end) {
        const QByteArrayView first = texts.text(order[start]);
        for (end = start + 1; end < order.size() && equalsIgnoringCase(texts.text(order[end]), first); ++end)
            ;
        if (end - start == 1)
            continue;
        firstInGroup.clear();
        for (quint32 at = start; at < end; ++at) {
            const auto known = firstInGroup.constFind(texts.text(order[at]));
            if (known == firstInGroup.constEnd())
                firstInGroup.insert(texts.text(order[at]), ranks[order[at]]);
            else
                ranks[order[at]] = *known;
        }
    }
    return ranks;
}

// The records sorted in their own list, their keys read from the table: a list of keys beside them would
// take four times the room of the list itself at a million loans. Loans of one key go by date, then by their
// number, so that the order is whole and needs no room of its own to keep them so.
template <typename Key> void LoansModel::sortByKey(Key&& key, bool descending) {
    const auto date = dateKey();
    const auto recordBefore = [&](quint32 a, quint32 b) {
        const auto first = key(a);
        const auto second = key(b);
        if (first != second)
            return descending ? second < first : first < second;
        const double dateOfA = date(a);
        const double dateOfB = date(b);
        return dateOfA != dateOfB ? dateOfA < dateOfB : a < b;
    };
    if (std::is_sorted(m_shown.begin(), m_shown.end(), recordBefore)) // loans are mostly recorded in order
        return;
    std::sort(m_shown.begin(), m_shown.end(), recordBefore);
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

// By a date or a number, loans of one key in date order, oldest first, then in file order; by a text or the
// direction, in the order they had, which is by date when sorted from the list as it opens. A loan added
// later has its place among them by its date.
void LoansModel::sortRows() {
    const LoanTable& table = m_table;
    if (const auto text = textOfColumn(sortColumn())) {
        for (const Text other : {Text::Person, Text::Phone, Text::Title, Text::Kind})
            if (other != *text) // learnt again when sorted by it again: a million titles' ranks take 4 MB
                std::vector<quint32>().swap(m_ranks[int(other)]);
        const std::vector<quint32>& rank = ranks(*text);
        sortByRank(quint32(rank.size()), [&](quint32 record) { return rank[table.textNumber(record, *text)]; });
        return;
    }
    switch (sortColumn()) {
    case Record:
        sortByKey([](quint32 record) { return record; }, descending());
        break;
    case Date:
        sortByKey(dateKey(), descending());
        break;
    case Days: // the fewest days first, loans with none ("?") last
        sortByKey([&](quint32 record) { return daysShown(record).value_or(std::numeric_limits<qint64>::max()); },
                  descending());
        break;
    case Direction:
        sortByRank(256, [&](quint32 record) { return table.lentByte(record); });
        break;
    case Returned:
        sortByKey([&](quint32 record) { return totalOrderOf(table.returnDate(record)); }, descending());
        break;
    case Due: // loans without a due date last
        sortByKey([&](quint32 record) { return dueKey(record); }, descending());
        break;
    default:
        break;
    }
}

qint64 LoansModel::dueKey(RecordNumber record) const {
    const auto due = dueOf(record);
    return due ? due->toJulianDay() : std::numeric_limits<qint64>::max();
}

std::optional<qint64> LoansModel::daysShown(RecordNumber record) const {
    const TDateTime returned = m_table.returnDate(record);
    return daysOut(m_table.row(record).loanDate, returned != 0 && isCalendarValue(returned) ? returned : m_today);
}

std::optional<int> LoansModel::rowOf(RecordNumber record) const {
    // A plain search from the start, since the rows are in the order of the sorted column and not
    // of record numbers. A record the filter hides gives no row.
    const auto found = std::find(m_shown.begin(), m_shown.end(), quint32(record));
    return found == m_shown.end() ? std::nullopt : std::optional(int(found - m_shown.begin()));
}

void LoansModel::forEachShownOpen(const std::function<void(RecordNumber record)>& see) const {
    for (RecordNumber record = 0; record < RecordNumber(m_isShown.size()); ++record)
        if (m_isShown[size_t(record)] && m_table.isOpen(record))
            see(record);
}

int LoansModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int LoansModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString LoansModel::cellText(RecordNumber record, int column) const {
    const LoanTable& table = m_table;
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
