#include "ui/overview/OverviewWindow.h"

#include "store/exchange/Calendar.h"
#include "store/exchange/Export.h"
#include "store/exchange/LoanLine.h"
#include "store/exchange/Output.h"
#include "store/exchange/OutputFile.h"
#include "store/files/Backup.h"
#include "store/files/Catalogue.h"
#include "store/files/DueDates.h"
#include "store/files/LoanWrites.h"
#include "store/files/OwnThread.h"
#include "store/ledger/StillOut.h"
#include "store/scan/Scan.h"
#include "store/text/TextLower.h"
#include "store/text/Win1251.h"
#include "ui/adapter/Accessibility.h"
#include "ui/adapter/Boxes.h"
#include "ui/adapter/Contrast.h"
#include "ui/overview/Autostart.h"
#include "ui/overview/BackgroundWork.h"
#include "ui/overview/Figures.h"
#include "ui/overview/ImportDialog.h"
#include "ui/overview/MergeDialog.h"
#include "ui/overview/QtTexts.h"
#include "ui/overview/StatementDialog.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWindow>
#include <cstring>

#include <QElapsedTimer>
#include <array>
#include <cstdio>
#include <exception>
#include <future>
#include <initializer_list>

namespace {

constexpr int rowsMeasured = 100; // for a column's width: its widest text among the first rows

// A QSettings cannot be copied; it is constructed directly in the caller. Each call makes a
// short-lived one, which writes its changes out when it is destroyed.
QSettings settings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("korvanta"),
                     QStringLiteral("overview"));
}

QByteArray dueDatesPath(const DataFolder& folder) {
    return QFile::encodeName(folder.filePath(dueDatesFileName));
}

// The due dates as read, or the words that say why they are not: the loans show without them then.
struct DueDatesRead {
    std::shared_ptr<const DueDates> dates = std::make_shared<DueDates>();
    QString refusal;
};

DueDatesRead readDueDatesOf(const DataFolder& folder) {
    DueDatesRead read;
    try {
        read.dates = std::make_shared<const DueDates>(readDueDates(folder));
    } catch (const DueDatesRefused& refused) {
        read.refusal = refused.text();
    } catch (const EInOutError& error) {
        read.refusal = QStringLiteral("%1: %2").arg(folder.filePath(dueDatesFileName), error.text());
    } catch (const std::bad_alloc&) {
        read.refusal = QStringLiteral("Out of memory");
    }
    return read;
}

// The date field's value for "no due date": shown as "няма".
const QDate noDueDate(1900, 1, 1);

// Which loans the due-date filter keeps, in the order of its choices.
enum class DueChoice { Any, Overdue, Within };

// The view comes without a parent and belongs to the page once a layout there takes it. It does
// not own the model.
QTableView* makeTable(QAbstractItemModel* model, const QString& name) {
    auto* view = new QTableView;
    view->setModel(model);
    view->setObjectName(name);
    view->setAccessibleName(name);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab then leaves the table for the next field instead of stepping from cell to cell.
    view->setTabKeyNavigation(false);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // Rows of one height: a million rows then cost the header no size of their own.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

// Each column as wide as its widest text among the first rows, but no wider than some forty letters: a name
// or a title of a hundred would push the columns after it out of sight. A longer text is cut with "…".
void fitToContents(QTableView* view, int widest = 0) {
    view->resizeColumnsToContents();
    if (widest <= 0)
        widest = view->fontMetrics().averageCharWidth() * 40;
    for (int column = 0; column < view->model()->columnCount(); ++column)
        view->setColumnWidth(column, std::min(view->columnWidth(column), widest));
}

// "1 ден", "2 дни": a field of days says the word as its number wants it.
void countsDays(QSpinBox* days) {
    const auto sayDays = [days](int count) {
        days->setSuffix(count == 1 ? QStringLiteral(" ден") : QStringLiteral(" дни"));
    };
    QObject::connect(days, &QSpinBox::valueChanged, days, sayDays);
    sayDays(days->value());
}

// A line of figures, named `name`, whose text a reader moves through.
QLabel* figuresLine(const QString& name) {
    auto* line = new QLabel;
    readAsText(line);
    line->setTextFormat(Qt::PlainText);
    line->setAccessibleName(name);
    return line;
}

// A page of `view`, which takes the room, and the figures under it.
QWidget* pageOf(QWidget* view, QLabel* figures) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(view, 1);
    layout->addWidget(figures);
    return page;
}

// The row under a page's view: `words` taking the room, the page's buttons after them.
QHBoxLayout* actionRow(QWidget* words, std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addWidget(words, 1);
    for (QPushButton* button : buttons)
        row->addWidget(button);
    return row;
}

// Opens `target` for an output to the path the user chose; false, the reason shown, when it is refused.
bool openedForOutput(OutputFile& target, const QString& path, const DataFolder& folder) {
    const auto refused = target.open(path, folder);
    if (refused)
        Boxes::ShowErrorSentence(*refused);
    return !refused;
}

QLabel* labelFor(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    // The buddy takes the focus when the label's & letter is pressed, so the field must exist
    // before its label.
    label->setBuddy(buddy);
    return label;
}

// The ages the chart counts open loans by, in days: up to the bound, beyond the one before.
struct AgeBand {
    const char* name;
    // The bound belongs to its own band.
    qint64 mostDays;
};
// The bounds must rise. The last is the largest qint64, which ends the search in bandOf for any
// number of days.
constexpr std::array<AgeBand, 5> ageBands = {{{"под месец", 30},
                                              {"1–6 месеца", 182},
                                              {"6–12 месеца", 365},
                                              {"1–2 години", 730},
                                              {"по-дълго", std::numeric_limits<qint64>::max()}}};

static_assert(std::tuple_size_v<OverviewWindow::OpenByAge> == ageBands.size());

// 30 days fall in band 0, 31 in band 1 and 400 in band 3, being over 365 but not over 730.
// Negative days, from a date still to come, fall in band 0.
size_t bandOf(qint64 days) {
    size_t band = 0;
    while (days > ageBands[band].mostDays)
        ++band;
    return band;
}

} // namespace

OverviewWindow::OverviewWindow(const DataFolder& folder, QWidget* parent)
    : OverviewWindow(folder, std::make_unique<LoanFileWatch>(folder), parent) {}

