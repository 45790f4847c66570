#include "store/exchange/Import.h"

#include "store/exchange/CsvReader.h"
#include "store/exchange/Export.h"
#include "store/exchange/InputBuffer.h"
#include "store/exchange/JsonReader.h"
#include "store/exchange/LoanLine.h"
#include "store/exchange/Output.h"
#include "store/files/Catalogue.h"
#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/files/Journal.h"
#include "store/files/LoanKinds.h"
#include "store/files/LoanWrites.h"
#include "store/scan/Scan.h"
#include "store/text/DateForms.h"
#include "store/text/OneLine.h"
#include "store/text/TextNumbers.h"
#include "store/text/Win1251.h"

#include <QIODevice>
#include <QSet>

#include <cerrno>

#include <array>
#include <charconv>
#include <optional>

namespace {

QString columnName(int column) {
    return exportFields().at(column);
}

std::optional<int> columnNamed(QByteArrayView name) {
    const QString wanted = QString::fromUtf8(name).trimmed().toLower();
    const qsizetype found = exportFields().indexOf(wanted);
    return found < 0 ? std::nullopt : std::optional<int>(int(found));
}

// One row's values by column: nothing for a column the file does not have.
struct RowValues {
    std::array<std::optional<QByteArrayView>, exportField::count> value;
    std::array<bool, exportField::count> cut{};

    QByteArrayView text(int column) const { return value[size_t(column)].value_or(QByteArrayView()); }
};

// About what an exported loan takes in CSV.
constexpr qint64 exportedRowBytes = 160;

QString quoted(QByteArrayView utf8) {
    constexpr qsizetype longestShown = 40;
    const QString text = QString::fromUtf8(utf8);
    return QStringLiteral("„%1“").arg(text.size() > longestShown ? text.left(longestShown) + QStringLiteral("…")
                                                                 : text);
}

// "Диск, Книга, Пари и Друго".
QString kindsInWords() {
    QStringList names;
    for (const LoanKindName& kind : loanKinds)
        names.append(QString::fromUtf8(kind.utf8));
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" и ") + last;
}

QString orderWords(DayMonthOrder::Order order) {
    return order == DayMonthOrder::DayFirst ? QStringLiteral("с деня напред") : QStringLiteral("с месеца напред");
}

// Reads and checks the rows one by one into the plan.
class RowChecker {
public:
    RowChecker(ImportPlan& plan, bool exportForm) : m_plan(plan), m_exportForm(exportForm) {
        m_order.settle(plan.dayMonthOrder);
    }
    void setExportForm(bool exportForm) { m_exportForm = exportForm; }

