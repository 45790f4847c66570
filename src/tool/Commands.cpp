#include "tool/Commands.h"
#include "tool/Pages.h"

#include "store/exchange/Calendar.h"
#include "store/exchange/Export.h"
#include "store/exchange/Import.h"
#include "store/exchange/InputBuffer.h"
#include "store/exchange/Output.h"
#include "store/exchange/OutputFile.h"
#include "store/exchange/Statement.h"
#include "store/files/Backup.h"
#include "store/files/Catalogue.h"
#include "store/files/DueDates.h"
#include "store/files/IoError.h"
#include "store/files/LoanWrites.h"
#include "store/ledger/Balances.h"
#include "store/ledger/Findings.h"
#include "store/ledger/Reminder.h"
#include "store/ledger/StillOut.h"
#include "store/scan/Scan.h"
#include "store/text/OneLine.h"
#include "store/text/Win1251.h"
#include "tool/Notification.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int done = 0;
constexpr int finding = 1;
constexpr int trouble = 2;

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// An empty path names no file, though Qt would take it for the folder it is taken from (`"$UNSET"`).
const QString emptyPath = QStringLiteral("празен път: дайте име на файл или папка");

// The output's name in messages.
const QString standardOutput = QStringLiteral("стандартния изход");

// A failure of the store in words, with the text the windows' error box shows for it.
QString described(const EInOutError& error) {
    using Kind = EInOutError::Kind;
    static const QMap<Kind, QString> words = {
        {Kind::FileNotFound, QStringLiteral("файлът липсва")},
        {Kind::AccessDenied, QStringLiteral("няма достъп до файла")},
        {Kind::ReadBeyondEnd, QStringLiteral("файлът завършва с непълен запис")},
        {Kind::DiskFull, QStringLiteral("дискът е пълен")},
        {Kind::InvalidFilename, QStringLiteral("неправилно име на файл или папка")},
        {Kind::TooManyOpenFiles, QStringLiteral("твърде много отворени файлове")},
        {Kind::Locked, QStringLiteral("файлът е заключен от друга програма")},
        {Kind::OutOfMemory, QStringLiteral("няма достатъчно памет")},
        {Kind::InputChanged, QStringLiteral("файлът се промени, докато се четеше")},
        {Kind::Other, QStringLiteral("грешка при четене или запис")}};
    // A failure that left something behind says what after the system's words, rather than on a next line.
    const QString text = error.text();
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd < 0)
        return QStringLiteral("%1 (%2)").arg(words.value(error.kind()), text);
    return QStringLiteral("%1 (%2) %3").arg(words.value(error.kind()), text.left(lineEnd), text.mid(lineEnd + 1));
}

void flushed(std::FILE* file) {
    if (std::fflush(file) != 0)
        throw WriteFailure{errno};
}

// Writes `text` to standard output whole.
void say(const QString& text) {
    Output(stdout).utf8(text.toUtf8()).flush();
}

// The data files a command reads must be readable when they exist: the store's reading passes over a file
// it cannot open as if it held nothing, which a command must never report as a result.
std::optional<int> refuseUnreadable(const DataFolder& folder, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const QString path = folder.filePath(name);
        const QByteArray file = QFile::encodeName(path);
        struct stat status {};
        if (::stat(file.constData(), &status) != 0) {
            if (errno == ENOENT)
                continue;
            return fail(QStringLiteral("не мога да прочета %1: %2").arg(path, reason(errno)));
        }
        if (S_ISDIR(status.st_mode))
            return fail(QStringLiteral("%1 е папка, а не файл").arg(path));
        if (!S_ISREG(status.st_mode))
            return fail(QStringLiteral("%1 не е обикновен файл").arg(path));
        if (::access(file.constData(), R_OK) != 0)
            return fail(QStringLiteral("не мога да прочета %1: %2").arg(path, reason(errno)));
    }
    return std::nullopt;
}

// Runs a command's work: a file that cannot be read or an output that cannot be written is trouble.
template <typename Work> int running(const DataFolder& folder, const QString& outputName, Work&& work) {
    // A standard output sent into a data file (`>> datastr.kvt`) would write the results among the records.
    if (outputName == standardOutput && isDataFile(QStringLiteral("/dev/stdout"), folder))
        return fail(QStringLiteral("стандартният изход е файл с данни на Korvanta: пренасочете го другаде"));
    try {
        return work();
    } catch (const EInOutError& error) {
        return fail(described(error));
    } catch (const WriteFailure& failure) {
        return fail(QStringLiteral("не мога да пиша в %1: %2").arg(outputName, writeFailureReason(failure.error)));
    } catch (const DueDatesRefused& refused) {
        return fail(refused.text());
    }
}

// The folder's due dates, or none when its file is refused, the user told why on standard error: the loans
// show as they would without due dates.
DueDates dueDatesOrSaidWhyNot(const DataFolder& folder) {
    try {
        return readDueDates(folder);
    } catch (const DueDatesRefused& refused) {
        std::fprintf(stderr, "korvanta-tool: сроковете не се показват: %s\n",
                     oneLine(refused.text()).toUtf8().constData());
        return {};
    }
}

// Where an export or a statement's pages go: standard output, or the file that `-o` names, as OutputFile
// writes it. Nothing when the output is open, else the exit status.
std::optional<int> openOutput(const Invocation& invocation, OutputFile& output) {
    const QString given = invocation.value("output");
    if (!invocation.isSet("output") || given == QLatin1String("-"))
        return std::nullopt;
    if (given.isEmpty())
        return fail(emptyPath);
    if (const auto refused = output.open(invocation.path(given), invocation.dataFolder, given))
        return fail(*refused);
    return std::nullopt;
}

