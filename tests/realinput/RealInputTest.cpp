// The windows driven through the X server: real key presses and clicks reach the program as a user's do,
// through window activation, the shortcut map and open drop-down lists.

#include "RealInput.h"
#include "WindowTest.h"

#include "store/files/LoanFile.h"
#include "store/text/DateTime.h"
#include "ui/Unit2.h"
#include "ui/adapter/ListView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

namespace {

const QString validationMessage = "Въведете поне името на човека, на когото давате назаем и какво му давате назаем!";

// A run of the program with its keyboard and mouse. Files go into the folder before `start`, since
// the program reads them as it starts.
struct RealRun : ProgramRun {
    RealInput input;

    RealRun() {
        // The buttons of message boxes are pressed with the real mouse too, unless a test sets
        // another way, as the keyboard-only one does.
        boxes.pressWith([this](QAbstractButton* button) { input.click(button); });
    }
    void startWith(const QByteArray& loans) {
        folder.write(loanFileName, loans);
        start();
    }
    void openReturnPage() { input.click(find<QLabel>("Label9")); }
    void clickRow(TListView* list, int row) {
        // `rowRect` is in the viewport's coordinates, so the click goes to the viewport and not to
        // the list around it.
        input.click(list->viewport(), QPoint(30, list->rowRect(row).center().y()));
    }
    TListView* list(const char* name) const { return find<TListView>(name); }
    TForm2* searchWindow() const { return windows->Form2; }
    void startWithCatalogue(const char* utf8Lines) {
        folder.write("items.txt", itemsText(utf8Lines));
        start();
    }
    QDateEdit* datePicker() const { return find<QDateEdit>("DateTimePicker1"); }
    QLineEdit* title() const { return find<QLineEdit>("Edit1"); }
    // Presses Tab until `target` has the focus.
    bool tabTo(QWidget* target) {
        // The limit ends the loop when `target` is not in the tab order; a target that already has
        // the focus takes no press.
        for (int presses = 0; presses < 30 && QApplication::focusWidget() != target; ++presses)
            input.key("Tab");
        return QApplication::focusWidget() == target;
    }
};

// The return date is the last eight bytes of a 456-byte record, at offset 448, and zero means not
// returned. For record 2 it is read at 2 * 456 + 448 = 1360.
double storedReturnDate(const QByteArray& file, int record) {
    double value = 0;
    std::memcpy(&value, file.constData() + record * loanRecordSize + 448, sizeof value);
    return value;
}

enum class Opener { Mouse, F4, AltDown };

// A window the window manager has just placed can take a first click before it knows where it is, so the
// click into the field is repeated until the field has the focus.
bool clickIntoField(RealInput& input, QComboBox* combo) {
    // Three tries at most, each waiting up to a second for the focus, so a field that cannot take
    // it gives false instead of hanging.
    for (int clicks = 0; clicks < 3; ++clicks) {
        // Near the left edge, in the text and away from the arrow that would open the list.
        input.click(combo, QPoint(6, combo->height() / 2));
        if (QTest::qWaitFor([combo] { return combo->hasFocus(); }, 1000))
            return true;
    }
    return false;
}

// The mouse opens the list by its arrow in one click, while F4 and Alt+Down need the focus in the
// field first. True means the opening input was sent; the caller still waits for the list to show.
bool openList(RealInput& input, QComboBox* combo, Opener opener) {
    if (opener == Opener::Mouse) {
        input.click(combo, QPoint(combo->width() - 6, combo->height() / 2));
        return true;
    }
    if (!clickIntoField(input, combo))
        return false;
    if (opener == Opener::F4)
        input.key("F4");
    else
        input.key("Down", {"Alt_L"});
    return true;
}

} // namespace

