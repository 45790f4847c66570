/*
 * Answers questions about the loans as a whole: which are outstanding and in what order, how each
 * person's balance stands, what sum a title names, and what in the two data files deserves a
 * report. The scans share one pattern: worker threads handle blocks of records in per-thread
 * storage, then a second callback joins each block's result to the whole in file order. A scan
 * that fails midway returns what it found together with the failure, in a Partial. amountIn feeds
 * the balances, and daysOut and oldestFirstKey feed the outstanding loans.
 */
#include "store/Ledger.h"

#include "store/Catalogue.h"
#include "store/IoError.h"
#include "store/PerThread.h"
#include "store/RecordKeys.h"
#include "store/TextLower.h"

#include <QFileInfo>

#include <algorithm>
#include <future>
#include <iterator>
#include <limits>

namespace {

struct Field {
    const char* name;
    qsizetype offset;
    int capacity;
};

// Each text is a length byte followed by its capacity in bytes, so an offset is the previous
// offset plus one plus the previous capacity: 0 + 1 + 80 = 81, 81 + 1 + 80 = 162, 162 + 1 + 255 =
// 418.
constexpr Field textFields[] = {{"името", 0, 80}, {"телефона", 81, 80}, {"заглавието", 162, 255}, {"вида", 418, 20}};

// A date as a record holds it, where 0 stands for no date: whether it is a date, or no date at all.
bool isCalendarDate(TDateTime value) {
    return value == 0 || isCalendarValue(value);
}

// Whether a date is shown as one: neither no date (0) nor a value no calendar can stand for.
bool isShownDate(TDateTime value) {
    // 0 needs its own test, since as a calendar value it is 30 December 1899.
    return value != 0 && isCalendarValue(value);
}

// A record the program never writes: every loan has a name. A file whose new size reached the disk
// before its data (a power cut) reads as zero bytes there.
template <typename Add> void checkNoRecordIsBlank(const LoanRecordView& record, Add&& add) {
    const char* image = record.image();
    // Tested before the name, which is empty in such a record too, so that only the more telling
    // finding is added.
    if (std::all_of(image, image + loanRecordSize, [](char byte) { return byte == 0; }))
        add(QStringLiteral("записът е само нулеви байтове: недописан запис"));
    else if (record.personName().isEmpty())
        add(QStringLiteral("името е празно"));
}

void checkRecord(const LoanRecordView& record, RecordNumber number, std::vector<Finding>& findings) {
    const auto add = [&](const QString& what) {
        findings.push_back({QString::fromLatin1(loanFileName), number, what});
    };
    checkNoRecordIsBlank(record, add);
    for (const Field& field : textFields) {
        // Read as unsigned: where char is signed, a length byte of 200 would become -56 and pass
        // the test.
        const int length = static_cast<unsigned char>(record.image()[field.offset]);
        if (length > field.capacity)
            add(QStringLiteral("дължината на %1 е %2, повече от %3")
                    .arg(QString::fromUtf8(field.name))
                    .arg(length)
                    .arg(field.capacity));
    }
    if (record.lentByte() > 1)
        add(QStringLiteral("посоката е %1, нито 0, нито 1").arg(record.lentByte()));
    if (!isCalendarDate(record.loanDate()))
        add(QStringLiteral("датата на заема не е календарна дата"));
    // The order of the two dates is judged only when both pass. A loan without a date counts as 0,
    // so a return after the epoch is never reported as earlier than it.
    if (!isCalendarDate(record.returnDate()))
        add(QStringLiteral("датата на връщане не е календарна дата"));
    else if (record.isReturned() && isCalendarDate(record.loanDate()) && record.returnDate() < record.loanDate())
        add(QStringLiteral("върнат е преди да бъде даден"));
}

// The records read on several threads at once, their findings in file order; a partial record at the end
// is one more finding.
void checkLoans(std::vector<Finding>& findings) {
    if (!QFileInfo::exists(QString::fromLatin1(loanFileName)))
        return;
    Partial<std::vector<Finding>> checked = collectInTurns<std::vector<Finding>>(
        OpenMode::Checked,
        [](std::vector<Finding>& found, const LoanRecordView& record, RecordNumber number) {
            checkRecord(record, number, found);
        },
        appendLater<Finding>);
    // A partial last record is the one failure that still leaves a full set of findings, so the
    // others are thrown before anything is added to the list.
    if (checked.failure && checked.failure->kind() != EInOutError::Kind::ReadBeyondEnd)
        throw *checked.failure;
    std::move(checked.found.begin(), checked.found.end(), std::back_inserter(findings));
    if (checked.failure) {
        // The quotient is the tail's record number counted from 0, the remainder its length in
        // bytes.
        const qint64 size = QFileInfo(QString::fromLatin1(loanFileName)).size();
        findings.push_back({QString::fromLatin1(loanFileName), size / loanRecordSize,
                            QStringLiteral("непълен запис в края: %1 байта").arg(size % loanRecordSize)});
    }
}

void checkCatalogue(std::vector<Finding>& findings) {
    const QFileInfo file(QString::fromLatin1(catalogueFileName));
    if (file.exists() && (!file.isFile() || !file.isReadable()))
        throw EInOutError(EInOutError::Kind::AccessDenied);
    const QByteArray text = catalogueText().value_or(QByteArray());
    const auto add = [&](qint64 line, const QString& what) {
        findings.push_back({QString::fromLatin1(catalogueFileName), line, what});
    };
    const qsizetype endOfText = text.indexOf('\x1a');
    // A Ctrl-Z at the very end cuts nothing off. Otherwise its line is one more than the number of
    // CRs before it.
    if (endOfText >= 0 && endOfText + 1 < text.size())
        add(text.left(endOfText).count('\r') + 1,
            QStringLiteral("след Ctrl-Z има още %1 байта, които програмата не вижда").arg(text.size() - endOfText - 1));
    qint64 number = 0;
    for (const QByteArrayView line : catalogueLines(text)) {
        ++number;
        if (!line.contains('|'))
            add(number, QStringLiteral("редът няма \"|\": цялият е вид, без заглавие"));
        if (line.contains('\n'))
            add(number, QStringLiteral("LF без CR: програмата го чете като част от реда"));
    }
}

// Adds one record to a person's totals. A returned loan only raises the returned count; the dates
// and sums below concern open loans.
void count(LoanCounts& person, const LoanRecordView& record) {
    if (record.isReturned()) {
        ++person.returned;
        return;
    }
    const bool lent = record.isLent(true);
    ++(lent ? person.openLent : person.openBorrowed);
    // Undated loans are counted apart: as a plain number, 0 would be older than every date after
    // the epoch and would hide the real oldest loan.
    if (!isShownDate(record.loanDate()))
        ++person.undatedOpen;
    else if (!person.oldestOpen || record.loanDate() < *person.oldestOpen)
        person.oldestOpen = record.loanDate();
    if (record.kind() != QByteArrayView(moneyKind))
        return;
    // Lent sums add and borrowed ones subtract: 50 lent and 20 borrowed leave 30 in the owner's
    // favour. A title without a clear sum leaves the balance alone and is counted, so the balance
    // can be shown as incomplete.
    if (const auto amount = amountIn(record.title()))
        person.balance += lent ? *amount : -*amount;
    else
        ++person.unknownAmounts;
}

} // namespace