// The output's name in messages.
QString nameOf(const OutputFile& output) {
    return output.isStandardOutput() ? standardOutput : output.name();
}

// A whole number from `least` up, or the exit status after saying what `what` wants.
std::optional<int> number(const QString& value, const char* what, qint64 least, qint64* parsed) {
    bool ok = false;
    *parsed = value.toLongLong(&ok);
    if (!ok || *parsed < least)
        return fail(QStringLiteral("%1: нужно е цяло число от %2 нагоре, не \"%3\"")
                        .arg(QString::fromUtf8(what))
                        .arg(least)
                        .arg(value));
    return std::nullopt;
}

// Lines made one after another and kept to be written later, in blocks that never move.
class KeptLines {
public:
    // Where the next line goes.
    Output& next() {
        if (m_blocks.empty() || m_blocks.back()->written().size() > blockSize - longestLine)
            m_blocks.push_back(std::make_unique<Output>(stdout, Output::Writing::WhenAsked, size_t(blockSize)));
        Output& block = *m_blocks.back();
        m_lines.push_back({quint32(m_blocks.size() - 1), quint32(block.written().size())});
        return block;
    }
    QByteArrayView line(quint32 index) const {
        const Line& line = m_lines[index];
        const QByteArrayView block = m_blocks[line.block]->written();
        const bool lastOfBlock = index + 1 == m_lines.size() || m_lines[index + 1].block != line.block;
        return block.sliced(line.start, (lastOfBlock ? block.size() : m_lines[index + 1].start) - line.start);
    }

private:
    static constexpr qsizetype blockSize = qsizetype(4) << 20;
    static constexpr qsizetype longestLine = 64 * 1024;
    struct Line {
        quint32 block;
        quint32 start;
    };
    std::vector<std::unique_ptr<Output>> m_blocks;
    std::vector<Line> m_lines;
};

// "  срок 15.01.2027", and ", просрочен с 12 дни" once it is past, for a loan that has a due day.
void writeDue(Output& line, const LoanRecordView& loan, RecordNumber number, const DueDates& dates, QDate today) {
    const auto due = dates.dueOf(loan, number);
    if (!due)
        return;
    line.utf8("  срок ").day(startOfDay(*due));
    if (const auto late = daysOverdue(loan, number, dates, today))
        line.utf8(", просрочен с ").number(*late).utf8(*late == 1 ? " ден" : " дни");
}

void writeOutstanding(Output& lines, const LoanRecordView& loan, RecordNumber number, TDateTime today,
                      const DueDates& dates) {
    const auto days = daysOut(loan.loanDate(), today);
    lines.day(loan.loanDate()).utf8("  ");
    days ? lines.number(*days) : lines.utf8("?");
    lines.utf8(" дни  ").utf8(loan.isLent(true) ? "дадено на " : "взето от ").shown(loan.personName());
    if (!loan.phone().isEmpty())
        lines.utf8(" (").shown(loan.phone()).utf8(")");
    lines.utf8(": ").shown(loan.title()).utf8(" [").shown(loan.kind()).utf8("]  #").number(number);
    writeDue(lines, loan, number, dates, dayOf(today));
    lines.utf8("\n");
}

// The loan file changed between two readings of one command.
struct FileChangedMeanwhile {};

// Loans that already come oldest first in the file are written as they are read. Should another program
// change the file after it was looked at so that they no longer do, the writing stops there.
void writeOutstandingAsRead(const DataFolder& folder, const OutstandingFilter& filter, TDateTime today) {
    FoldCells<OldestFirst> ofBlock;
    OldestFirst written;
    writeInFileOrder(
        folder, stdout,
        [&](int cell, Output& block, const LoanRecordView& loan, RecordNumber number) {
            if (!isOutstanding(filter, today, loan, number))
                return;
            ofBlock[cell].see(loan);
            writeOutstanding(block, loan, number, today, *filter.dueDates);
        },
        [&](int cell) {
            written.follow(ofBlock[cell]);
            ofBlock[cell] = OldestFirst();
            if (!written.holds())
                throw FileChangedMeanwhile();
        });
    flushed(stdout);
}

// Loans in any order: each line is made on the thread that read the loan and kept until the order is known.
void writeOutstandingSorted(const DataFolder& folder, const OutstandingFilter& filter, TDateTime today) {
    FoldCells<KeptLines> linesOn;
    const auto open = outstanding(
        folder, filter, today,
        [&](int cell, const LoanRecordView& loan, RecordNumber number) {
            writeOutstanding(linesOn[cell].next(), loan, number, today, *filter.dueDates);
        },
        OpenMode::CheckedIfThere);
    // Lines that lie one after another are written together.
    QByteArrayView run;
    const auto writeRun = [&run] {
        if (!run.isEmpty() && std::fwrite(run.data(), 1, size_t(run.size()), stdout) != size_t(run.size()))
            throw WriteFailure{errno};
    };
    for (const DescribedLoan& loan : open.found) {
        const QByteArrayView line = linesOn[loan.cell].line(loan.index);
        if (!run.isEmpty() && run.data() + run.size() == line.data()) {
            run = QByteArrayView(run.data(), run.size() + line.size());
            continue;
        }
        writeRun();
        run = line;
    }
    writeRun();
    flushed(stdout);
    open.throwFailure();
}

