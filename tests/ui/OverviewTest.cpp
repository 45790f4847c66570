#include "WindowTest.h"

#include "store/exchange/Export.h"
#include "store/files/LoanFile.h"
#include "store/files/LoanWrites.h"
#include "ui/adapter/ListView.h"
#include "ui/overview/BackgroundWork.h"
#include "ui/overview/ImportDialog.h"
#include "ui/overview/OverviewWindow.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A day number with a fraction, later than every loan date used with it here; a return date of 0
// means the loan is still out.
constexpr double returnedOn = 45400.25;

// Loans of three people in both directions, one returned, one of money, written oldest last.
QByteArray sampleLoans() {
    // The trailing numbers are the record numbers the tests expect. The fifth argument is 1 for a
    // loan given and 0 for one taken. Dates fall as record numbers rise, so a list sorted oldest
    // first reads 4, 3, 2, 1, 0, which cannot be mistaken for file order.
    return loanImage("Ivan", "0881", "Dune", "Книга", 1, 45300.5) +                 // 0
           loanImage("ivan", "0881", "20 лв", "Пари", 0, 45200.5) +                 // 1
           loanImage("Maria", "0882", "Solaris", "Диск", 1, 45100.5) +              // 2
           loanImage("Petar", "0883", "Dune II", "Книга", 0, 45000.5, returnedOn) + // 3
           loanImage("Maria", "0882", "12,50", "Пари", 1, 44000.5);                 // 4
}

// Input through the window system, to the window in front.
void pressKeyIn(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Keyboard focus belongs to the active window, so the window is activated first. The key then
    // goes to the native window instead of a chosen widget, which lets shortcuts and the real
    // focus decide who receives it. The window must have been shown, or it has no handle.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

void typeLatin(QWidget* window, const char* text) {
    QApplication::setActiveWindow(window);
    // Stops at the terminating zero, so the empty QByteArray of a filter row types nothing.
    for (const char* at = text; *at; ++at)
        QTest::keyClick(window->windowHandle(), *at);
}

// `at` is in the widget's own coordinates and is mapped to the window's, because the click is
// delivered to the window and finds its target by position.
void clickIn(QWidget* widget, QPoint at) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
}

struct Overview : ProgramRun {
    OverviewWindow* open() {
        start();
        pressKeyIn(form1(), Qt::Key_3, Qt::ControlModifier);
        OverviewWindow* overview = windows->Overview.get();
        if (!overview)
            qFatal("Ctrl+3 opened no overview");
        waitForLoans(overview);
        QApplication::setActiveWindow(overview);
        return overview;
    }
    // The sample loans, the returned ones shown and the only one of them, record 3, selected.
    OverviewWindow* openOnTheReturnedLoan() {
        folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = open();
        overview->showChoice()->setCurrentIndex(1);
        overview->loansView()->setFocus();
        overview->loansView()->selectRow(0);
        return overview;
    }
};

// From the loans' page to the chart's, as a keyboard user goes.
void showTheChart(OverviewWindow* overview) {
    pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
    pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(overview->tabs()->currentIndex(), 2);
}

// A loan lent out, as a save elsewhere adds it.
TLoanRecord zoyasLoan() {
    TLoanRecord loan;
    loan.setPersonName("Zoya");
    loan.setTitle("Ulysses");
    loan.setLent(true);
    loan.setLoanDate(43000.5);
    return loan;
}

// Walks the rows in the order shown, so one comparison checks both which loans pass the filters
// and how they are sorted.
QList<qint64> shownRecords(OverviewWindow* overview) {
    QList<qint64> records;
    for (int row = 0; row < overview->loans().rowCount(); ++row)
        records << overview->loans().recordAt(row);
    return records;
}

// The button whose text, its underlined letter aside, starts with `start`.
QPushButton* buttonNamed(OverviewWindow* overview, const QString& start) {
    const auto buttons = overview->findChildren<QPushButton*>();
    return *std::find_if(buttons.begin(), buttons.end(), [&](QPushButton* button) {
        return QString(button->text()).remove(QLatin1Char('&')).startsWith(start);
    });
}

QPushButton* reopenButton(OverviewWindow* overview) {
    return buttonNamed(overview, QStringLiteral("Отмени"));
}

// A file of `bytes` in `folder`, for the import to read.
QString sheetIn(const QTemporaryDir& folder, const QByteArray& bytes) {
    const QString path = folder.filePath(QStringLiteral("loans.csv"));
    QFile sheet(path);
    if (!sheet.open(QIODevice::WriteOnly) || sheet.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Answers the file dialog that opens next by typing `path` into it through its window, and Enter.
class FileChooser : public QObject {
public:
    explicit FileChooser(const QString& path) : m_path(path) {
        connect(&m_poll, &QTimer::timeout, this, &FileChooser::answer);
        m_poll.start(20);
    }
    bool answered() const { return m_answered; }

private:
    void answer() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || m_answered)
            return;
        m_answered = true;
        QApplication::setActiveWindow(dialog);
        for (const QChar character : m_path)
            QTest::keyClick(dialog->windowHandle(), character.toLatin1());
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    }
    QString m_path;
    QTimer m_poll;
    bool m_answered = false;
};

// Counts the timer events that reach `window` or anything in it.
class WokenCount : public QObject {
public:
    explicit WokenCount(QObject* window) : m_window(window) { QCoreApplication::instance()->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            for (QObject* at = object; at; at = at->parent())
                if (at == m_window) {
                    ++m_count;
                    break;
                }
        return false;
    }

private:
    QObject* m_window;
    int m_count = 0;
};

// Once the progress of a long work shows and it has begun, turns the main window's page with Ctrl+2 through its window
// (it stays as responsive as ever), then presses Esc in the progress dialog.
class ProgressStopper : public QObject {
public:
    explicit ProgressStopper(TForm1* mainWindow) : m_mainWindow(mainWindow) {
        connect(&m_poll, &QTimer::timeout, this, &ProgressStopper::stop);
        m_poll.start(20);
    }
    bool pressed() const { return m_pressed; }
    int mainPageMeanwhile() const { return m_mainPage; }
    qint64 readWhenPressed() const { return m_read; }
    qint64 total() const { return m_total; }

private:
    void stop() {
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (m_pressed || !dialog || !dialog->isVisible() || !progressShown() || progressShown()->total() == 0)
            return; // until the check has begun to read
        m_pressed = true;
        QApplication::setActiveWindow(m_mainWindow);
        QTest::keyClick(m_mainWindow->windowHandle(), Qt::Key_2, Qt::ControlModifier);
        m_mainPage = m_mainWindow->findChild<QTabBar*>(QStringLiteral("TabbedNotebook1Tabs"))->currentIndex();
        m_read = progressShown()->done();
        m_total = progressShown()->total();
        QApplication::setActiveWindow(dialog);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    }
    TForm1* m_mainWindow;
    QTimer m_poll;
    bool m_pressed = false;
    int m_mainPage = -1;
    qint64 m_read = -1;
    qint64 m_total = -1;
};

} // namespace