// The texts are copied, so the entry stays valid after the buffer under the record view is gone.
RecordEntry entryOf(const LoanRecordView& record, RecordNumber number) {
    return {number,
            record.personName().toByteArray(),
            record.phone().toByteArray(),
            record.title().toByteArray(),
            record.kind().toByteArray(),
            record.lentByte(),
            record.loanDate(),
            record.returnDate()};
}

// Counts calendar days, not spans of 24 hours: lent at 45000.9 and seen at 45001.1 is one day. The
// result is negative for a loan dated after today, and empty when either date cannot be shown or
// the loan has none.
std::optional<qint64> daysOut(TDateTime loanDate, TDateTime today) {
    const auto loanDay = storedDateParts(loanDate);
    const auto todaysDay = calendarParts(today);
    if (!loanDay || !todaysDay)
        return std::nullopt;
    return todaysDay->days - loanDay->days;
}

// Infinity puts loans without a usable date after all dated ones. It also replaces NaN, which
// would break the ordering that sorting relies on.
double oldestFirstKey(TDateTime loanDate) {
    return isShownDate(loanDate) ? loanDate : std::numeric_limits<double>::infinity();
}

namespace {

double oldestFirstKey(const LoanRecordView& record) {
    // The leading :: is needed: inside this namespace the plain name finds only this overload,
    // which takes a record.
    return ::oldestFirstKey(record.loanDate());
}

} // namespace