class RealInputTest : public QObject {
    Q_OBJECT

private slots:
    void onlyTheChosenRowIsReturned_data() {
        QTest::addColumn<int>("row");
        QTest::newRow("first") << 0;
        QTest::newRow("middle") << 1;
        QTest::newRow("last") << 2;
    }
    void onlyTheChosenRowIsReturned() {
        QFETCH(int, row);
        RealRun run;
        // The three loans differ in title alone, so returning the wrong one shows in both the list
        // and the file.
        run.startWith(loanImage("Иван", "1", "A", "Диск", 1) + loanImage("Иван", "1", "B", "Диск", 1) +
                      loanImage("Иван", "1", "C", "Диск", 1));
        run.openReturnPage();
        run.clickRow(run.list("ListView2"), 0);
        TListView* loans = run.list("ListView3");
        QCOMPARE(loans->count(), 3);
        run.clickRow(loans, row);
        // Planned before the click, because the box comes up while that click is still being
        // handled.
        run.boxes.plan({"&Yes"});
        run.input.click(run.find<QPushButton>("BitBtn3"));

        QStringList left = {"A", "B", "C"};
        left.removeAt(row);
        QCOMPARE(loans->captions(), left);
        QVERIFY(loans->selectedRows().empty());
        const QByteArray afterReturn = run.folder.read(loanFileName);
        // For row 1, record 1 must have a date and records 0 and 2 must still hold zero.
        for (int record = 0; record < 3; ++record)
            QCOMPARE(storedReturnDate(afterReturn, record) != 0, record == row);

        // No row is selected now, so this second press brings its box, the second in all, but must
        // leave the file and the list as they were.
        run.boxes.plan({"&Yes"});
        run.input.click(run.find<QPushButton>("BitBtn3"));
        QCOMPARE(run.boxes.seen().size(), 2);
        QCOMPARE(run.folder.read(loanFileName), afterReturn);
        QCOMPARE(loans->captions(), left);
    }

    void aLoanIsReturnedWithTheKeyboardAlone() {
        RealRun run;
        run.startWith(loanImage("Ана", "1", "A", "Диск", 1) + loanImage("Иван", "2", "B", "Диск", 1) +
                      loanImage("Иван", "2", "C", "Диск", 1));
        // Opens the return page, as `openReturnPage` does with a click.
        run.input.key("2", {"Control_L"});
        TListView* people = run.list("ListView2");
        TListView* loans = run.list("ListView3");
        QVERIFY(run.tabTo(people));
        run.input.key("Home");
        run.input.key("Down"); // Иван
        run.input.key("Return");
        QCOMPARE(loans->captions(), (QStringList{"B", "C"}));
        QVERIFY(run.tabTo(loans));
        run.input.key("Down");
        run.input.key("Down"); // C
        // Space selects the row the keys reached, and the button must be enabled by then, or Tab
        // would pass over it.
        run.input.key("space");
        auto* giveBack = run.find<QPushButton>("BitBtn3");
        QVERIFY(giveBack->isEnabled());
        QVERIFY(run.tabTo(giveBack));
        run.boxes.plan({"&Yes"});
        run.input.key("space");
        QCOMPARE(loans->captions(), QStringList{"B"});
        const QByteArray file = run.folder.read(loanFileName);
        // Ана's loan is record 0, so Иван's rows 0 and 1 are records 1 and 2. A date written by
        // list row instead of record number would land on B.
        QCOMPARE(storedReturnDate(file, 1), 0.0);
        QVERIFY(storedReturnDate(file, 2) != 0);

        run.input.key("1", {"Control_L"});
        QCOMPARE(run.find<QWidget>("TabbedNotebook1Tabs")->property("currentIndex").toInt(), 0);
        run.input.key("F1");
        QVERIFY(QTest::qWaitForWindowExposed(run.windows->AboutBox.get()));
    }

    // Neither list nor picker is a tab stop; each has a key of its own.
    void keysReachTheQuickPickListAndTheDatePicker() {
        RealRun run;
        run.startWithCatalogue("Алфа|Диск\nБета|Книга\nГама|Пари");
        TListView* quickPick = run.list("ListView1");
        QLineEdit* title = run.title();
        auto* kind = run.find<QComboBox>("ComboBox1");
        // Alt+B puts the focus into the list; Down then moves from the first row to the second,
        // and Return picks it.
        run.input.key("b", {"Alt_L"});
        QCOMPARE(QApplication::focusWidget(), quickPick);
        run.input.key("Down");
        run.input.key("Return");
        QCOMPARE(title->text(), QString("Бета"));
        QCOMPARE(kind->currentText(), QString("Книга"));
        // Space picks as Return does, and the new row replaces the earlier choice instead of
        // adding to it.
        run.input.key("End");
        run.input.key("space");
        QCOMPARE(quickPick->selectedRows(), std::vector<int>{2});
        QCOMPARE(title->text(), QString("Гама"));
        QCOMPARE(kind->currentText(), QString("Пари"));
        QVERIFY(run.boxes.seen().isEmpty()); // Enter in the list picks; it does not save

        QDateEdit* picker = run.datePicker();
        // The picker starts with a date and time of its own, so the step is measured from what it
        // held, not from a fixed day.
        const QDateTime started = picker->dateTime();
        run.input.key("d", {"Alt_L"});
        QCOMPARE(QApplication::focusWidget(), picker);
        run.input.key("Down");
        QCOMPARE(picker->dateTime(), started.addDays(-1));
        // The keys above must not have turned either field into a tab stop.
        for (QWidget* field : std::initializer_list<QWidget*>{quickPick, picker})
            QCOMPARE(field->focusPolicy(), Qt::ClickFocus);
    }

