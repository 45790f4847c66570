// Any 456 bytes as a loan record: every field and both date texts are read without fault.
#include "store/files/LoanFile.h"
#include "store/text/DateTime.h"
#include "store/text/TextLower.h"
#include "store/text/Win1251.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The input is laid over a zeroed record, and each read must finish without a crash; the texts
// themselves are not compared with anything.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char image[loanRecordSize] = {};
    // Input of 100 bytes leaves 356 zeros behind it; input longer than a record is cut.
    std::memcpy(image, data, size < sizeof image ? size : sizeof image);
    const LoanRecordView record(image);
    for (QByteArrayView text : {record.personName(), record.phone(), record.title(), record.kind()}) {
        // A text must lie inside `image`, whatever lengths the input bytes claim.
        if (text.data() < image || text.data() + text.size() > image + sizeof image)
            __builtin_trap();
        (void)fromWin1251(text);
        (void)TextLower(text);
    }
    (void)DateTimeText(record.loanDate());
    (void)DateTimeText(record.returnDate());
    (void)record.isLent(true);
    return 0;
}