OverviewWindow::OverviewWindow(const DataFolder& folder, std::unique_ptr<LoanFileWatch> watch, QWidget* parent)
    : QWidget(parent, Qt::Window), m_folder(folder), m_watch(std::move(watch)) {
    announceAsWindow(this); // before anything asks for its interface
    setObjectName(QStringLiteral("Overview"));
    setWindowTitle(QStringLiteral("Преглед на заемите"));
    setAccessibleName(windowTitle());
    translateQtsTextsInTheOverview();
    m_tabs = new QTabWidget;
    m_tabs->setAccessibleName(QStringLiteral("Страници"));
    m_tabs->addTab(makeLoansPage(), QStringLiteral("&Заеми"));
    m_tabs->addTab(makePeoplePage(), QStringLiteral("&Хора"));
    m_tabs->addTab(makeChartPage(), QStringLiteral("По &възраст"));
    m_tabs->addTab(makeFindingsPage(), QStringLiteral("За&бележки"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(m_folder.path());
    for (const char* name : {loanFileName, catalogueFileName, dueDatesFileName})
        if (QFileInfo::exists(m_folder.filePath(name)))
            m_watcher->addPath(m_folder.filePath(name));
    nameFieldsByTheirLabels(this);
    // Ended with the program (a logout's SIGTERM), the window keeps its size and place as a close does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &OverviewWindow::keepPlace);
    colourOverdue();
    wireEvents();
    showFigures();
    m_watch->deliverTo(this, [this](LoanFileLook look) { takeLook(std::move(look)); });
}

// Overdue rows in a pair that reads under any desktop: the field's own face tinted red, and the field's own
// text on it; the tint is lightened step by step should the pair read poorly (WCAG's 4.5 : 1 for text).
void OverviewWindow::colourOverdue() {
    const QPalette colours = palette(); // the table's own follows it only after this window hears of a change
    const QColor base = colours.color(QPalette::Base);
    const QColor text = colours.color(QPalette::Text);
    const QColor red(220, 40, 40);
    QColor tinted = base;
    for (double share = 0.35; share > 0; share -= 0.05) {
        const auto mix = [&](int a, int b) { return int(a * (1 - share) + b * share + 0.5); };
        const QColor candidate(mix(base.red(), red.red()), mix(base.green(), red.green()),
                               mix(base.blue(), red.blue()));
        if (contrastRatio(candidate, text) >= 4.5) {
            tinted = candidate;
            break;
        }
    }
    m_loans.setOverdueColours(tinted, text);
}

OverviewWindow::~OverviewWindow() = default;

QWidget* OverviewWindow::makeLoansPage() {
    auto* page = new QWidget;
    m_show = new QComboBox;
    m_show->addItems({QStringLiteral("Невърнатите"), QStringLiteral("Върнатите"), QStringLiteral("Всички")});
    m_direction = new QComboBox;
    // In the words of the column "Посока", with what the main window's return page calls them.
    m_direction->addItems({QStringLiteral("И двете посоки"), directionText(1) + QStringLiteral(" (дължат ми)"),
                           directionText(0) + QStringLiteral(" (аз дължа)")});
    m_text = new QLineEdit;
    m_text->setClearButtonEnabled(true);
    for (QToolButton* clear : m_text->findChildren<QToolButton*>()) // Qt's own, with no name of its own
        clear->setAccessibleName(QStringLiteral("Изчисти филтъра"));
    m_text->setPlaceholderText(QStringLiteral("част от името или заглавието"));
    m_olderThan = new QSpinBox;
    m_olderThan->setRange(0, 1'000'000);
    m_olderThan->setSpecialValueText(QStringLiteral("без граница"));
    m_olderThan->setSuffix(QStringLiteral(" дни"));
    countsDays(m_olderThan);
    m_dueChoice = new QComboBox;
    m_dueChoice->addItems(
        {QStringLiteral("Без значение"), QStringLiteral("Просрочените"), QStringLiteral("Със срок до")});
    m_dueWithin = new QSpinBox;
    m_dueWithin->setRange(0, mostDefaultDays);
    m_dueWithin->setValue(7);
    m_dueWithin->setSuffix(QStringLiteral(" дни"));
    countsDays(m_dueWithin);
    m_dueWithin->setEnabled(false);
    auto* filters = new QHBoxLayout;
    filters->addWidget(labelFor(QStringLiteral("&Покажи:"), m_show));
    filters->addWidget(m_show);
    filters->addWidget(labelFor(QStringLiteral("П&осока:"), m_direction));
    filters->addWidget(m_direction);
    filters->addWidget(labelFor(QStringLiteral("&Човек или заглавие:"), m_text));
    filters->addWidget(m_text, 1);
    filters->addWidget(labelFor(QStringLiteral("По-&стари от:"), m_olderThan));
    filters->addWidget(m_olderThan);
    m_loansView = makeTable(&m_loans, QStringLiteral("Заеми"));
    m_loansView->setSortingEnabled(true);
    m_loansView->sortByColumn(LoansModel::Date, Qt::AscendingOrder);
    m_loansView->horizontalHeader()->setResizeContentsPrecision(rowsMeasured);
    m_status = figuresLine(QStringLiteral("Обобщение"));
    // Its text comes once the file is read, after the window is placed: in lines, it never widens the window
    // beyond the screen.
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_reopen = new QPushButton(QStringLiteral("Отмени връ&щането…"));
    m_export = new QPushButton(QStringLiteral("&Експорт…"));
    m_backup = new QPushButton(QStringLiteral("&Резервно копие…"));
    m_import = new QPushButton(QStringLiteral("В&нос…"));
    m_import->setAccessibleDescription(QStringLiteral("Добавя заеми от файл CSV или JSON"));
    m_merge = new QPushButton(QStringLiteral("Сливане с дру&го копие…"));
    m_merge->setAccessibleDescription(
        QStringLiteral("Слива в тези данни заемите, връщанията и каталога на друго копие, след преглед"));
    QHBoxLayout* actions = actionRow(m_status, {m_reopen, m_export, m_backup, m_import, m_merge});
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(filters);
    layout->addWidget(m_loansView, 1);
    layout->addWidget(makeDueControls());
    layout->addLayout(actions);
    return page;
}

// The selected loan's own due date, the default period for the others, and why there are none when the file
// is refused.
QWidget* OverviewWindow::makeDueControls() {
    m_dueDate = new QDateEdit;
    m_dueDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_dueDate->setCalendarPopup(true);
    m_dueDate->setDateRange(noDueDate, QDate(9999, 12, 31));
    m_dueDate->setSpecialValueText(QStringLiteral("няма"));
    m_dueDate->setDate(noDueDate);
    m_dueDate->setAccessibleDescription(QStringLiteral("Enter записва срока на избрания заем"));
    m_dueDate->installEventFilter(this);
    m_setDue = new QPushButton(QStringLiteral("Запи&ши срока"));
    m_clearDue = new QPushButton(QStringLiteral("&Махни срока"));
    m_defaultPeriod = new QSpinBox;
    m_defaultPeriod->setRange(-1, mostDefaultDays);
    m_defaultPeriod->setSpecialValueText(QStringLiteral("няма"));
    m_defaultPeriod->setSuffix(QStringLiteral(" дни"));
    m_defaultPeriod->setValue(-1);
    m_defaultPeriod->setAccessibleDescription(
        QStringLiteral("Колко дни след деня на заема е срокът на заем без свой срок"));
    m_applyDefault = new QPushButton(QStringLiteral("Прило&жи"));
    m_applyDefault->setAccessibleDescription(QStringLiteral("Записва срока по подразбиране"));
    m_dueRefused = new QLabel;
    m_dueRefused->setTextFormat(Qt::PlainText);
    m_dueRefused->setWordWrap(true);
    m_dueRefused->setAccessibleName(QStringLiteral("Сроковете"));
    m_dueRefused->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_dueRefused->hide();
    // In two rows, so that the window still fits a small screen: which loans by their due date, and the
    // default period; the selected loan's own due date.
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(labelFor(QStringLiteral("Сро&к:"), m_dueChoice));
    filterRow->addWidget(m_dueChoice);
    filterRow->addWidget(labelFor(QStringLiteral("в &течение на:"), m_dueWithin));
    filterRow->addWidget(m_dueWithin);
    filterRow->addSpacing(fontMetrics().averageCharWidth() * 3);
    filterRow->addWidget(labelFor(QStringLiteral("Срок по подр&азбиране:"), m_defaultPeriod));
    filterRow->addWidget(m_defaultPeriod);
    filterRow->addWidget(m_applyDefault);
    filterRow->addStretch(1);
    auto* selectedRow = new QHBoxLayout;
    selectedRow->addWidget(labelFor(QStringLiteral("Срок на &избрания:"), m_dueDate));
    selectedRow->addWidget(m_dueDate);
    selectedRow->addWidget(m_setDue);
    selectedRow->addWidget(m_clearDue);
    selectedRow->addStretch(1);
    m_remind = new QCheckBox(QStringLiteral("Напомняй при в&лизане"));
    m_remind->setChecked(remindsAtLogin());
    m_remind->setAccessibleDescription(
        QStringLiteral("При всяко влизане известие за просрочените заеми (korvanta-tool remind)"));
    m_calendar = new QPushButton(QStringLiteral("Кален&дар…"));
    m_calendar->setAccessibleDescription(
        QStringLiteral("Сроковете на показаните невърнати заеми като файл iCalendar за календар"));
    selectedRow->addWidget(m_remind);
    selectedRow->addWidget(m_calendar);
    auto* controls = new QWidget;
    auto* layout = new QVBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(filterRow);
    layout->addLayout(selectedRow);
    layout->addWidget(m_dueRefused);
    return controls;
}

QWidget* OverviewWindow::makePeoplePage() {
    m_peopleView = makeTable(&m_people, QStringLiteral("Хора"));
    m_peopleView->setSortingEnabled(true);
    m_peopleView->sortByColumn(PeopleModel::Name, Qt::AscendingOrder);
    m_peopleView->setAccessibleDescription(QStringLiteral("Enter показва заемите на човека"));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* hint = new QLabel(QStringLiteral("Enter или двоен щрак върху човек показва заемите му."));
    hint->setTextFormat(Qt::PlainText);
    m_message = new QPushButton(QStringLiteral("&Съобщение…"));
    m_message->setAccessibleDescription(QStringLiteral("Съобщение до избрания човек: какво има от вас и вие от него"));
    m_print = new QPushButton(QStringLiteral("&Печат…"));
    m_print->setAccessibleDescription(QStringLiteral("Страниците на избрания човек за печат, с преглед"));
    m_savePdf = new QPushButton(QStringLiteral("Запази ка&то PDF…"));
    m_savePdf->setAccessibleDescription(QStringLiteral("Страниците на избрания човек във файл PDF"));
    QHBoxLayout* actions = actionRow(hint, {m_message, m_print, m_savePdf});
    layout->addWidget(m_peopleView, 1);
    layout->addLayout(actions);
    return page;
}

QWidget* OverviewWindow::makeChartPage() {
    m_lentBars = new QBarSet(QStringLiteral("Дадени"));
    m_borrowedBars = new QBarSet(QStringLiteral("Взети"));
    auto* series = new QBarSeries;
    series->append(m_lentBars);
    series->append(m_borrowedBars);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(QStringLiteral("Невърнатите заеми по възраст (според филтрите на „Заеми“)"));
    auto* ages = new QBarCategoryAxis;
    for (const AgeBand& band : ageBands)
        ages->append(QString::fromUtf8(band.name));
    chart->addAxis(ages, Qt::AlignBottom);
    series->attachAxis(ages);
    auto* counts = new QValueAxis;
    counts->setLabelFormat(QStringLiteral("%d"));
    counts->setTickType(QValueAxis::TicksDynamic);
    counts->setTickAnchor(0);
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);
    m_chart = new QChartView(chart);
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setFocusPolicy(Qt::StrongFocus);
    m_chart->viewport()->setFocusPolicy(Qt::NoFocus); // the view is the one stop, named, not its inside
    m_chart->setAccessibleName(QStringLiteral("Диаграма на невърнатите заеми по възраст"));
    m_chartSummary = figuresLine(QStringLiteral("Числата на диаграмата"));
    m_chartSummary->setWordWrap(true);
    m_chartSummary->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_chartSummary->setFocusPolicy(Qt::StrongFocus);
    colourChart();
    return pageOf(m_chart, m_chartSummary);
}

// The chart takes the desktop's colours, in pairs: its text in the window's text colour on the window's
// colour, the bars in the selection's colour and the text's.
void OverviewWindow::colourChart() {
    QChart* chart = m_chart->chart();
    // Read at the time of the call: later palette changes reach the chart when this runs again.
    const QPalette colours = palette();
    chart->setBackgroundBrush(colours.window());
    chart->setTitleBrush(colours.windowText());
    chart->legend()->setLabelColor(colours.windowText().color());
    for (QAbstractAxis* axis : chart->axes()) {
        axis->setLabelsBrush(colours.windowText());
        axis->setLinePenColor(colours.windowText().color());
        axis->setGridLineColor(colours.mid().color());
    }
    m_lentBars->setColor(colours.highlight().color());
    m_lentBars->setBorderColor(colours.highlight().color());
    m_borrowedBars->setColor(colours.windowText().color());
    m_borrowedBars->setBorderColor(colours.windowText().color());
}

QWidget* OverviewWindow::makeFindingsPage() {
    m_findingsView = makeTable(&m_findings, QStringLiteral("Забележки"));
    m_findingsCount = figuresLine(QStringLiteral("Брой забележки"));
    return pageOf(m_findingsView, m_findingsCount);
}

void OverviewWindow::wireEvents() {
    // A drop-down keeps Ctrl+Tab to itself, where every other control lets the pages take it: it turns the page
    // from the filters too.
    for (QComboBox* choice : {m_show, m_direction, m_dueChoice})
        choice->installEventFilter(this);
    connect(m_show, &QComboBox::currentIndexChanged, this, &OverviewWindow::applyFilter);
    connect(m_direction, &QComboBox::currentIndexChanged, this, &OverviewWindow::applyFilter);
    connect(m_text, &QLineEdit::textChanged, this, [this] {
        if (m_person && toWin1251(m_text->text()) != *m_person)
            m_person.reset();
        applyFilter();
    });
    connect(m_olderThan, &QSpinBox::valueChanged, this, &OverviewWindow::applyFilter);
    connect(m_dueChoice, &QComboBox::currentIndexChanged, this, [this] {
        m_dueWithin->setEnabled(DueChoice(m_dueChoice->currentIndex()) == DueChoice::Within);
        applyFilter();
    });
    connect(m_dueWithin, &QSpinBox::valueChanged, this, &OverviewWindow::applyFilter);
    connect(m_loansView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &OverviewWindow::showSelectedDue);
    connect(m_loansView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &OverviewWindow::showSelectedDue);
    connect(m_setDue, &QPushButton::clicked, this, &OverviewWindow::setDueOfSelected);
    connect(m_clearDue, &QPushButton::clicked, this, &OverviewWindow::clearDueOfSelected);
    connect(m_applyDefault, &QPushButton::clicked, this, &OverviewWindow::applyDefaultPeriod);
    connect(m_remind, &QCheckBox::toggled, this, [this](bool remind) {
        guarded([&] { setRemindAtLogin(m_folder, remind); });
        const QSignalBlocker quiet(m_remind); // shows what is on disk, whatever the write did
        m_remind->setChecked(remindsAtLogin());
    });
    connect(m_calendar, &QPushButton::clicked, this, &OverviewWindow::exportCalendar);
    connect(m_peopleView, &QAbstractItemView::activated, this, &OverviewWindow::openPerson);
    connect(m_message, &QPushButton::clicked, this, &OverviewWindow::showMessage);
    connect(m_print, &QPushButton::clicked, this, &OverviewWindow::printStatement);
    connect(m_savePdf, &QPushButton::clicked, this, &OverviewWindow::saveStatement);
    connect(m_reopen, &QPushButton::clicked, this, &OverviewWindow::reopenSelected);
    connect(m_loansView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &OverviewWindow::enableReopen);
    connect(m_loansView->selectionModel(), &QItemSelectionModel::currentChanged, this, &OverviewWindow::enableReopen);
    connect(&m_loans, &QAbstractItemModel::modelReset, this, &OverviewWindow::enableReopen);
    connect(m_export, &QPushButton::clicked, this, &OverviewWindow::exportShown);
    connect(m_backup, &QPushButton::clicked, this, &OverviewWindow::backUp);
    connect(m_import, &QPushButton::clicked, this, [this] {
        guarded([this] {
            m_followingPaused = true;
            m_lookMissed = false;
            bool imported = false;
            try {
                imported = importLoans(this, m_folder);
            } catch (...) {
                m_followingPaused = false;
                followFiles();
                throw;
            }
            m_followingPaused = false;
            if (imported || m_lookMissed)
                followFiles();
        });
    });
    connect(m_merge, &QPushButton::clicked, this, [this] {
        guarded([this] {
            if (mergeCopies(this, m_folder))
                followFiles();
        });
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        guarded([this] {
            showChartIfShown();
            readOtherPages();
        });
    });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &OverviewWindow::followFiles);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &OverviewWindow::followFiles);
    auto* findText = new QShortcut(QKeySequence::Find, this);
    connect(findText, &QShortcut::activated, this, [this] {
        m_tabs->setCurrentIndex(0);
        m_text->setFocus(Qt::ShortcutFocusReason);
    });
    auto* closeWindow = new QShortcut(QKeySequence::Close, this);
    connect(closeWindow, &QShortcut::activated, this, &QWidget::close);
}

