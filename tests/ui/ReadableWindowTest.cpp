// Every text of the windows as a user sees it: its contrast against its background on a dark and a
// high-contrast desktop, read from pictures of the windows; whole texts in an enlarged window; the
// quick-pick list's tooltip.
#include "DataGenerator.h"
#include "Palettes.h"
#include "WindowTest.h"

#include "store/files/LoanFile.h"
#include "ui/adapter/Contrast.h"
#include "ui/adapter/ListView.h"
#include "ui/overview/OverviewWindow.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <algorithm>

namespace {

// Set, this test looks at the windows under the palette the desktop gives (QT_QPA_PLATFORMTHEME=gtk3 with
// GTK_THEME=Adwaita:dark on Xvfb) instead of the palettes of its own.
const bool underTheDesktopsPalette = qEnvironmentVariableIsSet("KORVANTA_TEST_DESKTOP_PALETTE");

// The part of a field's text before its caret, whose colour stands out from any background.
QRect beforeTheCaret(QLineEdit* field, QRect area) {
    if (field->hasFocus())
        area.setWidth(field->fontMetrics().horizontalAdvance(field->text()));
    return area;
}

// Where a control shows its text, in its own coordinates.
QRect textArea(QWidget* control) {
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        // The picture and the text stand together in the middle; the text is their right-hand part.
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        const int picture = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        const int left = (button->width() - picture - textWidth) / 2 + picture;
        const int height = button->fontMetrics().height();
        return QRect(left, (button->height() - height) / 2, textWidth, height);
    }
    if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(control);
        const bool checkBox = qobject_cast<QCheckBox*>(control);
        return control->style()->subElementRect(checkBox ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                                &option, control);
    }
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable())
        return beforeTheCaret(combo->lineEdit(), combo->lineEdit()->geometry());
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    }
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->contentsRect();
    if (auto* field = qobject_cast<QLineEdit*>(control))
        return beforeTheCaret(field, field->rect().adjusted(3, 3, -3, -3));
    return control->rect().adjusted(3, 3, -3, -3);
}

// The contrast of a text with its background as a picture of its window shows it: the background is the
// colour most of the text's area shows, the text the pixel that stands out most from it.
double shownContrast(const QImage& picture, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y)];
    }
    if (counts.isEmpty())
        return 0;
    const QRgb background = std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
                                return a.second < b.second;
                            })->first;
    double most = 1;
    for (const QRgb shown : counts.keys())
        most = std::max(most, contrastRatio(QColor(shown), QColor(background)));
    return most;
}

using Contrasts = QMap<QString, double>;

// The contrast of each named control's text, or of a list's cell, in one picture of `window`.
class Looker {
public:
    explicit Looker(QWidget* window) : m_window(window) {
        QApplication::processEvents();
        m_picture = window->grab().toImage();
    }
    void text(const char* name) {
        QWidget* control = ProgramRun::findIn<QWidget>(m_window, name);
        look(name, control, textArea(control));
    }
    void text(const QString& name, QWidget* control) { look(name, control, textArea(control)); }
    // A table's cell, its header and its tab.
    void cell(const QString& name, QTableView* table, int row, int column) {
        look(name, table->viewport(), table->visualRect(table->model()->index(row, column)));
    }
    void header(const QString& name, QTableView* table, int column) {
        QHeaderView* header = table->horizontalHeader();
        look(name, header->viewport(),
             QRect(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height()));
    }
    void tab(const QString& name, QTabBar* tabs, int index) { look(name, tabs, tabs->tabRect(index)); }
    // The whole of a picture that has no one place for its text, as the chart.
    void whole(const QString& name, QWidget* control) { look(name, control, control->rect()); }
    // A list's cell, right of the picture a caption has.
    void cell(const char* name, int row, int column) {
        auto* list = ProgramRun::findIn<TListView>(m_window, name);
        QRect cell = list->visualRect(list->model()->index(row, column));
        if (column == 0)
            cell.setLeft(cell.left() + list->style()->pixelMetric(QStyle::PM_SmallIconSize) + 8);
        look(QStringLiteral("%1 %2,%3").arg(QLatin1String(name)).arg(row).arg(column), list->viewport(), cell);
    }
    Contrasts seen;

private:
    void look(const QString& name, QWidget* control, const QRect& area) {
        const qreal scale = m_picture.devicePixelRatio();
        const QRect inWindow(control->mapTo(m_window, area.topLeft()), area.size());
        const QRect pixels(QPoint(qRound(inWindow.left() * scale), qRound(inWindow.top() * scale)),
                           inWindow.size() * scale);
        seen.insert(name, shownContrast(m_picture, pixels.adjusted(1, 1, -1, -1)));
    }
    QWidget* m_window;
    QImage m_picture;
};