    void check(const RowValues& row, qint64 number) {
        m_row = number;
        TLoanRecord record;
        // An export carries records as the file held them, which need not keep the window's rules: an empty
        // name or title, a return dated before its loan. A spreadsheet's rows are new loans and keep them.
        const bool newLoan = !m_exportForm;
        const auto person = text(row, exportField::Person, recordLayout::personName.capacity, newLoan);
        const auto phone = text(row, exportField::Phone, recordLayout::phone.capacity, false);
        const auto title = text(row, exportField::Title, recordLayout::title.capacity, newLoan);
        const auto kind = text(row, exportField::Kind, recordLayout::kind.capacity, false);
        if (kind && newLoan && std::none_of(loanKinds.begin(), loanKinds.end(), [&](const LoanKindName& known) {
                return known.utf8 == row.text(exportField::Kind);
            }))
            problem(exportField::Kind,
                    QStringLiteral("непознат вид %1: видовете са %2, с главните букви, както ги пише прозорецът")
                        .arg(quoted(row.text(exportField::Kind)), kindsInWords()));
        const auto lent = direction(row);
        m_twoWays = {};
        const auto loanDate = date(row, exportField::LoanDate, exportField::LoanDateRaw, true);
        const auto returnDate = date(row, exportField::ReturnDate, exportField::ReturnDateRaw, false);
        if (returnDate)
            checkReturned(row, *returnDate);
        std::optional<QDate> due;
        if (const QByteArrayView dueText = row.text(exportField::DueDate); !dueText.isEmpty()) {
            due = dayFromText(dueText);
            if (!due)
                problem(exportField::DueDate,
                        QStringLiteral("%1 не е дата от календара: ГГГГ-ММ-ДД или ДД.ММ.ГГГГ").arg(quoted(dueText)));
        }
        // Where a date of the row still reads two ways, the row waits until the file settles which.
        const bool datesSettled = !m_twoWays[0] && !m_twoWays[1];
        if (!datesSettled)
            m_pending.push_back(
                {-1, number, newLoan, m_twoWaysText, m_twoWays, loanDate.value_or(0), returnDate.value_or(0)});
        if (newLoan && datesSettled && loanDate && returnDate && isShownDate(*loanDate) && isShownDate(*returnDate) &&
            chronological(*returnDate) < chronological(*loanDate))
            problem(exportField::ReturnDate, QStringLiteral("датата на връщане е преди датата на заема"));
        if (m_plan.problems.empty()) { // else nothing will be written
            record.setPersonName(*person);
            record.setPhone(*phone);
            record.setTitle(*title);
            record.setKind(*kind);
            record.setLent(*lent);
            record.setLoanDate(*loanDate);
            record.setReturnDate(*returnDate);
            add(record, number);
            if (due) // by its place among the new records; the fingerprint is taken once they are written
                m_plan.dueDates.emplace_back(m_plan.count() - 1, *due);
            if (!datesSettled)
                m_pending.back().record = m_plan.count() - 1;
        }
        // A date that settled the order puts right the dates met before it, this row's among them.
        if (std::exchange(m_settledNow, false))
            settlePending();
    }

    void problem(int column, const QString& reason) {
        m_plan.addProblem({m_row, column < 0 ? QString() : columnName(column), reason});
    }

private:
    // The text of a field in Windows-1251, checked against the field's room; valid until the next row.
    std::optional<QByteArrayView> text(const RowValues& row, int column, qsizetype capacity, bool required) {
        const QByteArrayView utf8 = row.text(column);
        if (required && utf8.isEmpty()) {
            problem(column, QStringLiteral("празно: прозорецът също не записва заем без него"));
            return std::nullopt;
        }
        if (row.cut[size_t(column)]) {
            problem(column,
                    QStringLiteral("над %1 байта, а полето побира %2 знака").arg(longestImportedField).arg(capacity));
            return std::nullopt;
        }
        QByteArray& bytes = m_texts[size_t(column)];
        const Win1251Conversion converted = utf8ToWin1251(utf8, bytes);
        if (!converted.ok) {
            problem(column, converted.unfit ? QStringLiteral("знакът „%1“ (U+%2) няма място в Windows-1251")
                                                  .arg(QString::fromUcs4(&*converted.unfit, 1))
                                                  .arg(uint(*converted.unfit), 4, 16, QLatin1Char('0'))
                                            : QStringLiteral("текстът не е в UTF-8"));
            return std::nullopt;
        }
        if (bytes.size() > capacity) {
            problem(
                column,
                QStringLiteral("%1 знака, а полето побира %2: нищо не се съкращава").arg(bytes.size()).arg(capacity));
            return std::nullopt;
        }
        return bytes;
    }

    std::optional<bool> direction(const RowValues& row) {
        // As the export writes them, without a conversion; any other letter case through one.
        const QByteArrayView written = row.text(exportField::Direction);
        if (written == "lent" || written == "borrowed")
            return written == "lent";
        const QString given = QString::fromUtf8(written).toLower();
        if (given == QLatin1String("lent") || given == QStringLiteral("дадено"))
            return true;
        if (given == QLatin1String("borrowed") || given == QStringLiteral("взето"))
            return false;
        problem(exportField::Direction, QStringLiteral("непозната посока %1: lent или borrowed, дадено или взето")
                                            .arg(quoted(row.text(exportField::Direction))));
        return std::nullopt;
    }