// Each column as wide as its widest text among the first rows; dates as wide as a date with its time, and
// the record numbers as the last one, which rows further down show.
void OverviewWindow::fitColumns() {
    ensurePolished();
    // In a size kept from before, which the columns do not widen, a long text takes no more than a fifth of
    // the window, the columns after it left in sight.
    const int letter = m_loansView->fontMetrics().averageCharWidth();
    fitToContents(m_loansView, m_geometryRestored ? std::min(letter * 40, std::max(letter * 10, width() / 5)) : 0);
    fitToContents(m_findingsView);
    const QFontMetrics metrics = m_loansView->fontMetrics();
    const auto atLeastFor = [&](int column, const QString& widest) {
        const int width = metrics.horizontalAdvance(widest) + metrics.averageCharWidth() * 2;
        m_loansView->setColumnWidth(column, std::max(m_loansView->columnWidth(column), width));
    };
    const QString longestDate = DateTimeText(toTDateTime(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58))));
    atLeastFor(LoansModel::Date, longestDate);
    atLeastFor(LoansModel::Returned, longestDate);
    atLeastFor(LoansModel::Record, QString::number(std::max<RecordNumber>(0, m_loans.table().size() - 1)));
}

// Wide enough for every column of the loans whole, within the screen.
void OverviewWindow::resizeToShowEveryColumn() {
    const QHeaderView* header = m_loansView->horizontalHeader();
    // The table's frame and scroll bar, the page's and the window's margins, the tabs' frame.
    const int around = m_loansView->verticalScrollBar()->sizeHint().width() + 2 * m_loansView->frameWidth() +
                       4 * layout()->contentsMargins().left() + 4 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // No narrower than the layout asks for, even when the columns need less. The screen's size has
    // the last word.
    const QSize wanted(std::max(header->length() + around, sizeHint().width()), 600);
    resize(wanted.boundedTo(screen()->availableSize()));
}

