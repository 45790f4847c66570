#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Shows the window, or brings it to the front when it shows already.
    void showInFront();

private:
    void OKButtonClick(); // "OK"

    std::unique_ptr<Ui::TAboutBox> ui;
};
