/*
 * Checks the main window around the lending form: its state after the start, the turning of pages,
 * tab order, hover and focus colours, the About window, and how errors reach the user. Each test
 * starts its own program run, with files written beforehand where loading matters, and then sends
 * mouse, key or focus events and reads the widgets back. Colours and page titles are compared as
 * the user sees them, and message boxes are collected by the run, so no test waits for a click.
 */
#include "WindowTest.h"

#include "ui/adapter/Boxes.h"
#include "ui/adapter/ListView.h"
#include "ui/adapter/Pictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

namespace {

const QColor white(255, 255, 255);
const QColor yellow(255, 255, 0);
const QColor lime(0, 255, 0);
const QColor red(255, 0, 0);
// Seen on the title field while it is disabled, and on ComboBox3 while the focus is elsewhere.
const QColor buttonFace(240, 240, 240);

// Qt lists hidden top-level windows too, so both the type and the visibility are checked. A count
// of 1 after two clicks shows that no second window was opened.
int visibleAboutWindows() {
    int count = 0;
    for (const QWidget* window : QApplication::topLevelWidgets())
        count += qobject_cast<const TAboutBox*>(window) && window->isVisible();
    return count;
}

// The name of a page is the window title of the widget on top of the stack.
QString activePage(const ProgramRun& run) {
    return run.find<QStackedWidget>("TabbedNotebook1")->currentWidget()->windowTitle();
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The state with neither file present, which the other tests take as their starting point.
    // Missing files are normal and bring no message box; the title field is enabled once loading
    // is done.
    void startsEmptyWithoutFiles() {
        ProgramRun run;
        run.start();
        QVERIFY(run.boxes.seen().isEmpty());
        QCOMPARE(run.form1()->windowTitle(),
                 QString("Корванта (приятелството си е приятелство, ама дисковете са си мои)"));
        QCOMPARE(run.form1()->size(), QSize(654, 430));
        QCOMPARE(run.form1()->minimumSize(), QSize(544, 375));
        QCOMPARE(activePage(run), QString("Даване на заем"));
        QVERIFY(!run.find<QWidget>("Panel9")->isVisible());
        QVERIFY(run.find<QWidget>("Label13")->isVisible());
        QVERIFY(run.find<QLineEdit>("Edit1")->isEnabled());
        QCOMPARE(color(run.find<QLineEdit>("Edit1")), white);
        QCOMPARE(run.find<TListView>("ListView1")->count(), 0);
        QCOMPARE(run.find<QComboBox>("ComboBox2")->count(), 0);
        QVERIFY(!run.find<QLabel>("Image2")->pixmap().isNull());
        QCOMPARE(run.find<QDateEdit>("DateTimePicker1")->date(), QDate::currentDate());
        QCOMPARE(run.find<QComboBox>("ComboBox3")->currentText(), QString("Давате назаем:"));
        QCOMPARE(run.find<QComboBox>("ComboBox1")->currentText(), QString("Диск"));
        QVERIFY(run.find<QCheckBox>("CheckBox3")->isChecked());
        QVERIFY(!run.find<QCheckBox>("CheckBox2")->isChecked());
        QVERIFY(run.find<QRadioButton>("RadioButton1")->isChecked());
        QVERIFY(!run.find<QPushButton>("BitBtn3")->isEnabled());
        QCOMPARE(fontColor(run.find<QLabel>("Label8")), red);
        QCOMPARE(fontColor(run.find<QLabel>("Label9")), red);
        QVERIFY(!run.windows->Form2->isVisible());
        QVERIFY(!run.windows->AboutBox->isVisible());
    }

    void tabOrderOfTheLendingPage() {
        ProgramRun run;
        run.start();
        const QStringList expected = {"ComboBox3", "ComboBox1", "Edit1",   "ComboBox2", "Edit3",
                                      "BitBtn1",   "BitBtn5",   "BitBtn2", "CheckBox3"};
        focusWidget(run.find<QWidget>("ComboBox3"));
        QStringList order;
        // Notes the focused widget before each Tab, so the list begins with the widget focused
        // above. The date picker is missing from the order because it takes no focus by Tab.
        for (int i = 0; i < expected.size(); ++i) {
            order << QApplication::focusWidget()->objectName();
            pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, expected);
    }

    void sideBarTurnsPagesWithTheirHelp() {
        ProgramRun run;
        run.start();
        clickWidget(run.find<QLabel>("Label9"));
        QCOMPARE(activePage(run), QString("Връщане / проверка"));
        // Panel9 goes with the second page: it appears when that page opens and is hidden again on
        // the way back.
        QVERIFY(run.find<QWidget>("Panel9")->isVisible());
        QCOMPARE(run.find<QTabBar>("TabbedNotebook1Tabs")->currentIndex(), 1);
        clickWidget(run.find<QLabel>("Label8"));
        QCOMPARE(activePage(run), QString("Даване на заем"));
        QVERIFY(!run.find<QWidget>("Panel9")->isVisible());
    }

    void clickingTheShownPageChangesNothing() {
        ProgramRun run;
        run.folder.write("datastr.kvt", loanImage("Иван", "1", "A", "Диск", 1));
        run.start();
        clickWidget(run.find<QLabel>("Label9"));
        auto* people = run.find<TListView>("ListView2");
        QCOMPARE(people->captions(), QStringList{"Иван"});
        clickListItem(people, 0);
        QVERIFY(people->isSelected(0));
        QCOMPARE(run.find<TListView>("ListView3")->count(), 1);
        // A click on the label of the page already shown must not load it again, because that
        // would lose the selected person and empty the list of loans.
        clickWidget(run.find<QLabel>("Label9"));
        QVERIFY(people->isSelected(0));
        QCOMPARE(run.find<TListView>("ListView3")->count(), 1);
    }

    // A label turns lime when the mouse enters it, and red again when the mouse enters one of
    // certain other widgets. Leaving the label is not enough by itself.
    void hoverColoursFollowTheMouse() {
        ProgramRun run;
        run.start();
        auto* label8 = run.find<QLabel>("Label8");
        auto* label9 = run.find<QLabel>("Label9");
        moveMouseOver(label8);
        QCOMPARE(fontColor(label8), lime);
        QCOMPARE(fontColor(label9), red);
        moveMouseOver(label9);
        QCOMPARE(fontColor(label9), lime);
        moveMouseOver(run.find<QLabel>("Image1"));
        QCOMPARE(fontColor(label8), red);
        QCOMPARE(fontColor(label9), red);
        for (const char* resetting : {"Panel8", "Panel3", "Panel1"}) {
            // The label is made lime again before each panel, so every panel has to reset it on
            // its own.
            moveMouseOver(label8);
            moveMouseOver(run.find<QWidget>(resetting));
            QCOMPARE(fontColor(label8), red);
        }
        moveMouseOver(label8);
        // The viewport covers the inside of the list and is the widget that gets the mouse there.
        moveMouseOver(run.find<TListView>("ListView1")->viewport());
        QCOMPARE(fontColor(label8), red);
        moveMouseOver(label8);
        // The phone field is not among the widgets that reset the colour, so the label stays lime.
        moveMouseOver(run.find<QWidget>("Edit3"));
        QCOMPARE(fontColor(label8), lime);
    }

    void focusColoursAndThePhoneLookupOnLeavingTheName() {
        ProgramRun run;
        run.folder.write("datastr.kvt", loanImage("Иван", "0888", "A", "Диск", 1));
        run.start();
        auto* title = run.find<QLineEdit>("Edit1");
        auto* person = run.find<QComboBox>("ComboBox2");
        auto* phone = run.find<QLineEdit>("Edit3");
        focusWidget(title);
        QCOMPARE(color(title), yellow);
        focusWidget(person);
        QCOMPARE(color(title), white);
        QCOMPARE(color(person), yellow);
        // Setting the text looks nothing up yet. The phone is filled in from the loan file when
        // the focus leaves the name, which the next line causes.
        person->setEditText("Иван");
        focusWidget(phone);
        QCOMPARE(color(person), white);
        QCOMPARE(color(phone), yellow);
        QCOMPARE(phone->text(), QString("0888"));
        focusWidget(run.find<QComboBox>("ComboBox1"));
        QCOMPARE(color(phone), white);
        QCOMPARE(color(run.find<QComboBox>("ComboBox1")), yellow);
        QCOMPARE(color(run.find<QComboBox>("ComboBox3")), buttonFace);
    }

    void aboutWindowOpensOnceAndCloses() {
        ProgramRun run;
        run.start();
        auto* about = run.windows->AboutBox.get();
        clickWidget(run.find<QLabel>("Label10"));
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowTitle(), QString("About Korvanta"));
        // The main window stays enabled, so the About window is not modal and its label can be
        // clicked a second time.
        QVERIFY(run.form1()->isEnabled());
        clickWidget(run.find<QLabel>("Label10"));
        QCOMPARE(visibleAboutWindows(), 1);
        QVERIFY(about->isVisible());
        ProgramRun::findIn<QPushButton>(about, "OKButton")->click();
        QVERIFY(!about->isVisible());
        clickWidget(run.find<QLabel>("Label10"));
        about->close();
        QVERIFY(!about->isVisible());
    }

