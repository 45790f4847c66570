/*
 * Plays a user at the return page of the running program and compares what the lists show, what
 * the message boxes say and what the loan file then holds. A test usually writes a file made of
 * loanImage records, starts the program on it, opens the page, picks a person so that the loans
 * list fills, and presses the button for the row it selected. The file on disk is the link between
 * these steps, so it has to be written before the start, unless a test changes it later on
 * purpose. Rows are positions in a list and records are positions in the file, and the two often
 * differ.
 */
#include "WindowTest.h"

#include "store/files/LoanFile.h"
#include "store/files/SystemFile.h"
#include "store/text/DateTime.h"
#include "ui/adapter/ListView.h"
#include "ui/adapter/Pictures.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>

#include <cerrno>
#include <cstring>

namespace {

const QString lentQuestion = "Сигурен ли сте че връща, а не се бъзика?";
const QString borrowedQuestion = "Наистина ли връщате това?";
// Two different days, so that a loan date shown in the return column, or the other way round,
// fails the comparison.
constexpr double loanDay = 45358.5;
constexpr double returnDay = 45400.25;

// A program run with shortcuts for this page. The widgets are looked up at each call and not
// stored, so call these after start().
struct ReturnPage : ProgramRun {
    TListView* people() const { return find<TListView>("ListView2"); }
    TListView* loans() const { return find<TListView>("ListView3"); }
    QPushButton* giveBack() const { return find<QPushButton>("BitBtn3"); }
    void open() { clickWidget(find<QLabel>("Label9")); }
    // The page is opened last because opening it is what fills the people list from the file.
    void startOnReturnPage(const QByteArray& loans) {
        folder.write(loanFileName, loans);
        start();
        open();
    }
    void openLending() { clickWidget(find<QLabel>("Label8")); }
    void showPerson(int row) { clickListItem(people(), row); }
    void toggleShowReturned() { find<QCheckBox>("CheckBox2")->click(); }
    void showBorrowed() { find<QRadioButton>("RadioButton2")->click(); }
    // The row counts in the loans list as shown, not in the file. The answer is planned before the
    // press, because the question comes up while the press is being handled.
    void markReturned(int row, const QString& answer) {
        clickListItem(loans(), row);
        boxes.plan({answer});
        giveBack()->click();
    }
};

// The return date is a double 448 bytes into its record, so that of record 1 starts at
// loanRecordSize + 448. Zero means not returned. The file must hold the whole record.
double storedReturnDate(const QByteArray& file, int record) {
    double value = 0;
    // Copied byte by byte, since a record's place in the array need not be aligned for a double.
    std::memcpy(&value, file.constData() + record * loanRecordSize + 448, sizeof value);
    return value;
}

// QToolTip gives out its text but not its widget, whose height a test needs, so the label is found
// by the object name Qt gives it. Null when no tooltip is visible.
const QLabel* shownTooltip() {
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == "qtooltip_label" && window->isVisible())
            return qobject_cast<const QLabel*>(window);
    }
    return nullptr;
}

// A label's text as it reads on the screen: Qt shows what looks like markup as rich text.
QString readAsShown(const QString& text) {
    // Plain text goes back untouched, since reading it as HTML would merge its spaces. In rich
    // text an escaped &lt; comes back as the character <, while a working tag leaves none of its
    // characters, so the result tells the two apart.
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument shown;
    shown.setHtml(text);
    return shown.toPlainText();
}

} // namespace

class ReturnPageTest : public QObject {
    Q_OBJECT

private slots:
    void withoutAFileBothListsStayEmpty() {
        ReturnPage run;
        run.start();
        run.open();
        QCOMPARE(run.people()->count(), 0);
        // A click beside the rows of an empty list must neither fill the loans nor bring up a
        // message.
        clickListBlank(run.people());
        QCOMPARE(run.loans()->count(), 0);
        QVERIFY(run.boxes.seen().isEmpty());
    }

