#pragma once

// A window of its own beside the laid-out ones: every loan still out, who owes what, a chart of the open
// loans by age, what the files hold that the program reads without a word, and the companion command's
// writing actions (undoing a return, an export, a backup, an import, a merge). It follows the two files as other
// windows, other copies of the program and the companion command change them.

#include "store/exchange/Statement.h"
#include "store/files/DueDates.h"
#include "store/files/Progress.h"
#include "store/ledger/LoanTable.h"
#include "ui/overview/FindingsModel.h"
#include "ui/overview/LoanFileWatch.h"
#include "ui/overview/LoansModel.h"
#include "ui/overview/PeopleModel.h"

#include <QWidget>

#include <array>
#include <deque>
#include <memory>
#include <optional>

class QChartView;
class QBarSet;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFileSystemWatcher;
class QIODevice;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;

class OverviewWindow : public QWidget {
    Q_OBJECT
public:
    // The open loans shown counted in each age band of the chart, lent and borrowed.
    using OpenByAge = std::array<std::array<int, 2>, 5>;

    // Shows the data files of `folder` and follows them; the loans come once read, off the window's thread,
    // by `watch` when given (started before the window, to read while Qt starts).
    explicit OverviewWindow(const DataFolder& folder, QWidget* parent = nullptr);
    OverviewWindow(const DataFolder& folder, std::unique_ptr<LoanFileWatch> watch, QWidget* parent = nullptr);
    ~OverviewWindow() override;

    // Shows the window, or brings it to the front when it shows.
    void showInFront();
    // Looks at the files again: what changed is read off the window's thread and shown when read.
    void followFiles();
    // Whether the loan file has been read once.
    bool hasRead() const { return m_hasRead; }

signals:
    // A look at the loan file was taken in, changed or not.
    void filesFollowed();

public:
    // The controls, for the tests.
    QTabWidget* tabs() const { return m_tabs; }
    QComboBox* showChoice() const { return m_show; }
    QComboBox* directionChoice() const { return m_direction; }
    QLineEdit* textFilter() const { return m_text; }
    QSpinBox* olderThan() const { return m_olderThan; }
    QComboBox* dueChoice() const { return m_dueChoice; }
    QSpinBox* dueWithin() const { return m_dueWithin; }
    QDateEdit* dueDate() const { return m_dueDate; }
    QPushButton* setDueButton() const { return m_setDue; }
    QPushButton* clearDueButton() const { return m_clearDue; }
    QSpinBox* defaultPeriod() const { return m_defaultPeriod; }
    QPushButton* applyDefaultButton() const { return m_applyDefault; }
    QCheckBox* remindAtLogin() const { return m_remind; }
    QTableView* loansView() const { return m_loansView; }
    QTableView* peopleView() const { return m_peopleView; }
    QTableView* findingsView() const { return m_findingsView; }
    QLabel* statusLine() const { return m_status; }
    QLabel* findingsLine() const { return m_findingsCount; }
    QChartView* chart() const { return m_chart; }
    LoansModel& loans() { return m_loans; }
    PeopleModel& people() { return m_people; }
    FindingsModel& findings() { return m_findings; }

    void reopenSelected();
    // Writes the date field's due date (or none, when it shows "няма") for the selected loan.
    void setDueOfSelected();
    void clearDueOfSelected();
    void applyDefaultPeriod();
    // The overdue loans only, as the reminder's action opens the window.
    void showOverdue();
    void exportShown();
    void backUp();
    // What the dialogs of the two lead to, off the window's thread with their progress shown and "Отказ": the
    // export of the shown loans, checked to be on disk; a backup into a new folder in `base`, which is
    // returned (none when stopped). A failure raises or shows its box; a stop leaves nothing of either.
    bool exportTo(const QString& path, bool json);
    // The shown loans still out that have a due date, as an iCalendar file; false when nothing was written.
    bool calendarTo(const QString& path);
    void exportCalendar();
    QString backUpInto(const QString& base);
    void openPerson(const QModelIndex& index);
    // The people page's statement of the person in the current row: the message, the print preview, a PDF.
    void showMessage();
    void printStatement();
    void saveStatement();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeLoansPage();
    QWidget* makePeoplePage();
    QWidget* makeChartPage();
    QWidget* makeFindingsPage();
    void wireEvents();
    void applyFilter();
    void showFigures();
    void showChartIfShown();
    void showChart(const OpenByAge& openByAge);
    void colourChart();
    void takeLook(LoanFileLook look);
    // Takes the looks held while work off the window's thread read the table.
    void takeHeldLooks();
    void takeChange(LoanFileChange& change);
    void fitColumns();
    void enableReopen();
    void keepPlace() const;
    void keepWithinScreen();
    void resizeToShowEveryColumn();
    void readOtherPages();
    void showPeopleAndFindings(PeopleAndFindings& read);
    void showFindings(std::vector<Finding> findings, bool firstFill);
    void selectRecord(std::optional<RecordNumber> record, int scroll);
    std::optional<RecordNumber> selectedRecord() const;
    QWidget* makeDueControls();
    void writeDue(std::optional<QDate> due);
    void showSelectedDue();
    void reloadDueDates();
    void showDueDates(std::shared_ptr<const DueDates> dates, const QString& refusal);
    void colourOverdue();
    std::vector<int> overdueByPerson(const Balances& people) const;
    std::optional<Statement> selectedStatement();

    LoansModel m_loans;
    PeopleModel m_people;
    FindingsModel m_findings;
    QTabWidget* m_tabs = nullptr;
    QComboBox* m_show = nullptr;
    QComboBox* m_direction = nullptr;
    QLineEdit* m_text = nullptr;
    QSpinBox* m_olderThan = nullptr;
    QComboBox* m_dueChoice = nullptr;
    QSpinBox* m_dueWithin = nullptr;
    QDateEdit* m_dueDate = nullptr;
    QPushButton* m_setDue = nullptr;
    QPushButton* m_clearDue = nullptr;
    QSpinBox* m_defaultPeriod = nullptr;
    QPushButton* m_applyDefault = nullptr;
    QLabel* m_dueRefused = nullptr;
    QCheckBox* m_remind = nullptr;
    QPushButton* m_calendar = nullptr;
    QTableView* m_loansView = nullptr;
    QTableView* m_peopleView = nullptr;
    QTableView* m_findingsView = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_chartSummary = nullptr;
    QLabel* m_findingsCount = nullptr;
    QPushButton* m_reopen = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_backup = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_merge = nullptr;
    QPushButton* m_message = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_savePdf = nullptr;
    QChartView* m_chart = nullptr;
    QBarSet* m_lentBars = nullptr;
    QBarSet* m_borrowedBars = nullptr;
    const DataFolder m_folder;
    QFileSystemWatcher* m_watcher = nullptr;
    std::unique_ptr<LoanFileWatch> m_watch;
    std::optional<FileStamp> m_catalogueRead; // the catalogue as the other pages last read it
    std::optional<FileStamp> m_dueDatesRead;  // the due dates as last read
    bool m_hasRead = false;
    bool m_tableInUse = false;            // read off the window's thread: looks wait meanwhile
    std::deque<LoanFileLook> m_heldLooks; // in their order
    bool m_followingPaused = false;       // while this window writes the loan file itself
    bool m_lookMissed = false;
    bool m_geometryRestored = false;
    std::optional<QByteArray> m_person; // the person opened from the people page
    bool m_otherPagesStale = true;
    bool m_chartStale = true;
    bool m_placed = false; // sized and placed once, when first shown
};
