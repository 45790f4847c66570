/*
 * Gathers the loans of one person, or of many people in turn, from the loan file into statements,
 * and words a statement as a Bulgarian message. Records are picked by name on the reading threads,
 * then handed to `take` in file order, which fills the counts, the two lists of open loans and the
 * one text buffer they share. `sort` follows once the reading is over. The text functions at the
 * end only read a filled statement and return their own copy of the bytes.
 */
#include "store/exchange/Statement.h"

#include "store/exchange/Output.h"
#include "store/files/LoanKinds.h"
#include "store/ledger/LoanTable.h"
#include "store/ledger/StillOut.h"
#include "store/scan/Scan.h"
#include "store/text/TextLower.h"
#include "store/text/TextNumbers.h"

#include <algorithm>

// Expects records in file order, since `sort` keeps that order among loans of equal age. A
// returned loan changes only the counts; an open one is also listed.
void Statement::take(const LoanRecordView& record, RecordNumber number, const DueDates& dues) {
    // The spelling in the first record taken is kept, however later ones write the name. An empty
    // name alone does not tell that nothing was taken yet, so the counts are asked too, and this
    // has to come before `countLoan`.
    if (person.isEmpty() && counts.openLent + counts.openBorrowed + counts.returned == 0)
        person = record.personName().toByteArray();
    countLoan(counts, record);
    if (!isOpenLoan(record.returnDate(), record.lentByte()))
        return;
    OpenLoan loan;
    loan.number = number;
    loan.due = dues.dueOf(record, number).value_or(QDate());
    loan.loanDate = record.loanDate();
    loan.lent = record.isLent(true);
    // An offset rather than a pointer, so it stays right when `m_texts` grows and moves, and when
    // `sort` reorders the loans. The sizes below take one byte each, enough for 255.
    loan.textsAt = quint32(m_texts.size());
    loan.phoneSize = quint8(record.phone().size());
    loan.titleSize = quint8(record.title().size());
    loan.kindSize = quint8(record.kind().size());
    // The texts lie end to end in this order: the title starts `phoneSize` bytes after `textsAt`,
    // the kind `titleSize` bytes after that.
    for (const QByteArrayView text : {record.phone(), record.title(), record.kind()})
        m_texts.insert(m_texts.end(), text.begin(), text.end());
    (loan.lent ? lent : borrowed).push_back(loan);
}

void Statement::reserve(size_t lentLoans, size_t borrowedLoans, size_t textBytes) {
    lent.reserve(lentLoans);
    borrowed.reserve(borrowedLoans);
    m_texts.reserve(textBytes);
}

bool Statement::anyDue() const {
    for (const std::vector<OpenLoan>* loans : {&lent, &borrowed}) {
        if (std::any_of(loans->begin(), loans->end(), [](const OpenLoan& loan) { return loan.due.isValid(); }))
            return true;
    }
    return false;
}

void Statement::sort() {
    // As `outstanding` orders them: oldest first, file order among equals, no calendar date last.
    const auto older = [](const OpenLoan& a, const OpenLoan& b) {
        return oldestFirstKey(a.loanDate) < oldestFirstKey(b.loanDate);
    };
    for (std::vector<OpenLoan>* loans : {&lent, &borrowed}) {
        if (!std::is_sorted(loans->begin(), loans->end(), older))
            std::stable_sort(loans->begin(), loans->end(), older);
    }
}

namespace {

// A record picked on the thread that read it, to be taken in file order.
struct Picked {
    // Points into the block being read, so it is used up in the ordered step for that same block
    // and not kept longer.
    const char* record;
    RecordNumber number;
    // The person's number in `everyStatement`; 0 from `statementOf`, which fills a single
    // statement.
    quint32 person;
};

} // namespace

// Gives no statement when no record bears the name, but does give one to a person whose loans are
// all returned. What was read before a failure is kept and returned together with that failure.
Partial<std::optional<Statement>> statementOf(const DataFolder& folder, QByteArrayView person, const DueDates& dues) {
    Statement statement;
    bool any = false;
    const Partial<Nothing> read = foldInFileOrder<Nothing, std::vector<Picked>>(
        folder, OpenMode::Tolerant,
        [&](std::vector<Picked>& mine, const LoanBlock& block) {
            mine.clear();
            block.forEach([&](const LoanRecordView& record, RecordNumber number) {
                if (record.lentByte() <= 1 && equalsIgnoringCase(record.personName(), person))
                    mine.push_back({record.image(), number, 0});
            });
        },
        [&](Nothing&, std::vector<Picked>& mine, const LoanBlock&) {
            for (const Picked& picked : mine)
                statement.take(LoanRecordView(picked.record), picked.number, dues);
            any = any || !mine.empty();
            mine.clear();
        });
    statement.sort();
    Partial<std::optional<Statement>> found;
    if (any)
        found.found = std::move(statement);
    found.failure = read.failure;
    return found;
}

