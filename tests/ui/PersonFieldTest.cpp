/*
 * Drives a person combo box and a phone edit with simulated keys, clicks and focus changes, and
 * checks how typed names are completed and how the phone follows them. Tests that need records
 * write the loan file before start(), because the name list is filled from it at startup. Typing,
 * picking from the list and leaving the field are separate triggers for the phone lookup, so the
 * tests check the phone after each.
 */
#include "WindowTest.h"

#include "store/files/LoanFile.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Widgets are looked up on every call, so no pointer is kept from before start().
struct PersonField : ProgramRun {
    QComboBox* person() const { return find<QComboBox>("ComboBox2"); }
    QLineEdit* phone() const { return find<QLineEdit>("Edit3"); }
    // Completion leaves the part it added selected, so the selection shows what the user did not
    // type.
    QString selectedTail() const { return person()->lineEdit()->selectedText(); }
    void leave() { focusWidget(phone()); }
    QStringList names() const {
        QStringList result;
        for (int i = 0; i < person()->count(); ++i)
            result << person()->itemText(i);
        return result;
    }
    void pickFromList(int row) {
        // The popup has to be open and its events processed before the click, since visualRect()
        // needs a laid-out view to give a usable position.
        person()->showPopup();
        QAbstractItemView* list = person()->view();
        QApplication::processEvents();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    }
};

// Joins one record image per pair in the order given. That order matters where a name occurs
// twice, as the later record decides the phone.
QByteArray records(std::initializer_list<std::pair<const char*, const char*>> namesAndPhones) {
    QByteArray bytes;
    for (const auto& [name, phone] : namesAndPhones)
        bytes += loanImage(name, phone, "Нещо", "Диск", 1);
    return bytes;
}

} // namespace

class PersonFieldTest : public QObject {
    Q_OBJECT

private slots:
    void withoutAFileNothingCompletesAndLookupsEmptyThePhone() {
        PersonField run;
        run.start();
        QVERIFY(run.names().isEmpty());
        // A phone typed first makes the empty result meaningful: the lookup for the unknown name
        // must have cleared it.
        typeText(run.phone(), "123");
        focusWidget(run.person());
        typeText(run.person(), "Ив");
        QCOMPARE(run.person()->currentText(), QString("Ив"));
        QCOMPARE(run.phone()->text(), QString());
    }

    void namesListHoldsEachExactNameOnceSortedCaseless() {
        PersonField run;
        // Five records give four entries: the exact repeat of "Иван" is dropped, while "иван"
        // stays as a separate name. Plain code point order would put "Борис" before "анна".
        run.folder.write(loanFileName,
                         records({{"Иван", "1"}, {"иван", "2"}, {"Иван", "3"}, {"Борис", "4"}, {"анна", "5"}}));
        run.start();
        QCOMPARE(run.names(), (QStringList{"анна", "Борис", "Иван", "иван"}));
        QCOMPARE(run.person()->currentText(), QString());
        // An editable QComboBox brings its own completer, which would interfere with the
        // completion tested here.
        QVERIFY(run.person()->completer() == nullptr);
        QCOMPARE(run.person()->insertPolicy(), QComboBox::NoInsert);
    }

    void theLastMatchWinsWithTheUntypedPartSelected() {
        PersonField run;
        // Both names match "ив". "Иванка" comes first in the file but last in the sorted list, so
        // the result shows that list order decides.
        run.folder.write(loanFileName, records({{"Иванка", "0877"}, {"Иван", "0888"}}));
        run.start();
        typeText(run.person(), "ив");
        QCOMPARE(run.person()->currentText(), QString("Иванка"));
        QCOMPARE(run.selectedTail(), QString("анка"));
        QCOMPARE(run.phone()->text(), QString("0877"));
    }