bool isOutstanding(const OutstandingFilter& filter, TDateTime today, const LoanRecordView& record) {
    // A direction byte above 1 belongs to neither side, so such a record is left out even when no
    // direction is asked for. An unset filter field excludes nothing.
    if (record.isReturned() || record.lentByte() > 1 || (filter.lent && !record.isLent(*filter.lent)) ||
        (filter.person && !equalsIgnoringCase(record.personName(), *filter.person)))
        return false;
    if (!filter.olderThanDays)
        return true;
    const auto days = daysOut(record.loanDate(), today);
    // The limit itself is not enough: with 30 days asked for, day 30 is left out and day 31 is in.
    // A loan without a usable date has no age and is left out too.
    return days && *days > *filter.olderThanDays;
}

void OldestFirst::see(const LoanRecordView& record) {
    // One record is joined as a block whose first and last keys are the same.
    const double key = oldestFirstKey(record);
    join(key, key, true);
}

void OldestFirst::follow(const OldestFirst& block) {
    // An empty block has no first or last key to compare, so it must not touch the state.
    if (block.m_any)
        join(block.m_first, block.m_last, block.m_holds);
}

void OldestFirst::join(double first, double last, bool holds) {
    // Order is lost when the joined part is itself out of order or starts before the last key so
    // far: after 45010, a block that starts at 45005 breaks it. Equal keys do not, and later parts
    // cannot restore it.
    if (!holds || (m_any && first < m_last))
        m_holds = false;
    if (!m_any)
        m_first = first;
    m_last = last;
    m_any = true;
}

// Tells whether the outstanding loans already lie oldest first, without collecting them. It uses
// the same filter and key as outstanding(), so true means that the sort there would change
// nothing.
Partial<bool> outstandingInFileOrder(const OutstandingFilter& filter, TDateTime today) {
    PerThread<OldestFirst> ofBlock(partsForTheCores());
    OldestFirst file;
    const auto failure = failureOf([&] {
        scanAllInTurns(
            OpenMode::Tolerant, ofBlock.size(),
            [&](int thread, const char* records, qsizetype count, RecordNumber) {
                // A thread takes block after block, so its state starts afresh for each one; the
                // previous block has already been joined to the file's.
                OldestFirst& block = ofBlock[thread] = OldestFirst();
                for (qsizetype i = 0; i < count; ++i) {
                    const LoanRecordView record(records + i * loanRecordSize);
                    if (isOutstanding(filter, today, record))
                        block.see(record);
                }
            },
            [&](int thread, const char*, qsizetype, RecordNumber) { file.follow(ofBlock[thread]); });
    });
    return {file.holds(), failure};
}

