#include "tool/Commands.h"

#include "store/Backup.h"
#include "store/Balances.h"
#include "store/Catalogue.h"
#include "store/Findings.h"
#include "store/IoError.h"
#include "store/LoanWrites.h"
#include "store/OrderedScan.h"
#include "store/StillOut.h"
#include "store/Win1251.h"
#include "tool/Output.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTextStream>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int done = 0;
constexpr int finding = 1;
constexpr int trouble = 2;

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

int fail(const QString& message) {
    std::fprintf(stderr, "korvanta-tool: %s\n", qPrintable(message));
    return trouble;
}

// A parser for one command, with --help; nothing when the arguments are wrong, help was asked for or the
// data folder cannot be entered, with the exit status in `status`.
struct Parsed {
    QCommandLineParser parser;
    std::optional<int> status;
};

// Qt's help names the program file; this one names the command.
int showHelp(QString help, const QString& command) {
    help.replace(0, help.indexOf(QLatin1Char('\n')), QStringLiteral("Употреба: korvanta-tool %1 [опции]").arg(command));
    out() << help;
    out().flush();
    return done;
}

void parse(Parsed& parsed, const QStringList& arguments, const QString& dataFolder, const QString& description,
           int positionals = 0) {
    QCommandLineParser& parser = parsed.parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    if (!parser.parse(arguments))
        parsed.status = fail(parser.errorText());
    else if (parser.isSet(QStringLiteral("help")))
        parsed.status = showHelp(parser.helpText(), arguments.value(0));
    else if (parser.positionalArguments().size() > positionals)
        parsed.status = fail(QStringLiteral("излишен аргумент: %1").arg(parser.positionalArguments().last()));
    else if (!QDir::setCurrent(dataFolder))
        parsed.status = fail(QStringLiteral("няма папка с данни %1").arg(dataFolder));
}

// Runs a command's reading; a file that cannot be read is trouble.
template <typename Work> int reading(Work&& work) {
    try {
        return work();
    } catch (const EInOutError& error) {
        return fail(error.text());
    }
}

std::optional<int> number(const QString& value, const char* what, int* parsed) {
    bool ok = false;
    *parsed = value.toInt(&ok);
    if (!ok || *parsed < 0)
        return fail(QStringLiteral("%1 иска цяло неотрицателно число, не \"%2\"").arg(QString::fromUtf8(what), value));
    return std::nullopt;
}

const QStringList exportFields = {"record",    "direction",     "person",      "phone",           "title",   "kind",
                                  "loan_date", "loan_date_raw", "return_date", "return_date_raw", "returned"};

QByteArrayView directionName(const LoanRecordView& record) {
    return record.lentByte() == 1 ? "lent" : record.lentByte() == 0 ? "borrowed" : "unknown";
}

void writeCsv(Output& out, const LoanRecordView& record, RecordNumber number) {
    out.number(number).utf8(",").utf8(directionName(record)).utf8(",").csv(record.personName()).utf8(",");
    out.csv(record.phone()).utf8(",").csv(record.title()).utf8(",").csv(record.kind()).utf8(",");
    out.iso(record.loanDate()).utf8(",").raw(record.loanDate()).utf8(",");
    out.iso(record.returnDate()).utf8(",").raw(record.returnDate()).utf8(",");
    out.utf8(record.isReturned() ? "true" : "false").utf8("\r\n");
}

void writeJson(Output& out, const LoanRecordView& record, RecordNumber number) {
    out.utf8("{\"record\":").number(number).utf8(",\"direction\":").jsonRaw(directionName(record));
    out.utf8(",\"person\":").json(record.personName()).utf8(",\"phone\":").json(record.phone());
    out.utf8(",\"title\":").json(record.title()).utf8(",\"kind\":").json(record.kind());
    out.utf8(",\"loan_date\":\"").iso(record.loanDate()).utf8("\",\"loan_date_raw\":\"").raw(record.loanDate());
    out.utf8("\",\"return_date\":\"")
        .iso(record.returnDate())
        .utf8("\",\"return_date_raw\":\"")
        .raw(record.returnDate());
    out.utf8("\",\"returned\":").utf8(record.isReturned() ? "true" : "false").utf8("}");
}