class OverviewTest : public QObject {
    Q_OBJECT
private slots:
    void ctrl3OpensTheOverviewAndRaisesItWhileOpen() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        QVERIFY(overview->isVisible());
        QCOMPARE(overview->windowTitle(), QStringLiteral("Преглед на заемите"));
        QVERIFY(run.form1()->accessibleDescription().contains(QStringLiteral("Ctrl+3")));
        // A second Ctrl+3 must give back the same object, not a new window.
        pressKeyIn(run.form1(), Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(run.windows->Overview.get(), overview);
        // still out, oldest first; the returned loan is not among them
        QCOMPARE(shownRecords(overview), QList<qint64>({4, 2, 1, 0}));
        // The money line adds up titles of money loans: "12,50" was lent and "20 лв" borrowed, so
        // the currency text after the number does not spoil the amount. The count of 4 leaves out
        // the returned record 3.
        QCOMPARE(overview->statusLine()->text(),
                 QStringLiteral("Заеми: 4; невърнати пари: дадени +12,50, взети +20,00"));
    }

    void filters_data() {
        // The first two columns are counts of Down presses from the first entry. For `show`, 0 is
        // loans still out, 1 returned and 2 all; for `direction`, 0 is both, 1 lent and 2
        // borrowed.
        QTest::addColumn<int>("show");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("olderThan");
        QTest::addColumn<QList<qint64>>("records");
        QTest::newRow("returned") << 1 << 0 << QByteArray() << 0 << QList<qint64>{3};
        QTest::newRow("all") << 2 << 0 << QByteArray() << 0 << QList<qint64>{4, 3, 2, 1, 0};
        QTest::newRow("lent") << 0 << 1 << QByteArray() << 0 << QList<qint64>{4, 2, 0};
        QTest::newRow("borrowed") << 0 << 2 << QByteArray() << 0 << QList<qint64>{1};
        QTest::newRow("person, letter case ignored") << 0 << 0 << QByteArray("IVA") << 0 << QList<qint64>{1, 0};
        // Shows all loans, because one of the two matches, "Dune II", is returned and would
        // otherwise be hidden.
        QTest::newRow("title") << 2 << 0 << QByteArray("dune") << 0 << QList<qint64>{3, 0};
        // The age is worked out from today so that the cutoff stays near day 45150 whenever the
        // test runs. If Now() is 46000.3, the filter gets 850 days: record 2 (45100.5) is 899.8
        // days old and passes, record 1 (45200.5) is 799.8 and does not. The fraction lost by
        // int() is under a day, far less than the gap of about 50 days on either side.
        QTest::newRow("older than") << 0 << 0 << QByteArray() << int(Now() - 45150) << QList<qint64>{4, 2};
    }
    void filters() {
        QFETCH(int, show);
        QFETCH(int, direction);
        QFETCH(QByteArray, text);
        QFETCH(int, olderThan);
        QFETCH(QList<qint64>, records);
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        overview->showChoice()->setFocus();
        // Arrow keys change the choice as a user would, so the filter has to react to the keyboard
        // and not just to a call from code.
        for (int i = 0; i < show; ++i)
            pressKeyIn(overview, Qt::Key_Down);
        overview->directionChoice()->setFocus();
        for (int i = 0; i < direction; ++i)
            pressKeyIn(overview, Qt::Key_Down);
        pressKeyIn(overview, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(overview->textFilter()->hasFocus());
        typeLatin(overview, text.constData());
        // Zero means the row does not test the age, and the field is left at its starting value.
        if (olderThan > 0) {
            overview->olderThan()->setFocus();
            // Selects the number already in the field so that the typed digits replace it instead
            // of being added to it.
            pressKeyIn(overview, Qt::Key_A, Qt::ControlModifier);
            typeLatin(overview, QByteArray::number(olderThan).constData());
        }
        QCOMPARE(shownRecords(overview), records);
    }

    // Each underlined letter reaches its own control, however often it is pressed.
    void altAndTheUnderlinedLetterReachEachFilter() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        const auto pressAlt = [overview](char16_t letter) {
            QApplication::setActiveWindow(overview);
            // For letters outside Latin, Qt's key code is the Unicode value of the capital letter,
            // while the event's text keeps the letter as typed.
            const auto key = Qt::Key(QChar(letter).toUpper().unicode());
            for (const auto action : {QTest::Press, QTest::Release}) // keyClick takes Latin letters only
                QTest::sendKeyEvent(action, overview->windowHandle(), key, QString(QChar(letter)), Qt::AltModifier);
            return QApplication::focusWidget();
        };
        QCOMPARE(pressAlt(u'о'), overview->directionChoice());
        // When two controls share an underlined letter, Qt moves between them on repeated presses.
        // Pressing the same letter twice would therefore reveal a clash that one press could miss.
        QCOMPARE(pressAlt(u'о'), overview->directionChoice());
        QCOMPARE(pressAlt(u'с'), overview->olderThan());
        QCOMPARE(pressAlt(u'п'), overview->showChoice());
    }

    // A size and place kept from a larger screen: the window comes back whole on this one.
    void aPlaceSavedBeyondTheScreenComesBackWithinIt() {
        static QTemporaryDir settingsFolder; // the windows of later cases keep their places there too
        // This setting holds for the whole process and outlasts the test, which is why the folder
        // is static: a local one would be deleted while later windows still save there.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget elsewhere;
        // Starts 100 pixels from the right edge and 60 from the bottom but is half the screen in
        // size, so most of it lies outside.
        elsewhere.setGeometry(screen.right() - 100, screen.bottom() - 60, screen.width() / 2, screen.height() / 2);
        // The unnamed QSettings is destroyed at the end of the statement, which writes the
        // geometry out before the overview is opened.
        QSettings(QSettings::IniFormat, QSettings::UserScope, "korvanta", "overview")
            .setValue("geometry", elsewhere.saveGeometry());
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        // The frame is compared, not just the contents, so the title bar and borders must be on
        // the screen too.
        QVERIFY2(screen.contains(overview->frameGeometry()), qPrintable(QDebug::toString(overview->frameGeometry())));
    }

    // Each filter is named by its label, as the fields of the other windows are.
    void theFiltersAreNamedByTheirLabels() {
        Overview run;
        OverviewWindow* overview = run.open();
        QCOMPARE(overview->showChoice()->accessibleName(), QStringLiteral("Покажи"));
        QCOMPARE(overview->directionChoice()->accessibleName(), QStringLiteral("Посока"));
        QCOMPARE(overview->textFilter()->accessibleName(), QStringLiteral("Човек или заглавие"));
        QCOMPARE(overview->olderThan()->accessibleName(), QStringLiteral("По-стари от"));
    }

    // The findings page says when there is nothing to note, as `check` does, and how much there is.
    void theFindingsPageCountsWhatItFound_data() {
        QTest::addColumn<QByteArray>("loans");
        QTest::addColumn<QString>("said");
        QTest::newRow("nothing") << sampleLoans() << "Няма забележки.";
        QTest::newRow("a direction byte of 7 and a torn tail")
            << sampleLoans() + loanImage("Ivan", "0881", "Dune", "Книга", 7) + QByteArray(10, 'x') << "Забележки: 2";
    }
    void theFindingsPageCountsWhatItFound() {
        QFETCH(QByteArray, loans);
        QFETCH(QString, said);
        Overview run;
        run.folder.write(loanFileName, loans);
        OverviewWindow* overview = run.open();
        pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
        pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
        pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(overview->tabs()->currentIndex(), 3);
        QTRY_COMPARE(overview->findingsLine()->text(), said); // read off the window's thread
        QVERIFY(overview->findingsLine()->isVisible());
    }