    // A click in the list picks, and Enter then saves as it always did; once the keys move the row, Enter
    // picks the row first.
    void enterInTheQuickPickListPicksOnlyARowTheKeysMovedTo() {
        RealRun run;
        run.startWithCatalogue("Алфа|Диск\nБета|Книга");
        TListView* quickPick = run.list("ListView1");
        // A name is needed besides the picked title, or Return would bring the validation box
        // instead of saving.
        run.find<QComboBox>("ComboBox2")->setEditText("ivan");
        run.clickRow(quickPick, 1);
        QCOMPARE(run.title()->text(), QString("Бета"));
        run.input.key("Return");
        QCOMPARE(run.boxes.texts(), QStringList{"Записът е успешен!"});
        QCOMPARE(run.folder.read(loanFileName).size(), loanRecordSize);

        // The focus comes back to the list some time after the box closes; keys sent before that
        // could go elsewhere.
        QTRY_COMPARE(QApplication::focusWidget(), quickPick);
        // Up moves from the clicked row 1 to row 0, so the next Return picks "Алфа" and the count
        // of boxes stays at one. The Return after it finds the row already picked and saves a
        // second record.
        run.input.key("Up");
        run.input.key("Return");
        QCOMPARE(run.title()->text(), QString("Алфа"));
        QCOMPARE(run.boxes.seen().size(), 1);
        run.input.key("Return");
        QCOMPARE(run.boxes.seen().size(), 2);
        QCOMPARE(run.folder.read(loanFileName).size(), 2 * loanRecordSize);
    }

    // With no row to pick, the list leaves Enter to the window: it presses "Запиши заема".
    void enterInAnEmptyQuickPickListSaves() {
        RealRun run;
        run.start();
        // Name and title are the least the form asks for, so the save goes through without the
        // validation box.
        run.find<QComboBox>("ComboBox2")->setEditText("ivan");
        run.title()->setText("Книжка");
        run.input.key("b", {"Alt_L"});
        QCOMPARE(QApplication::focusWidget(), run.list("ListView1"));
        run.input.key("Return");
        QCOMPARE(run.boxes.texts(), QStringList{"Записът е успешен!"});
        QCOMPARE(run.folder.read(loanFileName).size(), loanRecordSize);
    }

    void theArrowKeysStepTheDayIntoOtherMonthsAndYears_data() {
        QTest::addColumn<QDate>("shown");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QDate>("after");
        QTest::newRow("back into February") << QDate(2026, 3, 1) << "Down" << QDate(2026, 2, 28);
        QTest::newRow("back into the old year") << QDate(2026, 1, 1) << "Down" << QDate(2025, 12, 31);
        QTest::newRow("on into the new year") << QDate(2025, 12, 31) << "Up" << QDate(2026, 1, 1);
        // 2028 is a leap year, so the day after 28 February is the 29th and not 1 March.
        QTest::newRow("on to a leap day") << QDate(2028, 2, 28) << "Up" << QDate(2028, 2, 29);
    }
    void theArrowKeysStepTheDayIntoOtherMonthsAndYears() {
        QFETCH(QDate, shown);
        QFETCH(QString, key);
        QFETCH(QDate, after);
        RealRun run;
        run.start();
        QDateEdit* picker = run.datePicker();
        // Kept apart because a step may change the day but not the time of day, which is compared
        // as well.
        const QTime startUp = picker->time();
        picker->setDate(shown);
        run.input.key("d", {"Alt_L"});
        run.input.key(qPrintable(key));
        QCOMPARE(picker->dateTime(), QDateTime(after, startUp));
        // The opposite key must lead back over the same border: from 28 February 2026, Up gives 1
        // March again.
        run.input.key(key == "Up" ? "Down" : "Up");
        QCOMPARE(picker->dateTime(), QDateTime(shown, startUp));
    }