// Reads the file once to count, then once more for each run of people, so a larger `mostLoans`
// means fewer readings and more memory. Statements come in the order people first appear in the
// file, and each is emptied after its call, so `take` must copy what it wants to keep. A change
// noticed in a later reading throws after earlier runs were already handed over.
void everyStatement(const DataFolder& folder, const DueDates& dues, size_t mostLoans,
                    const std::function<void(const Statement&)>& take) {
    // Every reading must be of the file the first one read: another program may append, cut or replace it
    // meanwhile, and the pages would then hold some people's loans of one file and others' of another.
    const std::optional<FileStamp> first = stampOf(folder.loanFile());
    const auto unchanged = [&] {
        if (stampOf(folder.loanFile()) != first)
            throw LoanFileChanged();
    };
    // Names in small letters, numbered as first met, as the people list groups them.
    TextNumbers numbers;
    // Each person's open loans, counted so that their statement's room is made at once.
    struct OpenCounts {
        quint32 lent = 0;
        quint32 borrowed = 0;
        quint32 textBytes = 0;
        quint32 loans() const { return lent + borrowed; }
    };
    std::vector<OpenCounts> openLoansOf;
    const auto caselessName = [](const LoanRecordView& record, char* buffer) {
        return record.lentByte() > 1 ? std::nullopt : std::optional(caselessKey(record.personName(), buffer));
    };
    foldInFileOrder<Nothing, Nothing>(
        folder, OpenMode::Tolerant, [&](Nothing&, const LoanBlock& block) { block.makeKeys(caselessName); },
        [&](Nothing&, Nothing&, const LoanBlock& block) {
            block.lookUp(numbers, [&](const LoanRecordView& record, QByteArrayView key, size_t hash,
                                      std::optional<quint32> known) {
                // New names are added only in this ordered step, which makes the numbering follow
                // the file; `openLoansOf` grows with the table so that a person's number is also
                // the index here.
                if (!known) {
                    known = numbers.add(key, hash);
                    openLoansOf.emplace_back();
                }
                // A person with returned loans only still gets a number, with zero open loans, and
                // is passed over below.
                if (record.isReturned())
                    return;
                OpenCounts& open = openLoansOf[*known];
                ++(record.isLent(true) ? open.lent : open.borrowed);
                open.textBytes += quint32(record.phone().size() + record.title().size() + record.kind().size());
            });
        })
        .throwFailure();
    unchanged();
    numbers.shrinkToFit();
    quint32 begin = 0;
    const quint32 people = quint32(openLoansOf.size());
    while (begin < people) {
        if (openLoansOf[begin].loans() == 0) {
            ++begin;
            continue;
        }
        const quint32 first = begin;
        // The run: people from `first` on, as many as their open loans allow.
        quint32 end = first;
        size_t loans = 0;
        // The first person is let in whatever their count, or one with more than `mostLoans` would
        // stall the loop. With a limit of 100 and open loans of 60, 30, 20 and 150, the runs are
        // 60 + 30, then 20, then 150 alone.
        while (end < people && (end == first || loans + openLoansOf[end].loans() <= mostLoans))
            loans += openLoansOf[end++].loans();
        std::vector<Statement> run(end - first);
        for (quint32 person = first; person < end; ++person) {
            const OpenCounts& open = openLoansOf[person];
            run[person - first].reserve(open.lent, open.borrowed, open.textBytes);
        }
        // The names are only looked up now, on the threads that read the records (the table is only read
        // from here on), the memory of each block's lookups asked for at once; each record of the run's
        // people is then taken in file order.
        foldInFileOrder<Nothing, std::vector<Picked>>(
            folder, OpenMode::Tolerant,
            [&](std::vector<Picked>& mine, const LoanBlock& block) {
                mine.clear();
                block.makeKeys(caselessName);
                block.lookUp(
                    numbers, [&](const LoanRecordView& record, QByteArrayView, size_t, std::optional<quint32> known) {
                        // Returned loans are picked as well, because `take` counts them. The
                        // record number comes from its place in the block: the fourth record of a
                        // block whose `first` is 1000 is 1003.
                        if (known && *known >= first && *known < end && openLoansOf[*known].loans() > 0)
                            mine.push_back({record.image(),
                                            block.first + (record.image() - block.records) / loanRecordSize, *known});
                    });
            },
            [&](Nothing&, std::vector<Picked>& mine, const LoanBlock&) {
                for (const Picked& picked : mine)
                    run[picked.person - first].take(LoanRecordView(picked.record), picked.number, dues);
                mine.clear();
            })
            .throwFailure();
        // Checked before any statement of the run is handed over.
        unchanged();
        for (Statement& statement : run) {
            statement.sort();
            // People without open loans may stand in the middle of a run; their statements are
            // still empty here.
            if (statement.hasOpenLoans())
                take(statement);
            statement = Statement(); // its loans go before the next is laid out
        }
        begin = end;
    }
}