// Input through the window system, as a user gives it.
void clickInWindow(QWidget* control, QPoint at = QPoint(3, 3)) {
    QTest::mouseClick(control->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      control->mapTo(control->window(), at));
    QApplication::processEvents();
}

void typeInWindow(QWidget* window, const QString& text) {
    for (const QChar character : text) {
        const auto key = Qt::Key(character.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, window->windowHandle(), key, QString(character), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, window->windowHandle(), key, QString(character), Qt::NoModifier);
    }
    QApplication::processEvents();
}

// Every text of the overview's pages, its tables' cells and headers, its tabs, its chart and its counts.
Contrasts contrastsOfTheOverview(OverviewWindow* overview) {
    Contrasts seen;
    QTabBar* tabs = overview->tabs()->tabBar();
    overview->tabs()->setCurrentIndex(0);
    Looker loans(overview);
    for (QLabel* label : overview->tabs()->widget(0)->findChildren<QLabel*>())
        loans.text(label->text(), label);
    for (QComboBox* choice : {overview->showChoice(), overview->directionChoice()})
        loans.text(choice->accessibleName(), choice);
    // Each page's buttons where that page shows them: a page behind another has other controls at their place.
    // A button that cannot act now ("Отмени връщането…" with no returned loan selected) is drawn in the
    // desktop's colours for what is disabled, which no one is meant to read as text, as WCAG exempts it.
    for (QPushButton* button : overview->tabs()->widget(0)->findChildren<QPushButton*>())
        if (button->isEnabled())
            loans.text(button->text(), button);
    loans.cell("loans 0,4", overview->loansView(), 0, LoansModel::Person);
    loans.header("loans header", overview->loansView(), LoansModel::Person);
    for (int index = 0; index < tabs->count(); ++index)
        loans.tab(tabs->tabText(index), tabs, index);
    seen.insert(loans.seen);
    overview->tabs()->setCurrentIndex(1);
    if (!QTest::qWaitFor([overview] { return overview->people().rowCount() > 0; }, 10000)) // read off its thread
        qFatal("the overview read no people");
    Looker people(overview);
    people.cell("people 0,0", overview->peopleView(), 0, PeopleModel::Name);
    people.header("people header", overview->peopleView(), PeopleModel::Name);
    for (QLabel* label : overview->tabs()->widget(1)->findChildren<QLabel*>())
        people.text(label->text(), label);
    for (QPushButton* button : overview->tabs()->widget(1)->findChildren<QPushButton*>())
        people.text(button->text(), button);
    seen.insert(people.seen);
    overview->tabs()->setCurrentIndex(2);
    Looker chart(overview);
    chart.whole("chart", overview->chart());
    for (QLabel* label : overview->tabs()->widget(2)->findChildren<QLabel*>())
        chart.text("chart summary", label);
    seen.insert(chart.seen);
    overview->tabs()->setCurrentIndex(3);
    Looker findings(overview);
    findings.header("findings header", overview->findingsView(), FindingsModel::What);
    findings.text("findings count", overview->findingsLine());
    seen.insert(findings.seen);
    overview->tabs()->setCurrentIndex(0);
    Contrasts named;
    for (auto text = seen.cbegin(); text != seen.cend(); ++text)
        named.insert(QStringLiteral("overview ") + text.key(), text.value());
    return named;
}

