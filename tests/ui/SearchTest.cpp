/*
 * Drives the program's search window through its real widgets and checks which message boxes
 * appear, whether the window hides, and which person ends up selected in the main window's list.
 * Tests that need loans write the loan file before start(), then go to the return page, since the
 * search is opened from the main window. Matches are then read back from the recorded message
 * boxes, in the order they were shown.
 */
#include "WindowTest.h"

#include "store/files/LoanFile.h"
#include "ui/adapter/ListView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Given to one loan only, Ana's in library(), which makes it the one loan the searches treat as
// already given back.
constexpr double returned = 45400.25;

struct Search : ProgramRun {
    TForm2* window() const { return windows->Form2; }
    QLineEdit* text() const { return findIn<QLineEdit>(window(), "Edit1"); }
    QComboBox* kind() const { return findIn<QComboBox>(window(), "ComboBox1"); }
    TListView* people() const { return find<TListView>("ListView2"); }
    // Takes the first selected row's first column. With no row selected it gives an empty string,
    // so a comparison with a name fails cleanly.
    QString selectedPerson() const {
        for (int row = 0; row < people()->count(); ++row) {
            if (people()->isSelected(row))
                return people()->item(row).texts[0];
        }
        return {};
    }
    void openReturnPage() { clickWidget(find<QLabel>("Label9")); }
    void openSearch() { find<QPushButton>("BitBtn4")->click(); }
    // Opens the window first because opening clears the text and puts the kind back to "Всички".
    // That is why the kind is typed only when it differs from that default.
    void search(const QString& searchText, const QString& kindText = "Всички") {
        openSearch();
        typeText(text(), searchText);
        if (kindText != "Всички")
            retype(kind(), kindText);
        findIn<QPushButton>(window(), "BitBtn2")->click();
    }
};

// All four titles contain "мат" in some mix of cases, so one search text reaches every loan and
// the other conditions decide the result. The fifth argument is 1 for a thing lent out and 0 for
// one borrowed, as Петър's is.
QByteArray library() {
    return loanImage("Иван", "1", "Матрицата", "Диск", 1) + loanImage("Мария", "2", "Автомат", "Книга", 1) +
           loanImage("Петър", "3", "Матрак", "Друго", 0) + loanImage("Ана", "4", "Мат", "Диск", 1, 45358, returned);
}

} // namespace