    // A screen reader hears the counts under the loans and the chart's figures, not only what they are.
    void theFiguresReachAScreenReader() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        for (QLabel* label : overview->findChildren<QLabel*>()) {
            // A QLabel without an accessible name is announced by its own text. Setting a name
            // replaces that text, so only labels having both can hide their figures from a reader.
            if (label->accessibleName().isEmpty() || label->text().isEmpty())
                continue;
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
            // The text may be offered as name, value or description; any one of them is enough.
            const QString heard = reader->text(QAccessible::Name) + "|" + reader->text(QAccessible::Value) + "|" +
                                  reader->text(QAccessible::Description);
            QVERIFY2(heard.contains(label->text()), qPrintable(heard));
        }
    }

    void aClickOnAHeaderSorts() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        QHeaderView* header = overview->loansView()->horizontalHeader();
        // Five pixels into the section, because a press right at its border would take hold of the
        // column's resize handle instead of sorting.
        const int person = header->sectionViewportPosition(LoansModel::Person) + 5;
        clickIn(header->viewport(), QPoint(person, header->height() / 2));
        QCOMPARE(header->sortIndicatorSection(), int(LoansModel::Person));
        QCOMPARE(shownRecords(overview), QList<qint64>({0, 1, 4, 2})); // Ivan and ivan as first met, then Maria
        clickIn(header->viewport(), QPoint(person, header->height() / 2));
        // This is not the first order reversed, which would be 2, 4, 1, 0: Maria's two loans stay
        // oldest first in both directions.
        QCOMPARE(shownRecords(overview), QList<qint64>({4, 2, 1, 0}));
    }

    void enterOnAPersonShowsTheirLoans() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(overview->tabs()->currentIndex(), 1);
        QTRY_COMPARE(overview->people().rowCount(), 3); // Ivan and ivan are one person, read off the thread
        overview->peopleView()->setFocus();
        const int maria = *overview->people().rowOf("Maria");
        overview->peopleView()->setCurrentIndex(overview->people().index(maria, 0));
        pressKeyIn(overview, Qt::Key_Return);
        QCOMPARE(overview->tabs()->currentIndex(), 0);
        QCOMPARE(shownRecords(overview), QList<qint64>({4, 2}));
    }

    void undoingAReturnWritesOnlyItsReturnDate() {
        Overview run;
        OverviewWindow* overview = run.openOnTheReturnedLoan();
        // The answer is planned before the click, because the click does not return until the
        // question has been answered.
        run.boxes.plan({"&Yes"});
        clickIn(reopenButton(overview), QPoint(5, 5));
        QVERIFY(run.boxes.texts().value(0).contains(QStringLiteral("#3")));
        QByteArray expected = sampleLoans();
        // A record is 456 bytes and its return date is the last 8, so for record 3 these are bytes
        // 1816 to 1823 of the file. Eight zero bytes are the double 0, meaning not returned.
        // Comparing the whole file then proves that no other byte changed.
        std::fill(expected.begin() + 3 * 456 + 448, expected.begin() + 3 * 456 + 456, '\0');
        QCOMPARE(run.folder.read(loanFileName), expected);
        QCOMPARE(shownRecords(overview), QList<qint64>()); // no longer returned
    }

    // The box names the loan as the file holds its texts, a line break and a backslash as they are, and
    // a direction byte of neither direction as borrowed.
    void theUndoBoxDescribesTheLoanAsTheFileHoldsIt() {
        Overview run;
        run.folder.write(loanFileName,
                         loanImage("Petar \\ II\nJr", "0883", "Dune\tII", "Книга", 2, 45000.5, returnedOn));
        OverviewWindow* overview = run.open();
        overview->showChoice()->setCurrentIndex(1);
        overview->loansView()->setFocus();
        overview->loansView()->selectRow(0);
        run.boxes.plan({"&No"});
        clickIn(reopenButton(overview), QPoint(5, 5));
        QCOMPARE(run.boxes.texts().value(0),
                 QStringLiteral("Да отменя ли връщането?\n\n#0 15.03.2023 взето от Petar \\ "
                                "II\nJr: Dune\tII [Книга], върнат 18.04.2024"));
    }

    // Another program puts a different returned loan at the selected number while the box asks.
    void undoingAReturnNeverWritesOntoALoanPutInItsPlace() {
        Overview run;
        OverviewWindow* overview = run.openOnTheReturnedLoan();
        QByteArray replaced = sampleLoans();
        // The newcomer has the same loan date and return date as Petar's loan and is also
        // returned, so a check of the dates alone would take it for the same record. Person,
        // phone, title and direction differ.
        replaced.replace(3 * 456, 456, loanImage("Zoya", "0884", "Ulysses", "Книга", 1, 45000.5, returnedOn));
        bool answered = false;
        run.boxes.pressWith([&](QAbstractButton* button) {
            // The file is swapped only while the first box is open. The handler runs again for the
            // box that reports the refusal, and must then just press its button.
            if (!answered)
                run.folder.write(loanFileName, replaced);
            answered = true;
            button->click();
        });
        run.boxes.plan({"&Yes"});
        clickIn(reopenButton(overview), QPoint(5, 5));
        // The question still names Petar, which shows that it was asked before the swap.
        QVERIFY(run.boxes.texts().value(0).contains(QStringLiteral("Petar")));
        // The file must hold exactly what the other program wrote, with Zoya's return date
        // untouched.
        QCOMPARE(run.folder.read(loanFileName), replaced);
        // The second box tells the user that the loan changed in the meantime, so the refusal is
        // not silent.
        QVERIFY(run.boxes.texts().value(1).contains(QStringLiteral("междувременно")));
    }

    void exportWritesWhatIsShownAndRefusesTheDataFiles() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        // Choice 2 shows borrowed loans only, leaving record 1 as the single row to export.
        overview->directionChoice()->setCurrentIndex(2);
        const QString path = run.folder.path() + "/out.csv";
        // The second argument picks the format: false writes CSV, true writes JSON.
        QVERIFY(overview->exportTo(path, false));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray csv = file.readAll();
        QVERIFY(csv.startsWith("record,direction,person"));
        // Two line ends, one for the header and one for the only loan shown.
        QCOMPARE(csv.count("\r\n"), 2);
        QVERIFY(csv.contains("1,borrowed,ivan,0881,20 лв,Пари,"));
        const QByteArray loans = run.folder.read(loanFileName);
        QVERIFY(!overview->exportTo(run.folder.path() + "/datastr.kvt", true));
        QCOMPARE(run.folder.read(loanFileName), loans);
        // A link to the catalogue, which is not there yet: the output would become the catalogue.
        QVERIFY(QFile::link("items.txt", run.folder.path() + "/to-items.csv"));
        QVERIFY(!overview->exportTo(run.folder.path() + "/to-items.csv", false));
        QVERIFY(!QFile::exists(run.folder.path() + "/items.txt"));
        QVERIFY(overview->exportTo(run.folder.path() + "/out.json", true));
        QVERIFY(run.folder.read("out.json").contains("\"person\":\"ivan\""));
    }

    // The count said is the count written, once on disk: a file cut short since the table was read writes
    // fewer loans and says so. A pipe no program reads is refused with the reason, never replaced (a full
    // device, a full disk and a short write are the store's export's, tested there).
    void exportSaysWhatItWroteAndNeverReplacesAPipe() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        QCOMPARE(overview->loans().rowCount(), 4);
        run.folder.write(loanFileName, sampleLoans().first(2 * loanRecordSize)); // not yet followed
        QVERIFY(overview->exportTo(run.folder.path() + "/out.csv", false));
        QCOMPARE(run.folder.read("out.csv").count("\r\n"), 1 + 2);
        QVERIFY(run.boxes.texts().value(0).startsWith(QStringLiteral("Записани са 2 заема")));
        QVERIFY(run.boxes.texts().value(0).contains(QStringLiteral("2 от показаните се промениха")));
        const QByteArray fifo = QFile::encodeName(run.folder.path() + "/pipe");
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(!overview->exportTo(QFile::decodeName(fifo), false));
        QVERIFY(run.boxes.texts().value(1).contains(QStringLiteral("никоя програма не чете")));
        struct stat status {};
        QVERIFY(::lstat(fifo.constData(), &status) == 0 && S_ISFIFO(status.st_mode));
    }

    // A full device named for an output is said by its name, with the system's words, and stays the device.
    void aFullDeviceIsSaidByItsName_data() {
        QTest::addColumn<bool>("calendar");
        QTest::newRow("the loans shown") << false;
        QTest::newRow("the due dates' calendar") << true;
    }
    void aFullDeviceIsSaidByItsName() {
        QFETCH(bool, calendar);
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        run.boxes.forget();
        const QString full = QStringLiteral("/dev/full");
        QVERIFY(calendar ? !overview->calendarTo(full) : !overview->exportTo(full, false));
        QCOMPARE(
            run.boxes.texts(),
            QStringList{
                QStringLiteral("Не мога да пиша в /dev/full: %1.").arg(QString::fromLocal8Bit(std::strerror(ENOSPC)))});
        struct stat status {};
        QVERIFY(::stat("/dev/full", &status) == 0 && S_ISCHR(status.st_mode));
    }

    // A pipe named as the export's file is written into, and stays a pipe: a file renamed over it would
    // leave the program reading it waiting, and the CSV in a file nobody asked for.
    void exportIntoAPipeWritesThePipe() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        QTemporaryDir elsewhere;
        const QByteArray pipe = QFile::encodeName(elsewhere.filePath(QStringLiteral("pipe")));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK); // so that the export's open need not wait
        QVERIFY(reader >= 0);
        QVERIFY(overview->exportTo(QString::fromUtf8(pipe), false));
        char bytes[4096];
        const ssize_t count = ::read(reader, bytes, sizeof bytes);
        ::close(reader);
        QVERIFY(count > 0 && QByteArray(bytes, int(count)).startsWith("record,direction,person"));
        struct stat status {};
        QCOMPARE(::stat(pipe.constData(), &status), 0);
        QVERIFY(S_ISFIFO(status.st_mode));
    }

    // "Внос…": the file chosen in its dialog, what it would add shown and confirmed, the loans on disk and
    // in the overview.
    // A file of a gigabyte (here of one endless field after the export's header) is checked off the window's
    // thread with its progress shown: Esc stops it at once, with no box and nothing written, while the main
    // window answers its keys.
    void escStopsTheCheckOfALargeImportWritingNothing() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        QTemporaryDir elsewhere;
        const QString path = sheetIn(elsewhere, exportOpening(false));
        QVERIFY(QFile::resize(path, qint64(1) << 30)); // sparse: no room taken on the disk
        FileChooser chooser(path);
        ProgressStopper stopper(run.form1());
        clickIn(buttonNamed(overview, QStringLiteral("Внос")), QPoint(5, 5));
        QVERIFY(chooser.answered());
        QVERIFY(stopper.pressed());
        QCOMPARE(stopper.mainPageMeanwhile(), 1);
        QCOMPARE(stopper.total(), qint64(1) << 30);
        QVERIFY(stopper.readWhenPressed() < stopper.total());
        QCOMPARE(run.boxes.texts(), QStringList());
        QCOMPARE(run.folder.read(loanFileName), sampleLoans());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void importAddsTheCheckedLoansOnceConfirmed() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        QTemporaryDir elsewhere;
        const QString path = sheetIn(elsewhere, "person;phone;title;kind;direction;loan_date\r\n"
                                                "Zoya;0884;Ulysses;Книга;дадено;07.03.2024\r\n"
                                                "Zoya;0884;Dune;Книга;взето;08.03.2024\r\n");
        QPushButton* button = buttonNamed(overview, QStringLiteral("Внос"));
        QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
        QVERIFY(!button->accessibleDescription().isEmpty());
        FileChooser chooser(path);
        run.boxes.plan({"&Yes"});
        clickIn(button, QPoint(5, 5));
        QVERIFY(chooser.answered());
        QVERIFY(run.boxes.texts().value(0).contains(QStringLiteral("Заеми за добавяне: 2 (дадени 1, взети 1)")));
        QVERIFY(run.boxes.texts().value(1).contains(QStringLiteral("Добавени заеми: 2;")));
        QVERIFY(!QGuiApplication::overrideCursor()); // the busy pointer given back
        QCOMPARE(run.folder.read(loanFileName), sampleLoans() +
                                                    loanImage("Zoya", "0884", "Ulysses", "Книга", 1, 45358) +
                                                    loanImage("Zoya", "0884", "Dune", "Книга", 0, 45359));
        QCOMPARE(run.folder.read("items.txt"), itemsText("Ulysses|Книга\nDune|Книга"));
        overview->textFilter()->setText(QStringLiteral("Zoya"));
        QTRY_COMPARE(shownRecords(overview), (QList<qint64>{5, 6})); // read off the window's thread
    }

    // Alt and the import's underlined letter open its file dialog: a tab or another control underlining the
    // same letter would make the keys only move the focus between them.
    void altAndTheUnderlinedLetterOpenTheImport() {
        Overview run;
        OverviewWindow* overview = run.open();
        const QString text = buttonNamed(overview, QStringLiteral("Внос"))->text();
        const QChar letter = text.at(text.indexOf(QLatin1Char('&')) + 1).toLower();
        QTemporaryDir elsewhere;
        FileChooser chooser(sheetIn(elsewhere, "person,title,kind,direction,loan_date\r\n"
                                               "Zoya,Dune,Книга,lent,2024-03-07\r\n"));
        run.boxes.plan({"&No"});
        for (const auto action : {QTest::Press, QTest::Release}) // keyClick takes Latin letters only
            QTest::sendKeyEvent(action, overview->windowHandle(), Qt::Key(letter.toUpper().unicode()), QString(letter),
                                Qt::AltModifier);
        QTRY_VERIFY(chooser.answered());
        QTRY_VERIFY(run.boxes.texts().value(0).contains(QStringLiteral("Заеми за добавяне: 1 ")));
        QCOMPARE(run.folder.read(loanFileName), QByteArray());
    }

    // The file chosen is read as what it is, whatever the dialog shows and the file is named: a JSON array
    // picked while "CSV (*.csv)" shows, a CSV table named .json, JSON after a byte-order mark and a line break.
    void importReadsWhatTheFileIs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray json = R"([{"person":"Zoya","title":"Dune","kind":"Книга","direction":"lent",)"
                                R"("loan_date":"2024-03-07"}])";
        QTest::newRow("JSON named .json") << "loans.json" << json;
        QTest::newRow("JSON with no ending") << "loans" << QByteArray("\xef\xbb\xbf\r\n  " + json);
        QTest::newRow("CSV named .json") << "loans.json"
                                         << QByteArray("person,title,kind,direction,loan_date\r\n"
                                                       "Zoya,Dune,Книга,lent,2024-03-07\r\n");
    }
    void importReadsWhatTheFileIs() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        Overview run;
        OverviewWindow* overview = run.open();
        QTemporaryDir elsewhere;
        QFile file(elsewhere.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        FileChooser chooser(file.fileName()); // the dialog shows "CSV (*.csv)" first
        run.boxes.plan({"&Yes"});
        clickIn(buttonNamed(overview, QStringLiteral("Внос")), QPoint(5, 5));
        QVERIFY(chooser.answered());
        QVERIFY2(run.boxes.texts().value(0).contains(QStringLiteral("Заеми за добавяне: 1 ")),
                 qPrintable(run.boxes.texts().join('|')));
        QCOMPARE(run.folder.read(loanFileName), loanImage("Zoya", "", "Dune", "Книга", 1, 45358));
    }

    // A file with faults: every one named in a box of plain text, nothing written; so too when the answer is No.
    void importOfAFileWithFaultsWritesNothing() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        run.open();
        QTemporaryDir elsewhere;
        QVERIFY(!importLoansFrom(run.folder.data(), sheetIn(elsewhere, "person,title,kind,direction,loan_date\r\n"
                                                                       "<b>Zoya</b>,Dune,Книга,<i>x</i>,2024-03-07\r\n"
                                                                       "Zoya,Dune,книга,lent,2024-03-07\r\n")));
        const SeenBox box = run.boxes.seen().value(0);
        QCOMPARE(box.format, Qt::PlainText);
        QVERIFY(box.text.contains(QStringLiteral("ред 2, колона direction: непозната посока „<i>x</i>“")));
        QVERIFY(box.text.contains(QStringLiteral("ред 3, колона kind")));
        QVERIFY(box.text.contains(QStringLiteral("нищо не е записано")));
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(run.folder.read(loanFileName), sampleLoans());
        QVERIFY(!run.folder.exists("items.txt"));
        run.boxes.forget();
        run.boxes.plan({"&No"});
        QVERIFY(!importLoansFrom(
            run.folder.data(),
            sheetIn(elsewhere, "person,title,kind,direction,loan_date\r\nZoya,Dune,Книга,lent,2024-03-07\r\n")));
        QCOMPARE(run.folder.read(loanFileName), sampleLoans());
        QVERIFY(!importLoansFrom(run.folder.data(), run.folder.path() + QStringLiteral("/datastr.kvt")));
        QVERIFY(run.boxes.texts().value(1).contains(QStringLiteral("файл с данните")));
        QCOMPARE(run.folder.read(loanFileName), sampleLoans());
    }

    // A pipe chosen in the dialog is refused at once: reading one would hold the window until another program
    // writes into it, and a device such as /dev/zero for ever. Should the import wait on the pipe, a loan
    // comes down it a second later and is added.
    void importRefusesWhatIsNoRegularFile() {
        Overview run;
        run.open();
        QTemporaryDir elsewhere;
        const QByteArray pipe = QFile::encodeName(elsewhere.filePath(QStringLiteral("loans.csv")));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        std::atomic<bool> returned = false;
        std::thread writer([&pipe, &returned] {
            while (!returned) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const int end = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK); // fails while nobody reads
                if (end < 0)
                    continue;
                const QByteArray sheet("person,title,kind,direction,loan_date\r\nZoya,Dune,Книга,lent,2024-03-07\r\n");
                [[maybe_unused]] const auto written = ::write(end, sheet.constData(), size_t(sheet.size()));
                ::close(end);
                return;
            }
        });
        run.boxes.plan({"&Yes"});
        const bool imported = importLoansFrom(run.folder.data(), QFile::decodeName(pipe));
        returned = true;
        writer.join();
        QVERIFY(!imported);
        QVERIFY2(run.boxes.texts().value(0).contains(QStringLiteral("не е обикновен файл")),
                 qPrintable(run.boxes.texts().join('|')));
        QVERIFY(!run.folder.exists(loanFileName));
    }

    // A loan file that is there but cannot be read is said as the program says its other failures, never
    // shown as a file without loans.
    void aLoanFileThatCannotBeReadIsSaid_data() {
        QTest::addColumn<QString>("inItsPlace");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a device") << "device";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a file nobody may read") << "unreadable";
    }
    void aLoanFileThatCannotBeReadIsSaid() {
        QFETCH(QString, inItsPlace);
        Overview run;
        const QByteArray path = QFile::encodeName(run.folder.path() + "/datastr.kvt");
        if (inItsPlace == "fifo")
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else if (inItsPlace == "device")
            QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
        else if (inItsPlace == "folder")
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
        else {
            run.folder.write(loanFileName, sampleLoans());
            QCOMPARE(::chmod(path.constData(), 0), 0);
        }
        if (inItsPlace == "unreadable" && ::access(path.constData(), R_OK) == 0)
            QSKIP("this user reads every file");
        OverviewWindow* overview = run.open();
        QCOMPARE(run.boxes.texts(), QStringList{QStringLiteral("File access denied.")});
        QCOMPARE(overview->statusLine()->text(), QStringLiteral("Заеми: 0"));
    }

    // "Дни" of a returned loan counts from its loan to its return, not to today; the loans sort by the days
    // shown.
    void theDaysOfAReturnedLoanCountToItsReturn() {
        Overview run;
        OverviewWindow* overview = run.openOnTheReturnedLoan();
        overview->showChoice()->setCurrentIndex(2); // every loan
        const QAbstractItemModel* shown = overview->loansView()->model();
        const int row = *overview->loans().rowOf(3); // lent 45000.5, returned 45400.25
        QCOMPARE(shown->data(shown->index(row, LoansModel::Days)).toString(), QStringLiteral("400"));
        QHeaderView* header = overview->loansView()->horizontalHeader();
        clickIn(header->viewport(),
                QPoint(header->sectionViewportPosition(LoansModel::Days) + 5, header->height() / 2));
        QCOMPARE(header->sortIndicatorSection(), int(LoansModel::Days));
        QList<qint64> days;
        for (int at = 0; at < shown->rowCount(); ++at)
            days << shown->data(shown->index(at, LoansModel::Days)).toString().toLongLong();
        QVERIFY2(std::is_sorted(days.begin(), days.end()) || std::is_sorted(days.rbegin(), days.rend()),
                 qPrintable(QDebug::toString(days)));
    }

    // Enter on a person whose loans are all returned shows them: among the loans still out there are none.
    void enterOnAPersonWithEveryLoanReturnedShowsTheirLoans() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY(overview->people().rowOf("Petar")); // the people are read off the window's thread
        overview->peopleView()->setFocus();
        overview->peopleView()->setCurrentIndex(overview->people().index(*overview->people().rowOf("Petar"), 0));
        pressKeyIn(overview, Qt::Key_Return);
        QCOMPARE(overview->tabs()->currentIndex(), 0);
        QCOMPARE(shownRecords(overview), QList<qint64>({3}));
        QVERIFY(overview->statusLine()->text().startsWith(QStringLiteral("Заеми: 1")));
    }

    // "Отмени връщането…" is offered only where it can undo: a returned loan selected.
    void undoingAReturnIsOfferedOnlyForAReturnedLoan() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        QVERIFY(!reopenButton(overview)->isEnabled()); // nothing selected among the loans still out
        overview->loansView()->setFocus();
        overview->loansView()->selectRow(0);
        QVERIFY(!reopenButton(overview)->isEnabled()); // a loan still out
        overview->showChoice()->setCurrentIndex(1);
        overview->loansView()->selectRow(0);
        QVERIFY(reopenButton(overview)->isEnabled());
        overview->showChoice()->setCurrentIndex(0);
        QVERIFY(!reopenButton(overview)->isEnabled());
    }

    // The direction filter says its choices in the words of the column it filters.
    void theDirectionFilterSpeaksAsItsColumn() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        const QAbstractItemModel* shown = overview->loansView()->model();
        for (int choice = 1; choice <= 2; ++choice) {
            overview->directionChoice()->setCurrentIndex(choice);
            QVERIFY(shown->rowCount() > 0);
            for (int row = 0; row < shown->rowCount(); ++row) {
                const QString word = shown->data(shown->index(row, LoansModel::Direction)).toString();
                QVERIFY2(overview->directionChoice()->currentText().startsWith(word),
                         qPrintable(overview->directionChoice()->currentText() + " / " + word));
            }
        }
    }

    // "1 ден", "2 дни"; counts in groups of three digits from five digits on, as the sums beside them.
    void daysAndCountsReadAsWritten() {
        Overview run;
        QByteArray loans;
        for (int loan = 0; loan < 12345; ++loan)
            loans += loanImage("Ivan", "", "Dune", "Книга", 1, 45000.5);
        run.folder.write(loanFileName, loans);
        OverviewWindow* overview = run.open();
        QCOMPARE(overview->statusLine()->text(), QStringLiteral("Заеми: 12\u00a0345"));
        overview->olderThan()->setFocus();
        pressKeyIn(overview, Qt::Key_Up);
        QCOMPARE(overview->olderThan()->text(), QStringLiteral("1 ден"));
        pressKeyIn(overview, Qt::Key_Up);
        QCOMPARE(overview->olderThan()->text(), QStringLiteral("2 дни"));
    }

    // One very long name keeps the other columns in sight.
    void aVeryLongNameKeepsTheOtherColumnsInSight() {
        Overview run;
        run.folder.write(loanFileName, loanImage(QByteArray(80, 'W'), "0881", "Dune", "Книга", 1, 45300.5));
        OverviewWindow* overview = run.open();
        const QHeaderView* header = overview->loansView()->horizontalHeader();
        const int seen = overview->loansView()->viewport()->width();
        for (const int column : {int(LoansModel::Phone), int(LoansModel::Title), int(LoansModel::Kind)})
            QVERIFY2(header->sectionViewportPosition(column) + 10 < seen,
                     qPrintable(QStringLiteral("column %1 at %2 of %3")
                                    .arg(column)
                                    .arg(header->sectionViewportPosition(column))
                                    .arg(seen)));
    }

    // Ctrl+Tab turns the page from every control, the drop-downs of the filters among them.
    void ctrlTabTurnsThePageFromTheDropDowns() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        for (QComboBox* choice : {overview->showChoice(), overview->directionChoice(), overview->dueChoice()}) {
            overview->tabs()->setCurrentIndex(0);
            choice->setFocus();
            const int before = choice->currentIndex();
            pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(overview->tabs()->currentIndex(), 1);
            overview->tabs()->setCurrentIndex(0);
            choice->setFocus();
            pressKeyIn(overview, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(overview->tabs()->currentIndex(), 3);
            QCOMPARE(choice->currentIndex(), before);
        }
    }

    // A screen reader hears the overview as a window (a frame, as the main window), and the filter's clear
    // button by a name.
    void aScreenReaderHearsTheWindowAndTheClearButton() {
        Overview run;
        OverviewWindow* overview = run.open();
        QCOMPARE(QAccessible::queryAccessibleInterface(overview)->role(), QAccessible::Window);
        overview->textFilter()->setText(QStringLiteral("x")); // the clear button shows
        const auto buttons = overview->textFilter()->findChildren<QToolButton*>();
        QVERIFY(!buttons.isEmpty());
        for (QToolButton* button : buttons)
            QVERIFY(!QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty());
    }

    // Qt's own texts in what the overview opens are Bulgarian, from Qt's translation (its file dialog here);
    // the program's boxes keep their own texts, "OK", "Confirm", "&Yes" and "&No", there as everywhere.
    void qtsOwnTextsAreBulgarianInTheOverview() {
        Overview run;
        OverviewWindow* overview = run.openOnTheReturnedLoan();
        QStringList seen;
        QTimer look;
        connect(&look, &QTimer::timeout, [&seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || !seen.isEmpty())
                return;
            for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
                if (!button->text().isEmpty())
                    seen << button->text();
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    seen << label->text();
            dialog->reject();
        });
        look.start(20);
        clickIn(buttonNamed(overview, QStringLiteral("Експорт")), QPoint(5, 5));
        QTRY_VERIFY(!seen.isEmpty());
        const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        for (const QString& text : seen)
            QVERIFY2(!text.contains(latin), qPrintable(seen.join(QLatin1Char('|'))));
        run.boxes.plan({"&No"});
        clickIn(reopenButton(overview), QPoint(5, 5));
        QTemporaryDir elsewhere;
        QVERIFY(overview->exportTo(elsewhere.filePath(QStringLiteral("loans.csv")), false));
        QCOMPARE(run.boxes.seen().value(0).title, QStringLiteral("Confirm"));
        QCOMPARE(run.boxes.seen().value(0).buttons, QStringList({"&Yes", "&No"}));
        QCOMPARE(run.boxes.seen().value(1).buttons, QStringList({"OK"}));
    }

    // A screen reader hears a tab focused only while the tabs have the focus, and reads the counts below the
    // tables as text, through the interface it reads any text with.
    void aScreenReaderHearsTheFocusAndReadsTheCounts() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        QTabBar* bar = overview->tabs()->tabBar();
        pressKeyIn(overview, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(overview->textFilter()->hasFocus());
        QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(bar);
        QCOMPARE(tabs->child(0)->role(), QAccessible::PageTab);
        for (int tab = 0; tab < bar->count(); ++tab)
            QVERIFY2(!tabs->child(tab)->state().focused, qPrintable(tabs->child(tab)->text(QAccessible::Name)));
        bar->setFocus();
        QVERIFY(tabs->child(0)->state().focused);
        QCOMPARE(tabs->indexOfChild(tabs->child(1)), 1);
        QCOMPARE(tabs->child(1)->parent(), tabs);
        for (QLabel* figures : {overview->statusLine(), overview->findingsLine()}) {
            QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(figures)->textInterface();
            QVERIFY(text);
            QCOMPARE(text->text(0, text->characterCount()), figures->text());
        }
        QVERIFY(overview->statusLine()->text().startsWith(QStringLiteral("Заеми: 4")));
    }

    void backupCopiesBothFiles() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        run.folder.write("items.txt", itemsText("Dune|Книга"));
        OverviewWindow* overview = run.open();
        // The test does not create the target folder, so the backup has to make it as well as the
        // folder inside it, whose path it returns.
        const QString folder = overview->backUpInto(run.folder.path() + "/копия");
        const auto read = [&folder](const char* name) {
            QFile file(folder + "/" + name);
            // An unreadable copy yields a word that matches neither file, so the failure message
            // shows what happened.
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
        };
        QVERIFY(folder.startsWith(run.folder.path() + "/копия/korvanta-"));
        QCOMPARE(read("datastr.kvt"), sampleLoans());
        QCOMPARE(read("items.txt"), itemsText("Dune|Книга"));
    }

    void aLoanSavedElsewhereShowsWithinASecondKeepingTheSelection() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        overview->loansView()->selectRow(1); // record 2
        appendRecord(run.folder.data(), zoyasLoan());
        QTRY_COMPARE_WITH_TIMEOUT(shownRecords(overview), QList<qint64>({5, 4, 2, 1, 0}), 1000);
        QCOMPARE(overview->loansView()->currentIndex().row(), 2);
    }

    // What the overview shows as the file changes under it, the loans still out or all of them, sorted by each
    // column either way: the loans a fresh overview of the file shows, in its order, and its figures.
    void followingTheFileShowsWhatAFreshReadingShows_data() {
        QTest::addColumn<int>("show");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        for (const int show : {0, 2})
            for (int column = 0; column < LoansModel::ColumnCount; ++column)
                for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
                    QTest::addRow("%s, %s, %s", show == 0 ? "still out" : "all",
                                  qPrintable(LoansModel().headerData(column, Qt::Horizontal).toString()),
                                  order == Qt::AscendingOrder ? "ascending" : "descending")
                        << show << column << int(order);
    }
    void followingTheFileShowsWhatAFreshReadingShows() {
        QFETCH(int, show);
        QFETCH(int, column);
        QFETCH(int, order);
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        overview->showChoice()->setCurrentIndex(show);
        overview->loansView()->sortByColumn(column, Qt::SortOrder(order));
        const auto showsAsAFreshOne = [&](const char* after) {
            QSignalSpy followed(overview, &OverviewWindow::filesFollowed);
            QVERIFY2(followed.wait(5000), after);
            while (followed.wait(200)) // the watcher may tell of one write twice
                ;
            OverviewWindow fresh(run.folder.data());
            QVERIFY(QTest::qWaitFor([&] { return fresh.hasRead(); }, 5000));
            fresh.showChoice()->setCurrentIndex(show);
            fresh.loansView()->sortByColumn(column, Qt::SortOrder(order));
            if (shownRecords(overview) != shownRecords(&fresh))
                qWarning() << after << shownRecords(overview) << shownRecords(&fresh);
            QCOMPARE(shownRecords(overview), shownRecords(&fresh));
            QCOMPARE(overview->statusLine()->text(), fresh.statusLine()->text());
        };
        appendRecord(run.folder.data(), zoyasLoan());
        showsAsAFreshOne("a loan of a new name");
        appendRecords(run.folder.data(), loanImage("Maria", "0882", "5 лв", "Пари", 1, 45350.5) +
                                             loanImage("Анна", "0885", "Dune", "Кола", 2, 45390.5));
        showsAsAFreshOne("a known name's money and a new kind");
        QCOMPARE(rewriteReturnDate(
                     run.folder.data(), 1, [](const LoanRecordView&, RecordNumber) { return true; }, 45410.5),
                 1);
        showsAsAFreshOne("a return");
        QCOMPARE(reopenRecord(run.folder.data(), 3), Reopening::Reopened);
        showsAsAFreshOne("a return undone");
        QCOMPARE(reopenRecord(run.folder.data(), 1), Reopening::Reopened);
        showsAsAFreshOne("another return undone");
    }

    // Idle, the window takes no timer events: it follows the files by the watcher alone.
    void idleTheOverviewIsNeverWoken() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        overview->loansView()->setFocus(); // a field's blinking cursor would wake it
        QTest::qWait(300);
        WokenCount woken(overview);
        QTest::qWait(1500);
        QCOMPARE(woken.count(), 0);
        appendRecord(run.folder.data(), zoyasLoan()); // and still follows the file
        QTRY_COMPARE_WITH_TIMEOUT(overview->loans().rowCount(), 5, 1000);
    }

    // While another program holds the loan file, the window opens and answers keys; the loans come once
    // the file is free.
    void theWindowAnswersKeysWhileTheFileIsHeld() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        run.start();
        const int held = ::open(run.folder.data().loanFile(), O_RDWR);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        pressKeyIn(run.form1(), Qt::Key_3, Qt::ControlModifier);
        OverviewWindow* overview = run.windows->Overview.get();
        QVERIFY(overview);
        QTRY_VERIFY(overview->isVisible());
        pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
        const int pageWhileHeld = overview->tabs()->currentIndex();
        const int rowsWhileHeld = overview->loans().rowCount();
        ::close(held);
        QCOMPARE(pageWhileHeld, 1);
        QCOMPARE(rowsWhileHeld, 0);
        QTRY_COMPARE(overview->loans().rowCount(), 4);
        QCOMPARE(run.boxes.texts(), QStringList());
    }

    void aLoanSavedInTheMainWindowShowsInTheOverview() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        run.find<QLineEdit>("Edit1")->setText("Ulysses");
        run.find<QComboBox>("ComboBox2")->setEditText("Zoya");
        run.boxes.plan({"OK"});
        clickIn(run.find<QPushButton>("BitBtn1"), QPoint(5, 5));
        // Five sample loans and the new one. The file is checked at once, while the overview is
        // given up to a second to catch up.
        QCOMPARE(run.folder.read(loanFileName).size(), 6 * loanRecordSize);
        QTRY_COMPARE_WITH_TIMEOUT(overview->loans().rowCount(), 5, 1000);
        // Row 4 is the last one: the loan just saved is the newest, and the list runs oldest
        // first.
        QCOMPARE(overview->loans().index(4, LoansModel::Person).data().toString(), QStringLiteral("Zoya"));
    }

    // The chart counts the loans the filters of the loans' page show, as they are when its page shows and
    // while it shows.
    void theChartCountsTheLoansShownWhenItsPageShows() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        const auto told = [overview] { return overview->chart()->accessibleDescription(); };
        showTheChart(overview);
        QVERIFY2(told().contains(QStringLiteral("по-дълго: дадени 3, взети 1")), qPrintable(told()));
        pressKeyIn(overview, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        pressKeyIn(overview, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(overview->tabs()->currentIndex(), 0);
        overview->directionChoice()->setCurrentIndex(1); // lent only
        showTheChart(overview);
        QVERIFY2(told().contains(QStringLiteral("по-дълго: дадени 3, взети 0")), qPrintable(told()));
        appendRecord(run.folder.data(), zoyasLoan());
        QTRY_VERIFY_WITH_TIMEOUT(told().contains(QStringLiteral("по-дълго: дадени 4, взети 0")), 1000);
    }

    // Counts of loans are whole: the axis of the chart never labels a quarter of a loan "0".
    void theChartsAxisMarksWholeCounts_data() {
        QTest::addColumn<int>("loans");
        QTest::newRow("one") << 1;
        QTest::newRow("seven") << 7;
        QTest::newRow("a thousand and one") << 1001;
    }
    void theChartsAxisMarksWholeCounts() {
        QFETCH(int, loans);
        Overview run;
        QByteArray file;
        for (int loan = 0; loan < loans; ++loan)
            file += loanImage("Ivan", "0881", "Dune", "Книга", 1, 45300.5);
        run.folder.write(loanFileName, file);
        OverviewWindow* overview = run.open();
        showTheChart(overview);
        const auto* axis = qobject_cast<QValueAxis*>(overview->chart()->chart()->axes(Qt::Vertical).value(0));
        QVERIFY(axis);
        QVERIFY(axis->max() >= loans);
        QList<double> ticks;
        if (axis->tickType() == QValueAxis::TicksFixed)
            for (int tick = 0; tick < axis->tickCount(); ++tick)
                ticks << axis->min() + tick * (axis->max() - axis->min()) / (axis->tickCount() - 1);
        else
            for (double tick = axis->tickAnchor(); tick <= axis->max(); tick += axis->tickInterval())
                ticks << tick;
        QVERIFY(ticks.size() >= 2 && ticks.size() <= 6);
        for (const double tick : ticks)
            QCOMPARE(tick, std::round(tick));
    }

    // Where the system starts no thread (a limit on them, or no room left for a thread's stack), the windows
    // read on the one thread there is: the main window's start, and the overview's every loan and person,
    // its findings counted, nothing stopped or frozen. (Qt's own painting waits for threads of its pool that
    // never start: the limit is lifted before the windows paint.)
    void withoutAThreadToStartTheWindowsReadOnTheOneThereIs() {
        Overview run;
        const int count = 2 * 40000 + 7; // read on two threads where they can be started
        QByteArray loans;
        for (int i = 0; i < count; ++i)
            loans += loanImage(QByteArray::number(i % 50).prepend("P").constData(), "1", "Dune", "Книга", i % 2,
                               44000 + i % 1000);
        run.folder.write(loanFileName, loans);
        run.folder.write("items.txt", itemsText("Dune|Книга"));
        rlimit threads{};
        QCOMPARE(getrlimit(RLIMIT_NPROC, &threads), 0);
        const rlimit none{1, threads.rlim_max}; // counts this user's threads: none more can start
        QCOMPARE(setrlimit(RLIMIT_NPROC, &none), 0);
        run.windows = createWindows(startReadingFiles(run.folder.data()));
        setrlimit(RLIMIT_NPROC, &threads);
        showMainWindow(*run.windows);
        QApplication::setActiveWindow(run.form1());
        QApplication::processEvents();
        QCOMPARE(run.find<TListView>("ListView1")->count(), 1);
        pressKeyIn(run.form1(), Qt::Key_3, Qt::ControlModifier);
        OverviewWindow* overview = run.windows->Overview.get();
        QVERIFY(overview);
        pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier); // the people's page, read with the findings
        appendRecord(run.folder.data(), zoyasLoan());
        QCOMPARE(setrlimit(RLIMIT_NPROC, &none), 0);
        overview->followFiles();
        setrlimit(RLIMIT_NPROC, &threads);
        // Read off the window's thread, by the one that follows the file.
        QTRY_COMPARE(overview->statusLine()->text(), QStringLiteral("Заеми: 80\u00a0008")); // count + 1
        QTRY_COMPARE(overview->people().rowCount(), 51);
        QTRY_COMPARE(overview->findingsLine()->text(), QStringLiteral("Няма забележки."));
        QVERIFY2(run.boxes.texts().isEmpty(), qPrintable(run.boxes.texts().join('|')));
    }

    void theModelsHoldTogether() {
        Overview run;
        run.folder.write(loanFileName, sampleLoans());
        OverviewWindow* overview = run.open();
        pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
        // The testers check each model when attached and again on its signals, so they must exist
        // before the sorting and filtering below. They report failures to the test themselves,
        // which is why no comparison follows. Being declared after `run`, they are destroyed
        // before the models they watch.
        QAbstractItemModelTester loans(&overview->loans(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester people(&overview->people(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester findings(&overview->findings(),
                                          QAbstractItemModelTester::FailureReportingMode::QtTest);
        overview->loans().sort(LoansModel::Title, Qt::DescendingOrder);
        overview->people().sort(PeopleModel::Balance, Qt::AscendingOrder);
        overview->showChoice()->setCurrentIndex(2);
    }

    void figuresEqualTheCompanionCommand() {
        Overview run;
        QByteArray loans;
        for (int i = 0; i < 60; ++i)
            loans += loanImage(i % 3 ? "Ana" : "ANA", "1", QByteArray::number(i).append(",5").constData(), "Пари",
                               i % 2, 44000 + i * 7, i % 5 ? 0 : returnedOn);
        run.folder.write(loanFileName, loans);
        OverviewWindow* overview = run.open();
        QProcess tool;
        tool.start(programToStart(KORVANTA_TOOL), {"-C", run.folder.path(), "outstanding"});
        QVERIFY(tool.waitForFinished());
        const QList<QByteArray> lines = tool.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(overview->loans().rowCount(), lines.size());
        for (int row = 0; row < lines.size(); ++row)
            QVERIFY(lines[row].endsWith("#" + QByteArray::number(overview->loans().recordAt(row))));
        tool.start(programToStart(KORVANTA_TOOL), {"-C", run.folder.path(), "people"});
        QVERIFY(tool.waitForFinished());
        const QString people = QString::fromUtf8(tool.readAllStandardOutput());
        pressKeyIn(overview, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(overview->people().rowCount(), 1); // read off the window's thread
        const auto cell = [&](int column) { return overview->people().index(0, column).data().toString(); };
        QCOMPARE(people, QStringLiteral("%1: дадени %2, взети %3, върнати %4, най-стар заем %5, пари %6\n")
                             .arg(cell(PeopleModel::Name), cell(PeopleModel::Lent), cell(PeopleModel::Borrowed),
                                  cell(PeopleModel::Returned), cell(PeopleModel::Oldest), cell(PeopleModel::Balance)));
    }
};

// The launcher starts the program beside it, which loads the statements' pages from beside itself.
KORVANTA_WINDOW_TEST_MAIN(OverviewTest, KORVANTA_TOOL, KORVANTA_TOOL_PROGRAM, KORVANTA_PAGES_MODULE)

#include "OverviewTest.moc"
