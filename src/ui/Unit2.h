#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TForm2;
}
class TForm1;

// The search window: who has a given thing. It never blocks the main window.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(TForm1* mainWindow);
    ~TForm2() override;

    // Shows the window over the main window (to the front if it is showing) with its fields reset.
    void showSearch();

private:
    void BitBtn2Click();
    void BitBtn1Click();

    std::unique_ptr<Ui::TForm2> ui;
    TForm1* m_mainWindow;
};
