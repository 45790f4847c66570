#include "Unit2.h"

#include "ui_Unit2.h"

#include "Accessibility.h"
#include "IoError.h"
#include "LoanFile.h"
#include "TextLower.h"
#include "Unit1.h"
#include "VclAdapter.h"
#include "Win1251.h"

namespace {

const QString allKinds = QStringLiteral("Всички");

struct Match {
    QByteArray personName;
    bool lent;
    bool returned;
};

} // namespace

TForm2::TForm2(TForm1* mainWindow) : QDialog(mainWindow), ui(std::make_unique<Ui::TForm2>()), m_mainWindow(mainWindow) {
    ui->setupUi(this);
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
    if (!isVisible())
        move(m_mainWindow->geometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    ui->Edit1->clear();
    ui->ComboBox1->setEditText(allKinds);
}

void TForm2::BitBtn2Click() {
    guarded([this] {
        const QString searchText = ui->Edit1->text();
        const QString kindText = ui->ComboBox1->currentText();
        const QByteArray loweredSearch = TextLower(toWin1251(searchText));
        const QByteArray kind = toWin1251(kindText);
        const bool showReturned = m_mainWindow->returnedShown();
        std::vector<Match> matches;
        // The file is closed before the first message waits for the user, so no other copy of the
        // program waits on it meanwhile.
        const auto report = [&] {
            for (const Match& match : matches) {
                if (match.lent == m_mainWindow->lentShown())
                    m_mainWindow->selectPerson(m_mainWindow->findPerson(match.personName));
                const QString given = match.lent ? QStringLiteral(" е даден, на ") : QStringLiteral(" дължите на ");
                const QString returned = match.returned ? QStringLiteral(" Но е вече върнат!") : QString();
                Boxes::ShowMessage(searchText + given + fromWin1251(match.personName) + QLatin1Char('!') + returned);
            }
        };
        try {
            scanAll(OpenMode::Tolerant, [&](const LoanRecordView& record, RecordNumber) {
                if (containsIgnoringCase(record.title(), loweredSearch) &&
                    (kindText == allKinds || record.kind() == kind) && (showReturned || !record.isReturned()))
                    matches.push_back({record.personName().toByteArray(), record.isLent(true), record.isReturned()});
                return true;
            });
        } catch (const EInOutError&) {
            report();
            throw;
        }
        report();
        if (matches.empty())
            Boxes::ShowMessage(QStringLiteral("Не е намерен обект \"%1\"!").arg(searchText));
        close();
    });
}

void TForm2::BitBtn1Click() { close(); }