namespace {

// A full line reads "- 07.03.2024 (12 дни, срок 15.04.2024): Матрицата [Диск]". The brackets hold
// whichever of the two parts is known and are left out when neither is; without `today` no days
// are given.
void writeLoans(Output& text, const Statement& statement, const std::vector<OpenLoan>& loans,
                const CalendarParts* today) {
    for (const OpenLoan& loan : loans) {
        text.utf8("- ").day(loan.loanDate);
        // A loan dated after today has been out for no days yet.
        auto days = today ? daysOut(loan.loanDate, *today) : std::nullopt;
        if (days && *days < 0)
            days.reset();
        if (days)
            text.utf8(" (").number(*days).utf8(*days == 1 ? " ден" : " дни");
        if (loan.due.isValid())
            text.utf8(days ? ", срок " : " (срок ").utf8(dueText(loan.due));
        if (days || loan.due.isValid())
            text.utf8(")");
        text.utf8(": ").shown(statement.title(loan)).utf8(" [").shown(statement.kind(loan)).utf8("]\n");
    }
}

} // namespace

// Looks at open loans only, so money already returned does not bring the balance line into the
// message.
bool anyMoney(const Statement& statement) {
    for (const std::vector<OpenLoan>* loans : {&statement.lent, &statement.borrowed}) {
        for (const OpenLoan& loan : *loans) {
            if (statement.kind(loan) == moneyKind)
                return true;
        }
    }
    return false;
}

// `due` must be valid. A TDateTime counts days from 30.12.1899, so 01.01.1900 becomes 2.
QByteArray dueText(QDate due) {
    Output text(nullptr, Output::Writing::WhenAsked);
    text.day(TDateTime(due.toJulianDay() - QDate(1899, 12, 30).toJulianDay()));
    return text.written().toByteArray();
}

// A positive balance is owed by the person addressed: 1234,50 gives "Пари: +1234,50 (ти ми дължиш
// 1234,50).", and -20,00 gives "Пари: -20,00 (аз ти дължа 20,00).". Loans of unknown amount are
// told as a separate count.
QByteArray moneyLine(const Statement& statement) {
    Output text(nullptr, Output::Writing::WhenAsked);
    const Hundredths balance = statement.counts.balance;
    text.utf8("Пари: ").money(balance);
    if (balance != 0) {
        // The sum without its sign, as the balance writes it.
        Output sum(nullptr, Output::Writing::WhenAsked);
        sum.money(balance);
        // Cutting one byte removes just the sign, which `money` leaves out only for zero, and zero
        // does not get here.
        text.utf8(balance > 0 ? " (ти ми дължиш " : " (аз ти дължа ").utf8(sum.written().sliced(1)).utf8(")");
    }
    if (statement.counts.unknownAmounts > 0)
        text.utf8(", сума неизвестна: ").number(statement.counts.unknownAmounts);
    text.utf8(".");
    return text.written().toByteArray();
}

// Lists loans in the order the statement holds them, so it should be sorted first.
QByteArray statementMessage(const Statement& statement, TDateTime today) {
    Output text(nullptr, Output::Writing::WhenAsked);
    const std::optional<CalendarParts> todaysDay = calendarParts(today);
    // Null when `today` is no calendar date; the loans are then listed without their days.
    const CalendarParts* const day = todaysDay ? &*todaysDay : nullptr;
    text.utf8("Здравей, ").shown(statement.person).utf8("!\n\n");
    if (!statement.hasOpenLoans())
        text.utf8("Нямаме невърнати неща един към друг.\n");
    if (!statement.lent.empty()) {
        text.utf8("При теб са още:\n");
        writeLoans(text, statement, statement.lent, day);
    }
    if (!statement.borrowed.empty()) {
        // The blank line parts the two lists, so it is needed only when the first was written.
        text.utf8(statement.lent.empty() ? "" : "\n").utf8("При мен са още:\n");
        writeLoans(text, statement, statement.borrowed, day);
    }
    if (anyMoney(statement))
        text.utf8("\n").utf8(moneyLine(statement)).utf8("\n");
    text.utf8("\nКъм ").day(today).utf8(". Благодаря!\n");
    return text.written().toByteArray();
}