    void peopleOfTheShownDirectionSortedWithTheirLastPhone() {
        ReturnPage run;
        // Петър has three phones: 111 on an open loan, 222 on a returned one and 444 on a borrowed
        // one. The lent list shows 222, so a returned loan still counts for the phone while it is
        // hidden itself. Зорница's direction 7 is neither 1 nor 0, which keeps her out of both
        // lists.
        run.startOnReturnPage(loanImage("Петър", "111", "A", "Диск", 1) + loanImage("борис", "333", "B", "Книга", 1) +
                              loanImage("Петър", "222", "C", "Диск", 1, loanDay, returnDay) +
                              loanImage("Петър", "444", "D", "Диск", 0) + loanImage("Зорница", "555", "E", "Диск", 7) +
                              loanImage("Ана", "666", "F", "Диск", 1));
        // Sorted without regard to case: by character codes the small letter of "борис" would put
        // him after Петър.
        QCOMPARE(run.people()->captions(), (QStringList{"Ана", "борис", "Петър"}));
        QCOMPARE(run.people()->captions(1), (QStringList{"666", "333", "222"}));
        QCOMPARE(run.people()->item(0).image, int(ImageList::Person));
        run.showBorrowed();
        QCOMPARE(run.people()->captions(), QStringList{"Петър"});
        QCOMPARE(run.people()->captions(1), QStringList{"444"});
    }

    void returnedLoansShowOnlyWithTheSwitch() {
        ReturnPage run;
        // Иван's one loan is returned, so he is missing altogether until the switch is on, and
        // then takes row 0 ahead of Мария.
        run.startOnReturnPage(loanImage("Иван", "1", "A", "Диск", 1, loanDay, returnDay) +
                              loanImage("Мария", "2", "B", "Диск", 1));
        QCOMPARE(run.people()->captions(), QStringList{"Мария"});
        run.toggleShowReturned();
        QCOMPARE(run.people()->captions(), (QStringList{"Иван", "Мария"}));
        run.showPerson(0);
        QCOMPARE(run.loans()->captions(), QStringList{"A"});
        QCOMPARE(run.loans()->item(0).texts[1], DateTimeText(loanDay));
        QCOMPARE(run.loans()->item(0).texts[2], DateTimeText(returnDay));
        run.showPerson(1);
        // A loan still out has this word in place of a return date.
        QCOMPARE(run.loans()->item(0).texts[2], QString("няма"));
    }

    void namesThatDifferInCaseShareOneItemAndAllTheirLoans() {
        ReturnPage run;
        // The item takes its spelling from the first record that counts and its phone from the
        // last. With returned loans hidden the first is "иван" of record 1; with the switch on it
        // is "Иван" of record 0.
        run.startOnReturnPage(loanImage("Иван", "1", "first", "Диск", 1, loanDay, returnDay) +
                              loanImage("иван", "2", "second", "Диск", 1) + loanImage("Иван", "3", "third", "Диск", 1));
        QCOMPARE(run.people()->captions(), QStringList{"иван"});
        QCOMPARE(run.people()->captions(1), QStringList{"3"});
        run.showPerson(0);
        QCOMPARE(run.loans()->captions(), (QStringList{"second", "third"}));
        run.toggleShowReturned();
        QCOMPARE(run.people()->captions(), QStringList{"Иван"});
        run.showPerson(0);
        QCOMPARE(run.loans()->captions(), (QStringList{"first", "second", "third"}));
    }

    void loanImagesFollowTheKind() {
        ReturnPage run;
        run.startOnReturnPage(loanImage("Иван", "", "a", "Диск", 1) + loanImage("Иван", "", "b", "Книга", 1) +
                              loanImage("Иван", "", "c", "Друго", 1) + loanImage("Иван", "", "d", "Пари", 1) +
                              loanImage("Иван", "", "e", "лодка", 1) + loanImage("Иван", "", "f", "", 1));
        run.showPerson(0);
        // A kind outside the known ones, here "лодка" and the empty one, gets the same picture as
        // "Пари".
        const QList<int> expected = {ImageList::Disc,  ImageList::Book,  ImageList::Other,
                                     ImageList::Money, ImageList::Money, ImageList::Money};
        for (int row = 0; row < expected.size(); ++row) {
            QCOMPARE(run.loans()->item(row).image, expected[row]);
        }
    }

    void directionChangeRebuildsOnlyOnTheReturnPage() {
        ReturnPage run;
        run.startOnReturnPage(loanImage("Иван", "1", "A", "Диск", 1));
        run.showPerson(0);
        // A loan is selected first so that the button is enabled; the change of direction then has
        // to empty both lists and disable it again.
        clickListItem(run.loans(), 0);
        QVERIFY(run.giveBack()->isEnabled());
        run.showBorrowed();
        QCOMPARE(run.people()->count(), 0);
        QCOMPARE(run.loans()->count(), 0);
        QVERIFY(!run.giveBack()->isEnabled());
        run.openLending();
        // On the lending page the same choice leaves the people list as it was, still empty;
        // opening the return page rebuilds it.
        run.find<QRadioButton>("RadioButton1")->click();
        QCOMPARE(run.people()->count(), 0);
        run.open();
        QCOMPARE(run.people()->captions(), QStringList{"Иван"});
    }