// Formats the file's records on several threads at once, a block at a time, and writes each block in file
// order, so that memory does not grow with the file. `format(thread, out, record, number)` writes a record
// or nothing; `beforeWriting(thread)` is told of each block that has something, just before it goes out.
// What was read before a failure is written all the same.
template <typename Format, typename BeforeWriting>
void writeInFileOrder(std::FILE* file, Format&& format, BeforeWriting&& beforeWriting) {
    PerThread<std::optional<Output>> blockOf(partsForTheCores());
    for (int thread = 0; thread < blockOf.size(); ++thread)
        blockOf[thread].emplace(file, Output::Writing::WhenAsked);
    foldInTurns<NothingJoined>(
        OpenMode::Tolerant, blockOf,
        [&](std::optional<Output>& block, const RecordBlock& loans, int thread) {
            loans.forEach(
                [&](const LoanRecordView& loan, RecordNumber number) { format(thread, *block, loan, number); });
        },
        [&](NothingJoined&, std::optional<Output>& block, int thread) {
            if (block->isEmpty())
                return;
            beforeWriting(thread);
            block->flush();
        })
        .throwFailure();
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

void writeOutstanding(Output& lines, const LoanRecordView& loan, RecordNumber number, TDateTime today) {
    const auto days = daysOut(loan.loanDate(), today);
    lines.day(loan.loanDate()).utf8("  ");
    days ? lines.number(*days) : lines.utf8("?");
    lines.utf8(" дни  ").utf8(loan.isLent(true) ? "дадено на " : "взето от ").shown(loan.personName());
    if (!loan.phone().isEmpty())
        lines.utf8(" (").shown(loan.phone()).utf8(")");
    lines.utf8(": ").shown(loan.title()).utf8(" [").shown(loan.kind()).utf8("]  #").number(number).utf8("\n");
}

// The loan file changed between two readings of one command.
struct FileChangedMeanwhile {};

// Loans that already come oldest first in the file are written as they are read. Should another program
// change the file after it was looked at so that they no longer do, the writing stops there.
void writeOutstandingAsRead(const OutstandingFilter& filter, TDateTime today) {
    PerThread<OldestFirst> ofBlock(partsForTheCores());
    OldestFirst written;
    writeInFileOrder(
        stdout,
        [&](int thread, Output& block, const LoanRecordView& loan, RecordNumber number) {
            if (!isOutstanding(filter, today, loan))
                return;
            ofBlock[thread].see(loan);
            writeOutstanding(block, loan, number, today);
        },
        [&](int thread) {
            written.follow(ofBlock[thread]);
            ofBlock[thread] = OldestFirst();
            if (!written.holds())
                throw FileChangedMeanwhile();
        });
    std::fflush(stdout);
}

// Loans in any order: each line is made on the thread that read the loan and kept until the order is known.
void writeOutstandingSorted(const OutstandingFilter& filter, TDateTime today) {
    PerThread<KeptLines> linesOn(partsForTheCores());
    const auto open = outstanding(filter, today, [&](int thread, const LoanRecordView& loan, RecordNumber number) {
        writeOutstanding(linesOn[thread].next(), loan, number, today);
    });
    // Lines that lie one after another are written together.
    QByteArrayView run;
    const auto writeRun = [&run] {
        if (!run.isEmpty())
            std::fwrite(run.data(), 1, size_t(run.size()), stdout);
    };
    for (const DescribedLoan& loan : open.found) {
        const QByteArrayView line = linesOn[loan.thread].line(loan.index);
        if (!run.isEmpty() && run.data() + run.size() == line.data()) {
            run = QByteArrayView(run.data(), run.size() + line.size());
            continue;
        }
        writeRun();
        run = line;
    }
    writeRun();
    std::fflush(stdout);
    open.throwFailure();
}

} // namespace