    void aLoanOfYesterdayWithAPickedTitleIsRecordedWithTheKeyboardAlone() {
        RealRun run;
        // Takes the place of the mouse click set in the constructor, so the box too is answered
        // from the keyboard.
        run.boxes.pressWith([&run](QAbstractButton*) { run.input.key("Return"); });
        run.startWithCatalogue("Алфа|Диск\nБета|Книга");
        const QDateTime started = run.datePicker()->dateTime();
        run.input.key("b", {"Alt_L"});
        run.input.key("Down");
        run.input.key("Return");
        run.input.key("d", {"Alt_L"});
        run.input.key("Down");
        QVERIFY(run.tabTo(run.find<QComboBox>("ComboBox2")));
        run.input.type("ivan");
        run.input.key("Return");

        QCOMPARE(run.boxes.texts(), QStringList{"Записът е успешен!"});
        // The whole record is built and compared byte for byte, so the fields not set here, such
        // as the phone, must come out as in a fresh record.
        TLoanRecord expected;
        expected.setPersonName("ivan");
        expected.setTitle(cp1251("Бета"));
        expected.setKind(cp1251("Книга"));
        expected.setLent(true);
        expected.setLoanDate(toTDateTime(started.addDays(-1)));
        QCOMPARE(run.folder.read(loanFileName), QByteArray(expected.data(), loanRecordSize));
        // The title and kind came from the catalogue, so saving must not add a line to it.
        QCOMPARE(run.folder.read("items.txt"), itemsText("Алфа|Диск\nБета|Книга"));
    }

    void enterAndEscOnlyCloseAnOpenList_data() {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("opener");
        QTest::addColumn<QString>("key");
        // Four lists, three ways to open and two keys make 24 rows. "search" is no widget's name:
        // it stands for the list in the search window.
        for (const char* combo : {"ComboBox3", "ComboBox1", "ComboBox2", "search"}) {
            for (const auto& [opener, openerName] :
                 {std::pair{Opener::Mouse, "mouse"}, {Opener::F4, "F4"}, {Opener::AltDown, "Alt+Down"}}) {
                for (const char* key : {"Return", "Escape"})
                    QTest::addRow("%s %s %s", combo, openerName, key) << combo << int(opener) << key;
            }
        }
    }
    void enterAndEscOnlyCloseAnOpenList() {
        QFETCH(QString, combo);
        QFETCH(int, opener);
        QFETCH(QString, key);
        RealRun run;
        const QByteArray loans = loanImage("Иван", "0888", "A", "Диск", 1);
        run.startWith(loans);
        QWidget* window = run.form1();
        if (combo == "search") {
            run.openReturnPage();
            run.input.click(run.find<QPushButton>("BitBtn4"));
            QVERIFY(QTest::qWaitForWindowActive(run.searchWindow()));
            window = run.searchWindow();
            // "A" is the title of the stored loan, so an Enter that got through to the window
            // could run a search that succeeds and closes it; the visibility check below would
            // catch that.
            ProgramRun::findIn<QLineEdit>(window, "Edit1")->setText("A");
        } else {
            // The form is filled in well enough to save, so an Enter that got past the list would
            // add a record and bring a box.
            run.find<QLineEdit>("Edit1")->setText("Книжка");
            run.find<QLineEdit>("Edit3")->setText("123");
            run.find<QComboBox>("ComboBox2")->setEditText("Мария");
        }
        auto* list = ProgramRun::findIn<QComboBox>(window, combo == "search" ? "ComboBox1" : qPrintable(combo));
        QVERIFY2(openList(run.input, list, Opener(opener)), "the click did not put the focus into the field");
        QTRY_VERIFY(list->view()->isVisible()); // the pop-up comes with the window system's next events
        const QString textBefore = list->currentText();
        // Moves off the current choice where the list has another, so that Escape has something to
        // undo.
        run.input.key("Down");
        run.input.key(qPrintable(key));

        QTRY_VERIFY(!list->view()->isVisible());
        QVERIFY(run.boxes.seen().isEmpty());
        QCOMPARE(run.folder.read(loanFileName), loans);
        QVERIFY(window->isVisible());
        // Return may take the row the Down moved to, so the text is held to its old value for
        // Escape alone.
        if (key == "Escape")
            QCOMPARE(list->currentText(), textBefore);
        if (combo == "search")
            return;
        QCOMPARE(run.find<QLineEdit>("Edit1")->text(), QString("Книжка"));
        // When ComboBox2 is the list under test its own text may change with the choice, so the
        // name and the phone are compared for the other lists.
        if (combo != "ComboBox2") {
            QCOMPARE(run.find<QComboBox>("ComboBox2")->currentText(), QString("Мария"));
            QCOMPARE(run.find<QLineEdit>("Edit3")->text(), QString("123"));
        }
    }