    // The stored number when the row has it, else the date as text; 0 for none where none is allowed.
    std::optional<TDateTime> date(const RowValues& row, int textColumn, int rawColumn, bool required) {
        const QByteArrayView raw = row.text(rawColumn);
        const QByteArrayView shown = row.text(textColumn);
        if (!raw.isEmpty())
            return storedNumber(raw, rawColumn);
        if (!shown.isEmpty())
            return dateText(shown, textColumn);
        if (!required)
            return 0.0;
        problem(textColumn, QStringLiteral("липсва датата на заема"));
        return std::nullopt;
    }

    std::optional<TDateTime> storedNumber(QByteArrayView raw, int column) {
        // An export writes NaN and the infinities, as a damaged file holds them, by their bits: its row is a
        // record as the file held it, kept as it stood.
        if (const auto bits = readStoredBits(raw); bits && m_exportForm && !std::isfinite(*bits))
            return bits;
        double value = 0;
        const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
        if (error != std::errc() || end != raw.data() + raw.size()) {
            problem(column, QStringLiteral("%1 не е число").arg(quoted(raw)));
            return std::nullopt;
        }
        if (value != 0 && !isCalendarValue(value)) {
            problem(column, QStringLiteral("%1 е дата, която календарът не може да покаже").arg(quoted(raw)));
            return std::nullopt;
        }
        return value;
    }

    std::optional<TDateTime> dateText(QByteArrayView text, int column) {
        const DateReadings readings = readDateForms(text);
        if (!readings.formRead) {
            problem(column,
                    QStringLiteral("%1: дата в тази форма не чета; чета %2").arg(quoted(text), dateFormsRead()));
            return std::nullopt;
        }
        if (!readings.dayFirst && !readings.monthFirst) {
            problem(column, readings.timeShown
                                ? QStringLiteral("%1 не е дата от календара: такъв ден няма").arg(quoted(text))
                                : QStringLiteral("%1: такъв час няма (часовете са от 0:00 до 23:59:59, а с AM или PM "
                                                 "от 1 до 12)")
                                      .arg(quoted(text)));
            return std::nullopt;
        }
        const DayMonthOrder::Order told = DayMonthOrder::toldBy(readings);
        if (m_order.settled() && told != DayMonthOrder::Unknown && told != m_order.order()) {
            problem(column, QStringLiteral("%1 се чете само %2, а датата на ред %3, %4, само %5: датите във файла "
                                           "трябва да са в един ред, денят или месецът напред")
                                .arg(quoted(text), orderWords(told))
                                .arg(m_settledRow)
                                .arg(quoted(m_settledText), orderWords(m_order.order())));
            return std::nullopt;
        }
        if (m_order.learn(readings)) {
            m_settledRow = m_row;
            m_settledText = text.toByteArray();
            m_settledNow = true;
        }
        if (const auto chosen = m_order.chosen(readings))
            return chosen;
        // Two readings the file has not settled yet: the day first for now, the other kept for when it does.
        const size_t which = column == exportField::LoanDate ? 0 : 1;
        m_twoWays[which] = readings;
        m_twoWaysText[which] = m_pending.size() < ImportPlan::mostProblemsKept ? text.toByteArray() : QByteArray();
        return readings.dayFirst;
    }