int outstandingCommand(const Invocation& invocation) {
    OutstandingFilter filter;
    if (invocation.isSet("lent") && invocation.isSet("borrowed"))
        return fail(QStringLiteral("--lent и --borrowed заедно не оставят нищо"));
    if (invocation.isSet("lent") || invocation.isSet("borrowed"))
        filter.lent = invocation.isSet("lent");
    if (invocation.isSet("older-than")) {
        qint64 days = 0;
        if (const auto status = number(invocation.value("older-than"), "--older-than", 0, &days))
            return *status;
        filter.olderThanDays = int(std::min<qint64>(days, std::numeric_limits<int>::max()));
    }
    if (invocation.isSet("person"))
        filter.person = toWin1251(invocation.value("person"));
    qint64 dueWithin = 0;
    if (invocation.isSet("due-within")) {
        if (const auto status = number(invocation.value("due-within"), "--due-within", 0, &dueWithin))
            return *status;
        dueWithin = std::min<qint64>(dueWithin, 1'000'000);
    }
    const bool byDueDay = invocation.isSet("overdue") || invocation.isSet("due-within");
    const DataFolder& folder = invocation.dataFolder;
    if (const auto status = refuseUnreadable(folder, {loanFileName, dueDatesFileName}))
        return *status;
    return running(folder, standardOutput, [&] {
        const TDateTime today = Now();
        const DueDates dates = byDueDay ? readDueDates(folder) : dueDatesOrSaidWhyNot(folder);
        filter.dueDates = &dates;
        if (byDueDay) // --due-within counts the overdue in; --overdue alone asks for the days before today
            filter.dueBefore = dayOf(today).addDays(invocation.isSet("due-within") ? dueWithin + 1 : 0);
        const Partial<bool> inFileOrder = outstandingInFileOrder(folder, filter, today, OpenMode::CheckedIfThere);
        try {
            // A partial record at the end ends both readings after every whole one: the loans before it
            // in file order are written as read, not kept.
            const bool wholeRecordsRead =
                !inFileOrder.failure || inFileOrder.failure->kind() == EInOutError::Kind::ReadBeyondEnd;
            if (inFileOrder.found && wholeRecordsRead)
                writeOutstandingAsRead(folder, filter, today);
            else
                writeOutstandingSorted(folder, filter, today);
        } catch (const FileChangedMeanwhile&) {
            return fail(QStringLiteral("файлът със заемите се промени по време на четенето; опитайте отново"));
        }
        return done;
    });
}

int peopleCommand(const Invocation& invocation) {
    const DataFolder& folder = invocation.dataFolder;
    if (const auto status = refuseUnreadable(folder, {loanFileName}))
        return *status;
    return running(folder, standardOutput, [&folder] {
        const auto people = balances(folder, {}, OpenMode::CheckedIfThere);
        Output lines(stdout);
        for (size_t number = 0; number < people.found.size(); ++number) {
            const LoanCounts& person = people.found.counts(number);
            lines.shown(people.found.name(number))
                .utf8(": дадени ")
                .number(person.openLent)
                .utf8(", взети ")
                .number(person.openBorrowed)
                .utf8(", върнати ")
                .number(person.returned);
            if (person.oldestOpen)
                lines.utf8(", най-стар заем ").day(*person.oldestOpen);
            if (person.undatedOpen > 0)
                lines.utf8(", без календарна дата ").number(person.undatedOpen);
            lines.utf8(", пари ").money(person.balance);
            if (person.unknownAmounts > 0)
                lines.utf8(" (сума неизвестна: ").number(person.unknownAmounts).utf8(")");
            lines.utf8("\n");
        }
        lines.flush();
        people.throwFailure();
        return done;
    });
}

int exportCommand(const Invocation& invocation) {
    // The file says what it is; a --format given must agree with it.
    const QString format = invocation.isSet("format") ? invocation.value("format") : QString();
    const bool calendar = format == QLatin1String("ics");
    if (invocation.isSet("format") && format != QLatin1String("csv") && format != QLatin1String("json") && !calendar)
        return fail(QStringLiteral("--format иска csv, json или ics"));
    const bool onlyOpen = invocation.isSet("open");
    const bool onlyReturned = invocation.isSet("returned");
    if (onlyOpen && onlyReturned)
        return fail(QStringLiteral("--open и --returned заедно не оставят нищо"));
    const DataFolder& folder = invocation.dataFolder;
    if (const auto status = refuseUnreadable(folder, {loanFileName}))
        return *status;
    OutputFile destination;
    if (const auto status = openOutput(invocation, destination))
        return *status;
    const bool json = format == QLatin1String("json");
    return running(folder, nameOf(destination), [&] {
        if (calendar) { // the loans still out, those with a due date
            exportCalendar(folder, readDueDates(folder), destination);
            return done;
        }
        exportLoans(folder, destination, json, [&](const LoanRecordView& record, RecordNumber) {
            return !(onlyOpen && record.isReturned()) && !(onlyReturned && !record.isReturned());
        });
        return done;
    });
}

int checkCommand(const Invocation& invocation) {
    const DataFolder& folder = invocation.dataFolder;
    if (const auto status = refuseUnreadable(folder, {loanFileName, catalogueFileName, dueDatesFileName}))
        return *status;
    return running(folder, standardOutput, [&folder] {
        const std::vector<Finding> findings = check(folder);
        QString lines;
        for (const Finding& found : findings) {
            const QString where = placeText(found);
            lines += where.isEmpty() ? QStringLiteral("%1: %2\n").arg(found.file, found.what)
                                     : QStringLiteral("%1, %2: %3\n").arg(found.file, where, found.what);
        }
        say(findings.empty() ? QStringLiteral("Няма забележки.\n") : lines);
        return findings.empty() ? done : finding;
    });
}

