// The windows as a screen reader reads them, and their layout as the window grows.
#include "WindowTest.h"

#include "store/files/LoanFile.h"
#include "ui/adapter/ListView.h"
#include "ui/overview/OverviewWindow.h"

#include <QAccessible>
#include <QChartView>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QToolTip>

namespace {

// Qt owns the interface and caches it for the object, so callers never delete it, and asking twice
// gives the same pointer.
QAccessibleInterface* readerView(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QString readerName(QObject* object) {
    return readerView(object)->text(QAccessible::Name);
}

// The widgets a user can reach with the keyboard, as they are now.
QList<QWidget*> focusable(QWidget* window) {
    QList<QWidget*> reachable;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // TabFocus is one bit of the policy: StrongFocus contains it and counts, ClickFocus does
        // not. Visibility depends on the page in front, so the result holds only until the page
        // changes.
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            reachable << widget;
    }
    return reachable;
}

QLabel* labelWithText(QWidget* window, const QString& text) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // The text must match to the last sign, as in "Телефонен номер :" with its space and
        // colon. The first match is returned; with none the run ends, so callers never get null.
        if (label->text() == text)
            return label;
    }
    qFatal("no label %s", qPrintable(text));
}

bool labels(QLabel* label, QWidget* field) {
    // Asked from the field's side, because that is where a reader stands when it wants the label.
    // A field may have several, so each is compared by its object.
    for (const auto& [other, relation] : readerView(field)->relations(QAccessible::Label)) {
        if (other->object() == label)
            return true;
    }
    return false;
}

// A combo box's options as a reader lists them, through the combo box's first child, and the ones it hears
// as selected.
struct HeardOptions {
    QStringList all;
    QStringList selected;
};

HeardOptions heardOptions(QComboBox* combo) {
    // Relies on the list being the first child and the line edit the second, which
    // everyComboBoxListsItsOptionsAndTheChosenOne checks.
    QAccessibleInterface* list = readerView(combo)->child(0);
    HeardOptions heard;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* option = list->child(i);
        heard.all << option->text(QAccessible::Name);
        if (option->state().selected)
            heard.selected << option->text(QAccessible::Name);
    }
    return heard;
}

// `where` is a control's name in the main window, or "search", which opens the search window and
// gives the box in it. The run must have been started.
QComboBox* comboBoxOf(ProgramRun& run, const QString& where) {
    if (where != "search")
        return run.find<QComboBox>(qPrintable(where));
    // Label9 turns to the return page, where the user finds the button that opens the search.
    clickWidget(run.find<QLabel>("Label9"));
    run.find<QPushButton>("BitBtn4")->click();
    return ProgramRun::findIn<QComboBox>(run.windows->Form2, "ComboBox1");
}

// The overview, opened with its key from the main window.
OverviewWindow* openOverview(ProgramRun& run) {
    run.start();
    QApplication::setActiveWindow(run.form1());
    // Sent to the native window, as the platform delivers keys, so the shortcut is found whichever
    // widget has the focus.
    QTest::keyClick(run.form1()->windowHandle(), Qt::Key_3, Qt::ControlModifier);
    OverviewWindow* overview = run.windows->Overview.get();
    if (!overview)
        qFatal("Ctrl+3 opened no overview");
    // The tables and the chart are filled from the loan file, so a caller checking rows or
    // descriptions must not get the window earlier.
    waitForLoans(overview);
    QApplication::setActiveWindow(overview);
    return overview;
}

} // namespace