    void switchOnTheLendingPageCountsFromTheNextTurn() {
        ReturnPage run;
        run.startOnReturnPage(loanImage("Иван", "1", "A", "Диск", 1, loanDay, returnDay));
        run.openLending();
        run.toggleShowReturned();
        QCOMPARE(run.people()->count(), 0);
        run.open();
        QCOMPARE(run.people()->captions(), QStringList{"Иван"});
        run.showPerson(0);
        // Turning the switch off hides the person whose loan is selected, so the selection and the
        // button must go with the rows.
        clickListItem(run.loans(), 0);
        run.toggleShowReturned();
        QCOMPARE(run.people()->count(), 0);
        QCOMPARE(run.loans()->count(), 0);
        QVERIFY(!run.giveBack()->isEnabled());
        QVERIFY(run.find<QWidget>("Panel9")->isVisible());
    }

    void returningAskesByDirectionAndStampsOnlyThatRecord_data() {
        QTest::addColumn<bool>("borrowed");
        QTest::addColumn<QString>("question");
        QTest::newRow("lent") << false << lentQuestion;
        QTest::newRow("borrowed") << true << borrowedQuestion;
    }
    void returningAskesByDirectionAndStampsOnlyThatRecord() {
        QFETCH(bool, borrowed);
        QFETCH(QString, question);
        ReturnPage run;
        // Direction 1 is lent and 0 is borrowed; all three records get the direction under test,
        // so they show under that choice alone.
        const int lent = borrowed ? 0 : 1;
        const QByteArray before = loanImage("Иван", "1", "A", "Диск", lent) +
                                  loanImage("Иван", "1", "B", "Диск", lent) + loanImage("Иван", "1", "C", "Диск", lent);
        run.startOnReturnPage(before);
        // The page starts on the lent direction, so the borrowed case has to switch before anyone
        // is listed.
        if (borrowed)
            run.showBorrowed();
        run.showPerson(0);
        // A picked person is not enough: the button waits for a selected loan.
        QVERIFY(!run.giveBack()->isEnabled());
        // Read before the press, so that the stamp can be held between this moment and the one
        // after it.
        const double earliest = Now();
        run.markReturned(1, "&Yes");
        QCOMPARE(run.boxes.seen().size(), 1);
        const SeenBox box = run.boxes.seen().first();
        QCOMPARE(box.text, question);
        QCOMPARE(box.title, QString("Confirm"));
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.buttons, (QStringList{"&Yes", "&No"}));
        QCOMPARE(run.loans()->captions(), (QStringList{"A", "C"}));
        QVERIFY(run.giveBack()->isEnabled());

