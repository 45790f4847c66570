/*
 * Shows a fixed-size dialog whose button closes it; showing it again while it is open only brings
 * it forward.
 */
#include "ui/Unit3.h"

#include "ui_Unit3.h"

#include "ui/adapter/Contrast.h"

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutBox>()) {
    ui->setupUi(this);
    keepTextsReadable(this, {ui->Panel1});
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Must follow setupUi, which gives the window its size.
    setFixedSize(size());
    connect(ui->OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showInFront() {
    show();
    raise();
    activateWindow();
}

void TAboutBox::OKButtonClick() {
    close();
}
