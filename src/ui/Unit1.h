#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QMainWindow>

#include <memory>
#include <vector>

namespace Ui {
class TForm1;
}
class Notebook;
struct TListItem;
class TAboutBox;
class TForm2;
class QStringListModel;

// The main window: help panel, side bar, and the notebook with the lending page and the return page.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The windows that the main window opens; they are created after it.
    void setCompanions(TForm2* searchWindow, TAboutBox* aboutBox);

    void FormCreate();
    void FormShow();

    // What the search window reads and does on the return page.
    bool returnedShown() const;
    bool lentShown() const;
    // The row of the people list whose caption equals the name with letter case ignored, or -1.
    int findPerson(QByteArrayView personName) const;
    void selectPerson(int person);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectEvents();
    void setColumnWidths();
    void useHelpFont();
    void applyInputRules();
    void serveKeyboardAndScreenReaders();

    // Frame
    void TabbedNotebook1Change();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void Label8MouseMove(QObject* Sender);
    void Panel8MouseMove();
    void Edit1Enter(QObject* Sender);
    void Edit1Exit(QObject* Sender);
    void ComboBox1Enter(QObject* Sender);
    void ComboBox1Exit(QObject* Sender);
    void BitBtn2Click();
    void Label10Click();

    // Lending page
    void ComboBox3Change();
    void ComboBox1Change();
    void CheckBox1Click();
    void ListView1Click();
    void BitBtn1Click();
    void BitBtn5Click();
    void addToCatalogue(const QString& title, const QString& kind);

    // Person field
    void fillNamesList();
    void ComboBox2KeyDown(int Key);
    void ComboBox2Change();
    void ComboBox2Click();

    // Return page
    void RadioButton1Click();
    void CheckBox2Click();
    void rebuildPeopleList();
    void ListView2Click();
    void ListView3Click();
    void BitBtn3Click();
    void markReturned(const TListItem& row);
    void BitBtn4Click();

    std::unique_ptr<Ui::TForm1> ui;
    Notebook* m_notebook = nullptr;
    TForm2* m_searchWindow = nullptr;
    TAboutBox* m_aboutBox = nullptr;
    bool CompletionAllowed = false;
    // The names list: a plain list of texts (tens of thousands of names load at once), and the same
    // names in small Windows-1251 letters, in the same order, for the completion.
    QStringListModel* m_namesList = nullptr;
    std::vector<QByteArray> m_namesInSmallLetters;
    // The people list's rows by caption in small letters: made at the first search after a rebuild,
    // dropped by the next rebuild, so it never disagrees with the list.
    mutable QHash<QByteArray, int> m_peopleByCaselessName;
};