// A place saved on a larger screen can leave all but a corner beyond this one (Qt moves only a window that
// lies wholly beyond it): the window is shrunk and moved to lie within the screen, its frame included. Before
// the window is shown the window manager may not have told its frame yet: a title bar is allowed for then.
void OverviewWindow::keepWithinScreen() {
    const QRect available = screen()->availableGeometry();
    // Makes the native window, without which windowHandle() is null before the first show.
    create();
    QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        frame.setTop(style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QSize room = available.size().shrunkBy(frame);
    // The room is applied last, so it wins if the minimum size hint is larger than the screen.
    resize(size().expandedTo(minimumSizeHint()).boundedTo(room));
    // If the window is wider than the room, high falls below low and low wins, which keeps the top
    // left corner visible. With 1920 pixels from 0, no side frame and a window 800 wide, a saved x
    // of 1500 becomes 1120.
    const auto within = [](int at, int low, int high) { return std::max(low, std::min(at, high)); };
    move(within(x(), available.left(), available.left() + room.width() - width()),
         within(y(), available.top(), available.top() + room.height() - height()));
}

void OverviewWindow::showInFront() {
    if (!m_placed) {
        m_placed = true;
        m_geometryRestored = restoreGeometry(settings().value(QStringLiteral("geometry")).toByteArray());
        fitColumns(); // to the size kept, if one was
        if (!m_geometryRestored)
            resizeToShowEveryColumn();
        keepWithinScreen();
    }
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    followFiles();
}

void OverviewWindow::keepPlace() const {
    if (m_placed && isVisible())
        settings().setValue(QStringLiteral("geometry"), saveGeometry());
}

void OverviewWindow::closeEvent(QCloseEvent* event) {
    keepPlace();
    QWidget::closeEvent(event);
}

void OverviewWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && m_chart) { // the desktop's colours changed
        colourChart();
        colourOverdue();
    }
    QWidget::changeEvent(event);
}