// Every text of both pages, the search window, the About window and the overview, with a title picked from
// the quick-pick list and a new name being typed into the person field; `palette` is the desktop's from the
// start, or from a switch while the program runs.
Contrasts contrastsOfEveryText(const QPalette& palette, bool switchedWhileRunning = false) {
    QApplication::setPalette(switchedWhileRunning ? lightPalette() : palette);
    ProgramRun run;
    run.folder.write(loanFileName, loanImage("Иван Петров", "0888123456", "Матрицата", "Диск", 1) +
                                       loanImage("Мария Иванова", "0888654321", "Дюн", "Книга", 1));
    run.folder.write("items.txt", itemsText("Матрицата|Диск\nДюн|Книга"));
    run.start();
    TForm1* form1 = run.form1();
    QApplication::setActiveWindow(form1);
    QTest::keyClick(form1->windowHandle(), Qt::Key_3, Qt::ControlModifier); // the overview, open meanwhile
    OverviewWindow* overview = run.windows->Overview.get();
    waitForLoans(overview);
    if (switchedWhileRunning)
        QApplication::setPalette(palette);
    Contrasts seen;
    seen.insert(contrastsOfTheOverview(overview));
    QApplication::setActiveWindow(form1);

    Looker lending(form1);
    for (const char* name : {"Label13",   "Label1",    "Label6",    "Label7",  "Label14", "Label12", "ComboBox3",
                             "ComboBox1", "Label15",   "Label16",   "Label2",  "Label3",  "Label4",  "Label5",
                             "Label11",   "CheckBox3", "CheckBox2", "BitBtn1", "BitBtn5", "BitBtn2", "Label10"})
        lending.text(name);
    lending.cell("ListView1", 1, 0);
    lending.cell("ListView1", 1, 1);
    seen.insert(lending.seen);

    auto* quickPick = run.find<TListView>("ListView1");
    clickInWindow(quickPick->viewport(), quickPick->rowRect(0).center());
    clickInWindow(run.find<QComboBox>("ComboBox2"));
    typeInWindow(form1, "Петя");
    Looker typing(form1);
    typing.text("Edit1");
    typing.text("ComboBox2");
    seen.insert(typing.seen);

    clickInWindow(run.find<QLabel>("Label9"));
    auto* people = run.find<TListView>("ListView2");
    clickInWindow(people->viewport(), people->rowRect(0).center());
    Looker returning(form1);
    for (const char* name : {"Label17", "Label18", "Label19", "RadioButton1", "RadioButton2", "BitBtn4"})
        returning.text(name);
    returning.cell("ListView2", 1, 0);
    returning.cell("ListView3", 0, 0);
    returning.cell("ListView3", 0, 1);
    seen.insert(returning.seen);

    clickInWindow(run.find<QPushButton>("BitBtn4"));
    Looker search(run.windows->Form2);
    for (const char* name : {"Label1", "Label2", "ComboBox1", "BitBtn2", "BitBtn1"})
        search.text(name);
    for (auto text = search.seen.cbegin(); text != search.seen.cend(); ++text)
        seen.insert(QStringLiteral("search ") + text.key(), text.value());
    run.windows->Form2->close();

    clickInWindow(run.find<QLabel>("Label10"));
    Looker about(run.windows->AboutBox.get());
    for (const char* name : {"ProductName", "Version", "Label2", "Label3", "OKButton"})
        about.text(name);
    for (auto text = about.seen.cbegin(); text != about.seen.cend(); ++text)
        seen.insert(QStringLiteral("about ") + text.key(), text.value());
    return seen;
}

bool anyCut(TListView* list) {
    for (int column = 0; column < list->model()->columnCount(); ++column) {
        const int shown = list->header()->sectionSize(column);
        const bool inView = list->header()->sectionViewportPosition(column) + shown <= list->viewport()->width();
        if (static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column) > shown || !inView)
            return true;
    }
    return false;
}