int backupCommand(const Invocation& invocation) {
    if (!invocation.operands.isEmpty() && invocation.operands.first().isEmpty())
        return fail(emptyPath);
    const DataFolder& data = invocation.dataFolder;
    const QString base =
        invocation.operands.isEmpty() ? data.filePath("backups") : invocation.path(invocation.operands.first());
    if (const auto status = refuseUnreadable(data, {loanFileName, catalogueFileName, dueDatesFileName}))
        return *status;
    return running(data, standardOutput, [&] {
        const Backup backup = backUpInto(data, base);
        if (backup.copied.isEmpty())
            return fail(QStringLiteral("в %1 няма %2 и %3: нищо не е копирано")
                            .arg(data.path(), QLatin1String(loanFileName), QLatin1String(catalogueFileName)));
        say(QStringLiteral("Копие: %1 (%2 файла)\n").arg(oneLine(backup.folder)).arg(backup.copied.size()));
        return done;
    });
}

// The words for a record number the loan file does not hold.
int noSuchRecord(const DataFolder& folder, qint64 record) {
    const qint64 records = QFileInfo(folder.filePath(loanFileName)).size() / loanRecordSize;
    return fail(records == 0 ? QStringLiteral("няма запис %1: файлът няма записи").arg(record)
                             : QStringLiteral("няма запис %1: записите са от 0 до %2").arg(record).arg(records - 1));
}

// "#12 07.03.2024 дадено на Иван: Матрицата [Диск]", as `reopen` and `due` show the loan they are about to change.
void writeLoanLine(Output& line, const LoanRecordView& entry, RecordNumber record) {
    line.utf8("#")
        .number(record)
        .utf8(" ")
        .day(entry.loanDate())
        .utf8(entry.isLent(true) ? " дадено на " : " взето от ");
    line.shown(entry.personName()).utf8(": ").shown(entry.title()).utf8(" [").shown(entry.kind()).utf8("]");
}

int reopenCommand(const Invocation& invocation) {
    if (invocation.operands.isEmpty())
        return fail(QStringLiteral("reopen иска номер на запис"));
    qint64 record = 0;
    if (const auto status = number(invocation.operands.first(), "номер на запис", 0, &record))
        return *status;
    const DataFolder& folder = invocation.dataFolder;
    if (const auto status = refuseUnreadable(folder, {loanFileName}))
        return *status;
    return running(folder, standardOutput, [&] {
        const std::optional<TLoanRecord> loan = recordAt(folder, record);
        if (!loan)
            return noSuchRecord(folder, record);
        const LoanRecordView entry = loan->view();
        Output line(stdout);
        writeLoanLine(line, entry, record);
        line.utf8(", върнат ");
        line.day(entry.returnDate()).utf8("\n");
        line.flush();
        if (!entry.isReturned()) {
            std::fprintf(stderr, "korvanta-tool: запис %lld не е върнат\n", static_cast<long long>(record));
            return finding;
        }
        if (!invocation.isSet("yes")) {
            say(QStringLiteral("Добавете --yes, за да отмените връщането.\n"));
            return done;
        }
        // Written only onto the loan shown: another program may have put a different one at this number
        // since it was read, as the overview checks it.
        const Reopening reopened = reopenRecord(folder, record, [&](const LoanRecordView& onDisk, RecordNumber) {
            return std::memcmp(onDisk.image(), loan->data(), loanRecordSize) == 0;
        });
        if (reopened != Reopening::Reopened)
            return fail(QStringLiteral("запис %1 се промени междувременно; нищо не е записано").arg(record));
        say(QStringLiteral("Запис %1 отново не е върнат.\n").arg(record));
        return done;
    });
}

QString defaultPeriodText(std::optional<int> days) {
    return days ? QStringLiteral("%1 дни след деня на заема").arg(*days) : QStringLiteral("няма");
}

int dueDefaultCommand(const Invocation& invocation) {
    if (invocation.isSet("default") && invocation.isSet("off"))
        return fail(QStringLiteral("--default и --off заедно си противоречат"));
    if (!invocation.operands.isEmpty() || invocation.isSet("clear"))
        return fail(QStringLiteral("--default и --off са за всички заеми: без номер на запис и без --clear"));
    std::optional<int> days;
    if (invocation.isSet("default")) {
        qint64 given = 0;
        if (const auto status = number(invocation.value("default"), "--default", 0, &given))
            return *status;
        if (given > mostDefaultDays)
            return fail(QStringLiteral("--default: най-много %1 дни").arg(mostDefaultDays));
        days = int(given);
    }
    const DataFolder& folder = invocation.dataFolder;
    if (const auto status = refuseUnreadable(folder, {dueDatesFileName}))
        return *status;
    return running(folder, standardOutput, [&] {
        say(QStringLiteral("Срок по подразбиране: %1.\n").arg(defaultPeriodText(readDueDates(folder).defaultDays())));
        if (!invocation.isSet("yes")) {
            say(days ? QStringLiteral("Добавете --yes, за да стане %1 дни.\n").arg(*days)
                     : QStringLiteral("Добавете --yes, за да няма срок по подразбиране.\n"));
            return done;
        }
        changeDueDates(folder, [&](DueDates& dates) { dates.setDefaultDays(days); });
        say(QStringLiteral("Срокът по подразбиране вече е: %1.\n").arg(defaultPeriodText(days)));
        return done;
    });
}