    void backspaceRemovesTheTailWithoutANewCompletion_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("backspace") << int(Qt::Key_Backspace);
        QTest::newRow("delete") << int(Qt::Key_Delete);
    }
    void backspaceRemovesTheTailWithoutANewCompletion() {
        QFETCH(int, key);
        PersonField run;
        run.folder.write(loanFileName, records({{"Иванка", "0877"}, {"Иван", "0888"}}));
        run.start();
        focusWidget(run.person());
        typeText(run.person(), "Иван");
        QCOMPARE(run.person()->currentText(), QString("Иванка"));
        QCOMPARE(run.selectedTail(), QString("ка"));
        // The key deletes only the selected "ка". The phone still belongs to "Иванка" until
        // leaving the field looks up the exact name "Иван" and gives 0888.
        pressKey(run.person(), Qt::Key(key));
        QCOMPARE(run.person()->currentText(), QString("Иван"));
        QCOMPARE(run.phone()->text(), QString("0877"));
        run.leave();
        QCOMPARE(run.phone()->text(), QString("0888"));
    }

    void theCaseComesFromTheItem() {
        PersonField run;
        run.folder.write(loanFileName, records({{"Иван", "0888"}}));
        run.start();
        // The whole name is typed, so no tail is added, yet the text still takes the capital
        // letter of the list entry.
        typeText(run.person(), "иван");
        QCOMPARE(run.person()->currentText(), QString("Иван"));
        QCOMPARE(run.phone()->text(), QString("0888"));
    }

    void spaceIsTakenAsTypedAndTheCompletionResumes() {
        PersonField run;
        run.folder.write(loanFileName, records({{"Ана Мария", "1"}, {"Ана", "2"}}));
        run.start();
        typeText(run.person(), "Ана");
        QCOMPARE(run.person()->currentText(), QString("Ана Мария"));
        // The space replaces the selected " Мария" and stays as typed, although "Ана Мария" also
        // starts with "Ана ". The next letter completes again.
        typeText(run.person(), " ");
        QCOMPARE(run.person()->currentText(), QString("Ана "));
        typeText(run.person(), "М");
        QCOMPARE(run.person()->currentText(), QString("Ана Мария"));
        QCOMPARE(run.selectedTail(), QString("ария"));
    }

    void switchedOffTheFieldOnlyTakesTheTypedText() {
        PersonField run;
        run.folder.write(loanFileName, records({{"Иван", "0888"}}));
        run.start();
        // With completion off, typing leaves the phone alone, and only leaving the field runs the
        // lookup.
        run.find<QCheckBox>("CheckBox3")->click();
        focusWidget(run.person());
        typeText(run.person(), "иван");
        QCOMPARE(run.person()->currentText(), QString("иван"));
        QCOMPARE(run.phone()->text(), QString());
        run.leave();
        QCOMPARE(run.phone()->text(), QString()); // the lookup compares case-sensitively
        focusWidget(run.person());
        retype(run.person(), "Иван");
        QCOMPARE(run.phone()->text(), QString());
        run.leave();
        QCOMPARE(run.phone()->text(), QString("0888"));
    }

    void theLastRecordDecidesEvenWithAnEmptyPhone() {
        PersonField run;
        // The later record wins outright; an empty phone does not fall back to the earlier 111.
        run.folder.write(loanFileName, records({{"Петър", "111"}, {"Петър", ""}}));
        run.start();
        typeText(run.person(), "Петър");
        QCOMPARE(run.phone()->text(), QString());
    }

    void leavingWithAnUnknownNameEmptiesATypedPhone() {
        PersonField run;
        run.folder.write(loanFileName, records({{"Иван", "0888"}}));
        run.start();
        focusWidget(run.person());
        typeText(run.person(), "Стоян");
        typeText(run.phone(), "999");
        // The name is not edited on this second visit, so leaving the field is enough to clear
        // 999.
        focusWidget(run.person());
        run.leave();
        QCOMPARE(run.phone()->text(), QString());
    }

    void pickingFromTheListLooksUpThePhoneWithoutCompleting() {
        PersonField run;
        run.folder.write(loanFileName, records({{"Иван", "0888"}, {"Иванка", "0877"}}));
        run.start();
        focusWidget(run.person());
        // "Б" matches no entry, so the pick starts from text outside the list. Completing the
        // picked "Иван" would turn it into "Иванка", the last match.
        typeText(run.person(), "Б");
        run.pickFromList(0);
        QCOMPARE(run.person()->currentText(), QString("Иван"));
        QCOMPARE(run.phone()->text(), QString("0888"));
        pressKey(run.person(), Qt::Key_Down);
        QCOMPARE(run.person()->currentText(), QString("Иванка"));
        QCOMPARE(run.phone()->text(), QString("0877"));
        pressKey(run.person(), Qt::Key_Up);
        QCOMPARE(run.person()->currentText(), QString("Иван"));
        QCOMPARE(run.phone()->text(), QString("0888"));
    }

    void textSetByTheProgramRaisesNothing() {
        PersonField run;
        run.folder.write(loanFileName, records({{"Иван", "0888"}}));
        run.start();
        typeText(run.person(), "Иван");
        QCOMPARE(run.phone()->text(), QString("0888"));
        typeText(run.phone(), "5");
        run.find<QPushButton>("BitBtn5")->click();
        QCOMPARE(run.person()->currentText(), QString());
        QCOMPARE(run.phone()->text(), QString());
        // Return in the emptied field must not add an entry, so the single loaded name remains.
        pressKey(run.person(), Qt::Key_Return);
        QCOMPARE(run.person()->count(), 1);
    }

    void aNameSavedDuringTheRunIsFoundByTheLookupAtOnce() {
        PersonField run;
        run.start();
        typeText(run.find<QLineEdit>("Edit1"), "Нещо");
        typeText(run.person(), "Гошо");
        typeText(run.phone(), "0899");
        run.find<QPushButton>("BitBtn1")->click();
        // Saving does not refresh the name list, but the lookup already sees the new record.
        QVERIFY(run.names().isEmpty());
        // This button empties both fields, so the 0899 found afterwards comes from the lookup and
        // is not left over from typing.
        run.find<QPushButton>("BitBtn5")->click();
        focusWidget(run.person());
        typeText(run.person(), "Гошо");
        QCOMPARE(run.person()->currentText(), QString("Гошо"));
        QCOMPARE(run.phone()->text(), QString("0899"));
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here after the
// class.
KORVANTA_WINDOW_TEST_MAIN(PersonFieldTest)
#include "PersonFieldTest.moc"
