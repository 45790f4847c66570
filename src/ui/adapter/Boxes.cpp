#include "ui/adapter/Boxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

QString applicationTitle() {
    const QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // A file named "myTool.v2.exe" gives "myTool" here and "mytool" below: the first letter keeps
    // its case.
    const QString name = fileName.section(QLatin1Char('.'), 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

namespace Boxes {
namespace {

Responder responder;

// A box with the text, an OK button and the application's title.
void showBox(Kind kind, QMessageBox::Icon icon, const QString& text) {
    if (responder) {
        responder(kind, text);
        return;
    }
    QMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK")); // as laid out, whatever Qt's translation says
    box.setTextFormat(Qt::PlainText); // texts from the files must never show as markup or links
    box.exec();
}

} // namespace

void setResponder(Responder newResponder) {
    responder = std::move(newResponder);
}

void ShowMessage(const QString& text) {
    showBox(Kind::Message, QMessageBox::NoIcon, text);
}

bool ConfirmYes(const QString& text) {
    if (responder)
        return responder(Kind::Confirmation, text);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    // Anything but a click on Yes, closing the box included, counts as No.
    return box.clickedButton() == yes;
}

void ShowError(const QString& text) {
    // The text is finished first, so a responder gets it as the box would show it.
    showBox(Kind::Error, QMessageBox::Critical, errorBoxText(text));
}

void ShowErrorSentence(const QString& text) {
    ShowError(text.isEmpty() ? text : text.front().toUpper() + text.mid(1));
}

} // namespace Boxes