int outstandingCommand(const QStringList& arguments, const QString& dataFolder) {
    Parsed parsed;
    parsed.parser.addOptions({{"lent", "само дадените (Дължат ми)"},
                              {"borrowed", "само взетите (Аз дължа)"},
                              {"older-than", "само по-стари от ДНИ дни", "ДНИ"},
                              {"person", "само на този човек (главни и малки букви без значение)", "ИМЕ"}});
    parse(parsed, arguments, dataFolder, QStringLiteral("Заемите, които още не са върнати, най-старите първи."));
    if (parsed.status)
        return *parsed.status;
    const QCommandLineParser& parser = parsed.parser;
    OutstandingFilter filter;
    if (parser.isSet("lent") && parser.isSet("borrowed"))
        return fail(QStringLiteral("--lent и --borrowed заедно не оставят нищо"));
    if (parser.isSet("lent") || parser.isSet("borrowed"))
        filter.lent = parser.isSet("lent");
    if (parser.isSet("older-than")) {
        int days = 0;
        if (const auto status = number(parser.value("older-than"), "--older-than", &days))
            return *status;
        filter.olderThanDays = days;
    }
    if (parser.isSet("person"))
        filter.person = toWin1251(parser.value("person"));
    return reading([&] {
        const TDateTime today = Now();
        const Partial<bool> inFileOrder = outstandingInFileOrder(filter, today);
        try {
            inFileOrder.found && !inFileOrder.failure ? writeOutstandingAsRead(filter, today)
                                                      : writeOutstandingSorted(filter, today);
        } catch (const FileChangedMeanwhile&) {
            return fail(QStringLiteral("файлът със заемите се промени по време на четенето; опитайте отново"));
        }
        return done;
    });
}