        const QByteArray after = run.folder.read(loanFileName);
        QCOMPARE(after.size(), before.size());
        // Row 1 is record 1 here. Everything up to its date field, and the whole of record 2 after
        // it, must be the same bytes as before.
        QCOMPARE(after.left(loanRecordSize + 448), before.left(loanRecordSize + 448));
        QCOMPARE(after.mid(2 * loanRecordSize), before.mid(2 * loanRecordSize));
        // The small allowance lets the stored value lie a hair below the time read before the
        // press.
        QVERIFY(storedReturnDate(after, 1) >= earliest - 1e-6 && storedReturnDate(after, 1) <= Now());
        run.toggleShowReturned();
        // The switch rebuilds the people and empties the loans, so the person is picked again; B
        // then stands at row 1 once more, in the file's order.
        run.showPerson(0);
        QCOMPARE(run.loans()->item(1).texts[2], DateTimeText(storedReturnDate(after, 1)));
    }

    void answeringNoChangesNothing() {
        ReturnPage run;
        const QByteArray before = loanImage("Иван", "1", "A", "Диск", 1);
        run.startOnReturnPage(before);
        run.showPerson(0);
        run.markReturned(0, "&No");
        QCOMPARE(run.boxes.texts(), QStringList{lentQuestion});
        // The whole file is compared, so a write of any kind after a "No" would show.
        QCOMPARE(run.folder.read(loanFileName), before);
        QCOMPARE(run.loans()->count(), 1);
    }

    void aReturnedRowIsPassedOver() {
        ReturnPage run;
        const QByteArray before = loanImage("Иван", "1", "A", "Диск", 1, loanDay, returnDay);
        run.folder.write(loanFileName, before);
        run.start();
        // Switched before the page opens, so that the first list built already has the returned
        // loan.
        run.toggleShowReturned();
        run.open();
        run.showPerson(0);
        run.markReturned(0, "&Yes");
        // A second stamp would replace returnDay with the present time, so equal bytes show that
        // the first date was kept.
        QCOMPARE(run.folder.read(loanFileName), before);
        QCOMPARE(run.loans()->count(), 1);
        clickListBlank(run.loans());
        QVERIFY(run.giveBack()->isEnabled());
    }

    void twoLoansAlikeForTwoPeopleMarkTheRightOne() {
        ReturnPage run;
        // The loans differ only in person and phone, and the lists are sorted: Иван is row 0 but
        // record 1. Taking the row for a record number, or matching by title alone, would stamp
        // Мария's loan.
        const QByteArray before =
            loanImage("Мария", "1", "Матрицата", "Диск", 1) + loanImage("Иван", "2", "Матрицата", "Диск", 1);
        run.startOnReturnPage(before);
        QCOMPARE(run.people()->captions(), (QStringList{"Иван", "Мария"}));
        run.showPerson(0);
        run.markReturned(0, "&Yes");
        const QByteArray after = run.folder.read(loanFileName);
        QCOMPARE(after.left(loanRecordSize), before.left(loanRecordSize));
        QVERIFY(storedReturnDate(after, 1) != 0);
    }

    void aMovedRecordIsFoundAgainAndAVanishedOneLeavesTheFileAlone() {
        ReturnPage run;
        run.startOnReturnPage(loanImage("Иван", "1", "A", "Диск", 1) + loanImage("Иван", "1", "B", "Диск", 1));
        run.showPerson(0);
        // Written behind the program's back: the list still shows A and B, while the file now
        // holds B and C. Row 1 was read from record 1, where C is now, so B has to be looked for
        // again and is found in record 0.
        const QByteArray replaced = loanImage("Иван", "1", "B", "Диск", 1) + loanImage("Иван", "1", "C", "Диск", 1);
        run.folder.write(loanFileName, replaced);
        run.markReturned(1, "&Yes"); // row B, now record 0
        QVERIFY(storedReturnDate(run.folder.read(loanFileName), 0) != 0);
        const QByteArray afterFirst = run.folder.read(loanFileName);
        run.markReturned(0, "&Yes"); // row A, in no record now
        // The row of a loan that is no longer in the file goes too, without anything being
        // written.
        QCOMPARE(run.loans()->count(), 0);
        QCOMPARE(run.folder.read(loanFileName), afterFirst);
    }

    void aCloseFailingAfterTheDateIsOnDiskStillRemovesTheRow() {
        ReturnPage run;
        run.startOnReturnPage(loanImage("Иван", "1", "A", "Диск", 1) + loanImage("Иван", "1", "B", "Диск", 1));
        run.showPerson(0);
        clickListItem(run.loans(), 0);
        // Set up after the row is selected, so that a file closed before the press cannot use up
        // the failure.
        failNextSystemCall(SystemCall::Close, EIO);
        run.boxes.plan({"&Yes"});
        run.giveBack()->click();
        // The question is the only box: with the date already stored, the failed close brings no
        // error message and the row goes as usual.
        QCOMPARE(run.boxes.texts(), QStringList{lentQuestion});
        QCOMPARE(run.loans()->captions(), QStringList{"B"});
        QVERIFY(storedReturnDate(run.folder.read(loanFileName), 0) != 0);
    }

    // Two loans alike: a return that never reached the disk leaves its row, and pressing again marks the
    // same loan, not its twin.
    void aReturnThatFailsToReachTheDiskLeavesTheRecordAsItWas() {
        ReturnPage run;
        const QByteArray before = loanImage("Иван", "1", "A", "Диск", 1) + loanImage("Иван", "1", "A", "Диск", 1);
        run.startOnReturnPage(before);
        run.showPerson(0);
        failNextSystemCall(SystemCall::Flush, EIO);
        run.markReturned(0, "&Yes");
        // The number in the message is the error code of the failed call; EIO is 5.
        QCOMPARE(run.boxes.texts(), (QStringList{lentQuestion, "I/O error 5."}));
        QCOMPARE(run.loans()->count(), 2);
        QCOMPARE(run.folder.read(loanFileName), before);
        run.markReturned(0, "&Yes");
        const QByteArray after = run.folder.read(loanFileName);
        QVERIFY(storedReturnDate(after, 0) != 0);
        // The second press stamps record 0 and leaves record 1 as it was, though both hold the
        // same loan.
        QCOMPARE(after.mid(loanRecordSize), before.mid(loanRecordSize));
        QCOMPARE(run.loans()->count(), 1);
    }

    void aTitleWrittenAsMarkupShowsAsItsCharactersInTheTooltip() {
        ReturnPage run;
        // A real picture under the name used in the title, 200 pixels high: if the tag were
        // obeyed, the tooltip would grow well past three lines of text.
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(run.folder.path() + "/pic.png"));
        // Sixty letters make the title too wide for its column, so there is a tooltip for it. The
        // written "&amp;" must read as those five characters, which fails if the text is put in
        // without escaping.
        const QString title = "<img src=\"pic.png\"> " + QString(60, QChar(0x434)) + " <b>&amp;</b>";
        run.startOnReturnPage(loanImage("Иван", "1", title.toUtf8().constData(), "Диск", 1));
        run.showPerson(0);
        const QRect cell = run.loans()->visualRect(run.loans()->model()->index(0, 0));
        // Sent straight to the list, so there is no hover delay to wait for and the tooltip can be
        // looked up at once.
        QHelpEvent hover(QEvent::ToolTip, cell.center(), run.loans()->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(run.loans()->viewport(), &hover);
        const QLabel* tip = shownTooltip();
        QVERIFY(tip);
        QCOMPARE(readAsShown(tip->text()), title);
        QVERIFY2(tip->height() < 3 * tip->fontMetrics().lineSpacing(), "the picture shows");
    }

    void aDeletedFileIsFileNotFound() {
        ReturnPage run;
        run.startOnReturnPage(loanImage("Иван", "1", "A", "Диск", 1));
        run.showPerson(0);
        clickListItem(run.loans(), 0);
        // Removed after the loan is selected, so the press itself meets the missing file; its row
        // stays, as nothing was returned.
        run.folder.remove(loanFileName);
        run.boxes.plan({"&Yes"});
        run.giveBack()->click();
        QCOMPARE(run.boxes.texts(), (QStringList{lentQuestion, "File not found."}));
        QCOMPARE(run.loans()->count(), 1);
        // Picking the person reads the file again, so the message comes a second time and the
        // loans are emptied.
        run.showPerson(0);
        QCOMPARE(run.boxes.texts().last(), QString("File not found."));
        QCOMPARE(run.loans()->count(), 0);
        // Neither attempt may create an empty file in place of the missing one.
        QVERIFY(!run.folder.exists(loanFileName));
    }

    void theModelsKeepQtsRulesWhileRowsComeAndGo() {
        ReturnPage run;
        // B stands before A in the file, so the order checked at the end comes from sorting.
        run.folder.write("items.txt", itemsText("B|Диск\nA|Книга"));
        run.startOnReturnPage(loanImage("Иван", "1", "A", "Диск", 1) + loanImage("Иван", "1", "B", "Диск", 1) +
                              loanImage("Мария", "2", "C", "Диск", 1));
        // The testers listen to the models' signals and report a broken rule as a test failure
        // when it happens, so the steps below are checks in themselves. Declared after the run,
        // they are destroyed before the models they watch.
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        for (const char* list : {"ListView1", "ListView2", "ListView3"})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                run.find<TListView>(list)->model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            run.find<QComboBox>("ComboBox2")->model(), QAbstractItemModelTester::FailureReportingMode::QtTest));
        run.showPerson(0);
        run.markReturned(1, "&Yes");
        run.showBorrowed();
        run.openLending();
        retype(run.find<QWidget>("Edit1"), "Ново");
        retype(run.find<QWidget>("ComboBox2"), "Гошо");
        run.find<QPushButton>("BitBtn1")->click();
        // Cyrillic first, as the Bulgarian order has it.
        QCOMPARE(run.find<TListView>("ListView1")->captions(), (QStringList{"Ново", "A", "B"}));
    }

    void aLoanRecordedDuringTheRunShowsFromTheNextTurn() {
        ReturnPage run;
        // Started without a loan file: the loan recorded on the lending page is the first, and
        // opening the return page must pick it up from there.
        run.start();
        retype(run.find<QWidget>("Edit1"), "Книжка");
        retype(run.find<QWidget>("ComboBox2"), "Гошо");
        run.find<QPushButton>("BitBtn1")->click();
        run.open();
        QCOMPARE(run.people()->captions(), QStringList{"Гошо"});
        run.showPerson(0);
        QCOMPARE(run.loans()->captions(), QStringList{"Книжка"});
    }
};

KORVANTA_WINDOW_TEST_MAIN(ReturnPageTest)
#include "ReturnPageTest.moc"