    void enterPressesTheFocusedButtonOfTheSearchWindow() {
        RealRun run;
        run.startWith(loanImage("Иван", "1", "Матрицата", "Диск", 1));
        run.openReturnPage();
        run.input.click(run.find<QPushButton>("BitBtn4"));
        // Typed keys go to the active window, so typing must wait until the search window is the
        // one.
        QVERIFY(QTest::qWaitForWindowActive(run.searchWindow()));
        // Latin letters find the Cyrillic title: the window closes and no box says that nothing
        // was found.
        run.input.type("mat");
        run.input.key("Tab");
        run.input.key("Tab");
        QCOMPARE(QApplication::focusWidget(), ProgramRun::findIn<QPushButton>(run.searchWindow(), "BitBtn1"));
        run.input.key("Return");
        QVERIFY(!run.searchWindow()->isVisible());
        QCOMPARE(run.boxes.texts(), QStringList());

        run.input.click(run.find<QPushButton>("BitBtn4"));
        QVERIFY(QTest::qWaitForWindowActive(run.searchWindow()));
        // This time Return is pressed in the field itself. The box quotes "x" alone, so the "mat"
        // of the first search must be gone from the field.
        run.input.click(ProgramRun::findIn<QLineEdit>(run.searchWindow(), "Edit1"));
        run.input.type("x");
        run.input.key("Return");
        QCOMPARE(run.boxes.texts(), QStringList{"Не е намерен обект \"x\"!"});
    }

    void aPhoneTypedByHandSurvivesTheValidationBox() {
        RealRun run;
        run.start();
        auto* person = run.find<QComboBox>("ComboBox2");
        auto* phone = run.find<QLineEdit>("Edit3");
        run.input.click(person);
        run.input.type("ivan");
        run.input.click(phone);
        run.input.type("123");
        // Back in the name field with no title given, so Return brings the validation box; both
        // typed fields must outlast it.
        run.input.click(person);
        run.input.key("Return");
        QCOMPARE(run.boxes.texts(), QStringList{validationMessage});
        QCOMPARE(phone->text(), QString("123"));
        QCOMPARE(person->currentText(), QString("ivan"));
    }

    void aFailedLookupShowsOneBox() {
        RealRun run;
        // One whole record and 100 bytes of a second, so reading past the first record ends in the
        // middle of the next.
        run.startWith(loanImage("Иван", "1", "A", "Диск", 1) + QByteArray(100, 'x'));
        QCOMPARE(run.boxes.texts(), QStringList{"Read beyond end of file."});
        // Drops the box from the start, so the comparison below counts what typing the letter
        // brings.
        run.boxes.forget();
        run.input.click(run.find<QComboBox>("ComboBox2"));
        run.input.type("p");
        QCOMPARE(run.boxes.texts(), QStringList{"Read beyond end of file."});
    }

    void listsShowTheHandAndADragExtendsTheQuickPickSelection() {
        RealRun run;
        // Written here and not through `startWithCatalogue`, which would start the program before
        // the loans are in place.
        run.folder.write("items.txt", itemsText("Алфа|Диск\nБета|Книга\nГама|Пари"));
        run.startWith(loanImage("Иван", "1", "A", "Диск", 1));
        TListView* quickPick = run.list("ListView1");
        const QRect second = quickPick->rowRect(1);
        // Taken before the mouse comes near, as the plain look the hovered row must differ from.
        const QImage plain = quickPick->viewport()->grab(second).toImage();
        run.input.moveTo(quickPick->viewport(), QPoint(30, second.center().y()));
        QCOMPARE(quickPick->viewport()->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(quickPick->viewport()->grab(second).toImage() != plain); // drawn as hovered

        // Press, move and release are sent apart to make a drag from row 0 to row 2, which must
        // select the row between as well.
        run.input.press(quickPick->viewport(), QPoint(30, quickPick->rowRect(0).center().y()));
        run.input.moveTo(quickPick->viewport(), QPoint(30, quickPick->rowRect(2).center().y()));
        run.input.release();
        QCOMPARE(quickPick->selectedRows(), (std::vector<int>{0, 1, 2}));
        // The titles of a multiple choice are joined in row order into the one title field.
        QCOMPARE(run.find<QLineEdit>("Edit1")->text(), QString("Алфа ; Бета ; Гама"));

        run.openReturnPage();
        TListView* people = run.list("ListView2");
        run.input.moveTo(people->viewport(), QPoint(30, people->rowRect(0).center().y()));
        QCOMPARE(people->viewport()->cursor().shape(), Qt::PointingHandCursor);
    }
};

KORVANTA_WINDOW_TEST_MAIN(RealInputTest)
#include "RealInputTest.moc"