int dueCommand(const Invocation& invocation) {
    if (invocation.isSet("default") || invocation.isSet("off"))
        return dueDefaultCommand(invocation);
    const bool clear = invocation.isSet("clear");
    if (invocation.operands.isEmpty())
        return fail(QStringLiteral("due иска номер на запис и дата (или --clear), или --default ДНИ, или --off"));
    qint64 record = 0;
    if (const auto status = number(invocation.operands.first(), "номер на запис", 0, &record))
        return *status;
    if (clear && invocation.operands.size() > 1)
        return fail(QStringLiteral("--clear маха срока: без дата"));
    const bool onlyShown = !clear && invocation.operands.size() < 2; // `due N` shows the loan and its due date
    std::optional<QDate> day;
    if (!clear && !onlyShown) {
        day = dayFromText(invocation.operands.at(1).toUtf8());
        if (!day)
            return fail(QStringLiteral("\"%1\" не е дата: ГГГГ-ММ-ДД или ДД.ММ.ГГГГ, с ден от календара")
                            .arg(invocation.operands.at(1)));
    }
    const DataFolder& folder = invocation.dataFolder;
    if (const auto status = refuseUnreadable(folder, {loanFileName, dueDatesFileName}))
        return *status;
    return running(folder, standardOutput, [&] {
        const std::optional<TLoanRecord> loan = recordAt(folder, record);
        if (!loan)
            return noSuchRecord(folder, record);
        const DueDates before = readDueDates(folder);
        Output line(stdout);
        writeLoanLine(line, loan->view(), record);
        const auto own = before.ownDue(loan->view(), record);
        own ? line.utf8(", срок ").day(startOfDay(*own)) : line.utf8(", без свой срок");
        if (const auto byDefault = before.dueOf(loan->view(), record); byDefault && !own)
            line.utf8(" (по подразбиране ").day(startOfDay(*byDefault)).utf8(")");
        if (loan->view().isReturned())
            line.utf8("; върнат е");
        line.utf8("\n").flush();
        if (onlyShown)
            return done;
        // A slip of the year (2062 for 2026) shows as a day before the loan's.
        if (const QDate lent = dayOf(loan->view().loanDate()); day && lent.isValid() && *day < lent)
            say(QStringLiteral("Внимание: срокът %1 е преди деня на заема %2.\n")
                    .arg(day->toString("dd.MM.yyyy"), lent.toString("dd.MM.yyyy")));
        if (!invocation.isSet("yes")) {
            say(day ? QStringLiteral("Добавете --yes, за да стане срокът %1.\n").arg(day->toString("dd.MM.yyyy"))
                    : QStringLiteral("Добавете --yes, за да махнете срока.\n"));
            return done;
        }
        changeDueDates(
            folder, [&](DueDates& dates) { day ? dates.set(record, loan->view(), *day) : void(dates.clear(record)); });
        say(day ? QStringLiteral("Запис %1: срок %2.\n").arg(record).arg(day->toString("dd.MM.yyyy"))
                : QStringLiteral("Запис %1: без свой срок.\n").arg(record));
        return done;
    });
}

// How long a sent reminder is followed for its action: at login it stays until the user answers it or the
// notification service takes it away.
constexpr int followedForMs = 60 * 60 * 1000;

// The overview of the data folder showing the overdue loans: the program beside the tool, started in the
// folder as its launcher starts it.
bool openOverdueOverview(const DataFolder& folder) {
    return QProcess::startDetached(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Korvanta")),
                                   {QStringLiteral("--overdue")}, folder.path());
}

int remindCommand(const Invocation& invocation) {
    const DataFolder& folder = invocation.dataFolder;
    if (const auto status = refuseUnreadable(folder, {loanFileName, dueDatesFileName}))
        return *status;
    return running(folder, standardOutput, [&] {
        const DueDates dates = readDueDates(folder);
        const Partial<OverdueLoans> overdue = overdueLoans(folder, dates, Now(), 5);
        overdue.throwFailure(); // nothing is said of a file that could not be read whole
        if (overdue.found.count == 0) {
            say(QStringLiteral("Няма просрочени заеми.\n"));
            return done;
        }
        const ReminderText text = reminderText(overdue.found);
        const QString lines = text.summary + QLatin1Char('\n') + text.lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        if (invocation.isSet("print")) {
            say(lines);
            return done;
        }
        DesktopNotification notification;
        if (const auto whyNot = notification.send(text.summary, text.lines, QStringLiteral("Покажи просрочените"))) {
            say(lines);
            std::fprintf(stderr, "korvanta-tool: известието не е изпратено: %s\n",
                         oneLine(*whyNot).toUtf8().constData());
            return finding;
        }
        say(QStringLiteral("Изпратено е известие: %1.\n").arg(text.summary));
        if (invocation.isSet("no-wait") || !notification.actionTaken(followedForMs))
            return done;
        if (!openOverdueOverview(folder))
            return fail(QStringLiteral("не мога да отворя прегледа на заемите"));
        return done;
    });
}

