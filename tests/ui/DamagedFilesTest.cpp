#include "WindowTest.h"

#include "LoanFile.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include "VclAdapter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

QByteArray withByte(QByteArray image, int offset, char value) {
    image[offset] = value;
    return image;
}

QByteArray withDate(QByteArray image, int offset, double value) {
    std::memcpy(image.data() + offset, &value, sizeof value);
    return image;
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20261215);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

const QByteArray sound = loanImage("Иван", "0888", "Матрицата", "Диск", 1);

} // namespace

class DamagedFilesTest : public QObject {
    Q_OBJECT

private slots:
    void theProgramSurvivesAndWritesNothing_data() {
        QTest::addColumn<QByteArray>("loans");
        QTest::addColumn<QByteArray>("items");
        const QByteArray catalogue = itemsText("Матрицата|Диск");
        QTest::newRow("name length above capacity") << withByte(sound, 0, char(255)) << catalogue;
        QTest::newRow("phone length above capacity") << withByte(sound, 81, char(200)) << catalogue;
        QTest::newRow("kind length above capacity") << withByte(sound, 418, char(255)) << catalogue;
        QTest::newRow("title length at most") << withByte(sound, 162, char(255)) << catalogue;
        QTest::newRow("loan date NaN") << withDate(sound, 440, std::numeric_limits<double>::quiet_NaN()) << catalogue;
        QTest::newRow("loan date infinite") << withDate(sound, 440, -std::numeric_limits<double>::infinity())
                                            << catalogue;
        QTest::newRow("return date huge") << withDate(sound, 448, 1e308) << catalogue;
        QTest::newRow("return date NaN") << withDate(sound, 448, std::nan("")) << catalogue;
        QTest::newRow("lent byte 7") << withByte(sound, 439, 7) << catalogue;
        QTest::newRow("partial record") << sound + sound.left(100) << catalogue;
        QTest::newRow("empty files") << QByteArray() << QByteArray();
        QTest::newRow("random megabytes") << randomBytes(3 << 20) << randomBytes(1 << 20);
        QTest::newRow("catalogue with NUL bytes") << sound << QByteArray("a\0b|Ди\0ск\r\n\0|\0\r\n", 16);
        QTest::newRow("catalogue line of 1 MiB") << sound << QByteArray(1 << 20, 'x') + "|Диск";
        QTest::newRow("catalogue of CRs only") << sound << QByteArray(10000, '\r');
        QTest::newRow("Ctrl-Z first") << sound << "\x1a" + catalogue;
        QTest::newRow("bytes undefined in Windows-1251") << withByte(withByte(sound, 1, char(0x98)), 163, char(0x98))
                                                         << QByteArray("\x98|\x98\r\n");
    }

    void theProgramSurvivesAndWritesNothing() {
        QFETCH(QByteArray, loans);
        QFETCH(QByteArray, items);
        ProgramRun run;
        run.folder.write(loanFileName, loans);
        run.folder.write("items.txt", items);
        run.start();
        clickWidget(run.find<QLabel>("Label9"));
        for (const char* direction : {"RadioButton2", "RadioButton1"}) {
            run.find<QRadioButton>(direction)->click();
            auto* people = run.find<TListView>("ListView2");
            for (int row = 0; row < people->count() && row < 50; ++row)
                clickListItem(people, row);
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