// Qt Test runs each private slot as a test, and the slot ending in _data supplies rows to its
// namesake. Every test builds its own Search, so no program state passes from one to the next.
class SearchTest : public QObject {
    Q_OBJECT

private slots:
    void messagesFollowTheMatchesInFileOrder_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("showReturned");
        QTest::addColumn<QStringList>("messages");
        // The messages repeat the text as typed, not the title found. Ana's "Мат" matches too but
        // is left out, because returned loans are not shown in this row.
        QTest::newRow("anywhere, any case")
            << "мАт"
            << "Всички" << false
            << QStringList{"мАт е даден, на Иван!", "мАт е даден, на Мария!", "мАт дължите на Петър!"};
        QTest::newRow("one kind") << "мат"
                                  << "Друго" << false << QStringList{"мат дължите на Петър!"};
        // Unlike the text, the kind is compared with its case: "диск" does not match the "Диск" of
        // Иван's loan.
        QTest::newRow("kind in another case") << "мат"
                                              << "диск" << false << QStringList{"Не е намерен обект \"мат\"!"};
        // Two loans are "Диск" and contain the text, Иван's and Ana's. With returned loans shown,
        // Ana's is reported with the extra words.
        QTest::newRow("returned shown") << "Мат"
                                        << "Диск" << true
                                        << QStringList{"Мат е даден, на Иван!",
                                                       "Мат е даден, на Ана! Но е вече върнат!"};
        // An empty text matches nothing rather than everything, even with all kinds and returned
        // loans included.
        QTest::newRow("empty text") << ""
                                    << "Всички" << true << QStringList{"Не е намерен обект \"\"!"};
    }
    void messagesFollowTheMatchesInFileOrder() {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(bool, showReturned);
        QFETCH(QStringList, messages);
        Search run;
        run.folder.write(loanFileName, library());
        run.start();
        run.openReturnPage();
        if (showReturned)
            run.find<QCheckBox>("CheckBox2")->click();
        run.search(text, kind);
        QCOMPARE(run.boxes.texts(), messages);
        // The window hides after a completed search, whether or not anything was found.
        QVERIFY(!run.window()->isVisible());
    }

    void searchWindowOpensOverTheMainWindowWithoutBlockingIt() {
        Search run;
        run.start();
        run.openReturnPage();
        run.openSearch();
        QVERIFY(run.window()->isVisible());
        QVERIFY(!run.window()->isModal());
        QCOMPARE(run.window()->windowTitle(), QString("Търсене (на кой съм дал това?!)"));
        // The offsets across and down are added together, so 2 pixels each way still passes and 3
        // with 2 does not.
        QVERIFY((run.window()->geometry().center() - run.form1()->geometry().center()).manhattanLength() <= 4);
        QCOMPARE(run.kind()->currentText(), QString("Всички"));
        typeText(run.text(), "нещо");
        retype(run.kind(), "Книга");
        // The window is still showing here; pressing the button again must clear what was typed
        // before.
        run.openSearch();
        QCOMPARE(run.text()->text(), QString());
        QCOMPARE(run.kind()->currentText(), QString("Всички"));
        QVERIFY(ProgramRun::findIn<QPushButton>(run.window(), "BitBtn2")->isDefault());
    }

    void escapeAndCancelHideWithoutSearching() {
        Search run;
        run.start();
        run.openReturnPage();
        run.openSearch();
        pressKey(run.text(), Qt::Key_Escape);
        QVERIFY(!run.window()->isVisible());
        run.openSearch();
        ProgramRun::findIn<QPushButton>(run.window(), "BitBtn1")->click();
        QVERIFY(!run.window()->isVisible());
        // Even a search for empty text shows a "not found" message, so no boxes at all means no
        // search ran.
        QVERIFY(run.boxes.seen().isEmpty());
    }

    void enterSearches() {
        Search run;
        run.start();
        run.openReturnPage();
        run.openSearch();
        typeText(run.text(), "x");
        pressKey(run.text(), Qt::Key_Return);
        QCOMPARE(run.boxes.texts(), QStringList{"Не е намерен обект \"x\"!"});
    }

    void matchesOfTheShownDirectionSelectThePerson() {
        Search run;
        run.folder.write(loanFileName, library());
        run.start();
        run.openReturnPage();
        clickListItem(run.people(), 0); // Иван
        const int loansShown = run.find<TListView>("ListView3")->count();
        // Matches Иван, Мария and Петър in file order. Петър's loan is borrowed and so not in this
        // list, which leaves the selection on Мария, the last lent match.
        run.search("мат");
        QCOMPARE(run.selectedPerson(), QString("Мария"));
        QCOMPARE(run.form1()->focusWidget(), run.people());
        QCOMPARE(run.find<TListView>("ListView3")->count(), loansShown);
        run.search("матрак"); // borrowed: the shown list is left alone
        QCOMPARE(run.selectedPerson(), QString("Мария"));
    }

    void aCaptionInAnotherCaseIsFound() {
        Search run;
        // The two spellings share one row, captioned as in the first loan. The match is in the
        // second loan, so the message says "Иван" while the row to select reads "иван".
        run.folder.write(loanFileName,
                         loanImage("иван", "1", "A", "Диск", 1) + loanImage("Иван", "1", "Книга", "Книга", 1));
        run.start();
        run.openReturnPage();
        QCOMPARE(run.people()->captions(), QStringList{"иван"});
        run.search("книга");
        QCOMPARE(run.boxes.texts(), QStringList{"книга е даден, на Иван!"});
        QCOMPARE(run.selectedPerson(), QString("иван"));
    }

    void namesFromTheFileShowAsPlainText() {
        Search run;
        const char* markup = "<a href=\"file:///etc/passwd\">Иван</a><font size=6 color=red>ПЛАТЕТЕ!</font>";
        run.folder.write(loanFileName, loanImage(markup, "1", "Книга", "Книга", 1));
        run.start();
        run.openReturnPage();
        run.search("книга");
        QCOMPARE(run.boxes.texts(), QStringList{QString("книга е даден, на ") + markup + "!"});
        // A Qt message box left to detect the format itself could render the name's tags as rich
        // text.
        QCOMPARE(run.boxes.seen().first().format, Qt::PlainText);
    }

    void searchWhileTheLendingPageShowsSelectsWithoutTheFocus() {
        Search run;
        run.folder.write(loanFileName, library());
        run.start();
        run.openReturnPage();
        run.openSearch();
        // The page changes while the search window is open, which works because it is not modal.
        // The steps of search() are spelled out here since it would reopen the window just before
        // typing.
        clickWidget(run.find<QLabel>("Label8"));
        typeText(run.text(), "Автомат");
        findIn<QPushButton>(run.window(), "BitBtn2")->click();
        QCOMPARE(run.boxes.texts(), QStringList{"Автомат е даден, на Мария!"});
        QCOMPARE(run.selectedPerson(), QString("Мария"));
        QVERIFY(!run.window()->isVisible());
    }

    // A file the user may only read shows whole; only a return, which writes, is refused.
    void aReadOnlyFileIsListedAndSearchedAndRefusesAReturn() {
        Search run;
        run.folder.write(loanFileName, library());
        QFile::setPermissions(run.folder.path() + "/datastr.kvt", QFileDevice::ReadOwner);
        run.start();
        run.openReturnPage();
        QCOMPARE(run.people()->captions(), (QStringList{"Иван", "Мария"}));
        clickListItem(run.people(), 1);
        QCOMPARE(run.people()->count(), 2);
        auto* loans = run.find<TListView>("ListView3");
        QCOMPARE(loans->captions(), QStringList{"Автомат"});
        clickListItem(loans, 0);
        // Queued before the click, because the question comes up while the click is being handled.
        run.boxes.plan({"&Yes"});
        run.find<QPushButton>("BitBtn3")->click();
        QCOMPARE(run.boxes.texts(), (QStringList{"Сигурен ли сте че връща, а не се бъзика?", "File access denied."}));
        // The refused write must leave the loan in the list as well as in the file.
        QCOMPARE(loans->count(), 1);
        run.boxes.forget();
        run.search("Автомат");
        QCOMPARE(run.boxes.texts(), QStringList{"Автомат е даден, на Мария!"});
        QCOMPARE(run.folder.read(loanFileName), library());
    }

    void withoutAFileNothingIsFound() {
        Search run;
        run.start();
        run.openReturnPage();
        run.search("мат");
        QCOMPARE(run.boxes.texts(), QStringList{"Не е намерен обект \"мат\"!"});
        QVERIFY(!run.window()->isVisible());
    }

    void aReadFailureKeepsTheWindowOpen() {
        Search run;
        // Ten stray bytes follow four whole loans, so the match in the second loan is reported
        // before reading fails at the end. The failure then keeps the window open, unlike a
        // completed search.
        run.folder.write(loanFileName, library() + QByteArray(10, 'x'));
        run.start();
        run.boxes.forget();
        run.openReturnPage();
        // Drops whatever was reported before the search, so the comparison below sees only the
        // search's own messages.
        run.boxes.forget();
        run.search("Автомат");
        QCOMPARE(run.boxes.texts(), (QStringList{"Автомат е даден, на Мария!", "Read beyond end of file."}));
        QVERIFY(run.window()->isVisible());
    }

private:
    // SearchTest does not derive from ProgramRun, so this forwarder lets its tests call findIn
    // unqualified.
    template <typename T> static T* findIn(QWidget* window, const char* name) {
        return ProgramRun::findIn<T>(window, name);
    }
};

// The .moc include that follows has to stay, because a Q_OBJECT class defined in a .cpp file gets
// its meta-object code from there.
KORVANTA_WINDOW_TEST_MAIN(SearchTest)
#include "SearchTest.moc"