void OverviewWindow::applyFilter() {
    guarded([this] {
        LoanFilter filter;
        filter.show = LoanFilter::Show(m_show->currentIndex());
        if (m_direction->currentIndex() > 0)
            filter.lent = m_direction->currentIndex() == 1;
        filter.loweredText = TextLower(toWin1251(m_text->text()));
        filter.person = m_person;
        if (m_olderThan->value() > 0)
            filter.olderThanDays = m_olderThan->value();
        const QDate today = dayOf(Now());
        switch (DueChoice(m_dueChoice->currentIndex())) {
        case DueChoice::Any:
            break;
        case DueChoice::Overdue:
            filter.dueBefore = today;
            break;
        case DueChoice::Within:
            filter.dueBefore = today.addDays(m_dueWithin->value() + 1);
            break;
        }
        m_loans.setFilter(filter);
        showFigures();
    });
}

// The status line, and the chart of the same loans once its page shows.
void OverviewWindow::showFigures() {
    const ShownFigures figures = m_loans.figures();
    QString text = QStringLiteral("Заеми: %1").arg(countText(figures.count));
    if (figures.anyMoney) {
        text += QStringLiteral("; невърнати пари: дадени %1, взети %2")
                    .arg(moneyText(figures.lent), moneyText(figures.borrowed));
        if (figures.unknownAmounts > 0)
            text += QStringLiteral(" (сума неизвестна: %1)").arg(countText(figures.unknownAmounts));
    }
    if (m_person)
        text += QStringLiteral("; само %1").arg(fromWin1251(*m_person));
    m_status->setText(text);
    m_status->setAccessibleDescription(text); // its name says what it is, which hides the text from a reader
    m_chartStale = true;
    showChartIfShown();
}

// Counting every open loan's age takes a reading of the whole table: done when the chart's page is shown.
void OverviewWindow::showChartIfShown() {
    if (!m_chartStale || m_tabs->currentWidget() != m_chart->parentWidget())
        return;
    m_chartStale = false;
    OpenByAge openByAge{};
    const std::optional<CalendarParts> today = calendarParts(Now());
    const LoanTable& table = m_loans.table();
    m_loans.forEachShownOpen([&](RecordNumber record) {
        const auto days = today ? daysOut(table.row(record).loanDate, *today) : std::nullopt;
        if (days)
            ++openByAge[bandOf(*days)][table.isLent(record, true) ? 0 : 1];
    });
    showChart(openByAge);
}

void OverviewWindow::showChart(const OpenByAge& openByAge) {
    QStringList summary;
    int most = 0;
    for (size_t band = 0; band < ageBands.size(); ++band) {
        const int lent = openByAge[band][0];
        const int borrowed = openByAge[band][1];
        m_lentBars->replace(int(band), lent);
        m_borrowedBars->replace(int(band), borrowed);
        if (m_lentBars->count() <= int(band)) {
            m_lentBars->append(lent);
            m_borrowedBars->append(borrowed);
        }
        most = std::max({most, lent, borrowed});
        summary << QStringLiteral("%1: дадени %2, взети %3")
                       .arg(QString::fromUtf8(ageBands[band].name), countText(lent), countText(borrowed));
    }
    // Whole counts only, in five steps at most of 1, 2 or 5 times a power of ten: the axis's own ticks would
    // divide 0..1 into quarters.
    int step = 1;
    for (int power = 1; step * 5 < most; power *= 10)
        for (const int times : {1, 2, 5})
            if (step * 5 < most)
                step = times * power;
    for (QAbstractAxis* axis : m_chart->chart()->axes(Qt::Vertical)) {
        auto* counts = static_cast<QValueAxis*>(axis);
        counts->setTickInterval(step);
        counts->setRange(0, std::max(step, (most + step - 1) / step * step));
    }
    m_chartSummary->setText(summary.join(QStringLiteral("; ")));
    m_chartSummary->setAccessibleDescription(m_chartSummary->text());
    m_chart->setAccessibleDescription(m_chartSummary->text());
}

// "Отмени връщането…" undoes the return of the returned loan selected: with none, it could only refuse.
void OverviewWindow::enableReopen() {
    const std::optional<RecordNumber> record = selectedRecord();
    m_reopen->setEnabled(record && m_loans.table().returnDate(*record) != 0);
}

std::optional<RecordNumber> OverviewWindow::selectedRecord() const {
    const QModelIndex current = m_loansView->currentIndex();
    // A view can have a current cell whose row is no longer selected; that does not count as a
    // choice.
    if (!current.isValid() || !m_loansView->selectionModel()->isRowSelected(current.row(), {}))
        return std::nullopt;
    return m_loans.recordAt(current.row());
}

void OverviewWindow::selectRecord(std::optional<RecordNumber> record, int scroll) {
    if (record)
        if (const auto row = m_loans.rowOf(*record))
            m_loansView->setCurrentIndex(m_loans.index(*row, 0));
    // After setCurrentIndex, which may scroll to bring the row into view; this puts the old
    // position back.
    m_loansView->verticalScrollBar()->setValue(scroll);
}

