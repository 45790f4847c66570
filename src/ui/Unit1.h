#pragma once

#include "store/ledger/Queries.h"
#include "ui/Unit2.h"
#include "ui/adapter/ListView.h"

#include <QByteArrayView>
#include <QHash>
#include <QMainWindow>

#include <future>
#include <memory>
#include <vector>

namespace Ui {
class TForm1;
}
class Notebook;
class NamesModel;

// What the main window shows from the files at start. With many loans, reading them is most of a start:
// they are read on threads of their own from the moment this is made, while Qt starts and the windows are
// built, and the window takes them when it is created and shown.
// What a row of the loans list keeps of its loan's record, and what the windows decide from: never from
// the texts the row shows.
struct ListedFacts {
    RecordNumber number = -1;
    TDateTime loanDate = 0;
    bool returned = false;
};

struct TForm1Reading {
    static TForm1Reading start(const DataFolder& folder);
    DataFolder folder; // where the files are read, and where the window then reads and writes them
    std::future<Partial<KnownNames>> names;
    std::future<TListRows> quickPick;
};

// The main window: help panel, side bar, and the notebook with the lending page and the return page.
class TForm1 : public QMainWindow, public ReturnPageAccess {
    Q_OBJECT
public:
    explicit TForm1(TForm1Reading reading, QWidget* parent = nullptr);
    ~TForm1() override;

    void FormCreate();
    void FormShow();

    const DataFolder& dataFolder() const { return m_folder; }

    bool returnedShown() const override;
    bool lentShown() const override;
    int findPerson(QByteArrayView personName) const override;
    void selectPerson(int person) override;

signals:
    void searchWindowWanted(); // "Търси..."
    void aboutWindowWanted();  // the credit line

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void connectEvents();
    void setColumnWidths();
    void shareExtraWidth();
    void useHelpFont();
    void applyInputRules();
    void serveKeyboardAndScreenReaders();
    void measureNoName();

    // Frame
    void TabbedNotebook1Change();
    void SpeedButton1Click(); // "Даване"
    void SpeedButton2Click(); // "Проверка"
    void Label8MouseMove(QObject* Sender);
    void Panel8MouseMove();
    void Edit1Enter(QObject* Sender);
    void Edit1Exit(QObject* Sender);
    void ComboBox1Enter(QObject* Sender);
    void ComboBox1Exit(QObject* Sender);
    void BitBtn2Click(); // "Изход"
    void Label10Click(); // the credit line

    // Lending page
    void ComboBox3Change(); // direction
    void ComboBox1Change(); // kind
    void CheckBox1Click();  // "Име-ръчно:" / "Колко?"
    void ListView1Click();  // quick-pick list
    void BitBtn1Click();    // "Запиши заема"
    void BitBtn5Click();    // "Отказ/изчисти полетата"
    void addToCatalogue(const QString& title, const QString& kind);

    // Person field
    void fillNamesList();
    void ComboBox2KeyDown(int Key);
    void ComboBox2Change();
    void ComboBox2Click();

    // Return page
    void RadioButton1Click(); // "Дължат ми" and "Аз дължа"
    void CheckBox2Click();    // "Показвай  и върнатите"
    void rebuildPeopleList();
    void ListView2Click(); // people list
    void listLoansOf(const QByteArray& person);
    void clearLoansList();
    ListedLoan listedLoan(int row) const;
    void ListView3Click(); // loans list
    void BitBtn3Click();   // "Връща"
    void BitBtn4Click();   // "Търси..."

    std::unique_ptr<Ui::TForm1> ui;
    const DataFolder m_folder;
    TForm1Reading m_readAtStart;
    Notebook* m_notebook = nullptr;
    bool CompletionAllowed = false;
    NamesModel* m_namesList = nullptr;
    // The people list's rows by caption in small letters: made at the first search after a rebuild,
    // dropped by the next rebuild, so it never disagrees with the list.
    mutable QHash<QByteArray, int> m_peopleByCaselessName;
    bool m_loansListedLent = false;         // the direction of the loans in the loans list
    std::vector<ListedFacts> m_loansListed; // the facts of the loans list's rows, each row's tag its place here
    int m_laidOutWidth = 0;
    int m_peoplePanelWidth = 185; // as laid out, or as the user dragged the splitter to
    int m_peopleExtra = 0;        // what an enlarged window adds to it
};