    // The rows with dates of two readings met before the file's order of day and month was known: once it is,
    // each takes its reading (into its record, where the plan keeps it) and is checked as any row is; where it
    // never is, each such date is a fault.
    void settlePending() {
        const bool monthFirst = m_order.order() == DayMonthOrder::MonthFirst;
        for (const Pending& row : m_pending) {
            if (row.record < 0)
                continue; // a row of faults already: nothing of it is written
            const auto reading = [&](size_t which, TDateTime taken) {
                const auto& readings = row.readings[which];
                return readings && readings->twoWays() ? *(monthFirst ? readings->monthFirst : readings->dayFirst)
                                                       : taken;
            };
            char* const image = row.record * loanRecordSize < m_plan.records.size()
                                    ? m_plan.records.data() + row.record * loanRecordSize
                                    : nullptr;
            const TDateTime loanDate = reading(0, image ? LoanRecordView(image).loanDate() : row.loanDate);
            const TDateTime returnDate = reading(1, image ? LoanRecordView(image).returnDate() : row.returnDate);
            if (row.newLoan && returnDate != 0 && isShownDate(loanDate) &&
                chronological(returnDate) < chronological(loanDate))
                m_plan.addProblem({row.row, columnName(exportField::ReturnDate),
                                   QStringLiteral("датата на връщане е преди датата на заема")});
            if (image && m_plan.problems.empty()) {
                TLoanRecord loan{LoanRecordView(image)};
                loan.setLoanDate(loanDate);
                loan.setReturnDate(returnDate);
                std::copy_n(loan.data(), loanRecordSize, image);
            }
        }
        m_pending.clear();
    }

public:
    // After the last row: the dates of two readings that no other date settled; the order the plan keeps.
    void finish() {
        m_plan.dayMonthOrder = m_order.order();
        if (m_order.settled())
            return settlePending();
        const QString why = QStringLiteral("никоя друга дата във файла не казва кое е първо, денят или месецът");
        for (const Pending& row : m_pending) {
            for (size_t which = 0; which < 2; ++which) {
                const auto& readings = row.readings[which];
                if (!readings || !readings->twoWays())
                    continue;
                m_plan.addProblem(
                    {row.row, columnName(which == 0 ? exportField::LoanDate : exportField::ReturnDate),
                     QStringLiteral("%1 се чете по два начина, %2 (денят напред) или %3 (месецът напред), а %4; "
                                    "запишете я като ГГГГ-ММ-ДД")
                         .arg(row.texts[which].isEmpty() ? QStringLiteral("датата") : quoted(row.texts[which]),
                              dayInWords(*readings->dayFirst), dayInWords(*readings->monthFirst), why)});
            }
        }
        m_pending.clear();
    }

private:
    void checkReturned(const RowValues& row, TDateTime returnDate) {
        const QByteArrayView written = row.text(exportField::Returned);
        if (written.isEmpty())
            return;
        // A spreadsheet saves the export's true and false again as TRUE and FALSE.
        const QString given = QString::fromUtf8(written).toLower();
        if (given != QLatin1String("true") && given != QLatin1String("false")) {
            problem(exportField::Returned, QStringLiteral("%1: true или false").arg(quoted(written)));
            return;
        }
        const bool returned = given == QLatin1String("true");
        if (returned != (returnDate != 0))
            problem(exportField::Returned, returned ? QStringLiteral("true, а датата на връщане липсва")
                                                    : QStringLiteral("false, а има дата на връщане"));
    }

    void add(const TLoanRecord& record, qint64 number) {
        ++m_plan.loans;
        if (m_plan.take)
            m_plan.take(record);
        else if (m_plan.keepsEveryRecord || m_plan.records.size() < qsizetype(firstRowsKept) * loanRecordSize)
            m_plan.records.append(record.data(), loanRecordSize);
        if (m_plan.rows.size() < firstRowsKept)
            m_plan.rows.push_back(number);
        const LoanRecordView loan = record.view();
        // People as the people list groups them: names that differ only in letter case are one person, named
        // as first met.
        const QByteArrayView name = loan.personName();
        char lowered[recordLayout::personName.capacity];
        const QByteArrayView key = caselessKey(name, lowered);
        const size_t hash = TextNumbers::hashOf(key);
        std::optional<quint32> person = m_names.find(key, hash);
        if (!person) {
            person = m_names.add(key, hash);
            m_plan.people.push_back({name.toByteArray()});
        }
        ImportedPerson& counts = m_plan.people[*person];
        (loan.isLent(true) ? counts.lent : counts.borrowed) += 1;
        (loan.isLent(true) ? m_plan.lent : m_plan.borrowed) += 1;
    }