void OverviewWindow::takeHeldLooks() {
    m_tableInUse = false;
    while (!m_heldLooks.empty() && !m_tableInUse) {
        LoanFileLook look = std::move(m_heldLooks.front());
        m_heldLooks.pop_front();
        takeLook(std::move(look));
    }
}

void OverviewWindow::takeLook(LoanFileLook look) {
    if (m_tableInUse) {
        m_heldLooks.push_back(std::move(look));
        return;
    }
    guarded([&] {
        if (look.failed) {
            try {
                std::rethrow_exception(look.failed);
            } catch (const EInOutError& failure) {
                // Another program writes at length under its lock: the file is looked at again.
                if (failure.kind() != EInOutError::Kind::Locked)
                    throw;
                m_watch->lookAgain();
                return;
            }
        }
        if (look.peopleAndFindings)
            showPeopleAndFindings(*look.peopleAndFindings);
        else
            takeChange(look.change);
    });
    // A file made or put in place anew is watched by its new name.
    for (const char* name : {loanFileName, catalogueFileName, dueDatesFileName})
        if (QFileInfo::exists(m_folder.filePath(name)))
            m_watcher->addPath(m_folder.filePath(name));
    emit filesFollowed();
}

void OverviewWindow::takeChange(LoanFileChange& change) {
    if (change.kind == LoanFileChange::Kind::None) {
        if (change.failure)
            throw *change.failure;
        return;
    }
    const std::optional<RecordNumber> selected = selectedRecord();
    const int scroll = m_loansView->verticalScrollBar()->value();
    switch (change.kind) {
    case LoanFileChange::Kind::Whole: {
        // The due dates read again with the loans they belong to.
        m_dueDatesRead = stampOf(dueDatesPath(m_folder).constData());
        DueDatesRead dues = readDueDatesOf(m_folder);
        m_loans.setTable(std::move(change.table.found), dues.dates); // under the filter shown
        showDueDates(dues.dates, dues.refusal);
        selectRecord(selected, scroll);
        break;
    }
    case LoanFileChange::Kind::Grown:
        m_loans.setReturnDates(change.returnDates);
        [[fallthrough]];
    case LoanFileChange::Kind::Added:
        if (m_loans.append(change.addedBlock()))
            selectRecord(selected, scroll);
        break;
    case LoanFileChange::Kind::Returns:
        m_loans.setReturnDates(change.returnDates);
        break;
    case LoanFileChange::Kind::None:
        break;
    }
    showFigures();
    if (!m_hasRead) {
        m_hasRead = true;
        // The columns fitted to the first rows, which came after the window was placed.
        if (m_placed) {
            fitColumns();
            if (!m_geometryRestored) {
                resizeToShowEveryColumn();
                keepWithinScreen();
            }
        }
    }
    m_otherPagesStale = true;
    readOtherPages();
    if (change.kind == LoanFileChange::Kind::Whole)
        change.table.throwFailure();
}

// The people and the findings read the whole file once more, off the window's thread; they are read when
// their page shows.
void OverviewWindow::readOtherPages() {
    if (!m_otherPagesStale || (m_tabs->currentIndex() != 1 && m_tabs->currentIndex() != 3))
        return;
    m_otherPagesStale = false;
    m_catalogueRead = stampOf(m_folder.catalogueFile());
    // No more people than the loans' different names, nor more bytes of their names.
    const TextNumbers& names = m_loans.table().texts(LoanTable::Text::Person);
    m_watch->readPeopleAndFindings({names.size(), names.bytes()});
}

// Should check have failed, the people are still shown before its failure is.
void OverviewWindow::showPeopleAndFindings(PeopleAndFindings& read) {
    const QModelIndex current = m_peopleView->currentIndex();
    const QByteArray person = current.isValid() ? m_people.nameAt(current.row()).toByteArray() : QByteArray();
    const int scroll = m_peopleView->verticalScrollBar()->value();
    const bool firstFill = m_people.rowCount() == 0;
    std::vector<int> overdue = overdueByPerson(read.people.found);
    m_people.setPeople(std::move(read.people.found), std::move(overdue));
    if (firstFill)
        fitToContents(m_peopleView);
    if (const auto row = m_people.rowOf(person); row && !person.isEmpty())
        m_peopleView->setCurrentIndex(m_people.index(*row, 0));
    m_peopleView->verticalScrollBar()->setValue(scroll);
    if (read.checkFailed)
        std::rethrow_exception(read.checkFailed);
    showFindings(std::move(read.findings), firstFill);
    read.people.throwFailure();
}

void OverviewWindow::showFindings(std::vector<Finding> findings, bool firstFill) {
    m_findings.setFindings(std::move(findings));
    // An empty table alone does not tell whether nothing was found; the words are the companion command's.
    const int found = m_findings.rowCount();
    m_findingsCount->setText(found == 0 ? QStringLiteral("Няма забележки.")
                                        : QStringLiteral("Забележки: %1").arg(countText(found)));
    m_findingsCount->setAccessibleDescription(m_findingsCount->text());
    if (firstFill)
        fitToContents(m_findingsView);
}

void OverviewWindow::followFiles() {
    if (m_followingPaused) { // this window's own long write holds the file's lock
        m_lookMissed = true;
        return;
    }
    m_watch->lookAgain();
    // The catalogue only counts for the findings.
    if (const std::optional<FileStamp> catalogue = stampOf(m_folder.catalogueFile()); catalogue != m_catalogueRead) {
        m_otherPagesStale = true;
        guarded([this] { readOtherPages(); });
    }
    // The due dates, replaced whole at each change, are read again here.
    if (stampOf(dueDatesPath(m_folder).constData()) != m_dueDatesRead)
        reloadDueDates();
}

void OverviewWindow::reloadDueDates() {
    guarded([this] {
        m_dueDatesRead = stampOf(dueDatesPath(m_folder).constData());
        const std::optional<RecordNumber> selected = selectedRecord();
        const int scroll = m_loansView->verticalScrollBar()->value();
        DueDatesRead dues = readDueDatesOf(m_folder);
        m_loans.setDueDates(dues.dates);
        showDueDates(dues.dates, dues.refusal);
        showFigures();
        selectRecord(selected, scroll);
        m_otherPagesStale = true;
        readOtherPages();
        if (QFileInfo::exists(m_folder.filePath(dueDatesFileName)))
            m_watcher->addPath(m_folder.filePath(dueDatesFileName));
    });
}

