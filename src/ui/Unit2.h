#pragma once

#include "store/files/DataFolder.h"

#include <QByteArrayView>
#include <QDialog>

#include <memory>
#include <vector>

namespace Ui {
class TForm2;
}
struct SearchMatch;

// What the search window needs of the main window's return page.
class ReturnPageAccess {
public:
    virtual bool returnedShown() const = 0; // "Показвай  и върнатите"
    virtual bool lentShown() const = 0;     // "Дължат ми" rather than "Аз дължа"
    // The row of the people list whose caption equals the name with letter case ignored, or -1.
    virtual int findPerson(QByteArrayView personName) const = 0;
    // Selects the row (none for -1) and gives the list the focus while it shows.
    virtual void selectPerson(int person) = 0;

protected:
    ~ReturnPageAccess() = default;
};

// The search window: who has a given thing. It never blocks the main window, which owns it.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    // Searches the loan file of `folder`.
    TForm2(const DataFolder& folder, ReturnPageAccess& returnPage, QWidget* mainWindow);
    ~TForm2() override;

    // Shows the window over the main window (to the front if it is showing) with its fields reset.
    void showSearch();

private:
    void BitBtn2Click(); // "Търси"
    void BitBtn1Click(); // "Отмяна"
    void report(const std::vector<SearchMatch>& matches, const QString& searchText);

    std::unique_ptr<Ui::TForm2> ui;
    const DataFolder m_folder;
    ReturnPageAccess& m_returnPage;
};
