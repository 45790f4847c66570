/*
 * Writes loans as CSV or JSON to a file, a pipe, a device or standard output. exportLoans writes
 * the opening, has the records formatted in blocks by several threads and written in file order,
 * then writes the close and calls finish on the target. ExportTarget either writes through a
 * QSaveFile, whose content takes the name only on commit, or writes straight into what already
 * stands there. isDataFile is a separate question, which exportLoans does not ask, so it has to be
 * put before a target is opened.
 */
#include "store/Export.h"

#include "store/Catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A byte other than 0 or 1 is exported as "unknown" and does not stop the export.
QByteArrayView directionName(const LoanRecordView& record) {
    return record.lentByte() == 1 ? "lent" : record.lentByte() == 0 ? "borrowed" : "unknown";
}

// An inode number is unique only within its device, so both must match.
bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Where writing to `path` lands: QSaveFile follows links, even one to a file not yet made.
QString finalTarget(const QString& path) {
    QFileInfo target(path);
    // The bound ends the walk when links lead round in a circle.
    for (int depth = 0; depth < 128 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    return target.absoluteFilePath();
}

} // namespace

// This order is also the CSV header, so it must match the order in which writeCsv writes its
// values.
const QStringList& exportFields() {
    static const QStringList fields = {"record",  "direction", "person",        "phone",       "title",
                                       "kind",    "loan_date", "loan_date_raw", "return_date", "return_date_raw",
                                       "returned"};
    return fields;
}

QByteArray exportOpening(bool json) {
    // The JSON bracket has no line end, since the first record brings its own; an export of no
    // records is thus "[]" on one line.
    return json ? QByteArray("[") : exportFields().join(QLatin1Char(',')).toUtf8() + "\r\n";
}

// Only the four texts go through csv(), which takes care of quoting; numbers, dates and direction
// names are written as they are.
void writeCsv(Output& out, const LoanRecordView& record, RecordNumber number) {
    out.number(number).utf8(",").utf8(directionName(record)).utf8(",").csv(record.personName()).utf8(",");
    out.csv(record.phone()).utf8(",").csv(record.title()).utf8(",").csv(record.kind()).utf8(",");
    out.iso(record.loanDate()).utf8(",").raw(record.loanDate()).utf8(",");
    out.iso(record.returnDate()).utf8(",").raw(record.returnDate()).utf8(",");
    out.utf8(record.isReturned() ? "true" : "false").utf8("\r\n");
}

// Writes the object alone, leaving commas and line breaks between objects to exportLoans. The
// dates get their quotes from the literals here, unlike the texts.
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

bool isDataFile(const QString& path, const DataFolder& dataFolder) {
    struct stat output {};
    const bool outputExists = ::stat(QFile::encodeName(path).constData(), &output) == 0;
    const QFileInfo wanted(finalTarget(path));
    struct stat wantedFolder {};
    struct stat folder {};
    // An output not yet made has no inode to compare, so the folder it would be made in is
    // compared with the data folder instead.
    const bool besideData =
        !outputExists && ::stat(QFile::encodeName(wanted.absolutePath()).constData(), &wantedFolder) == 0 &&
        ::stat(QFile::encodeName(dataFolder.path()).constData(), &folder) == 0 && sameFile(wantedFolder, folder);
    for (const char* name : {loanFileName, catalogueFileName}) {
        struct stat data {};
        if (::stat(QFile::encodeName(dataFolder.filePath(name)).constData(), &data) == 0) {
            if (outputExists && sameFile(data, output))
                return true;
        } else if (besideData && wanted.fileName() == QLatin1String(name)) {
            // Neither file exists yet, but the output would be created under the data file's own
            // name.
            return true;
        }
    }
    return false;
}

ExportTarget::ExportTarget() = default;

