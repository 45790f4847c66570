#pragma once

// The overview's merge ("Сливане…"): another copy chosen in a file dialog (a folder holding its files, or a
// loan file of any name), both copies read off the GUI thread with a progress dialog whose cancel writes
// nothing, then what the merge would write in a preview window, written once "Слей" is pressed as
// korvanta-tool merge --yes writes it.

#include "store/exchange/Merge.h"
#include "store/files/DataFolder.h"

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QWidget;

// Asks for the other copy, to be merged into `folder`; true when something was written.
bool mergeCopies(QWidget* parent, const DataFolder& folder);
// The same for a copy already chosen.
bool mergeCopyFrom(QWidget* parent, const DataFolder& folder, const QString& path);

// What a merge would write, in plain text, with "Слей" (when there is anything to write) and "Отказ".
class MergePreview : public QDialog {
public:
    MergePreview(QWidget* parent, const MergePlan& plan);
    QPushButton* mergeButton() const { return m_merge; }
    QPlainTextEdit* text() const { return m_text; }

private:
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_merge = nullptr;
};