Partial<std::vector<DescribedLoan>> outstanding(const OutstandingFilter& filter, TDateTime today,
                                                const LoanDescription& describe) {
    // Sorted by keys made once.
    struct Keyed {
        double key;
        DescribedLoan loan;
    };
    // The block is emptied after each join, but the number of descriptions runs on through all of
    // a thread's blocks, as it is the position of a loan's description among those the thread
    // made.
    struct OnThread {
        std::vector<Keyed> block;
        quint32 described = 0;
    };
    PerThread<OnThread> onThread(partsForTheCores());
    std::vector<Keyed> all;
    const auto failure = failureOf([&] {
        scanAllInTurns(
            OpenMode::Tolerant, onThread.size(),
            [&](int thread, const char* records, qsizetype count, RecordNumber first) {
                OnThread& mine = onThread[thread];
                for (qsizetype i = 0; i < count; ++i) {
                    const LoanRecordView record(records + i * loanRecordSize);
                    if (!isOutstanding(filter, today, record))
                        continue;
                    // describe must be called exactly once for each number handed out, on the same
                    // thread. The fourth loan described by thread 2 becomes {2, 3}, and the caller
                    // finds its description by that pair.
                    describe(thread, record, first + i);
                    mine.block.push_back({oldestFirstKey(record), {thread, mine.described++}});
                }
            },
            [&](int thread, const char*, qsizetype, RecordNumber) {
                // Joined in file order, which the stable sort below relies on for loans with equal
                // keys.
                std::vector<Keyed>& block = onThread[thread].block;
                all.insert(all.end(), block.begin(), block.end());
                block.clear();
            });
    });
    const auto older = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
    // Stable, so loans of the same moment, and the undated ones at the end, keep their file order.
    if (!std::is_sorted(all.begin(), all.end(), older)) // loans are mostly recorded as they are made
        std::stable_sort(all.begin(), all.end(), older);
    Partial<std::vector<DescribedLoan>> open{{}, failure};
    open.found.reserve(all.size());
    for (const Keyed& loan : all)
        open.found.push_back(loan.loan);
    return open;
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isDecimalMark(char c) {
    return c == ',' || c == '.';
}

// The index after the run of digits that starts at `at`, or `at` itself when there is none.
qsizetype digitsEnd(QByteArrayView text, qsizetype at) {
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at;
}

// Reads a title's first number from left to right.
class AmountReader {
public:
    explicit AmountReader(QByteArrayView title) : m_title(title) {}

    // Moves m_at through the title, so a reader serves for one call. "-5,50" takes 5 as 500
    // hundredths, adds 50 and returns -550.
    std::optional<Hundredths> read() {
        while (m_at < m_title.size() && !isDigit(m_title[m_at]))
            ++m_at;
        if (m_at == m_title.size())
            return std::nullopt;
        qsizetype start = m_at;
        // isStandingAlone comes first because it refuses index -1, the case of a title that opens
        // with a digit. In "бр.5" the dot does not stand alone, so 5 is read as a whole part: 500,
        // not 50.
        if (isStandingAlone(start - 1) && isDecimalMark(m_title[start - 1]))
            m_at = --start; // ",5" and ".5": no whole part
        else
            readWholePart();
        // start lies on the decimal mark when there is no whole part, so the sign is found in
        // "-,5" as well as in "-5".
        const bool negative = isStandingAlone(start - 1) && m_title[start - 1] == '-';
        // The decimals must be read first: they move m_at to where followedByMoreDigits looks.
        if (!readDecimalPart() || m_wholeDigits > mostWholeDigits || followedByMoreDigits())
            return std::nullopt;
        return negative ? -m_amount : m_amount;
    }

private:
    // Whether the byte at `at` opens a word or follows a sign there: a sign or a leading decimal mark only
    // counts there ("-5", "за -5", "-,5"), never inside a word ("Т-5", "бр.5").
    bool isStandingAlone(qsizetype at) const {
        const auto opensWord = [this](qsizetype place) { return place == 0 || m_title[place - 1] == ' '; };
        if (at < 0 || !(isDecimalMark(m_title[at]) || m_title[at] == '-' || m_title[at] == '+'))
            return false;
        // opensWord(at) is true at index 0, so the bytes before `at` are read only when there are
        // some.
        return opensWord(at) ||
               (isDecimalMark(m_title[at]) && (m_title[at - 1] == '-' || m_title[at - 1] == '+') && opensWord(at - 1));
    }

    void takeDigits(qsizetype end) {
        for (; m_at < end; ++m_at) {
            const int digit = m_title[m_at] - '0';
            // Leading zeros do not count towards the limit: "007" has one digit.
            if (m_wholeDigits > 0 || digit > 0)
                ++m_wholeDigits;
            // Past the limit digits are still counted but no longer added. This bounds the sum,
            // and read() then refuses the number by its count.
            if (m_wholeDigits <= mostWholeDigits)
                m_amount = m_amount * 10 + digit * 100;
        }
    }

    // Digits, then groups of three digits after one space or one dot, the same one throughout, when the
    // digits before the first are one to three and do not start with 0: "1 200", "1.200.000".
    void readWholePart() {
        // Expects m_at on a digit. In "1 200" the 1 gives 100, the space is followed by exactly
        // three digits, and the sum becomes 120000 hundredths. In "1 2000" four digits follow, so
        // the whole part ends at 1.
        const qsizetype firstGroup = digitsEnd(m_title, m_at) - m_at;
        const bool grouped = firstGroup <= 3 && m_title[m_at] != '0';
        takeDigits(m_at + firstGroup);
        while (grouped && m_at < m_title.size() && (m_title[m_at] == ' ' || m_title[m_at] == '.') &&
               (m_groupSeparator == 0 || m_title[m_at] == m_groupSeparator) &&
               digitsEnd(m_title, m_at + 1) == m_at + 4) {
            m_groupSeparator = m_title[m_at++];
            takeDigits(m_at + 3);
        }
    }

    // A comma, or a dot that does not separate groups, and one or two digits; false for a third decimal.
    bool readDecimalPart() {
        // In "1.200.50" the second dot is the group separator, so it is not taken as a decimal
        // mark. m_at stays on it, and followedByMoreDigits then makes read() give up.
        if (!isMarkBeforeDigit(m_at) || m_title[m_at] == m_groupSeparator)
            return true;
        const qsizetype first = m_at + 1;
        const qsizetype end = digitsEnd(m_title, first);
        if (end - first > 2)
            return false;
        // A single decimal means tenths: "1,5" adds 50, "1,05" adds 5.
        m_amount += (m_title[first] - '0') * 10 + (end - first == 2 ? m_title[first + 1] - '0' : 0);
        m_at = end;
        return true;
    }

    // A mark with no digit after it is plain punctuation: "5." is simply 5.
    bool isMarkBeforeDigit(qsizetype at) const {
        return at + 1 < m_title.size() && isDecimalMark(m_title[at]) && isDigit(m_title[at + 1]);
    }

    // "1.200.50", "1,5,6": which part is the sum is not sure.
    bool followedByMoreDigits() const { return isMarkBeforeDigit(m_at); }

    // Only a view: the title's bytes must outlive the reader.
    QByteArrayView m_title;
    qsizetype m_at = 0;
    Hundredths m_amount = 0;
    int m_wholeDigits = 0; // leading zeros aside
    char m_groupSeparator = 0;
};

} // namespace

