/*
 * Drives the lending page as a user would, by typing, clicking and pressing keys, and then checks
 * the message boxes, the widgets and the exact bytes of the loan file and items.txt. Tests create
 * their own Lending, whose folder holds the data files; a test that needs existing files writes
 * them there before start(), then fills the form and saves. A save goes through three stages that
 * the tests tell apart: the loan record, the success message, then the catalogue line. Where it
 * stops decides which files change and whether the title field is emptied.
 */
#include "WindowTest.h"

#include "store/files/LoanFile.h"
#include "store/files/LoanKinds.h"
#include "store/text/DateTime.h"
#include "ui/adapter/Boxes.h"
#include "ui/adapter/ListView.h"
#include "ui/adapter/Pictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Both texts are compared whole with the boxes shown, so a change of wording in the program has to
// be repeated here.
const QString saveRefused = "Въведете поне името на човека, на когото давате назаем и какво му давате назаем!";
const QString saved = "Записът е успешен!";

// Widgets are looked up by object name on each call, so renaming one in the form breaks these
// tests at run time, not when compiling.
struct Lending : ProgramRun {
    QComboBox* direction() const { return find<QComboBox>("ComboBox3"); }
    QComboBox* kind() const { return find<QComboBox>("ComboBox1"); }
    QLineEdit* title() const { return find<QLineEdit>("Edit1"); }
    QComboBox* person() const { return find<QComboBox>("ComboBox2"); }
    QLineEdit* phone() const { return find<QLineEdit>("Edit3"); }
    TListView* quickPick() const { return find<TListView>("ListView1"); }
    QLabel* kindPicture() const { return find<QLabel>("Image2"); }

    // Leaves the direction and kind alone, so a test that needs others sets them itself. An
    // omitted phone is typed as empty text, not skipped.
    void fill(const QString& titleText, const QString& name, const QString& phoneText = QString()) {
        retype(title(), titleText);
        retype(person(), name);
        retype(phone(), phoneText);
    }
    void save() { find<QPushButton>("BitBtn1")->click(); }
    // Reads the file afresh on each call. The views are built on pointers into `bytes`, which the
    // next call replaces, so finish with one list before asking for another.
    QList<LoanRecordView> records() {
        bytes = folder.read(loanFileName);
        QList<LoanRecordView> views;
        // Takes whole records only: a file of two records and a few bytes more gives two views,
        // and an empty or shorter file gives none.
        for (qsizetype at = 0; at + loanRecordSize <= bytes.size(); at += loanRecordSize)
            views << LoanRecordView(bytes.constData() + at);
        return views;
    }
    // A member because the views returned by records() point into it; a local buffer would be gone
    // when the method returns.
    QByteArray bytes;
};

// Counts the paint events that reach one widget, which shows whether the event loop ran while a
// call was blocking.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // The comparison adds 1 for a paint and 0 for other events. Returning false afterwards
        // lets the widget handle the event, so counting does not stop the painting.
        count += event->type() == QEvent::Paint;
        return false;
    }
    int count = 0;
};

// The null check comes first so that an empty label cannot match an image that failed to load. The
// comparison goes through QImage because QPixmap has no comparison of contents.
bool showsImage(const QLabel* picture, int image) {
    return !picture->pixmap().isNull() && picture->pixmap().toImage() == ImageList::bitmap(image).toImage();
}

} // namespace

class LendingTest : public QObject {
    Q_OBJECT

private slots:
    // Saves with the direction and kind as they stand at start-up, so it also fixes those
    // defaults: lent, and "Диск". After the save only the title is emptied; name, phone and kind
    // stay for the next loan.
    void saveAppendsTheRecordAndTheCatalogueLine() {
        Lending run;
        run.start();
        run.fill("Матрицата", "Иван", "0888 123");
        run.save();
        QCOMPARE(run.boxes.texts(), QStringList{saved});
        QCOMPARE(run.boxes.seen().first().icon, QMessageBox::NoIcon);
        QCOMPARE(run.boxes.seen().first().title, applicationTitle());

        // The expected record is built with the setters and compared with the whole file, so a
        // stray byte in a field's unused part or a second record fails too.
        TLoanRecord expected;
        expected.setPersonName(cp1251("Иван"));
        expected.setPhone("0888 123");
        expected.setTitle(cp1251("Матрицата"));
        expected.setKind(cp1251("Диск"));
        expected.setLent(true);
        expected.setLoanDate(toTDateTime(run.find<QDateEdit>("DateTimePicker1")->dateTime()));
        QCOMPARE(run.folder.read(loanFileName), QByteArray(expected.data(), loanRecordSize));
        QCOMPARE(run.folder.read("items.txt"), itemsText("Матрицата|Диск"));

        QCOMPARE(run.quickPick()->captions(), QStringList{"Матрицата"});
        QCOMPARE(run.title()->text(), QString());
        QCOMPARE(run.person()->currentText(), QString("Иван"));
        QCOMPARE(run.phone()->text(), QString("0888 123"));
        QCOMPARE(run.kind()->currentText(), QString("Диск"));
    }

