/*
 * Builds sample loan data from plain index arithmetic, with no random source, so the same loan
 * count gives the same names, titles and records on each run. describeData works out the counts
 * and the marked names. generateData starts from that description, then writes the catalogue and
 * after it the loans, turning each record number into a person and a title index. Both go through
 * the same helpers, which keeps the description in step with what is written.
 */
#include "DataGenerator.h"

#include "store/files/Catalogue.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"
#include "store/files/SystemFile.h"
#include "store/text/Win1251.h"

#include <QStringList>

#include <algorithm>

namespace {

const QStringList firstNames = {"Иван",    "Мария",   "Георги", "Елена",    "Димитър",   "Йорданка", "Петър",
                                "Надежда", "Николай", "Радка",  "Стоян",    "Цветелина", "Тодор",    "Милена",
                                "Ангел",   "Зорница", "Борис",  "Веселина", "Христо",    "Ана"};
const QStringList familyNames = {"Петров",   "Иванова",  "Георгиев", "Димитрова", "Николов",   "Стоянова",  "Тодоров",
                                 "Ангелова", "Христов",  "Маринова", "Колев",     "Йорданова", "Илиев",     "Атанасова",
                                 "Костов",   "Попова",   "Симеонов", "Павлова",   "Михайлов",  "Захариева", "Русев",
                                 "Кирилова", "Стефанов", "Василева", "Янков"};
const QStringList kinds = {"Диск", "Книга", "Пари", "Друго"};

// 20 first names and 25 family names give 500 pairs; from person 500 on a number keeps names
// apart. Person 523 is "Елена Иванова 1".
QString baseName(int person) {
    const int combinations = int(firstNames.size() * familyNames.size());
    QString name =
        firstNames[person % firstNames.size()] + ' ' + familyNames[(person / firstNames.size()) % familyNames.size()];
    if (person >= combinations)
        name += ' ' + QString::number(person / combinations);
    return name;
}

// Every tenth name but one repeats the one before it in small letters, and the next one with й for и.
QString personName(int person) {
    // Persons 40, 41 and 42 become "Иван Георгиев", "иван георгиев" and "Иван Георгйев".
    switch (person % 10) {
    case 1:
        return baseName(person - 1).toLower();
    case 2:
        return QString(baseName(person - 2)).replace(QChar(u'и'), QChar(u'й'));
    default:
        return baseName(person);
    }
}

// The 20 is the length of firstNames; shortening that list would make the index run past its end.
QString title(int entry) {
    return QStringLiteral("Заглавие %1 — %2").arg(entry).arg(firstNames[entry % 20]);
}

QString kind(int entry) {
    return entry % 17 == 5 ? QStringLiteral("Лодка") : kinds[entry % kinds.size()];
}

// people must not be 0. The product is taken in 64 bits because it outgrows an int after about
// 271,000 records. With 100 people, record 21 goes to person 99.
int personOf(int record, int people) {
    // One person in twenty loans is the same one, so somebody has many loans.
    return record % 20 == 0 ? 0 : int((qint64(record) * 7919) % people);
}

} // namespace

GeneratedData describeData(int loans) {
    GeneratedData data;
    data.loans = loans;
    // At least 1, because both counts are used as divisors for the record numbers.
    data.people = std::max(1, loans / 10);
    data.titles = std::max(1, loans / 5);
    data.uniqueTitle = toWin1251(QStringLiteral("Единствено копие"));
    data.busiestPerson = toWin1251(personName(0));
    data.lastPerson = toWin1251(personName(personOf(loans - 1, data.people)));
    return data;
}

GeneratedData generateData(const DataFolder& folder, int loans) {
    const GeneratedData data = describeData(loans);
    // A return added between here and the matching call below would leave flushing off for the
    // caller.
    setFlushToDisk(false);
    for (int entry = 0; entry < data.titles; ++entry)
        addCatalogueEntry(folder, toWin1251(title(entry)), toWin1251(kind(entry)));
    for (int record = 0; record < loans; ++record) {
        const bool last = record == loans - 1;
        const int person = personOf(record, data.people);
        const int entry = int((qint64(record) * 31) % data.titles);
        TLoanRecord loan;
        loan.setPersonName(toWin1251(personName(person)));
        loan.setPhone(QByteArray("08") + QByteArray::number(80000000 + person));
        // The last record's title is not among those added to the catalogue above.
        loan.setTitle(last ? data.uniqueTitle : toWin1251(title(entry)));
        loan.setKind(toWin1251(kind(entry)));
        loan.setLent(!last && record % 3 != 0);
        loan.setLoanDate(44000.0 + record * 0.01);
        // 0.0 marks a loan still open. Record 4 is lent at 44000.04 and returned at 45000.04; the
        // last record stays open whatever its number.
        loan.setReturnDate(!last && record % 4 == 0 ? 45000.0 + record * 0.01 : 0.0);
        appendRecord(folder, loan);
    }
    setFlushToDisk(true);
    return data;
}