int peopleCommand(const QStringList& arguments, const QString& dataFolder) {
    Parsed parsed;
    parse(parsed, arguments, dataFolder,
          QStringLiteral("По един ред за човек (имената без значение на главни и малки букви): отворени заеми\n"
                         "дадени и взети, върнати, най-старият отворен заем и паричният баланс: сумите в\n"
                         "заглавията на отворените заеми от вид \"Пари\", дадени минус взети."));
    if (parsed.status)
        return *parsed.status;
    return reading([] {
        const auto people = balances();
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

int exportCommand(const QStringList& arguments, const QString& dataFolder) {
    Parsed parsed;
    parsed.parser.addOptions({{"format", "csv или json", "ФОРМАТ"},
                              {{"o", "output"}, "във ФАЙЛ вместо на стандартния изход", "ФАЙЛ"},
                              {"open", "само невърнатите"},
                              {"returned", "само върнатите"}});
    parse(parsed, arguments, dataFolder,
          QStringLiteral("Всички записи с номерата им, в UTF-8: CSV по RFC 4180 или JSON. Полета: %1.\n"
                         "Датите са местно време по ISO 8601; невъзможна дата е празна, а суровата стойност\n"
                         "е в полето *_raw.")
              .arg(exportFields.join(QStringLiteral(", "))));
    if (parsed.status)
        return *parsed.status;
    const QCommandLineParser& parser = parsed.parser;
    const QString format = parser.value("format");
    if (format != QLatin1String("csv") && format != QLatin1String("json"))
        return fail(QStringLiteral("--format иска csv или json"));
    if (parser.isSet("open") && parser.isSet("returned"))
        return fail(QStringLiteral("--open и --returned заедно не оставят нищо"));
    std::FILE* file = stdout;
    if (parser.isSet("output")) {
        file = std::fopen(QFile::encodeName(parser.value("output")).constData(), "wb");
        if (!file)
            return fail(QStringLiteral("не мога да пиша в %1: %2")
                            .arg(parser.value("output"), QString::fromLocal8Bit(std::strerror(errno))));
    }
    const auto closeFile = qScopeGuard([file] {
        if (file != stdout)
            std::fclose(file);
    });
    const bool json = format == QLatin1String("json");
    const bool onlyOpen = parser.isSet("open");
    const bool onlyReturned = parser.isSet("returned");
    return reading([&] {
        // What was read before a failure is closed all the same.
        Output records(file);
        records.utf8(json ? QByteArray("[") : exportFields.join(QLatin1Char(',')).toUtf8() + "\r\n").flush();
        bool anyRecord = false;
        const auto close = qScopeGuard([&] {
            if (json)
                records.utf8(anyRecord ? "\n]\n" : "]\n");
        });
        writeInFileOrder(
            file,
            [&](int, Output& block, const LoanRecordView& record, RecordNumber number) {
                if ((onlyOpen && record.isReturned()) || (onlyReturned && !record.isReturned()))
                    return;
                json ? writeJson(block.utf8(block.isEmpty() ? "\n  " : ",\n  "), record, number)
                     : writeCsv(block, record, number);
            },
            [&](int) {
                if (json && anyRecord)
                    records.utf8(",").flush();
                anyRecord = true;
            });
        return done;
    });
}

int checkCommand(const QStringList& arguments, const QString& dataFolder) {
    Parsed parsed;
    parse(parsed, arguments, dataFolder,
          QStringLiteral("Какво програмата приема мълчаливо: непълен запис в края, дължини над полето, дати,\n"
                         "които не са календарни, посока различна от 0 и 1, връщане преди заема; в каталога\n"
                         "редове без \"|\", текст след Ctrl-Z, LF без CR. Нищо не записва.\n"
                         "Изход: 0 без забележки, 1 със забележки, 2 ако файл не може да се прочете."));
    if (parsed.status)
        return *parsed.status;
    return reading([] {
        const std::vector<Finding> findings = check();
        for (const Finding& found : findings) {
            const QString where =
                found.file == QLatin1String(catalogueFileName) ? QStringLiteral("ред") : QStringLiteral("запис");
            out() << found.file << ", " << where << ' ' << found.where << ": " << found.what << '\n';
        }
        if (findings.empty())
            out() << "Няма забележки.\n";
        out().flush();
        return findings.empty() ? done : finding;
    });
}

int backupCommand(const QStringList& arguments, const QString& dataFolder) {
    Parsed parsed;
    parse(parsed, arguments, dataFolder,
          QStringLiteral("Копира двата файла в нова папка korvanta-ГГГГММДД-ЧЧММСС в ПАПКА (или в backups в\n"
                         "папката с данни), докато никое копие на програмата не пише в тях, и ги проверява."),
          1);
    if (parsed.status)
        return *parsed.status;
    const QString base = parsed.parser.positionalArguments().value(0, QDir::current().filePath("backups"));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString folder = QDir(base).absoluteFilePath(QStringLiteral("korvanta-") + stamp);
    for (int again = 2; QFileInfo::exists(folder); ++again)
        folder = QDir(base).absoluteFilePath(QStringLiteral("korvanta-%1-%2").arg(stamp).arg(again));
    return reading([&] {
        const QStringList copied = backupTo(folder);
        out() << "Копие: " << folder << " ("
              << (copied.isEmpty() ? QStringLiteral("няма файлове")
                                   : QString::number(copied.size()) + QStringLiteral(" файла"))
              << ")\n";
        out().flush();
        return done;
    });
}

int reopenCommand(const QStringList& arguments, const QString& dataFolder) {
    Parsed parsed;
    parsed.parser.addOptions({{"yes", "наистина отменя връщането"}});
    parse(parsed, arguments, dataFolder,
          QStringLiteral("Показва запис N; с --yes отменя връщането му (датата на връщане става 0), всичко друго\n"
                         "остава байт по байт."),
          1);
    if (parsed.status)
        return *parsed.status;
    const QStringList positionals = parsed.parser.positionalArguments();
    if (positionals.isEmpty())
        return fail(QStringLiteral("reopen иска номер на запис"));
    int record = 0;
    if (const auto status = number(positionals.first(), "reopen", &record))
        return *status;
    return reading([&] {
        const std::optional<TLoanRecord> loan = recordAt(record);
        if (!loan)
            return fail(QStringLiteral("няма запис %1").arg(record));
        const LoanRecordView entry = loan->view();
        Output line(stdout);
        line.utf8("#")
            .number(record)
            .utf8(" ")
            .day(entry.loanDate())
            .utf8(entry.isLent(true) ? " дадено на " : " взето от ");
        line.shown(entry.personName())
            .utf8(": ")
            .shown(entry.title())
            .utf8(" [")
            .shown(entry.kind())
            .utf8("], върнат ");
        line.day(entry.returnDate()).utf8("\n");
        line.flush();
        if (!entry.isReturned()) {
            std::fprintf(stderr, "korvanta-tool: запис %d не е върнат\n", record);
            return finding;
        }
        if (!parsed.parser.isSet("yes")) {
            out() << "Добавете --yes, за да отмените връщането.\n";
            out().flush();
            return done;
        }
        if (reopenRecord(record) != Reopening::Reopened)
            return fail(QStringLiteral("запис %1 се промени междувременно; нищо не е записано").arg(record));
        out() << "Запис " << record << " отново не е върнат.\n";
        out().flush();
        return done;
    });
}