    static constexpr size_t firstRowsKept = 20;
    ImportPlan& m_plan;
    bool m_exportForm;
    qint64 m_row = 0;
    TextNumbers m_names;
    DayMonthOrder m_order;
    qint64 m_settledRow = 0;   // the row of the date that settled the order, and its text
    bool m_settledNow = false; // in the row being checked
    QByteArray m_settledText;
    // A row with a date of two readings, its loan and return date (the day first, or the one reading), the
    // readings of each date that reads two ways, and their texts for the first faults they may become.
    struct Pending {
        qint64 record; // the loan the row made, when it had no fault
        qint64 row;
        bool newLoan = false;
        std::array<QByteArray, 2> texts;
        std::array<std::optional<DateReadings>, 2> readings;
        TDateTime loanDate = 0;
        TDateTime returnDate = 0;
    };
    std::vector<Pending> m_pending;
    std::array<std::optional<DateReadings>, 2> m_twoWays; // of the row being checked
    std::array<QByteArray, 2> m_twoWaysText;
    std::array<QByteArray, exportField::count> m_texts; // a row's texts in Windows-1251, their room kept for the next
};

// The columns of a header row, each once; the problems of a header that cannot be read.
std::optional<std::vector<int>> readHeader(const CsvRow& header, ImportPlan& plan) {
    std::vector<int> columns;
    std::array<bool, exportField::count> seen{};
    for (qsizetype at = 0; at < qsizetype(header.fields.size()); ++at) {
        const QByteArrayView name = header.fields[size_t(at)];
        const auto column = columnNamed(name);
        if (!column) {
            plan.addProblem(
                {header.number, QString::fromUtf8(name),
                 QStringLiteral("непозната колона: колоните са %1").arg(exportFields().join(QStringLiteral(", ")))});
        } else if (seen[size_t(*column)]) {
            plan.addProblem({header.number, columnName(*column), QStringLiteral("колоната е два пъти")});
        }
        if (column)
            seen[size_t(*column)] = true;
        columns.push_back(column.value_or(-1));
    }
    if (header.fieldCount > qsizetype(header.fields.size()))
        plan.addProblem({header.number, QString(), QStringLiteral("твърде много колони")});
    for (const int required : {exportField::Person, exportField::Title, exportField::Kind, exportField::Direction}) {
        if (!seen[size_t(required)])
            plan.addProblem({header.number, columnName(required), QStringLiteral("липсва колоната")});
    }
    if (!seen[exportField::LoanDate] && !seen[exportField::LoanDateRaw])
        plan.addProblem({header.number, columnName(exportField::LoanDate), QStringLiteral("липсва колоната")});
    if (!plan.problems.empty())
        return std::nullopt;
    return columns;
}

bool isBlank(const CsvRow& row) {
    return row.fieldCount == 1 && row.fields.front().isEmpty() && !row.problem;
}

void readCsv(InputBuffer input, ImportPlan& plan) {
    CsvReader reader(std::move(input));
    CsvRow row;
    if (!reader.next(row)) {
        plan.addProblem({0, QString(), QStringLiteral("файлът е празен: няма ред с имената на колоните")});
        return;
    }
    if (row.problem) {
        plan.addProblem({row.number, QString(), *row.problem});
        return;
    }
    const auto columns = readHeader(row, plan);
    if (!columns)
        return;
    const bool exportForm = std::find(columns->begin(), columns->end(), int(exportField::Record)) != columns->end();
    RowChecker checker(plan, exportForm);
    while (reader.next(row)) {
        if (isBlank(row))
            continue;
        if (row.problem || row.fieldCount != qsizetype(columns->size())) {
            plan.addProblem(
                {row.number, QString(),
                 row.problem.value_or(
                     QStringLiteral("%1 полета, а колоните са %2").arg(row.fieldCount).arg(columns->size()))});
            continue;
        }
        RowValues values;
        for (size_t field = 0; field < columns->size(); ++field) {
            values.value[size_t((*columns)[field])] = row.fields[field];
            values.cut[size_t((*columns)[field])] = row.cut[field];
        }
        checker.check(values, row.number);
    }
    checker.finish();
}