// Each test starts a ProgramRun of its own, so no folder, window or planned answer carries over to
// the next. A slot ending in _data supplies the rows with which the slot of the same name is run.
class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void everyReachableControlHasAName_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("lending page") << "lending";
        QTest::newRow("return page") << "return";
        QTest::newRow("search window") << "search";
    }
    void everyReachableControlHasAName() {
        QFETCH(QString, where);
        ProgramRun run;
        run.folder.write(loanFileName, loanImage("Иван", "1", "Книга", "Книга", 1));
        run.start();
        QWidget* window = run.form1();
        // Both the return page and the search window are reached through the return page; only the
        // lending page is there from the start.
        if (where != "lending")
            clickWidget(run.find<QLabel>("Label9"));
        if (where == "search") {
            run.find<QPushButton>("BitBtn4")->click();
            window = run.windows->Form2;
        }
        const QList<QWidget*> reachable = focusable(window);
        // Guards the loop below, which would pass without checking anything if the window were not
        // shown.
        QVERIFY(reachable.size() >= 3);
        for (QWidget* widget : reachable)
            QVERIFY2(!readerName(widget).isEmpty(), qPrintable(widget->objectName()));
        for (QComboBox* combo : window->findChildren<QComboBox*>()) {
            // Only an editable box has a line edit; lineEdit() is null for the others. A reader
            // may meet the inner field on its own, so it must carry the name of the box around it.
            if (combo->isVisible() && combo->isEditable()) {
                QCOMPARE(readerName(combo->lineEdit()), readerName(combo));
                QCOMPARE(readerView(combo)->text(QAccessible::Value), combo->currentText());
            }
        }
    }

    // On each page of the overview: every control named, each table's columns by their headers, the chart
    // told in words.
    void everyControlOfTheOverviewIsNamedAndItsTablesAndChartAreRead() {
        ProgramRun run;
        // One loan lent and one borrowed, neither with a return date, from 15 March 2023 (45000)
        // and 23 June 2023 (45100). Both are old enough to fall into the chart's longest span,
        // which gives the "дадени 1, взети 1" expected at the end.
        run.folder.write(loanFileName, loanImage("Иван", "1", "Книга", "Книга", 1, 45000.5) +
                                           loanImage("Мария", "2", "20 лв", "Пари", 0, 45100.5));
        OverviewWindow* overview = openOverview(run);
        for (int page = 0; page < overview->tabs()->count(); ++page) {
            overview->tabs()->setCurrentIndex(page);
            // The controls of a page become visible only once it is in front, so each page is
            // turned to before its controls are gathered.
            QApplication::processEvents();
            const QList<QWidget*> reachable = focusable(overview);
            QVERIFY(!reachable.isEmpty());
            for (QWidget* widget : reachable)
                QVERIFY2(!readerName(widget).isEmpty(),
                         qPrintable(QString("page %1: %2 in %3")
                                        .arg(page)
                                        .arg(widget->metaObject()->className(),
                                             widget->parentWidget()->metaObject()->className())));
        }
        // The tables are read without turning to their pages again: an interface answers for a
        // hidden widget too.
        for (QTableView* view : {overview->loansView(), overview->peopleView(), overview->findingsView()}) {
            QAccessibleInterface* table = readerView(view);
            QCOMPARE(table->role(), QAccessible::Table);
            QVERIFY(!table->text(QAccessible::Name).isEmpty());
            QAccessibleTableInterface* cells = table->tableInterface();
            QVERIFY(cells);
            QCOMPARE(cells->columnCount(), view->model()->columnCount());
            for (int column = 0; column < cells->columnCount(); ++column) {
                const QString header = view->model()->headerData(column, Qt::Horizontal).toString();
                // Checked first, since two empty texts would pass the comparison below.
                QVERIFY(!header.isEmpty());
                QCOMPARE(cells->columnDescription(column), header);
            }
        }
        QCOMPARE(readerView(overview->loansView())->tableInterface()->rowCount(), 2);
        QAccessibleInterface* chart = readerView(overview->chart());
        QVERIFY(!chart->text(QAccessible::Name).isEmpty());
        const QString told = chart->text(QAccessible::Description);
        // The figures are looked for inside the description, so its other spans and wording may
        // change without breaking this.
        QVERIFY2(told.contains(QStringLiteral("по-дълго: дадени 1, взети 1")), qPrintable(told));
    }

    void labelsPointAtTheirFields_data() {
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        // The label as shown and the name as heard differ: the star, the colon and the space
        // before them are dropped, so "Име *:" is heard as "Име".
        QTest::newRow("person") << false << "Име *:"
                                << "ComboBox2"
                                << "Име";
        QTest::newRow("phone") << false << "Телефонен номер :"
                               << "Edit3"
                               << "Телефонен номер";
        QTest::newRow("title") << false << "Име/Заглавие:"
                               << "Edit1"
                               << "Име/Заглавие";
        QTest::newRow("date") << false << "Дата на заема:"
                              << "DateTimePicker1"
                              << "Дата на заема";
        QTest::newRow("search kind") << true << "Категория:"
                                     << "ComboBox1"
                                     << "Категория";
        QTest::newRow("search text") << true << "Име/заглавие:"
                                     << "Edit1"
                                     << "Име/заглавие";
    }
    void labelsPointAtTheirFields() {
        QFETCH(bool, search);
        QFETCH(QString, label);
        QFETCH(QString, field);
        QFETCH(QString, name);
        ProgramRun run;
        run.start();
        // The search window exists from start-up on, so its fields can be asked without opening
        // it. The cast gives both branches one pointer type.
        QWidget* window = search ? static_cast<QWidget*>(run.windows->Form2) : run.form1();
        // Looked up as a plain QWidget because the rows name combo boxes, edits and a date field
        // alike.
        auto* control = ProgramRun::findIn<QWidget>(window, qPrintable(field));
        QVERIFY(labels(labelWithText(window, label), control));
        QCOMPARE(readerName(control), name);
    }

    void everyComboBoxListsItsOptionsAndTheChosenOne_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("selected");
        const QStringList directions = {"Давате назаем:", "Вземате назаем:"};
        const QStringList kinds = {"Диск", "Книга", "Пари", "Друго"};
        const QStringList people = {"Ана", "Иван", "Мария"};
        // An empty text means that nothing is typed. The direction and kind boxes then stand on
        // their first option, while the person box has none selected.
        QTest::newRow("direction") << "ComboBox3"
                                   << "Посока" << directions << "" << QStringList{"Давате назаем:"};
        QTest::newRow("direction typed") << "ComboBox3"
                                         << "Посока" << directions
                                         << "Вземате назаем:" << QStringList{"Вземате назаем:"};
        QTest::newRow("kind") << "ComboBox1"
                              << "Вид" << kinds << "" << QStringList{"Диск"};
        // A text outside the options is still the field's value, but no option may be heard as
        // selected.
        QTest::newRow("kind of its own") << "ComboBox1"
                                         << "Вид" << kinds << "Лодка" << QStringList{};
        QTest::newRow("person") << "ComboBox2"
                                << "Име" << people << "" << QStringList{};
        QTest::newRow("person typed") << "ComboBox2"
                                      << "Име" << people << "Иван" << QStringList{"Иван"};
        // The search offers the same kinds with "Всички" added at the end, and starts on that last
        // one.
        QTest::newRow("search kind") << "search"
                                     << "Категория" << kinds + QStringList{"Всички"} << "" << QStringList{"Всички"};
    }
    void everyComboBoxListsItsOptionsAndTheChosenOne() {
        QFETCH(QString, where);
        QFETCH(QString, name);
        QFETCH(QStringList, options);
        QFETCH(QString, text);
        QFETCH(QStringList, selected);
        ProgramRun run;
        // The names are stored as Мария, Ана, Иван and expected as Ана, Иван, Мария, so the row
        // for the person box also checks the sorting.
        run.folder.write(loanFileName, loanImage("Мария", "1", "A", "Диск", 1) + loanImage("Ана", "2", "B", "Диск", 0) +
                                           loanImage("Иван", "3", "C", "Диск", 1));
        run.start();
        QComboBox* combo = comboBoxOf(run, where);
        if (!text.isEmpty())
            retype(combo, text);

        QAccessibleInterface* field = readerView(combo);
        QCOMPARE(field->text(QAccessible::Name), name);
        QCOMPARE(field->text(QAccessible::Value), combo->currentText());
        QCOMPARE(field->childCount(), 2);
        QAccessibleInterface* list = field->child(0);
        QCOMPARE(list->role(), QAccessible::List);
        // The link is checked upwards and by index as well, because a reader walks the tree in
        // both directions.
        QCOMPARE(list->parent(), field);
        QCOMPARE(field->indexOfChild(list), 0);
        // Having the line edit as the second child lets a reader reach the text being typed, next
        // to the options.
        QCOMPARE(field->child(1)->object(), combo->lineEdit());
        const HeardOptions heard = heardOptions(combo);
        QCOMPARE(heard.all, options);
        QCOMPARE(heard.selected, selected);
    }

    // The open list is the one the user moves through; once closed, the reader hears the field's option
    // again, not the one the user left highlighted.
    void theOpenListIsInTheTreeWhileOpen() {
        ProgramRun run;
        run.start();
        auto* kind = run.find<QComboBox>("ComboBox1");
        focusWidget(kind);
        QAccessibleInterface* list = readerView(kind)->child(0);
        // The closed list stays in the tree, only marked invisible, so its options can be read
        // without opening it.
        QVERIFY(list->state().invisible);
        pressKey(kind, Qt::Key_F4);
        QTRY_VERIFY(kind->view()->isVisible());
        // A reader may hold on to the list it got earlier; opening must show that same object and
        // not put another in its place.
        QCOMPARE(readerView(kind)->child(0), list);
        QVERIFY(!list->state().invisible);
        QCOMPARE(heardOptions(kind).selected, QStringList{"Диск"});
        // The open list has the keyboard, so keys go to it and not to the box. Down only moves the
        // highlight from "Диск" to "Книга"; nothing is chosen until Return.
        QTest::keyClick(kind->view(), Qt::Key_Down);
        QCOMPARE(heardOptions(kind).selected, QStringList{"Книга"});
        QTest::keyClick(kind->view(), Qt::Key_Escape);
        QTRY_VERIFY(!kind->view()->isVisible());
        QVERIFY(list->state().invisible);
        // Escape drops the highlight, so the field keeps the value it had before the list was
        // opened.
        QCOMPARE(kind->currentText(), QString("Диск"));
        QCOMPARE(heardOptions(kind).selected, QStringList{"Диск"});
    }

    void sideBarEntriesArePressedByAReader() {
        ProgramRun run;
        run.start();
        auto* pages = run.find<QStackedWidget>("TabbedNotebook1");
        // The entries are labels, and a plain QLabel offers no press action; a reader can use them
        // only because the program adds one.
        QAccessibleInterface* returnEntry = readerView(run.find<QLabel>("Label9"));
        QCOMPARE(returnEntry->text(QAccessible::Name), QString("Проверка"));
        returnEntry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The title of the current page tells which one is in front, without relying on page
        // numbers.
        QCOMPARE(pages->currentWidget()->windowTitle(), QString("Връщане / проверка"));
        readerView(run.find<QLabel>("Label8"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(pages->currentWidget()->windowTitle(), QString("Даване на заем"));
        readerView(run.find<QLabel>("Label10"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The about window is visible once doAction has returned, so it must open without blocking
        // the caller.
        QVERIFY(run.windows->AboutBox->isVisible());
    }

    void aCutCellShowsWholeAsItsTooltip() {
        ProgramRun run;
        const QString title = "Много дълго заглавие на книга, което не се побира в колоната";
        // The title has to be too wide for its column and still fit the record whole, since the
        // tooltip is compared with all of it.
        run.folder.write(loanFileName, loanImage("Иван", "1", qPrintable(title), "Книга", 1));
        run.start();
        clickWidget(run.find<QLabel>("Label9"));
        auto* loans = run.find<TListView>("ListView3");
        // Choosing the person fills ListView3 with that person's loans; before this there is no
        // cell to hover over.
        clickListItem(run.find<TListView>("ListView2"), 0);
        const auto hover = [loans](int column) {
            const QRect cell = loans->visualRect(loans->model()->index(0, column));
            // Item views answer tooltip events on their viewport, in its coordinates. Sending the
            // event directly avoids the wait for a resting mouse.
            QHelpEvent help(QEvent::ToolTip, cell.center(), loans->viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(loans->viewport(), &help);
        };
        hover(0);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), title);
        hover(2); // "няма" fits
        // QToolTip hides after a short delay, so this is tried repeatedly and not checked once.
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void anEnlargedWindowGivesItsRoomToTheListsAndEveryHelpLineStaysWhole() {
        ProgramRun run;
        run.start();
        auto* help = run.find<QWidget>("Panel1");
        auto* people = run.find<TListView>("ListView2");
        // The list lies on the return page, which must be in front before heights are taken; a
        // page not yet shown may not be laid out.
        clickWidget(run.find<QLabel>("Label9"));
        const int helpHeight = help->height();
        const int peopleHeight = people->height();
        for (QLabel* line : help->findChildren<QLabel*>()) {
            // A height below two line spacings means that the text has not wrapped: with a spacing
            // of 16, 31 passes and 32 fails. Empty labels are passed over.
            if (!line->text().isEmpty())
                QVERIFY2(line->height() < 2 * line->fontMetrics().lineSpacing(), qPrintable(line->text()));
        }
        run.form1()->resize(1200, 800);
        // Lets the layout settle, so that the heights read next belong to the enlarged window.
        QApplication::processEvents();
        QCOMPARE(help->height(), helpHeight);
        // The list must gain at least 360 pixels (800 - 430 - 10), so one 200 high has to reach
        // 560, while the help panel gains none.
        QVERIFY(people->height() >= peopleHeight + 800 - 430 - 10);
    }
};

// No programs are named because these tests start none; run as root, the macro then copies nothing
// before it drops the rights.
KORVANTA_WINDOW_TEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
