/*
 * Starts the whole program on damaged loan and catalogue files, clicks through its windows, and
 * checks that it stays up, lists what can still be read, and leaves both files byte for byte as
 * they were. Each data row pairs one loan file and one catalogue with the lists expected from
 * them. Most rows spoil a single field of one good record, so a failure points at that field.
 */
#include "WindowTest.h"

#include "store/files/LoanFile.h"
#include "store/text/DateTime.h"
#include "store/text/Win1251.h"
#include "ui/adapter/ListView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The image comes by value, so the write detaches this copy and the shared record stays intact for
// the other rows.
QByteArray withByte(QByteArray image, int offset, char value) {
    image[offset] = value;
    return image;
}

QByteArray withDate(QByteArray image, int offset, double value) {
    std::memcpy(image.data() + offset, &value, sizeof value);
    return image;
}

// The fixed seed makes a failure repeatable. It also makes a shorter result the beginning of a
// longer one.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20261215);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// One 456-byte record, whose offsets the rows rely on: length bytes at 0 (name), 81 (phone), 162
// (title) and 418 (kind), the lent byte at 439, then two 8-byte doubles, the loan date at 440 and
// the return date at 448.
const QByteArray sound = loanImage("Иван", "0888", "Матрицата", "Диск", 1);

} // namespace

class DamagedFilesTest : public QObject {
    Q_OBJECT

private slots:
    void theProgramSurvivesShowsWhatIsWholeAndWritesNothing_data() {
        QTest::addColumn<QByteArray>("loans");
        QTest::addColumn<QByteArray>("items");
        // What the lists show: the quick-pick count, then on "Дължат ми" the people and the loan dates of the
        // last person clicked; -1 and "?" for random bytes, where only surviving counts.
        QTest::addColumn<int>("quickPick");
        QTest::addColumn<QStringList>("people");
        QTest::addColumn<QStringList>("loanDates");
        const QByteArray catalogue = itemsText("Матрицата|Диск");
        const QStringList ivan{"Иван"};
        // Must match the date loanImage gives when none is passed; the .5 is noon.
        const QStringList date{DateTimeText(45358.5)};
        const QStringList none;
        const QStringList unknown{"?"};
        const QString nul(1, QChar(0));
        // A length of 255 is cut to the field's 80 characters, so the name shows as its 4 letters
        // and the 76 NULs that pad it.
        QTest::newRow("name length above capacity")
            << withByte(sound, 0, char(255)) << catalogue << 1 << QStringList{"Иван" + nul.repeated(76)} << date;
        QTest::newRow("phone length above capacity")
            << withByte(sound, 81, char(200)) << catalogue << 1 << ivan << date;
        QTest::newRow("kind length above capacity")
            << withByte(sound, 418, char(255)) << catalogue << 1 << ivan << date;
        // 255 exactly fills the title: its text runs from 163 to 417, and the kind's length byte
        // follows at 418.
        QTest::newRow("title length at most") << withByte(sound, 162, char(255)) << catalogue << 1 << ivan << date;
        QTest::newRow("loan date NaN") << withDate(sound, 440, std::numeric_limits<double>::quiet_NaN()) << catalogue
                                       << 1 << ivan << QStringList{""};
        QTest::newRow("loan date infinite") << withDate(sound, 440, -std::numeric_limits<double>::infinity())
                                            << catalogue << 1 << ivan << QStringList{""};
        // A bad return date takes the person off the list, while a bad loan date above only blanks
        // its cell.
        QTest::newRow("return date huge") << withDate(sound, 448, 1e308) << catalogue << 1 << none << none;
        QTest::newRow("return date NaN") << withDate(sound, 448, std::nan("")) << catalogue << 1 << none << none;
        QTest::newRow("lent byte 7") << withByte(sound, 439, 7) << catalogue << 1 << none << none;
        // The 100 bytes after the first record are too few for another, so they add nobody.
        QTest::newRow("partial record") << sound + sound.left(100) << catalogue << 1 << ivan << date;
        QTest::newRow("empty files") << QByteArray() << QByteArray() << 0 << none << none;
        // 3 MiB holds 6898 whole records and a part of one.
        QTest::newRow("random megabytes") << randomBytes(3 << 20) << randomBytes(1 << 20) << -1 << unknown << unknown;
        // The explicit size is needed because the text holds NULs, at which a plain literal would
        // end.
        QTest::newRow("catalogue with NUL bytes")
            << sound << QByteArray("a\0b|Ди\0ск\r\n\0|\0\r\n", 16) << 2 << ivan << date;
        QTest::newRow("catalogue line of 1 MiB") << sound << QByteArray(1 << 20, 'x') + "|Диск" << 1 << ivan << date;
        // A lone CR ends a line, and empty lines count too.
        QTest::newRow("catalogue of CRs only") << sound << QByteArray(10000, '\r') << 10000 << ivan << date;
        // Ctrl-Z ends the text, so nothing after it is listed.
        QTest::newRow("Ctrl-Z first") << sound << "\x1a" + catalogue << 0 << ivan << date;
        // Offsets 1 and 163 are the first letters of name and title. The expected name goes
        // through fromWin1251, so the row doesn't fix which character stands for 0x98.
        QTest::newRow("bytes undefined in Windows-1251")
            << withByte(withByte(sound, 1, char(0x98)), 163, char(0x98)) << QByteArray("\x98|\x98\r\n") << 1
            << QStringList{fromWin1251(cp1251("Иван").replace(0, 1, "\x98"))} << date;
    }

    void theProgramSurvivesShowsWhatIsWholeAndWritesNothing() {
        QFETCH(QByteArray, loans);
        QFETCH(QByteArray, items);
        QFETCH(int, quickPick);
        QFETCH(QStringList, people);
        QFETCH(QStringList, loanDates);
        ProgramRun run;
        run.folder.write(loanFileName, loans);
        run.folder.write("items.txt", items);
        run.start();
        if (quickPick >= 0)
            QCOMPARE(run.find<TListView>("ListView1")->count(), quickPick);
        clickWidget(run.find<QLabel>("Label9"));
        auto* peopleList = run.find<TListView>("ListView2");
        // RadioButton1 comes last because the lists compared below are the ones it leaves.
        for (const char* direction : {"RadioButton2", "RadioButton1"}) {
            run.find<QRadioButton>(direction)->click();
            // The cap of 50 rows keeps the random files, with thousands of records, from taking
            // too long.
            for (int row = 0; row < peopleList->count() && row < 50; ++row)
                clickListItem(peopleList, row);
        }
        if (people != QStringList{"?"}) {
            QCOMPARE(peopleList->captions(), people);
            QCOMPARE(run.find<TListView>("ListView3")->captions(1), loanDates);
        }
        for (const QString& text : {QStringLiteral("а"), QStringLiteral("x"), QString()}) {
            run.find<QPushButton>("BitBtn4")->click();
            typeText(ProgramRun::findIn<QLineEdit>(run.windows->Form2, "Edit1"), text);
            ProgramRun::findIn<QPushButton>(run.windows->Form2, "BitBtn2")->click();
        }
        QVERIFY(run.form1()->isVisible());
        QCOMPARE(run.folder.read(loanFileName), loans);
        QCOMPARE(run.folder.read("items.txt"), items);
    }
};

KORVANTA_WINDOW_TEST_MAIN(DamagedFilesTest)
#include "DamagedFilesTest.moc"
