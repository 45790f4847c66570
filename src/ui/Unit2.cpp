/*
 * Searches the loan file for a text and a kind, and tells the user of each match in a message of
 * its own. The main window is reached only through `ReturnPageAccess`: it says whether returned
 * loans count and which direction is listed, and it selects the person of a match. The dialog is
 * kept and shown again through `showSearch`, which resets its fields each time.
 */
#include "ui/Unit2.h"

#include "ui_Unit2.h"

#include "store/ledger/Queries.h"
#include "store/text/TextLower.h"
#include "store/text/Win1251.h"
#include "ui/adapter/Accessibility.h"
#include "ui/adapter/Boxes.h"
#include "ui/adapter/ComboBoxEvents.h"
#include "ui/adapter/Contrast.h"
#include "ui/adapter/InputRules.h"

namespace {

const QString allKinds = QStringLiteral("Всички");

} // namespace

TForm2::TForm2(const DataFolder& folder, ReturnPageAccess& returnPage, QWidget* mainWindow)
    : QDialog(mainWindow), ui(std::make_unique<Ui::TForm2>()), m_folder(folder), m_returnPage(returnPage) {
    ui->setupUi(this);
    keepTextsReadable(this, {ui->BitBtn2});
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    new ComboBoxEvents(ui->ComboBox1);
    acceptOnlyWin1251(ui->Edit1);
    acceptOnlyWin1251(ui->ComboBox1);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &TForm2::BitBtn2Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
    nameFieldsByTheirLabels(this);
}

TForm2::~TForm2() = default;

void TForm2::showSearch() {
    // Centred over the main window only when hidden, so a window already open stays where the user
    // put it.
    if (!isVisible())
        move(parentWidget()->geometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    ui->Edit1->clear();
    ui->ComboBox1->setEditText(allKinds);
}

// The file is read whole and closed before the first message waits for the user, so no other copy of the
// program waits on it meanwhile.
void TForm2::BitBtn2Click() {
    guarded([this] {
        const QString searchText = ui->Edit1->text();
        const QString kindText = ui->ComboBox1->currentText();
        const Partial<std::vector<SearchMatch>> matches =
            searchMatches(m_folder, TextLower(toWin1251(searchText)), toWin1251(kindText), kindText == allKinds,
                          m_returnPage.returnedShown());
        report(matches.found, searchText);
        // Matches read before a failure have been reported by now. The throw skips both the "not
        // found" message, which a partial reading could not justify, and the closing of the
        // window.
        matches.throwFailure();
        if (matches.found.empty())
            Boxes::ShowMessage(QStringLiteral("Не е намерен обект \"%1\"!").arg(searchText));
        close();
    });
}

void TForm2::report(const std::vector<SearchMatch>& matches, const QString& searchText) {
    for (const SearchMatch& match : matches) {
        // The people list holds one direction at a time, so a match of the other direction is only
        // reported and the selection is left alone.
        if (match.lent == m_returnPage.lentShown())
            m_returnPage.selectPerson(m_returnPage.findPerson(match.personName));
        const QString given = match.lent ? QStringLiteral(" е даден, на ") : QStringLiteral(" дължите на ");
        const QString returned = match.returned ? QStringLiteral(" Но е вече върнат!") : QString();
        Boxes::ShowMessage(searchText + given + fromWin1251(match.personName) + QLatin1Char('!') + returned);
    }
}

void TForm2::BitBtn1Click() {
    close();
}
