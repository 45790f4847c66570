#pragma once

// The people page's statements of one person: the message in a window of its own, editable, with "Копирай"
// to the clipboard; the pages in the print dialog's preview; and the pages saved as PDF, written as the
// companion command's `statement -o` writes them.

#include "store/exchange/Statement.h"
#include "store/files/DataFolder.h"

#include <QDialog>

#include <memory>

class QPlainTextEdit;
class QPrinter;
class QPushButton;

class StatementDialog : public QDialog {
    Q_OBJECT
public:
    // The message for `statement` as of `today`.
    StatementDialog(const Statement& statement, TDateTime today, QWidget* parent = nullptr);
    ~StatementDialog() override;

    QPlainTextEdit* message() const { return m_message; }
    QPushButton* copyButton() const { return m_copy; }

private:
    QPlainTextEdit* m_message = nullptr;
    QPushButton* m_copy = nullptr;
};

// The print preview of the statement's pages, from which the print dialog prints them. Waits until it closes.
void previewStatement(QWidget* parent, const DataFolder& folder, const Statement& statement, TDateTime today);
// Paints the statement on `printer`, for the preview or the printer itself; a file the printer is to print
// into (the dialog's "Print to File") is refused, with its box, when it is a data file of `folder` or a pipe.
// True when painted.
bool paintStatement(QPrinter& printer, const DataFolder& folder, const Statement& statement, TDateTime today);
// Asks for a file and saves the statement's pages there as PDF; `savePdfTo` with the path chosen.
void saveStatementPdf(QWidget* parent, const DataFolder& folder, const Statement& statement, TDateTime today);
// The pages written to `path` as `statement -o` writes them, the data files refused; the box says how it went.
// They are laid out off the window's thread, with a progress over `parent`'s window and "Отказ", which leaves
// the file as it was. True when the file is whole on disk.
bool savePdfTo(QWidget* parent, const QString& path, const DataFolder& folder, const Statement& statement,
               TDateTime today);