    void exitClosesTheProgramWithItsWindows() {
        ProgramRun run;
        run.start();
        // The About window is open on purpose, so the exit button is tried with a second window on
        // the screen.
        clickWidget(run.find<QLabel>("Label10"));
        run.find<QPushButton>("BitBtn2")->click();
        QVERIFY(!run.form1()->isVisible());
    }

    // The whole record is loaded before the 100 bytes behind it raise the error, so the name is in
    // the list. The error cuts the loading short before the title field is enabled, and the window
    // still opens.
    void partialRecordAtStartUpIsReportedAndLeavesTheTitleFieldOff() {
        ProgramRun run;
        run.folder.write("datastr.kvt", loanImage("Иван", "1", "A", "Диск", 1) + QByteArray(100, 'x'));
        run.start();
        QCOMPARE(run.boxes.seen().size(), 1);
        const SeenBox box = run.boxes.seen().first();
        QCOMPARE(box.text, QString("Read beyond end of file."));
        QCOMPARE(box.title, applicationTitle());
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{"OK"});
        QVERIFY(run.form1()->isVisible());
        QVERIFY(!run.find<QLineEdit>("Edit1")->isEnabled());
        QCOMPARE(color(run.find<QLineEdit>("Edit1")), buttonFace);
        QCOMPARE(run.find<QComboBox>("ComboBox2")->itemText(0), QString("Иван"));
    }

    // A folder, like any other thing that is no regular file, cannot be opened as the catalogue.
    void aCatalogueThatIsNoFileLoadsNothingAndRefusesTheSave() {
        ProgramRun run;
        QDir(run.folder.path()).mkdir("items.txt");
        run.start();
        // At the start a catalogue that cannot be opened is passed over in silence. The save does
        // report it, after the record has been written, and the title stays in its field.
        QVERIFY(run.boxes.seen().isEmpty());
        QVERIFY(run.form1()->isVisible());
        QCOMPARE(run.find<TListView>("ListView1")->count(), 0);
        run.find<QLineEdit>("Edit1")->setText("Книжка");
        run.find<QComboBox>("ComboBox2")->setEditText("Гошо");
        run.find<QPushButton>("BitBtn1")->click();
        QCOMPARE(run.boxes.texts(), (QStringList{"Записът е успешен!", "File access denied."}));
        QCOMPARE(run.find<TListView>("ListView1")->count(), 0);
        QCOMPARE(run.find<QLineEdit>("Edit1")->text(), QString("Книжка"));
    }

    void memoryRunningOutInAHandlerIsAnErrorBox() {
        ProgramRun run;
        run.start();
        // Throws inside guarded() as a handler would; the exception must end there as a message
        // box and not leave the call.
        guarded([] { throw std::bad_alloc(); });
        QCOMPARE(run.boxes.texts(), QStringList{"Out of memory."});
        QCOMPARE(run.boxes.seen().first().icon, QMessageBox::Critical);
    }

    // The expected text follows from the name of this test program, so renaming the program
    // changes it.
    void applicationTitleIsTheProgramName() { QCOMPARE(applicationTitle(), QString("Mainwindowtest_tests")); }

    void charactersWithoutAWindows1251FormAreRefused() {
        ProgramRun run;
        run.start();
        for (const char* name : {"Edit1", "Edit3"}) {
            auto* edit = run.find<QLineEdit>(name);
            // The middle letter has no Windows-1251 form and is dropped by itself, while the
            // letters around it are accepted.
            typeText(edit, "иѝа");
            QCOMPARE(edit->text(), QString("иа"));
        }
        auto* person = run.find<QComboBox>("ComboBox2");
        typeText(person, "Ѝо");
        QCOMPARE(person->currentText(), QString("о"));
        auto* search = ProgramRun::findIn<QLineEdit>(run.windows->Form2, "Edit1");
        typeText(search, "ѝ");
        QCOMPARE(search->text(), QString());
    }

    void checkBox2StaysPutWhenTheWindowGrows() {
        ProgramRun run;
        run.start();
        auto* box = run.find<QCheckBox>("CheckBox2");
        auto* tabs = run.find<QTabBar>("TabbedNotebook1Tabs");
        // Positions are relative to the parent, so the comparisons with the tab bar below make
        // sense only if both widgets share one.
        QCOMPARE(box->parentWidget(), tabs->parentWidget());
        const QPoint before = box->pos();
        run.form1()->resize(900, 600);
        // Lets the resize reach the layout before the position is read again.
        QApplication::processEvents();
        QCOMPARE(box->pos(), before);
        QVERIFY(box->isVisible());
        QVERIFY(tabs->geometry().contains(box->geometry().center()));
        // 654 is the width of the window at the start, so the right edge must stay below 581 even
        // though the window is now 900 wide.
        QVERIFY(box->geometry().right() < 654 - 73);
    }
};

KORVANTA_WINDOW_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