ExportTarget::ExportTarget(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // lstat looks at the name itself, so a link is seen as a link and goes the direct way below.
    const bool exists = ::lstat(name.constData(), &status) == 0;
    // Replacing a file that has several hard links would part this name from the others, so such a
    // file is written in place. Pipes and devices cannot be replaced by a file either.
    if (!exists || (S_ISREG(status.st_mode) && status.st_nlink == 1)) {
        m_saved = std::make_unique<QSaveFile>(path);
        if (!m_saved->open(QIODevice::WriteOnly))
            throw WriteFailure{errno != 0 ? errno : EIO};
        // fclose closes the descriptor it was given, so the stream gets a copy and QSaveFile keeps
        // its own for commit.
        const int descriptor = ::dup(m_saved->handle());
        m_file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb");
        if (!m_file) {
            // Kept before close, which may change errno.
            const int error = errno;
            if (descriptor >= 0)
                ::close(descriptor);
            throw WriteFailure{error};
        }
        return;
    }
    // Opened without waiting: a pipe with no reader answers ENXIO at once, where a plain open would wait
    // for one for ever. A file that was there is written from its start, as the shell's ">" writes it.
    int descriptor = -1;
    do {
        // There is no O_CREAT, as the name was found above, and O_NOCTTY keeps a terminal from
        // becoming the controlling one. An open interrupted by a signal is tried again.
        descriptor = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw WriteFailure{errno};
    struct stat opened {};
    // Asks about the file actually opened, since the name may have changed hands after lstat. Only
    // a regular file is emptied. O_NONBLOCK is then removed, or writing to a full pipe would fail
    // with EAGAIN where it should wait.
    if (::fstat(descriptor, &opened) != 0 || (S_ISREG(opened.st_mode) && ::ftruncate(descriptor, 0) != 0) ||
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(descriptor);
        throw WriteFailure{error};
    }
    m_file = ::fdopen(descriptor, "wb");
    if (!m_file) {
        const int error = errno;
        ::close(descriptor);
        throw WriteFailure{error};
    }
}

// Without a successful finish the QSaveFile is destroyed uncommitted, and the file that was there
// stays as it was.
ExportTarget::~ExportTarget() {
    if (m_file && m_file != stdout)
        std::fclose(m_file);
}

// The order matters: the stream's buffer is flushed, the data synced, the stream closed, and only
// then is the new file put in place. A failure at any step throws before the commit.
void ExportTarget::finish() {
    if (std::fflush(m_file) != 0)
        throw WriteFailure{errno};
    // A pipe, a terminal or a device that keeps nothing has nothing to flush (EINVAL); standard output is
    // flushed as far as the program can.
    const int synced = m_file == stdout ? 0 : ::fsync(::fileno(m_file));
    const int syncError = errno;
    if (synced != 0 && syncError != EINVAL && syncError != EROFS && syncError != ENOTSUP)
        throw WriteFailure{syncError};
    if (!m_saved)
        return;
    // The member is emptied first because the stream is gone even when fclose fails, and the
    // destructor would close it a second time.
    std::FILE* const file = std::exchange(m_file, nullptr);
    if (std::fclose(file) != 0)
        throw WriteFailure{errno};
    if (!m_saved->commit())
        throw WriteFailure{errno != 0 ? errno : EIO};
}

QString writeFailureReason(int error) {
    if (error == ENXIO)
        return QStringLiteral("никоя програма не чете от тази тръба (FIFO); пуснете първо четящата");
    return QString::fromLocal8Bit(std::strerror(error));
}

// Returns the number of records written, after filtering. When reading fails, the text is still
// closed properly, but finish is not called here, so a file written through QSaveFile is not put
// in place.
qint64 exportLoans(const DataFolder& folder, ExportTarget& target, bool json, const ExportFilter& keep) {
    Output records(target.file());
    // Flushed at once, since the blocks are written to the same FILE and must come after the
    // opening.
    records.utf8(exportOpening(json)).flush();
    bool anyRecord = false;
    // One counter per thread, so counting needs no lock; they are added up once the work is over.
    PerThread<qint64> writtenOn(partsForTheCores());
    const auto close = [&] {
        if (json)
            records.utf8(anyRecord ? "\n]\n" : "]\n");
        records.flush();
    };
    try {
        writeInFileOrder(
            folder, target.file(),
            [&](int thread, Output& block, const LoanRecordView& record, RecordNumber number) {
                // An empty filter keeps every record.
                if (keep && !keep(record, number))
                    return;
                // A thread cannot know whether earlier blocks hold records, so the first record of
                // a block leaves out its comma. Blocks of two and one records give "{1},{2}" and
                // "{3}", with the comma between them added by the callback below.
                json ? writeJson(block.utf8(block.isEmpty() ? "\n  " : ",\n  "), record, number)
                     : writeCsv(block, record, number);
                ++writtenOn[thread];
            },
            [&](int) {
                // Flushed so that the comma lands ahead of the block it introduces.
                if (json && anyRecord)
                    records.utf8(",").flush();
                anyRecord = true;
            });
    } catch (const EInOutError&) {
        close(); // what was read before the failure is closed all the same
        throw;
    }
    close();
    target.finish();
    qint64 written = 0;
    for (int thread = 0; thread < writtenOn.size(); ++thread)
        written += writtenOn[thread];
    return written;
}