// A refused file is named, and left alone: the controls that would write over it wait until it is mended.
void OverviewWindow::showDueDates(std::shared_ptr<const DueDates> dates, const QString& refusal) {
    m_dueRefused->setText(refusal.isEmpty() ? QString() : QStringLiteral("Сроковете не се показват: %1").arg(refusal));
    m_dueRefused->setAccessibleDescription(m_dueRefused->text());
    m_dueRefused->setVisible(!refusal.isEmpty());
    for (QWidget* control : std::initializer_list<QWidget*>{m_setDue, m_clearDue, m_applyDefault, m_defaultPeriod})
        control->setEnabled(refusal.isEmpty());
    m_defaultPeriod->setValue(dates->defaultDays().value_or(-1));
    showSelectedDue();
}

void OverviewWindow::showSelectedDue() {
    const std::optional<RecordNumber> record = selectedRecord();
    const std::optional<QDate> own = record ? m_loans.ownDueOf(*record) : std::nullopt;
    m_dueDate->setDate(own.value_or(noDueDate));
    m_dueDate->setEnabled(record.has_value() && m_dueRefused->text().isEmpty());
}

void OverviewWindow::setDueOfSelected() {
    const QDate day = m_dueDate->date();
    writeDue(day == noDueDate ? std::nullopt : std::optional(day));
}

void OverviewWindow::clearDueOfSelected() {
    writeDue(std::nullopt);
}

void OverviewWindow::writeDue(std::optional<QDate> due) {
    guarded([&] {
        const std::optional<RecordNumber> record = selectedRecord();
        if (!record) {
            Boxes::ShowMessage(QStringLiteral("Изберете заем."));
            return;
        }
        // Given only to the loan the row showed: another program may have put a different one at this number
        // since the table was read.
        const std::optional<TLoanRecord> onDisk = recordAt(m_folder, *record);
        if (!onDisk || !m_loans.table().holds(*record, onDisk->view())) {
            followFiles();
            Boxes::ShowError(QStringLiteral("Запис %1 се промени междувременно; нищо не е записано").arg(*record));
            return;
        }
        changeDueDates(m_folder, [&](DueDates& dates) {
            due ? dates.set(*record, onDisk->view(), *due) : void(dates.clear(*record));
        });
        followFiles();
    });
}

void OverviewWindow::applyDefaultPeriod() {
    guarded([this] {
        const int days = m_defaultPeriod->value();
        changeDueDates(
            m_folder, [days](DueDates& dates) { dates.setDefaultDays(days < 0 ? std::nullopt : std::optional(days)); });
        followFiles();
    });
}

void OverviewWindow::showOverdue() {
    m_tabs->setCurrentIndex(0);
    m_show->setCurrentIndex(int(LoanFilter::Show::Open));
    m_dueChoice->setCurrentIndex(int(DueChoice::Overdue));
    m_loansView->setFocus(Qt::OtherFocusReason);
}

