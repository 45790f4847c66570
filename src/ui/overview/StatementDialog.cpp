/*
 * Gives one person's statement as an editable message, a print preview or a PDF file. The preview
 * and the PDF both lay out their pages through `StatementPages`, with `add` and then `finish`. The
 * file to be written is checked first: `paintStatement` looks at the printer's file name itself,
 * while `savePdfTo` takes the refusal from `OutputFile::open`. A refusal is told in a box and
 * comes back as false.
 */
#include "ui/overview/StatementDialog.h"

#include "page/StatementPages.h"
#include "store/exchange/Export.h"
#include "store/exchange/Output.h"
#include "store/exchange/OutputFile.h"
#include "store/text/Win1251.h"
#include "ui/adapter/Boxes.h"
#include "ui/overview/BackgroundWork.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The person's name as the pages and the message show it, control characters escaped.
QString shownName(const Statement& statement) {
    // Used as a buffer without a device: `shown` puts the escaped name in, and `written` gives it
    // back as UTF-8.
    Output name(nullptr, Output::Writing::WhenAsked);
    name.shown(statement.person);
    return QString::fromUtf8(name.written());
}

} // namespace

StatementDialog::StatementDialog(const Statement& statement, TDateTime today, QWidget* parent) : QDialog(parent) {
    const QString name = shownName(statement);
    setWindowTitle(QStringLiteral("Съобщение до %1").arg(name));
    // Made without a parent, like the label and the button box; the dialog's layout takes them in
    // below, and the dialog then owns them.
    m_message = new QPlainTextEdit;
    m_message->setPlainText(QString::fromUtf8(statementMessage(statement, today)));
    m_message->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the buttons instead of typing a tab, so the keyboard can leave the text.
    m_message->setTabChangesFocus(true);
    m_message->setAccessibleName(QStringLiteral("Съобщение до %1").arg(name));
    m_message->setAccessibleDescription(QStringLiteral("Може да се променя; Alt+К (Копирай) го слага в клипборда"));
    auto* label = new QLabel(QStringLiteral("&Съобщение:"));
    label->setTextFormat(Qt::PlainText);
    // Makes the label's Alt key put the focus into the message.
    label->setBuddy(m_message);
    auto* buttons = new QDialogButtonBox;
    m_copy = buttons->addButton(QStringLiteral("&Копирай"), QDialogButtonBox::ActionRole);
    m_copy->setAccessibleDescription(QStringLiteral("Слага съобщението в клипборда"));
    QPushButton* close = buttons->addButton(QStringLiteral("&Затвори"), QDialogButtonBox::RejectRole);
    // Enter in the text is a line break: no button is framed as the one Enter presses.
    for (QPushButton* button : {m_copy, close}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    close->setAccessibleDescription(QStringLiteral("Затваря прозореца (Esc)"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_message, 1);
    layout->addWidget(buttons);
    // The text is read at the click, so what the user changed is what gets copied.
    connect(m_copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_message->toPlainText()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(560, 420);
    m_message->setFocus(Qt::OtherFocusReason);
}

StatementDialog::~StatementDialog() = default;

bool paintStatement(QPrinter& printer, const DataFolder& folder, const Statement& statement, TDateTime today) {
    // The printer opens its file itself, straight, once painting begins: it is looked at before.
    const QString file = printer.outputFileName();
    // An empty name means the printer has no file to print into, and there is nothing to check.
    if (!file.isEmpty()) {
        if (isDataFile(file, folder)) {
            Boxes::ShowError(QStringLiteral("%1 е файл с данни на Korvanta: изберете друг файл").arg(file));
            return false;
        }
        const QFileInfo info(file);
        // A path that does not exist yet passes, since printing will create it; a folder is
        // refused here just as a pipe is.
        if (info.exists() && !info.isFile()) { // a pipe nobody reads would hold the window at its open
            Boxes::ShowError(QStringLiteral("%1 не е обикновен файл: изберете друг файл").arg(file));
            return false;
        }
    }
    StatementPages pages(printer, today);
    pages.add(statement);
    pages.finish();
    return true;
}

void previewStatement(QWidget* parent, const DataFolder& folder, const Statement& statement, TDateTime today) {
    QPrinter printer(QPrinter::HighResolution);
    setStatementPage(printer);
    printer.setDocName(QStringLiteral("Korvanta: %1").arg(shownName(statement)));
    // Works on `printer` through a pointer, so it is declared after it and destroyed before it.
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("Печат: %1").arg(shownName(statement)));
    preview.setAccessibleName(preview.windowTitle());
    // The toolbar takes no focus: its print button is reached by Ctrl+P, as in any program's preview.
    const QString printText = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    for (QAction* action : preview.findChildren<QAction*>()) {
        if (action->text() == printText && action->shortcut().isEmpty())
            action->setShortcut(QKeySequence::Print);
    }
    if (auto* pages = preview.findChild<QPrintPreviewWidget*>()) {
        pages->setAccessibleName(QStringLiteral("Страниците за печат"));
        pages->setAccessibleDescription(QStringLiteral("Ctrl+P ги отпечатва, Esc затваря"));
    }
    // The preview asks for painting again whenever its pages must be made anew, so the whole
    // statement is painted on each request. The captures by reference hold because `exec` below
    // does not return until the preview closes.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&](QPrinter* device) { guarded([&] { paintStatement(*device, folder, statement, today); }); });
    preview.exec();
}

bool savePdfTo(QWidget* parent, const QString& path, const DataFolder& folder, const Statement& statement,
               TDateTime today) {
    OutputFile output;
    // Opened before any page is laid out, so a refused path costs no work and shows no progress.
    if (const auto refused = output.open(path, folder)) {
        Boxes::ShowError(*refused);
        return false;
    }
    int pageCount = 0;
    try {
        const QString title = QStringLiteral("Korvanta: %1").arg(shownName(statement));
        const bool whole = runWithProgress(parent, QStringLiteral("Запис на PDF"), [&](Progress& progress) {
            // Progress is counted in loans: 12 lent and 3 borrowed make a total of 15.
            progress.setTotal(qint64(statement.lent.size() + statement.borrowed.size()));
            const auto writer = statementPdf(output.device(), title);
            StatementPages pages(*writer, today);
            pages.tellProgressTo(&progress);
            pages.add(statement);
            pages.finish();
            // Copied out because `pages` ends with this function, while the closing message needs
            // the number.
            pageCount = pages.pageCount();
            // Comes last, once the pages are finished: work that is stopped or fails earlier does
            // not get here, and the file is not completed.
            output.finish();
        });
        if (!whole)
            return false; // stopped: the file unfinished is let go, and the old one stays
    } catch (const EInOutError& failure) {
        Boxes::ShowError(failure.textNaming(path));
        return false;
    }
    Boxes::ShowMessage(QStringLiteral("Записано в %1 (%2 стр.).").arg(path).arg(pageCount));
    return true;
}

void saveStatementPdf(QWidget* parent, const DataFolder& folder, const Statement& statement, TDateTime today) {
    // The name offered is the person's, without what a file name cannot hold.
    QString name = fromWin1251(statement.person).simplified();
    for (QChar& character : name) {
        // A slash left in would be read as a folder in the path offered: "А/Б" is offered as
        // "А_Б.pdf".
        if (character < QLatin1Char(' ') || character == QLatin1Char('/') || character == QChar(0x7f))
            character = QLatin1Char('_');
    }
    const QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Запази като PDF"), QDir::homePath() + QLatin1Char('/') + name + QStringLiteral(".pdf"),
        QStringLiteral("PDF (*.pdf)"));
    // An empty path means the file dialog was cancelled, and nothing is written or said.
    if (!path.isEmpty())
        savePdfTo(parent, path, folder, statement, today);
}