    // The kinds the laid-out list offers are the program's kinds, in their order, and "Пари" asks how much.
    void theKindListOffersTheProgramsKinds() {
        Lending run;
        run.start();
        QStringList offered;
        for (int item = 0; item < run.kind()->count(); ++item)
            offered.append(run.kind()->itemText(item));
        QStringList kinds;
        for (const LoanKindName& kind : loanKinds)
            kinds.append(QString::fromUtf8(kind.utf8));
        QCOMPARE(offered, kinds);
        // The comparison above would still pass if loanKinds and the list changed together; this
        // one fixes the four names and their order.
        QCOMPARE(offered, QStringList({"Диск", "Книга", "Пари", "Друго"}));
        retype(run.kind(), "Пари");
        QCOMPARE(run.find<QCheckBox>("CheckBox1")->text(), QStringLiteral("Колко?"));
    }

    void saveNeedsANameAndATitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("no name") << "Матрицата"
                                 << "";
        QTest::newRow("no title") << ""
                                  << "Иван";
        QTest::newRow("neither") << ""
                                 << "";
    }
    // A missing name, a missing title or both give the same single box. The refusal comes before
    // any writing, so neither file is created, and the typed title stays to be completed.
    void saveNeedsANameAndATitle() {
        QFETCH(QString, title);
        QFETCH(QString, name);
        Lending run;
        run.start();
        run.fill(title, name);
        run.save();
        QCOMPARE(run.boxes.texts(), QStringList{saveRefused});
        QVERIFY(!run.folder.exists(loanFileName));
        QVERIFY(!run.folder.exists("items.txt"));
        QCOMPARE(run.title()->text(), title);
    }

    // The record holds at most 80 bytes of name, 80 of phone, 255 of title and 20 of kind, while
    // the catalogue line keeps all 300 and 23 letters. In cp1251 each of these Cyrillic letters is
    // one byte, so letters and bytes count alike.
    void longTextsAreCutInTheRecordButNotInTheCatalogue() {
        Lending run;
        run.start();
        retype(run.kind(), QString(23, QChar(u'к')));
        run.fill(QString(300, QChar(u'т')), QString(100, QChar(u'и')), QString(90, '1'));
        run.save();
        const LoanRecordView record = run.records().value(0, LoanRecordView(nullptr));
        QCOMPARE(record.personName(), QByteArray(80, cp1251("и")[0]));
        QCOMPARE(record.phone(), QByteArray(80, '1'));
        QCOMPARE(record.title(), QByteArray(255, cp1251("т")[0]));
        QCOMPARE(record.kind(), QByteArray(20, cp1251("к")[0]));
        QCOMPARE(run.folder.read("items.txt"),
                 QByteArray(300, cp1251("т")[0]) + '|' + QByteArray(23, cp1251("к")[0]) + "\r\n");
    }

    // Only the exact text "Давате назаем:" means lending. With a small first letter it counts as
    // borrowing: the label turns to "Вземате от:" and the saved lent byte is 0.
    void directionTypedInAnotherCaseIsABorrowing() {
        Lending run;
        run.start();
        retype(run.direction(), "давате назаем:");
        QCOMPARE(run.find<QLabel>("Label3")->text(), QString("Вземате от:"));
        run.fill("Книгата", "Петър");
        run.save();
        QCOMPARE(run.records().first().lentByte(), 0);
        // Picking the entry from the popup brings back the exact listed text, and the label has to
        // follow that route as well as typing.
        run.direction()->showPopup();
        pressKey(run.direction()->view(), Qt::Key_Up);
        pressKey(run.direction()->view(), Qt::Key_Return);
        QCOMPARE(run.direction()->currentText(), QString("Давате назаем:"));
        QCOMPARE(run.find<QLabel>("Label3")->text(), QString("Давате на:"));
    }

    // An image of -1 stands for no picture. The image numbers do not follow the order of the kinds
    // in the list: "Пари" is 4 and "Друго" is 3.
    void kindPictureFollowsTheKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("caption");
        QTest::newRow("disc") << "Диск" << 0 << "Име-ръчно:";
        QTest::newRow("book") << "Книга" << 2 << "Име-ръчно:";
        QTest::newRow("money") << "Пари" << 4 << "Колко?";
        QTest::newRow("other") << "Друго" << 3 << "Име-ръчно:";
        // Kinds are matched with their case, so "книга" gets no picture although "Книга" has image
        // 2.
        QTest::newRow("lower case") << "книга" << -1 << "Име-ръчно:";
        QTest::newRow("typed") << "Лодка" << -1 << "Име-ръчно:";
    }
    void kindPictureFollowsTheKind() {
        QFETCH(QString, kind);
        QFETCH(int, image);
        QFETCH(QString, caption);
        Lending run;
        run.start();
        // Starts from "Пари" so that the other rows must replace its picture and caption. Without
        // this the "Диск" row would pass on the start-up state alone.
        retype(run.kind(), "Пари");
        retype(run.kind(), kind);
        QCOMPARE(image < 0, run.kindPicture()->pixmap().isNull());
        if (image >= 0)
            QVERIFY(showsImage(run.kindPicture(), image));
        QCOMPARE(run.find<QCheckBox>("CheckBox1")->text(), caption);
        run.fill("Нещо", "Иван");
        run.save();
        // A kind outside the list is still saved, exactly as typed.
        QCOMPARE(run.records().first().kind(), cp1251(kind.toUtf8()));
    }

    // The rows are positions in the sorted list, not lines of the catalogue: "C, A, B" is shown as
    // A, B, C, so rows 0, 1, 2 give "A ; B ; C". The expected kind is that of the last row
    // clicked, here C's "Пари". Empty titles add no separator, so an empty one before B gives just
    // "B".
    void quickPickJoinsTheSelectedTitles_data() {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("joined");
        QTest::addColumn<QString>("kind");
        QTest::newRow("three") << "C|Пари\nA|Диск\nB|Книга" << QList<int>{0, 1, 2} << "A ; B ; C"
                               << "Пари";
        QTest::newRow("empty first") << "|Диск\nB|Книга" << QList<int>{0, 1} << "B"
                                     << "Книга";
        QTest::newRow("empty first of three") << "A|Диск\n|Друго\nB|Пари" << QList<int>{0, 1, 2} << "A ; B"
                                              << "Пари";
        QTest::newRow("empty titles in the catalogue") << "A|Книга\n|Друго\n|Пари" << QList<int>{0, 1} << ""
                                                       << "Пари";
    }
    void quickPickJoinsTheSelectedTitles() {
        QFETCH(QString, catalogue);
        QFETCH(QList<int>, rows);
        QFETCH(QString, joined);
        QFETCH(QString, kind);
        Lending run;
        run.folder.write("items.txt", itemsText(catalogue.toUtf8()));
        run.start();
        // Text that the picks must replace; in the row where the joined title is empty, it shows
        // that the field is really cleared.
        run.title()->setText("typed before");
        // The plain first click starts a new selection and the Ctrl clicks add to it; plain clicks
        // throughout would leave only the last row selected.
        for (int i = 0; i < rows.size(); ++i)
            clickListItem(run.quickPick(), rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        QCOMPARE(run.title()->text(), joined);
        QCOMPARE(run.kind()->currentText(), kind);
    }

    // Three picked titles become one record and one new catalogue line, with the kind of the last
    // pick. items.txt gets the line at its end, while the list sorts it between "A" and "B".
    void pickedTitlesAreSavedAsOne() {
        Lending run;
        run.folder.write("items.txt", itemsText("A|Диск\nB|Книга\nC|Пари"));
        run.start();
        for (int row = 0; row < 3; ++row)
            clickListItem(run.quickPick(), row, row == 0 ? Qt::NoModifier : Qt::ControlModifier);
        QVERIFY(showsImage(run.kindPicture(), 4));
        retype(run.person(), "Мария");
        run.save();
        QCOMPARE(run.records().first().title(), QByteArray("A ; B ; C"));
        QCOMPARE(run.folder.read("items.txt"), itemsText("A|Диск\nB|Книга\nC|Пари\nA ; B ; C|Пари"));
        QCOMPARE(run.quickPick()->captions(), (QStringList{"A", "A ; B ; C", "B", "C"}));
    }

    void clickOnAnEmptySpotEmptiesTheTitleOnly() {
        Lending run;
        run.folder.write("items.txt", itemsText("A|Книга"));
        run.start();
        clickListItem(run.quickPick(), 0);
        // Differs both from the picked row's "Книга" and from the start-up "Диск", so a kind that
        // was reset or taken again from the row would show.
        retype(run.kind(), "Друго");
        clickListBlank(run.quickPick());
        QCOMPARE(run.title()->text(), QString());
        QCOMPARE(run.kind()->currentText(), QString("Друго"));
    }

    // The catalogue takes a title and kind together as one entry, ignoring case: "MATRIX" with
    // "диск" matches "Matrix|Диск" and adds no line. The loan file has no such rule and gets a
    // record for each save.
    void sameTitleTwiceGivesTwoRecordsAndOneCatalogueLine() {
        Lending run;
        run.folder.write("items.txt", itemsText("Matrix|Диск"));
        run.start();
        for (const char* title : {"MATRIX", "Matrix"}) {
            retype(run.kind(), "диск");
            run.fill(title, "Иван");
            run.save();
        }
        QCOMPARE(run.records().size(), 2);
        QCOMPARE(run.folder.read("items.txt"), itemsText("Matrix|Диск"));
        QCOMPARE(run.quickPick()->count(), 1);
        // The same title under another kind is a new entry, so the list then shows "Matrix" twice.
        retype(run.kind(), "Книга");
        run.fill("Matrix", "Иван");
        run.save();
        QCOMPARE(run.folder.read("items.txt"), itemsText("Matrix|Диск\nMatrix|Книга"));
        QCOMPARE(run.quickPick()->captions(), (QStringList{"Matrix", "Matrix"}));
    }

    // The picker displays a date but carries the time of start-up, and that time goes into the
    // record. Typed digits leave it alone, while the Up key moves the date and keeps the time.
    void loanDateKeepsTheTimeOfStartUp() {
        Lending run;
        run.start();
        auto* picker = run.find<QDateEdit>("DateTimePicker1");
        const QDateTime started = picker->dateTime();
        QVERIFY(qAbs(started.secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(started.timeSpec(), Qt::LocalTime);
        QCOMPARE(picker->displayFormat(), QLocale().dateFormat(QLocale::LongFormat));
        QVERIFY(!(picker->focusPolicy() & Qt::TabFocus));
        picker->setCurrentSection(QDateTimeEdit::DaySection);
        // Picks a digit other than the current day, "2" on the 1st and "1" otherwise; typing the
        // day already shown would prove nothing.
        typeText(picker, started.date().day() == 1 ? "2" : "1");
        QCOMPARE(picker->dateTime(), started);
        pressKey(picker, Qt::Key_Up);
        QVERIFY(picker->date() != started.date());
        QCOMPARE(picker->time(), started.time());
        run.fill("Нещо", "Иван");
        run.save();
        QCOMPARE(run.records().first().loanDate(), toTDateTime(picker->dateTime()));
    }

    // The first save empties the title, so the keypad Enter that follows is refused; that second
    // box shows the key did reach the save. Shift+Return adds no third box.
    void enterSavesAndEscapeClears() {
        Lending run;
        run.start();
        run.fill("Нещо", "Иван", "123");
        pressKey(run.phone(), Qt::Key_Return);
        QCOMPARE(run.boxes.texts(), QStringList{saved});
        pressKey(run.person(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(run.boxes.texts(), (QStringList{saved, saveRefused}));
        pressKey(run.person(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(run.boxes.seen().size(), 2);
        pressKey(run.phone(), Qt::Key_Escape);
        QCOMPARE(run.phone()->text(), QString());
        QCOMPARE(run.person()->currentText(), QString());
    }

    // Return on a focused button must press that button and not trigger the page's save: no box
    // appears, and the name is cleared.
    void enterOnAnotherButtonPressesThatButton() {
        Lending run;
        run.start();
        auto* clear = run.find<QPushButton>("BitBtn5");
        run.fill("Нещо", "Иван");
        focusWidget(clear);
        pressKey(clear, Qt::Key_Return);
        QVERIFY(run.boxes.seen().isEmpty());
        QCOMPARE(run.person()->currentText(), QString());
    }

    void clearRestoresTheFormButKeepsTheDateAndSwitch() {
        Lending run;
        run.start();
        auto* picker = run.find<QDateEdit>("DateTimePicker1");
        // Moves the date off its start-up value, so that a date kept by the clear can be told from
        // one that was reset.
        pressKey(picker, Qt::Key_Up);
        const QDateTime chosen = picker->dateTime();
        retype(run.direction(), "Вземате назаем:");
        retype(run.kind(), "Пари");
        run.fill("100 лв", "Иван", "123");
        run.find<QCheckBox>("CheckBox3")->click();
        run.find<QPushButton>("BitBtn5")->click();
        QCOMPARE(run.direction()->currentText(), QString("Давате назаем:"));
        QCOMPARE(run.find<QLabel>("Label3")->text(), QString("Давате на:"));
        QCOMPARE(run.kind()->currentText(), QString("Диск"));
        QVERIFY(showsImage(run.kindPicture(), 0));
        QCOMPARE(run.find<QCheckBox>("CheckBox1")->text(), QString("Име-ръчно:"));
        QCOMPARE(run.title()->text(), QString());
        QCOMPARE(run.phone()->text(), QString());
        QCOMPARE(run.person()->currentText(), QString());
        QCOMPARE(picker->dateTime(), chosen);
        QVERIFY(!run.find<QCheckBox>("CheckBox3")->isChecked());
    }

    void refusedAppendStopsTheSave() {
        Lending run;
        const QByteArray before = loanImage("Иван", "1", "A", "Диск", 1);
        run.folder.write(loanFileName, before);
        // Read-only permissions make the append fail, which needs a user bound by them: root could
        // still write. The path must name the same file as loanFileName.
        QFile::setPermissions(run.folder.path() + "/datastr.kvt", QFileDevice::ReadOwner);
        run.start();
        run.fill("Нещо", "Петър");
        run.save();
        // The loan record is written first, so its failure ends the save: no success message, no
        // catalogue line, and the title kept for another try.
        QCOMPARE(run.boxes.texts(), QStringList{"File access denied."});
        QCOMPARE(run.boxes.seen().first().icon, QMessageBox::Critical);
        QCOMPARE(run.title()->text(), QString("Нещо"));
        QCOMPARE(run.folder.read(loanFileName), before);
        QVERIFY(!run.folder.exists("items.txt"));
        QCOMPARE(run.quickPick()->count(), 0);
    }

    // Another copy of the program, stopped while it reads the loans, keeps its lock for good.
    void aLockThatIsNeverFreedEndsTheSaveWithAnErrorWhileTheWindowPaints() {
        Lending run;
        const QByteArray before = loanImage("Иван", "1", "A", "Диск", 1);
        run.folder.write(loanFileName, before);
        run.start();
        run.fill("Нещо", "Петър");
        // A flock lock belongs to the open file description, so this separate open conflicts with
        // the program's own even inside one process. A shared lock is enough to hold off an
        // exclusive one.
        const int stoppedCopy = ::open(run.folder.data().loanFile(), O_RDONLY);
        QCOMPARE(::flock(stoppedCopy, LOCK_SH), 0);
        PaintCounter paints(run.title());
        // Set before save(), which returns only when the click has been handled. The repaint asked
        // for after 500 ms can be counted only if events are still processed during the wait for
        // the lock.
        QTimer::singleShot(500, run.title(), [&run] { run.title()->update(); });
        run.save();
        ::close(stoppedCopy);
        QCOMPARE(run.boxes.texts(), QStringList{"File locked by another program."});
        QVERIFY(paints.count > 0);
        QCOMPARE(run.folder.read(loanFileName), before);
        QVERIFY(!run.folder.exists("items.txt"));
        QCOMPARE(run.title()->text(), QString("Нещо"));
    }

    // The opposite of a refused append: the record is already stored and announced when the
    // catalogue fails, so both boxes appear in that order and the record stays. The title is not
    // emptied and the list does not change.
    void refusedCatalogueComesAfterTheSuccessMessage() {
        Lending run;
        run.folder.write("items.txt", itemsText("A|Диск"));
        QFile::setPermissions(run.folder.path() + "/items.txt", QFileDevice::ReadOwner);
        run.start();
        run.fill("Нещо", "Петър");
        run.save();
        QCOMPARE(run.boxes.texts(), (QStringList{saved, "File access denied."}));
        QCOMPARE(run.records().size(), 1);
        QCOMPARE(run.title()->text(), QString("Нещо"));
        QCOMPARE(run.folder.read("items.txt"), itemsText("A|Диск"));
        QCOMPARE(run.quickPick()->captions(), QStringList{"A"});
    }

    void titleFromTheCatalogueReachesTheListAfterARestart() {
        {
            Lending first;
            first.start();
            first.fill("Под игото", "Иван");
            first.save();
            const QByteArray items = first.folder.read("items.txt");
            // The restart is played by a second run in its own folder, given only the first run's
            // items.txt. The title can therefore have come from nowhere but the catalogue.
            Lending second;
            second.folder.write("items.txt", items);
            second.start();
            QCOMPARE(second.quickPick()->captions(), QStringList{"Под игото"});
            // Column 1 holds the kind, so both halves of the "title|kind" line are checked after
            // the reload.
            QCOMPARE(second.quickPick()->captions(1), QStringList{"Диск"});
        }
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
KORVANTA_WINDOW_TEST_MAIN(LendingTest)
#include "LendingTest.moc"