bool OverviewWindow::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Tab and Ctrl+Shift+Tab turn the page from a drop-down of the filters, which keeps them to itself.
    if (event->type() == QEvent::KeyPress && qobject_cast<QComboBox*>(watched)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            key->modifiers().testFlag(Qt::ControlModifier)) {
            const bool back = key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
            const int pages = m_tabs->count();
            m_tabs->setCurrentIndex((m_tabs->currentIndex() + (back ? pages - 1 : 1)) % pages);
            return true;
        }
    }
    // Enter in the date field writes the due date, as the button does; the field itself only ends its edit.
    // A field that shows "няма" takes typed digits after those letters: coming in, it offers today's date
    // instead, its day ready to be typed over; going out unwritten, it shows the loan's own again.
    if (watched == m_dueDate && event->type() == QEvent::FocusIn && m_dueDate->date() == noDueDate) {
        m_dueDate->setDate(QDate::currentDate());
        QTimer::singleShot(0, m_dueDate, [this] { m_dueDate->setSelectedSection(QDateTimeEdit::DaySection); });
    }
    if (watched == m_dueDate && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        showSelectedDue();
    if (watched == m_dueDate && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_dueDate->interpretText();
            setDueOfSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Each person's overdue loans, by their number in `people`: names grouped as the people are, letter case
// ignored. Only the loans overdue are looked up.
std::vector<int> OverviewWindow::overdueByPerson(const Balances& people) const {
    std::vector<int> overdue(people.size());
    if (m_loans.dueDates().isEmpty())
        return overdue;
    const LoanTable& table = m_loans.table();
    TextNumbers keys; // the people's names in small letters, numbered as `people` numbers them
    char buffer[recordLayout::personName.capacity];
    for (size_t person = 0; person < people.size(); ++person)
        keys.add(caselessKey(people.name(person), buffer));
    std::vector<int> personOfName(table.texts(LoanTable::Text::Person).size(), -2); // -2: not looked up yet
    for (RecordNumber record = 0; record < table.size(); ++record) {
        if (!m_loans.daysOverdue(record))
            continue;
        int& person = personOfName[table.textNumber(record, LoanTable::Text::Person)];
        if (person == -2) {
            const auto found = keys.find(caselessKey(table.text(record, LoanTable::Text::Person), buffer));
            person = found ? int(*found) : -1;
        }
        if (person >= 0)
            ++overdue[size_t(person)];
    }
    return overdue;
}

void OverviewWindow::openPerson(const QModelIndex& index) {
    if (!index.isValid())
        return;
    m_person = m_people.nameAt(index.row()).toByteArray();
    // A person whose loans are all returned has none among the loans still out: their loans are all shown.
    const LoanCounts& counts = m_people.countsAt(index.row());
    if (counts.openLent + counts.openBorrowed == 0 && m_show->currentIndex() == int(LoanFilter::Show::Open))
        m_show->setCurrentIndex(int(LoanFilter::Show::All));
    const QString name = fromWin1251(*m_person);
    if (m_text->text() != name)
        m_text->setText(name); // filters, as any change of the text does
    else
        applyFilter();
    m_tabs->setCurrentIndex(0);
    m_loansView->setFocus(Qt::OtherFocusReason);
}

std::optional<Statement> OverviewWindow::selectedStatement() {
    const QModelIndex current = m_peopleView->currentIndex();
    if (!current.isValid()) {
        Boxes::ShowMessage(QStringLiteral("Изберете човек."));
        return std::nullopt;
    }
    // A due-dates file refused (the window says why beside the filter) leaves the statement without due days.
    const DueDatesRead dues = readDueDatesOf(m_folder);
    Partial<std::optional<Statement>> found = statementOf(m_folder, m_people.nameAt(current.row()), *dues.dates);
    found.throwFailure();
    if (!found.found) // gone from the file since the list was read
        Boxes::ShowMessage(QStringLiteral("Този човек вече няма заеми."));
    return std::move(found.found);
}

void OverviewWindow::showMessage() {
    guarded([this] {
        if (const auto statement = selectedStatement()) {
            auto* dialog = new StatementDialog(*statement, Now(), this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->show();
        }
    });
}

void OverviewWindow::printStatement() {
    guarded([this] {
        if (const auto statement = selectedStatement())
            previewStatement(this, m_folder, *statement, Now());
    });
}

void OverviewWindow::saveStatement() {
    guarded([this] {
        if (const auto statement = selectedStatement())
            saveStatementPdf(this, m_folder, *statement, Now());
    });
}

void OverviewWindow::reopenSelected() {
    guarded([this] {
        const std::optional<RecordNumber> record = selectedRecord();
        if (!record || m_loans.table().returnDate(*record) == 0) {
            Boxes::ShowMessage(QStringLiteral("Изберете върнат заем."));
            return;
        }
        // Kept until the write: the file may change while the box is open, and the table with it.
        const LoanTable::Loan shown = m_loans.table().loanAt(*record);
        const QString loan = loanDescription(
            shown.record().view(),
            {.record = *record, .returned = LoanLine::Returned::Always, .texts = LoanLine::Texts::Plain});
        if (!Boxes::ConfirmYes(QStringLiteral("Да отменя ли връщането?\n\n%1").arg(loan)))
            return;
        // Written only onto the loan the box showed: another program may have put a different one at this
        // number since the table was read.
        const Reopening done = reopenRecord(m_folder, *record, [&](const LoanRecordView& onDisk, RecordNumber number) {
            return number == *record && shown.isHeldBy(onDisk);
        });
        if (done == Reopening::Reopened) {
            m_loans.setReturnDate(*record, 0); // shown at once; the look that follows finds it so
            showFigures();
        }
        followFiles();
        if (done != Reopening::Reopened)
            Boxes::ShowError(QStringLiteral("Запис %1 се промени междувременно; нищо не е записано").arg(*record));
    });
}

void OverviewWindow::exportShown() {
    guarded([this] {
        QString format;
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Експорт на показаните заеми"),
                                                          QDir::homePath() + QStringLiteral("/заеми.csv"),
                                                          QStringLiteral("CSV (*.csv);;JSON (*.json)"), &format);
        // An empty path means the user cancelled.
        if (path.isEmpty())
            return;
        // Either the chosen file type or the name can ask for JSON: a name ending in .json is
        // written as JSON even under the CSV type.
        exportTo(path, format.startsWith(QLatin1String("JSON")) || path.endsWith(QLatin1String(".json")));
    });
}

bool OverviewWindow::exportTo(const QString& path, bool json) {
    if (isDataFile(path, m_folder)) {
        Boxes::ShowError(QStringLiteral("Това е файл с данните на програмата; изберете друго име"));
        return false;
    }
    // The loans shown, each as the table read it: one another program changed since is left out, and the
    // count says what was written.
    const LoanTable& table = m_loans.table();
    std::vector<bool> shown(size_t(table.size()));
    for (int row = 0; row < m_loans.rowCount(); ++row)
        shown[size_t(m_loans.recordAt(row))] = true;
    qint64 written = 0;
    OutputFile target;
    if (!openedForOutput(target, path, m_folder))
        return false;
    const qint64 shownCount = m_loans.rowCount();
    // The file is read and written off the window's thread; the table the loans shown are checked against
    // takes in no change of the file meanwhile.
    m_tableInUse = true;
    bool done = false;
    try {
        done = runWithProgress(this, QStringLiteral("Експорт на показаните заеми"), [&](Progress& progress) {
            written = exportLoans(
                m_folder, target, json,
                [&](const LoanRecordView& record, RecordNumber number) {
                    return size_t(number) < shown.size() && shown[size_t(number)] && table.holds(number, record);
                },
                &progress);
        });
    } catch (const EInOutError& failure) {
        takeHeldLooks();
        Boxes::ShowErrorSentence(failure.textNaming(path));
        return false;
    } catch (...) {
        takeHeldLooks();
        throw;
    }
    takeHeldLooks();
    if (!done)
        return false; // stopped: a file as it was, or none
    const qint64 changed = shownCount - written;
    Boxes::ShowMessage(
        QStringLiteral("Записани са %1 заема в %2.").arg(written).arg(path) +
        (changed > 0 ? QStringLiteral("\n%1 от показаните се промениха междувременно и не са записани.").arg(changed)
                     : QString()));
    return true;
}

void OverviewWindow::exportCalendar() {
    guarded([this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сроковете като календар"),
                                                          QDir::homePath() + QStringLiteral("/срокове.ics"),
                                                          QStringLiteral("iCalendar (*.ics)"));
        if (!path.isEmpty())
            calendarTo(path);
    });
}

bool OverviewWindow::calendarTo(const QString& path) {
    const LoanTable& table = m_loans.table();
    std::vector<bool> shown(size_t(table.size()));
    for (int row = 0; row < m_loans.rowCount(); ++row)
        shown[size_t(m_loans.recordAt(row))] = true;
    OutputFile target;
    if (!openedForOutput(target, path, m_folder))
        return false;
    qint64 written = 0;
    try {
        written = ::exportCalendar(
            m_folder, m_loans.dueDates(), target, [&](const LoanRecordView& record, RecordNumber number) {
                return size_t(number) < shown.size() && shown[size_t(number)] && table.holds(number, record);
            });
    } catch (const EInOutError& failure) {
        Boxes::ShowErrorSentence(failure.textNaming(path));
        return false;
    }
    Boxes::ShowMessage(QStringLiteral("Записани са %1 срока в %2.").arg(written).arg(path));
    return true;
}

void OverviewWindow::backUp() {
    guarded([this] {
        const QString base =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Папка за резервното копие"), QDir::homePath());
        // Empty when the folder dialog was cancelled; nothing is created then.
        if (base.isEmpty())
            return;
        backUpInto(base);
    });
}

QString OverviewWindow::backUpInto(const QString& base) {
    Backup backup;
    if (!runWithProgress(this, QStringLiteral("Резервно копие"),
                         [&](Progress& progress) { backup = ::backUpInto(m_folder, base, &progress); }))
        return {}; // stopped: the folder made for it is gone
    Boxes::ShowMessage(backup.copied.isEmpty()
                           ? QStringLiteral("Няма файлове за копиране.")
                           : QStringLiteral("Копие: %1 (%2 файла)").arg(backup.folder).arg(backup.copied.size()));
    return backup.folder;
}