void readJson(InputBuffer input, ImportPlan& plan) {
    JsonReader reader(std::move(input));
    JsonObject object;
    RowChecker checker(plan, false);
    try {
        while (reader.next(object)) {
            if (!object.isObject) {
                plan.addProblem({object.number, QString(), QStringLiteral("не е обект")});
                continue;
            }
            if (object.fieldCount > qsizetype(object.fields.size()))
                plan.addProblem({object.number, QString(), QStringLiteral("твърде много полета")});
            RowValues values;
            for (const JsonField& field : object.fields) {
                const auto column = columnNamed(field.name);
                if (!column || field.nested || values.value[size_t(*column)]) {
                    plan.addProblem({object.number, QString::fromUtf8(field.name),
                                     !column        ? QStringLiteral("непознато поле")
                                     : field.nested ? QStringLiteral("масив или обект вместо текст")
                                                    : QStringLiteral("полето е два пъти")});
                    continue;
                }
                values.value[size_t(*column)] = field.value;
                values.cut[size_t(*column)] = field.cut;
            }
            // An object of the export's own form keeps any kind its record held.
            checker.setExportForm(values.value[exportField::Record].has_value());
            checker.check(values, object.number);
        }
        checker.finish();
    } catch (const JsonReader::Malformed& malformed) {
        plan.addProblem(
            {0, QString(), QStringLiteral("не е JSON от байт %1: %2").arg(malformed.offset).arg(malformed.what)});
    }
}

} // namespace

void ImportPlan::addProblem(ImportProblem problem) {
    records.clear(); // nothing will be written: the room the records took is given back at the first fault
    if (problems.size() < mostProblemsKept)
        problems.push_back(std::move(problem));
    else
        ++problemsNotKept;
}