std::optional<Hundredths> amountIn(QByteArrayView title) {
    return AmountReader(title).read();
}

namespace {

void add(LoanCounts& person, const LoanCounts& more) {
    person.openLent += more.openLent;
    person.openBorrowed += more.openBorrowed;
    person.returned += more.returned;
    person.unknownAmounts += more.unknownAmounts;
    person.undatedOpen += more.undatedOpen;
    // An empty date on either side means no dated open loan there, so it never replaces a real
    // one.
    if (more.oldestOpen && (!person.oldestOpen || *more.oldestOpen < *person.oldestOpen))
        person.oldestOpen = more.oldestOpen;
    person.balance += more.balance;
}

} // namespace

Partial<Balances> balances() {
    // Only the lookups of the names go one block after another; each thread then counts the loans of its
    // blocks by itself.
    struct OnThread {
        // These point into the block's records, so the last callback counts and clears them before
        // the thread goes on to another block.
        std::vector<std::pair<const char*, quint32>> personOfLoan;
        std::vector<LoanCounts> counts;
    };
    PerThread<OnThread> onThread(partsForTheCores());
    TextNumbers numbers; // of the names in small letters
    Partial<Balances> people;
    Balances& found = people.found;
    // A record whose direction is neither lent nor borrowed gets no key, since its sum would have
    // no sign.
    const auto caselessName = [](const LoanRecordView& record, char* buffer) {
        return record.lentByte() > 1 ? std::nullopt : std::optional(caselessKey(record.personName(), buffer));
    };
    people.failure = lookUpEveryRecord(
        numbers, caselessName,
        [&](int thread, const LoanRecordView& record, QByteArrayView key, size_t hash, std::optional<quint32> known) {
            // A person's number is also the index into m_nameEnds and m_counts, so each new key
            // must add exactly one name. The first spelling met is the one kept. Names lie end to
            // end: "Ana" and "Bo" give the ends 3 and 5.
            if (!known) {
                known = numbers.add(key, hash);
                const QByteArrayView name = record.personName();
                found.m_names.insert(found.m_names.end(), name.begin(), name.end());
                found.m_nameEnds.push_back(quint32(found.m_names.size()));
            }
            onThread[thread].personOfLoan.emplace_back(record.image(), *known);
        },
        [&](int thread) {
            OnThread& mine = onThread[thread];
            for (const auto& [record, person] : mine.personOfLoan) {
                // A thread's counts reach only as far as the highest person number it has met.
                if (person >= mine.counts.size())
                    mine.counts.resize(person + 1);
                count(mine.counts[person], LoanRecordView(record));
            }
            mine.personOfLoan.clear();
        });
    found.m_counts = std::move(onThread[0].counts);
    // The first thread may not have met the last persons, so its counts are stretched to cover
    // everyone before the other threads' are added by index.
    found.m_counts.resize(found.m_nameEnds.size());
    for (int thread = 1; thread < onThread.size(); ++thread) {
        const std::vector<LoanCounts>& counts = onThread[thread].counts;
        for (size_t person = 0; person < counts.size(); ++person)
            add(found.m_counts[person], counts[person]);
    }
    return people;
}

std::vector<Finding> check() {
    // The catalogue is checked meanwhile, its findings after the loans'.
    std::vector<Finding> catalogueFindings;
    // Should checkLoans throw, the future waits for its thread on destruction, while the list
    // declared before it still exists.
    auto catalogueChecked = std::async(std::launch::async, [&catalogueFindings] { checkCatalogue(catalogueFindings); });
    std::vector<Finding> findings;
    checkLoans(findings);
    // Waits for the catalogue's list to be complete and rethrows its failure, if there was one.
    catalogueChecked.get();
    std::move(catalogueFindings.begin(), catalogueFindings.end(), std::back_inserter(findings));
    return findings;
}