QList<int> columnWidths(TListView* list) {
    QList<int> widths;
    for (int column = 0; column < list->model()->columnCount(); ++column)
        widths << list->header()->sectionSize(column);
    return widths;
}

} // namespace

class ReadableWindowTest : public QObject {
    Q_OBJECT

    QPalette m_desktops;

private slots:
    void initTestCase() {
        m_desktops = QApplication::palette();
        if (underTheDesktopsPalette) // a light palette here would prove nothing
            QVERIFY(contrastRatio(m_desktops.color(QPalette::Window), Qt::black) < 4.5);
    }

    void cleanup() { QApplication::setPalette(m_desktops); }

    void everyTextReadsOnAnyDesktop_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("switchedWhileRunning");
        if (underTheDesktopsPalette) {
            QTest::newRow("the desktop's") << m_desktops << false;
            return;
        }
        QTest::newRow("dark") << darkPalette() << false;
        QTest::newRow("high contrast") << highContrastPalette() << false;
        QTest::newRow("turned dark while running") << darkPalette() << true;
        QTest::newRow("turned high contrast while running") << highContrastPalette() << true;
    }

    // At least 4.5:1, or as much as on a light desktop where the layout's colours give less there; the
    // pictures' shades of a glyph's edges leave a little either way.
    void everyTextReadsOnAnyDesktop() {
        QFETCH(QPalette, palette);
        QFETCH(bool, switchedWhileRunning);
        const Contrasts light = contrastsOfEveryText(lightPalette());
        const Contrasts shown = contrastsOfEveryText(palette, switchedWhileRunning);
        QStringList poor;
        for (auto text = light.cbegin(); text != light.cend(); ++text) {
            const double wanted = std::min(4.5, text.value() * 0.95);
            if (shown.value(text.key()) < wanted) {
                poor << QStringLiteral("%1 %2:1 (on a light desktop %3:1)")
                            .arg(text.key())
                            .arg(shown.value(text.key()), 0, 'f', 1)
                            .arg(text.value(), 0, 'f', 1);
            }
        }
        QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QStringLiteral("; "))));
    }

    // The chart is drawn in the desktop's colours, also when they change while the overview is open.
    void theOverviewsChartFollowsTheDesktopsColours() {
        if (underTheDesktopsPalette)
            QSKIP("the palettes are this test's own");
        ProgramRun run;
        run.folder.write(loanFileName, loanImage("Иван", "1", "Дюн", "Книга", 1, 45000.5));
        run.start();
        QApplication::setActiveWindow(run.form1());
        QTest::keyClick(run.form1()->windowHandle(), Qt::Key_3, Qt::ControlModifier);
        OverviewWindow* overview = run.windows->Overview.get();
        QVERIFY(overview);
        waitForLoans(overview);
        for (const QPalette& palette : {darkPalette(), highContrastPalette(), lightPalette()}) {
            QApplication::setPalette(palette);
            QApplication::processEvents();
            QChart* chart = overview->chart()->chart();
            QCOMPARE(chart->backgroundBrush().color(), palette.color(QPalette::Window));
            QCOMPARE(chart->titleBrush().color(), palette.color(QPalette::WindowText));
        }
    }

    void enlargedListsShowWholeTextsAndLaidOutOnesKeepTheirColumns() {
        if (underTheDesktopsPalette)
            QSKIP("the palette plays no part");
        ProgramRun run;
        generateData(run.folder.data(), 200);
        run.start();
        auto* quickPick = run.find<TListView>("ListView1");
        auto* people = run.find<TListView>("ListView2");
        auto* loans = run.find<TListView>("ListView3");
        clickInWindow(run.find<QLabel>("Label9"));
        clickInWindow(people->viewport(), people->rowRect(0).center());
        QCOMPARE(columnWidths(quickPick).first(1), QList<int>({230})); // the last column fills what is left
        QCOMPARE(columnWidths(people).first(1), QList<int>({150}));
        QCOMPARE(columnWidths(loans).first(2), QList<int>({150, 100}));
        QVERIFY(people->width() < 200);
        QVERIFY(anyCut(people) && anyCut(loans));

        run.form1()->resize(1200, 800);
        QApplication::processEvents();
        for (TListView* list : {people, loans}) {
            QVERIFY2(!anyCut(list), qPrintable(list->objectName()));
            const QList<int> widths = columnWidths(list);
            QVERIFY(widths[0] > 150);
            QVERIFY(std::min(widths[1], widths.last()) >= 100);
        }

        run.form1()->resize(654, 430);
        QApplication::processEvents();
        QCOMPARE(columnWidths(people).first(1), QList<int>({150}));
        QCOMPARE(columnWidths(loans).first(2), QList<int>({150, 100}));
    }

    void theQuickPickListTellsHowToPickOverItsRowsAndShowsACutTitleWhole() {
        if (underTheDesktopsPalette)
            QSKIP("the palette plays no part");
        ProgramRun run;
        const QString longTitle = "Много дълго заглавие на диск, което не се побира в колоната";
        run.folder.write("items.txt", itemsText(qPrintable("Дюн|Книга\n" + longTitle + "|Диск")));
        run.start();
        auto* quickPick = run.find<TListView>("ListView1");
        QWindow* window = run.form1()->windowHandle();
        const auto hover = [&](int row, int column) {
            const QRect cell = quickPick->visualRect(quickPick->model()->index(row, column));
            QTest::mouseMove(window, quickPick->viewport()->mapTo(run.form1(), cell.center()));
        };
        hover(0, 1); // "Книга" fits
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("Кликнете за бърз избор"));
        hover(1, 0);
        QTRY_VERIFY(QToolTip::isVisible() && QToolTip::text() != "Кликнете за бърз избор");
        QVERIFY(QToolTip::text().contains(longTitle));
    }

    // A catalogue line may be far wider than the screen: its tooltip is broken into lines within the screen.
    void aVeryLongTitlesTooltipStaysOnTheScreen_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("plain words") << QString("дълго заглавие ").repeated(40).trimmed();
        QTest::newRow("one word") << QString(600, QChar(u'ш'));
        QTest::newRow("markup") << "<b>" + QString(600, QChar(u'ш')) + "</b>";
        QTest::newRow("beyond the screen's height") << QString("заглавие ").repeated(4000).trimmed();
    }
    void aVeryLongTitlesTooltipStaysOnTheScreen() {
        if (underTheDesktopsPalette)
            QSKIP("the palette plays no part");
        QFETCH(QString, title);
        ProgramRun run;
        run.folder.write("items.txt", itemsText(qPrintable(title + "|Диск")));
        run.start();
        auto* quickPick = run.find<TListView>("ListView1");
        const QRect cell = quickPick->visualRect(quickPick->model()->index(0, 0));
        QToolTip::hideText(); // the tooltip of the row before
        QTest::mouseMove(run.form1()->windowHandle(), QPoint(1, 1));
        QTest::mouseMove(run.form1()->windowHandle(), quickPick->viewport()->mapTo(run.form1(), cell.center()));
        QTRY_VERIFY(QToolTip::isVisible());
        const QWidgetList shown = QApplication::topLevelWidgets();
        const auto tip = std::find_if(shown.begin(), shown.end(), [](QWidget* widget) {
            return widget->isVisible() && widget->inherits("QTipLabel");
        });
        QVERIFY(tip != shown.end());
        QVERIFY2(quickPick->screen()->geometry().contains((*tip)->frameGeometry()),
                 qPrintable(QString("%1 x %2").arg((*tip)->width()).arg((*tip)->height())));
        QString text = QToolTip::text();
        if (Qt::mightBeRichText(title))
            text = QTextDocumentFragment::fromHtml(text).toPlainText();
        text.remove('\n').remove(QChar::LineSeparator);
        if (text.endsWith(QChar(0x2026)))
            QVERIFY(title.startsWith(text.chopped(1)) && text.size() > 1000);
        else
            QCOMPARE(text, title);
    }
};

KORVANTA_WINDOW_TEST_MAIN(ReadableWindowTest)
#include "ReadableWindowTest.moc"
