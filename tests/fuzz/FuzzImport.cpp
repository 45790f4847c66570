// Any bytes as a file to import: the check never fails but in words, a plan without faults holds only
// records the program could have written, and those records exported and imported again come back byte
// for byte.
//   input: one byte (once the kind of file, now passed over), then the file.
#include "store/exchange/Export.h"
#include "store/exchange/Import.h"
#include "store/exchange/Output.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

namespace {

void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

ImportPlan planOf(QByteArray text) {
    QBuffer input(&text);
    input.open(QIODevice::ReadOnly);
    return readImport(input);
}

bool couldBeWritten(const LoanRecordView& loan) {
    using namespace recordLayout;
    for (const TextField field : {personName, phone, title, kind}) {
        if (loan.storedLength(field) > field.capacity)
            return false;
    }
    // Any date: an export's row keeps one no calendar shows, as the damaged file it came from held it.
    return (loan.lentByte() == 0 || loan.lentByte() == 1) && !loan.personName().isEmpty() && !loan.title().isEmpty();
}

// The plan's records as the export writes them.
QByteArray exported(const ImportPlan& plan, bool json) {
    Output out(nullptr, Output::Writing::WhenAsked);
    out.utf8(exportOpening(json));
    for (qint64 at = 0; at < plan.count(); ++at) {
        const LoanRecordView loan(plan.records.constData() + at * loanRecordSize);
        json ? writeJson(out.utf8(at == 0 ? "\n  " : ",\n  "), loan, at) : writeCsv(out, loan, at);
    }
    if (json)
        out.utf8("\n]\n");
    return out.written().toByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte once chose the kind of file; the file's own first character does now.
    const ImportPlan plan = planOf(QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)));
    const bool json = plan.format == ImportFormat::Json;
    for (const ImportProblem& problem : plan.problems)
        require(!plan.problemText(problem).isEmpty());
    require(plan.problems.empty() || plan.count() == 0);
    require(plan.records.size() % loanRecordSize == 0 && plan.lent + plan.borrowed == plan.count());
    for (qint64 at = 0; at < plan.count(); ++at)
        require(couldBeWritten(LoanRecordView(plan.records.constData() + at * loanRecordSize)));
    if (plan.count() > 0) {
        const ImportPlan again = planOf(exported(plan, json));
        require(again.problems.empty() && again.records == plan.records);
    }
    importPreview(plan, 3, 3);
    return 0;
}
