#include "ui/overview/ImportDialog.h"

#include "store/exchange/Export.h"
#include "store/exchange/Import.h"
#include "store/exchange/InputBuffer.h"
#include "ui/adapter/Boxes.h"
#include "ui/overview/BackgroundWork.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// A box holds some dozens of lines; a file with more faults names the rest by their number.
constexpr size_t problemsShown = 30;
constexpr size_t peopleShown = 20;
constexpr int rowsShown = 5;

QString problemsText(const ImportPlan& plan) {
    QString text = QStringLiteral("Грешки във файла: %1; нищо не е записано:\n").arg(plan.problemCount());
    for (size_t at = 0; at < std::min(problemsShown, plan.problems.size()); ++at)
        text += QLatin1Char('\n') + plan.problemText(plan.problems[at]);
    if (plan.problemCount() > qint64(problemsShown))
        text += QStringLiteral("\n… и още %1").arg(plan.problemCount() - qint64(problemsShown));
    return text;
}

// The files the dialog shows by their kinds.
const QString csvFiles = QStringLiteral("CSV (*.csv)");
const QString jsonFiles = QStringLiteral("JSON (*.json)");

} // namespace

bool importLoans(QWidget* parent, const DataFolder& folder) {
    // The files shown only help to find one: what it is, its first character tells.
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Внос на заеми"), QDir::homePath(),
        QStringList{csvFiles, jsonFiles, QStringLiteral("Всички файлове (*)")}.join(QLatin1String(";;")));
    return !path.isEmpty() && importLoansFrom(folder, path, parent);
}

bool importLoansFrom(const DataFolder& folder, const QString& path, QWidget* parent) {
    // Records read as text would come back as loans of nonsense, and be appended to the file being read.
    if (isDataFile(path, folder)) {
        Boxes::ShowError(QStringLiteral("Това е файл с данните на програмата; изберете CSV или JSON"));
        return false;
    }
    // A pipe would hold the window until another program writes into it, a device such as /dev/zero for ever.
    if (const QFileInfo chosen(path); chosen.exists() && !chosen.isFile()) {
        Boxes::ShowErrorSentence(EInOutError::ofInput(QStringLiteral("не е обикновен файл")).textNaming(path));
        return false;
    }
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        Boxes::ShowErrorSentence(EInOutError::ofInput(input.errorString()).textNaming(path));
        return false;
    }
    // A file of a million rows takes seconds to check and to write: off the window's thread, with its progress
    // shown and "Отказ"; a stop while checking writes nothing.
    ImportPlan plan;
    try {
        // Checked first, the loans not held; written as the file is read again.
        if (!runWithProgress(
                parent, QStringLiteral("Проверка на %1").arg(QFileInfo(path).fileName()), [&](Progress& progress) {
                    plan = input.isSequential() ? readImport(input, &progress) : checkImport(input, &progress);
                }))
            return false;
    } catch (const EInOutError& failure) {
        if (failure.of() != EInOutError::Of::Input)
            throw;
        Boxes::ShowErrorSentence(failure.textNaming(path));
        return false;
    }
    if (!plan.problems.empty()) {
        Boxes::ShowError(problemsText(plan));
        return false;
    }
    if (plan.count() == 0) {
        Boxes::ShowMessage(QStringLiteral("В %1 няма заеми за внос.").arg(path));
        return false;
    }
    const QString preview = QString::fromUtf8(importPreview(plan, peopleShown, rowsShown));
    if (!Boxes::ConfirmYes(QStringLiteral("%1\nДа добавя ли заемите?").arg(preview)))
        return false;
    // A stop while writing puts the files back as they were.
    ImportWritten written;
    if (!runWithProgress(parent, QStringLiteral("Запис на заемите"),
                         [&](Progress& progress) { written = writeImport(folder, plan, &input, &progress); }))
        return false;
    Boxes::ShowMessage(
        QStringLiteral("Добавени заеми: %1; нови заглавия в каталога: %2.").arg(written.loans).arg(written.newTitles));
    return true;
}