QString ImportPlan::problemText(const ImportProblem& problem) const {
    QString where;
    if (problem.row > 0)
        where = (format == ImportFormat::Csv ? QStringLiteral("ред %1") : QStringLiteral("обект %1")).arg(problem.row);
    if (!problem.column.isEmpty())
        where += (where.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("колона %1").arg(problem.column);
    return oneLine(where.isEmpty() ? problem.reason : where + QStringLiteral(": ") + problem.reason);
}

namespace {

// Reads the input into `plan` (what it keeps set), as what its first character tells it is; a plan with
// faults keeps no loans.
void readInto(QIODevice& input, ImportPlan& plan) {
    InputBuffer buffer(input, plan.stamp);
    if (plan.progress) {
        plan.progress->setTotal(input.isSequential() ? 0 : input.size());
        buffer.tellProgress(plan.progress);
    }
    const std::optional<char> first = buffer.firstCharacter();
    plan.format = first == '[' || first == '{' ? ImportFormat::Json : ImportFormat::Csv;
    plan.stamp = buffer.stamp();
    // Room for the records of a file of the export's own rows at once: memory only once written into.
    if (plan.keepsEveryRecord && !input.isSequential())
        plan.records.reserve(input.size() / exportedRowBytes * loanRecordSize);
    plan.format == ImportFormat::Csv ? readCsv(std::move(buffer), plan) : readJson(std::move(buffer), plan);
    // Faults found at the end (a date of two readings the file never settled) in the order of their rows.
    std::stable_sort(plan.problems.begin(), plan.problems.end(),
                     [](const ImportProblem& one, const ImportProblem& other) { return one.row < other.row; });
    if (!plan.problems.empty()) {
        plan.records.clear();
        plan.rows.clear();
        plan.people.clear();
        plan.loans = plan.lent = plan.borrowed = 0;
    }
}

} // namespace

ImportPlan readImport(QIODevice& input, Progress* progress) {
    ImportPlan plan;
    plan.progress = progress;
    readInto(input, plan);
    plan.progress = nullptr;
    return plan;
}

ImportPlan checkImport(QIODevice& input, Progress* progress) {
    ImportPlan plan;
    plan.keepsEveryRecord = false;
    plan.progress = progress;
    readInto(input, plan);
    plan.progress = nullptr;
    return plan;
}

QByteArray importPreview(const ImportPlan& plan, size_t mostPeople, int firstRows) {
    Output text(nullptr, Output::Writing::WhenAsked);
    if (plan.count() == 0) {
        text.utf8("Няма заеми за внос.\n");
        return text.written().toByteArray();
    }
    text.utf8("Заеми за добавяне: ").number(plan.count()).utf8(" (дадени ").number(plan.lent);
    text.utf8(", взети ").number(plan.borrowed).utf8("); хора: ").number(qint64(plan.people.size())).utf8("\n");
    for (size_t at = 0; at < std::min(mostPeople, plan.people.size()); ++at) {
        const ImportedPerson& person = plan.people[at];
        text.utf8("  ").shown(person.name).utf8(": дадени ").number(person.lent);
        text.utf8(", взети ").number(person.borrowed).utf8("\n");
    }
    if (plan.people.size() > mostPeople)
        text.utf8("  и още ").number(qint64(plan.people.size() - mostPeople)).utf8(" души\n");
    text.utf8("Първите редове:\n");
    const char* const rowWord = plan.format == ImportFormat::Csv ? "  ред " : "  обект ";
    for (qint64 at = 0; at < std::min<qint64>({firstRows, plan.count(), qint64(plan.rows.size())}); ++at) {
        const LoanRecordView loan(plan.records.constData() + at * loanRecordSize);
        text.utf8(rowWord).number(plan.rows[size_t(at)]).utf8(": ");
        describeLoan(text, loan, {.phone = true, .returned = LoanLine::Returned::WhenReturned});
        text.utf8("\n");
    }
    return text.written().toByteArray();
}

namespace {

// Loans a piece: each piece is one write, the room for it taken once.
constexpr qsizetype recordsAPiece = 8192;

// Reads the input of a plan of `checkImport` again from its start and appends its loans a piece at a time;
// `texts` gets the titles and kinds met, each line once, title then kind. An input that no longer reads as
// the plan read it is refused.
void writeReadAgain(QIODevice& input, const ImportPlan& plan, JournalledWrite& write, std::vector<QByteArray>& texts,
                    Progress* progress) {
    // A file that reads otherwise than it did is no failure of the disk: said as what it is.
    const auto refused = [](const QString& why, EInOutError::Kind kind = EInOutError::Kind::InputChanged) {
        return EInOutError(kind, kind == EInOutError::Kind::Other ? EIO : 0)
            .followedBy(why + QStringLiteral(" Нищо не е записано."));
    };
    if (!input.seek(0))
        throw refused(QStringLiteral("Файлът за внос не може да се прочете отново."), EInOutError::Kind::Other);
    ImportPlan again;
    again.keepsEveryRecord = false;
    // Read as the check read it: the order of day and month its dates settled, and the file as it was then.
    again.dayMonthOrder = plan.dayMonthOrder;
    again.stamp = plan.stamp;
    again.progress = progress;
    QByteArray piece;
    piece.reserve(recordsAPiece * loanRecordSize);
    QSet<QByteArray> lines;
    again.take = [&](const TLoanRecord& record) {
        piece.append(record.data(), loanRecordSize);
        if (piece.size() >= recordsAPiece * loanRecordSize) {
            write.appendLoans(piece);
            piece.clear();
        }
        const LoanRecordView loan = record.view();
        QByteArray line = loan.title().toByteArray() + '|' + loan.kind().toByteArray();
        if (lines.contains(line))
            return;
        lines.insert(std::move(line));
        texts.push_back(loan.title().toByteArray());
        texts.push_back(loan.kind().toByteArray());
    };
    try {
        readInto(input, again);
    } catch (const EInOutError& failure) {
        if (failure.of() != EInOutError::Of::Input)
            throw;
        if (failure.kind() == EInOutError::Kind::InputChanged)
            throw refused(QStringLiteral("Файлът за внос се промени след проверката."));
        throw refused(QStringLiteral("Файлът за внос не може да се прочете отново: %1.").arg(failure.reason()),
                      EInOutError::Kind::Other);
    }
    if (!again.problems.empty() || again.format != plan.format || again.count() != plan.count() ||
        again.lent != plan.lent)
        throw refused(QStringLiteral("Файлът за внос се промени след проверката."));
    write.appendLoans(piece);
}

} // namespace

ImportWritten writeImport(const DataFolder& folder, const ImportPlan& plan, QIODevice* input, Progress* progress) {
    ImportWritten written;
    if (plan.count() == 0 || !plan.problems.empty())
        return written;
    const bool kept = plan.records.size() == plan.count() * loanRecordSize;
    if (!kept && (!input || input->isSequential()))
        throw EInOutError(EInOutError::Kind::Other, EINVAL); // a plan of checkImport, without its input
    // Made before the first byte is written: memory that runs out here writes nothing.
    std::vector<CatalogueEntry> entries;
    std::vector<QByteArray> texts;
    if (kept) {
        entries.reserve(size_t(plan.count()));
        for (qint64 at = 0; at < plan.count(); ++at) {
            const LoanRecordView loan(plan.records.constData() + at * loanRecordSize);
            entries.push_back({loan.title(), loan.kind()});
        }
    }
    // A due-dates file that is refused refuses the import before its first byte: the due dates would be lost.
    if (!plan.dueDates.empty())
        readDueDates(folder);
    if (progress) {
        progress->setTotal(kept ? plan.count() : input->size());
        progress->stopHereIfAsked();
    }
    JournalledWrite write(folder, plan.count(),
                          QByteArrayView(plan.records).first(std::min<qsizetype>(plan.records.size(), loanRecordSize)));
    const RecordNumber first = write.firstRecord();
    // Up to its commit, a stop puts the files back as they were: nothing is written.
    const auto stopHereIfAsked = [&] {
        if (progress && progress->stopping()) {
            write.rollBack();
            throw WorkStopped();
        }
    };
    try {
        if (kept) {
            for (qsizetype at = 0; at < plan.records.size(); at += recordsAPiece * loanRecordSize) {
                write.appendLoans(QByteArrayView(plan.records)
                                      .sliced(at, std::min(recordsAPiece * loanRecordSize, plan.records.size() - at)));
                if (progress)
                    progress->reach(write.loansWritten());
                stopHereIfAsked();
            }
        } else {
            writeReadAgain(*input, plan, write, texts, progress);
            entries.reserve(texts.size() / 2);
            for (size_t at = 0; at + 1 < texts.size(); at += 2)
                entries.push_back({texts[at], texts[at + 1]});
        }
        write.flushLoans();
        stopHereIfAsked();
        written.loans = plan.count();
        try {
            written.newTitles = addCatalogueEntries(folder, entries, &write);
        } catch (const EInOutError& failure) {
            // The catalogue is cut back by its own append: the loans stay, and the message says so.
            write.commit();
            throw failure.followedBy(
                QStringLiteral("Заемите (%1) са записани; заглавията им не са добавени в каталога.").arg(plan.count()));
        }
        write.commit();
    } catch (const WorkStopped&) {
        if (!write.isFinished())
            write.rollBack();
        throw;
    } catch (const std::bad_alloc&) {
        const EInOutError outOfMemory(EInOutError::Kind::OutOfMemory, ENOMEM);
        const EInOutError answer = write.failed(outOfMemory);
        throw write.isFinished() ? outOfMemory.followedBy(QStringLiteral("Нищо не е записано.")) : answer;
    } catch (const EInOutError& failure) {
        if (!write.isFinished())
            throw write.failed(failure);
        throw;
    }
    if (plan.dueDates.empty())
        return written;
    try {
        // Each from its record as written, dates settled and all.
        std::optional<SystemFile> loans = openForReading(folder, OpenMode::Checked);
        changeDueDates(folder, [&](DueDates& dates) {
            for (const auto& [index, due] : plan.dueDates)
                if (const auto record = readRecord(*loans, first + index))
                    dates.set(first + index, record->view(), due);
        });
    } catch (const EInOutError& failure) {
        throw failure.followedBy(QStringLiteral("Заемите (%1) са записани; сроковете им не са.").arg(plan.count()));
    }
    return written;
}