// Where an import reads from: a file, or standard input for "-"; nothing when it cannot be opened, after
// saying why.
std::optional<int> openInput(const Invocation& invocation, QFile& input, QString* name) {
    const QString given = invocation.operands.isEmpty() ? QString() : invocation.operands.first();
    if (invocation.operands.isEmpty())
        return fail(QStringLiteral("import иска файл (- е стандартният вход)"));
    if (given.isEmpty())
        return fail(emptyPath);
    const bool standardInput = given == QLatin1String("-");
    *name = standardInput ? QStringLiteral("стандартния вход") : invocation.path(given);
    // Records read as text would come back as loans of nonsense, and be appended to the file being read.
    if (isDataFile(standardInput ? QStringLiteral("/dev/stdin") : *name, invocation.dataFolder))
        return fail(QStringLiteral("%1 е файл с данни на Korvanta: внасят се файлове CSV и JSON").arg(*name));
    if (!standardInput && QFileInfo(*name).isDir())
        return fail(QStringLiteral("не мога да прочета %1: %2").arg(*name, reason(EISDIR)));
    // Standard input has no name to look at again: a file given by name is read only while the name still
    // stands for it.
    if (!standardInput)
        input.setFileName(*name);
    const bool opened = standardInput ? input.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered)
                                      : input.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!opened)
        return fail(QStringLiteral("не мога да прочета %1: %2").arg(*name, input.errorString()));
    return std::nullopt;
}

int importCommand(const Invocation& invocation) {
    // The file says what it is; a --format given must agree with it.
    const QString format = invocation.isSet("format") ? invocation.value("format") : QString();
    if (invocation.isSet("format") && format != QLatin1String("csv") && format != QLatin1String("json"))
        return fail(QStringLiteral("--format иска csv или json"));
    QString name;
    QFile input;
    if (const auto status = openInput(invocation, input, &name))
        return *status;
    const DataFolder& folder = invocation.dataFolder;
    return running(folder, standardOutput, [&] {
        ImportPlan plan;
        try {
            // A file is read twice, checked and then written, and its loans are never held at once; a pipe
            // is read once, its loans held until they are written.
            plan = input.isSequential() ? readImport(input) : checkImport(input);
        } catch (const InputReadFailure& failure) {
            return fail(QStringLiteral("не мога да прочета %1: %2").arg(name, failure.reason));
        }
        const QString found = plan.format == ImportFormat::Json ? QStringLiteral("json") : QStringLiteral("csv");
        if (!format.isEmpty() && format != found)
            return fail(QStringLiteral("%1 е %2 (%3), а --format казва %4; нищо не е записано")
                            .arg(name, found.toUpper(),
                                 found == QLatin1String("json") ? QStringLiteral("започва с [ или {")
                                                                : QStringLiteral("не започва с [ или {"),
                                 format));
        if (!plan.problems.empty()) {
            Output lines(stdout);
            for (const ImportProblem& problem : plan.problems)
                lines.utf8(plan.problemText(problem).toUtf8()).utf8("\n");
            if (plan.problemsNotKept > 0)
                lines.utf8("… още грешки: ").number(plan.problemsNotKept).utf8("\n");
            lines.flush();
            fail(QStringLiteral("грешки в %1: %2; нищо не е записано").arg(name).arg(plan.problemCount()));
            return finding;
        }
        if (!invocation.isSet("yes")) {
            Output(stdout).utf8(importPreview(plan, std::numeric_limits<size_t>::max(), 10)).flush();
            if (plan.count() > 0)
                say(QStringLiteral("Добавете --yes, за да ги добавите.\n"));
            return done;
        }
        const ImportWritten written = writeImport(folder, plan, &input);
        say(written.loans == 0 ? QStringLiteral("Няма заеми за внос; нищо не е записано.\n")
                               : QStringLiteral("Добавени заеми: %1; нови заглавия в каталога: %2.\n")
                                     .arg(written.loans)
                                     .arg(written.newTitles));
        return done;
    });
}

// The person a statement is asked for, or nothing with `--all`; the exit status when the arguments disagree.
std::optional<int> refuseStatementArguments(const Invocation& invocation) {
    const bool all = invocation.isSet("all");
    const bool message = invocation.isSet("message");
    const bool pages = invocation.isSet("output");
    if (all && !invocation.operands.isEmpty())
        return fail(QStringLiteral("statement иска или ИМЕ, или --all"));
    if (!all && invocation.operands.isEmpty())
        return fail(QStringLiteral("statement иска име на човек или --all"));
    if (!all && invocation.operands.first().isEmpty()) // an unset variable
        return fail(QStringLiteral("празно име: дайте име на човек"));
    if (message && pages)
        return fail(QStringLiteral("--message и -o заедно: съобщението е текст, а -o записва PDF"));
    if (!message && !pages)
        return fail(QStringLiteral("statement иска --message (съобщение) или -o ФАЙЛ (PDF)"));
    if (all && message)
        return fail(QStringLiteral("--all пише страници: дайте -o ФАЙЛ"));
    return std::nullopt;
}

bool statementLaysOutPages(const Invocation& invocation) {
    return invocation.isSet("output") && !invocation.isSet("message");
}

int statementCommand(const Invocation& invocation) {
    if (const auto status = refuseStatementArguments(invocation))
        return *status;
    const DataFolder& folder = invocation.dataFolder;
    if (const auto status = refuseUnreadable(folder, {loanFileName}))
        return *status;
    const QString person = invocation.isSet("all") ? QString() : invocation.operands.first();
    const TDateTime today = Now();
    std::optional<Partial<std::optional<Statement>>> one;
    DueDates dues;
    try {
        dues = dueDatesOrSaidWhyNot(folder);
        if (!invocation.isSet("all"))
            one = statementOf(folder, toWin1251(person), dues);
    } catch (const EInOutError& error) {
        return fail(described(error));
    }
    if (one && !one->found) {
        if (one->failure) // the file could not be read: locked by another program, gone, no access
            return fail(described(*one->failure));
        std::fprintf(stderr, "korvanta-tool: няма заеми на %s\n", oneLine(person).toUtf8().constData());
        return finding;
    }
    if (invocation.isSet("message")) {
        return running(folder, standardOutput, [&] {
            Output(stdout).utf8(statementMessage(*one->found, today)).flush();
            one->throwFailure();
            return done;
        });
    }
    OutputFile destination;
    if (const auto status = openOutput(invocation, destination))
        return *status;
    // A PDF is bytes of any value, escape sequences among them: never onto a terminal.
    if (destination.isStandardOutput() && ::isatty(STDOUT_FILENO))
        return fail(QStringLiteral("стандартният изход е терминал: дайте -o ФАЙЛ или пренасочете изхода"));
    return running(folder, nameOf(destination), [&] {
        const auto pages = pageModule()->pdf(destination.device(), QStringLiteral("Korvanta: невърнати заеми"), today);
        if (!pages->isActive())
            return fail(QStringLiteral("не мога да започна PDF в %1").arg(nameOf(destination)));
        if (one) {
            one->throwFailure(); // nothing is written from a file that could not be read whole
            pages->add(*one->found);
        } else {
            everyStatement(folder, dues, statementRunLoans, [&](const Statement& statement) { pages->add(statement); });
        }
        pages->finish();
        destination.finish();
        return done;
    });
}

int statementCommandGuarded(const Invocation& invocation) {
    try {
        return statementCommand(invocation);
    } catch (const LoanFileChanged&) {
        return fail(
            QStringLiteral("файлът със заемите се промени по време на четенето; нищо не е записано, опитайте отново"));
    }
}
} // namespace

QString Invocation::path(const QString& given) const {
    return QDir::cleanPath(QDir(startFolder).absoluteFilePath(given));
}

int show(const DataFolder& folder, const QString& text) {
    return running(folder, standardOutput, [&] {
        say(text);
        return done;
    });
}

int fail(const QString& message) {
    std::fprintf(stderr, "korvanta-tool: %s\n", oneLine(message).toUtf8().constData());
    return trouble;
}

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"outstanding",
         "[--lent|--borrowed] [--older-than ДНИ] [--person ИМЕ] [--overdue] [--due-within ДНИ]",
         "заемите, които още не са върнати, най-старите първи",
         "Заемите, които още не са върнати, най-старите първи, с дните, откакто са дадени или взети,\n"
         "и срока им, ако имат (свой или по подразбиране, вижте due), с дните просрочие.",
         {{"lent", 0, nullptr, "само дадените (Дължат ми)"},
          {"borrowed", 0, nullptr, "само взетите (Аз дължа)"},
          {"older-than", 0, "ДНИ", "само по-стари от ДНИ дни"},
          {"person", 0, "ИМЕ", "само на този човек (главни и малки букви без значение)"},
          {"overdue", 0, nullptr, "само просрочените: срокът им е преди днес"},
          {"due-within", 0, "ДНИ", "само със срок до ДНИ дни от днес, просрочените също"}},
         0,
         outstandingCommand},
        {"people",
         "",
         "по един ред за човек: заеми, върнати, паричен баланс",
         "По един ред за човек (имената без значение на главни и малки букви): отворени заеми\n"
         "дадени и взети, върнати, най-старият отворен заем и паричният баланс: сумите в\n"
         "заглавията на отворените заеми от вид \"Пари\", дадени минус взети.",
         {},
         0,
         peopleCommand},
        {"export",
         "--format csv|json|ics [-o ФАЙЛ] [--open|--returned]",
         "всички записи като CSV или JSON; сроковете като календар",
         "Всички записи с номерата им, в UTF-8: CSV по RFC 4180 или JSON. Полета: record, direction,\n"
         "person, phone, title, kind, loan_date, loan_date_raw, return_date, return_date_raw, returned.\n"
         "Датите са местно време по ISO 8601; невъзможна дата е празна, а суровата стойност е в полето\n"
         "*_raw. ФАЙЛ се записва цял или никак и не може да е някой от файловете с данни.\n"
         "ics пише календар iCalendar (RFC 5545): по една задача (VTODO) за всеки невърнат заем със\n"
         "срок, с деня на срока и напомняне сутринта в 9 ч.",
         {{"format", 0, "ФОРМАТ", "csv, json или ics"},
          {"output", 'o', "ФАЙЛ", "записва във ФАЙЛ вместо на стандартния изход (- е стандартният изход)"},
          {"open", 0, nullptr, "само невърнатите"},
          {"returned", 0, nullptr, "само върнатите"}},
         0,
         exportCommand},
        {"check",
         "",
         "какво програмата приема мълчаливо във файловете",
         "Какво програмата приема мълчаливо: непълен запис в края, дължини над полето, дати,\n"
         "които не са календарни, посока различна от 0 и 1, връщане преди заема; в каталога\n"
         "редове без \"|\", текст след Ctrl-Z, LF без CR; повреден duedates.txt и срокове за записи,\n"
         "които вече са други или ги няма. От всеки вид забележки първите 10 000, после колко са\n"
         "още. Нищо не записва.\n"
         "Изход: 0 без забележки, 1 със забележки, 2 ако файл не може да се прочете.",
         {},
         0,
         checkCommand},
        {"backup",
         "[ПАПКА]",
         "копие на файловете с данни в нова папка с дата",
         "Копира двата файла и сроковете (duedates.txt), тези от тях, които ги има, в нова папка\n"
         "korvanta-ГГГГММДД-ЧЧММСС в ПАПКА (без ПАПКА: в backups в папката с данни), докато никое\n"
         "копие на програмата не пише в тях, и ги записва на диска.\n"
         "Ако копирането не успее, новата папка се премахва.",
         {},
         1,
         backupCommand},
        {"import",
         "[--format csv|json] [--yes] ФАЙЛ",
         "добавя заеми от CSV или JSON (от export или от таблица)",
         "Добавя заемите от ФАЙЛ (- е стандартният вход) в края на файла със заемите. ФАЙЛ е в UTF-8,\n"
         "със или без BOM: CSV по RFC 4180 с разделител \",\" или \";\", или JSON масив от обекти\n"
         "(файлът, който започва с [, каквото и да е името му; --format, ако е даден, трябва да е същият).\n"
         "Колоните са тези на export (record е само за сведение; имената, заглавията, видът и датите\n"
         "остават каквито са в записа) или\n"
         "person, phone, title, kind (Диск, Книга, Пари, Друго), direction (lent или borrowed, дадено\n"
         "или взето), loan_date и по желание return_date (ГГГГ-ММ-ДД, Д.ММ.ГГГГ с „г.“ или без,\n"
         "Д/М/ГГГГ или М/Д/ГГГГ, с час Ч:ММ[:СС] с AM/PM, „ч.“ или без; 01/02/2024 се чете по другите\n"
         "дати във файла, а ако те не решават, се отказва);\n"
         "*_raw е запазеното число и има предимство пред датата като текст.\n"
         "Първо се проверява всеки ред: при грешка нищо не се записва и всяка грешка се изрежда\n"
         "(ред, колона, причина; първите 10 000, после колко са още), изход 1. Без --yes само показва\n"
         "какво би добавило; с --yes записва всички заеми наведнъж и добавя в каталога заглавията,\n"
         "които му липсват.",
         {{"format", 0, "ФОРМАТ", "csv или json"}, {"yes", 0, nullptr, "наистина добавя заемите"}},
         1,
         importCommand},
        {"due",
         "N [ДАТА|--clear] [--yes] | --default ДНИ|--off [--yes]",
         "срок за връщане на заем и срок по подразбиране",
         "Показва запис N (от 0 нагоре) и срока му; с --yes му дава срок ДАТА (ГГГГ-ММ-ДД или\n"
         "ДД.ММ.ГГГГ) или с --clear маха срока му. --default ДНИ прави всеки заем без свой срок\n"
         "дължим ДНИ дни след деня на заема, --off маха това; и те искат --yes, за да запишат.\n"
         "Сроковете са във файла duedates.txt до файла със заемите: всеки е за номера на записа и\n"
         "за това, което в записа не се променя (човек, телефон, заглавие, вид, посока, ден на\n"
         "заема), така че ако файлът със заемите се смени, срокът не минава на друг заем, а check\n"
         "го посочва.",
         {{"clear", 0, nullptr, "маха срока на запис N"},
          {"default", 0, "ДНИ", "срок по подразбиране: ДНИ дни след деня на заема"},
          {"off", 0, nullptr, "без срок по подразбиране"},
          {"yes", 0, nullptr, "наистина записва"}},
         2,
         dueCommand},
        {"remind",
         "[--print] [--no-wait]",
         "известие на работния плот за просрочените заеми",
         "Ако има просрочени заеми (срокът им е преди днес; вижте due), изпраща едно известие през\n"
         "услугата за известия на работния плот (org.freedesktop.Notifications на сесийната шина\n"
         "D-Bus): колко са и първите пет (човек, нещо, дни). Действието му отваря прегледа на\n"
         "заемите с просрочените; докато известието е отворено, командата го чака (най-много час).\n"
         "Без просрочени заеми не изпраща нищо. Без сесийна шина или услуга за известия пише\n"
         "същите редове на стандартния изход и казва защо (изход 1). Отметката \"Напомняй при\n"
         "влизане\" в прегледа я пуска при всяко влизане.",
         {{"print", 0, nullptr, "само пише редовете, без известие"},
          {"no-wait", 0, nullptr, "не чака действието на известието"}},
         0,
         remindCommand},
        {"reopen",
         "N [--yes]",
         "отменя връщането на запис, маркиран по грешка",
         "Показва запис N (от 0 нагоре); с --yes отменя връщането му (датата на връщане става 0),\n"
         "всичко друго остава байт по байт.",
         {{"yes", 0, nullptr, "наистина отменя връщането"}},
         1,
         reopenCommand},
        {"statement",
         "ИМЕ --message | ИМЕ -o ФАЙЛ | --all -o ФАЙЛ",
         "какво има човек от вас и вие от него: съобщение или PDF",
         "Невърнатите заеми на един човек (главни и малки букви без значение, както ги групира\n"
         "people): какво е дадено на него и какво е взето от него, с деня и дните оттогава, и\n"
         "паричният баланс на заемите \"Пари\", както го пише people. С --message пише кратко\n"
         "съобщение до човека; с -o ФАЙЛ пише PDF (A4, таблици, които продължават на следващи\n"
         "страници). С --all -o ФАЙЛ пише всеки човек с невърнат заем, от нова страница.\n"
         "ФАЙЛ се записва цял или никак и не може да е някой от файловете с данни.\n"
         "Изход: 0 готово, 1 ако няма заеми на този човек, 2 при грешка.",
         {{"message", 0, nullptr, "кратко съобщение до човека на стандартния изход"},
          {"output", 'o', "ФАЙЛ", "записва PDF във ФАЙЛ (- е стандартният изход)"},
          {"all", 0, nullptr, "всички хора с невърнати заеми (само с -o)"}},
         1,
         statementCommandGuarded,
         statementLaysOutPages},
    };
    return all;
}
