#pragma once

#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/overview/OverviewWindow.h"

#include <memory>

// The program's three windows, alive until it ends.
struct KorvantaWindows {
    std::unique_ptr<TForm1> Form1;
    TForm2* Form2 = nullptr; // a tool window of Form1, which owns it
    std::unique_ptr<TAboutBox> AboutBox;
    std::unique_ptr<OverviewWindow> Overview; // made when first asked for
};

// The key that opens the overview from the main window, or raises it while it is open.
inline constexpr QKeyCombination overviewKey = Qt::CTRL | Qt::Key_3;

// The folder the program is started in: the launcher starts it in the data folder, and the windows read
// and write the files there for as long as they run.
DataFolder startedIn();
// Starts reading what the main window shows at start from `folder`; called as early as can be, so that the
// reading goes on while the application starts.
TForm1Reading startReadingFiles(const DataFolder& folder = startedIn());
// Creates the main window (running its creation steps), then the search and About windows, hidden; all
// of them use the folder `reading` reads.
std::unique_ptr<KorvantaWindows> createWindows(TForm1Reading reading = startReadingFiles());
// Starts reading the loan file of `folder` for the overview alone, as early as can be, so that the reading
// goes on while the application starts.
std::unique_ptr<LoanFileWatch> startFollowingLoans(const DataFolder& folder = startedIn());
// The overview alone, as `korvanta --overview` opens it, shown, on the files of `folder`, read by `watch`
// when given.
std::unique_ptr<OverviewWindow> showOverviewAlone(const DataFolder& folder = startedIn(),
                                                  std::unique_ptr<LoanFileWatch> watch = nullptr);
// Runs the main window's show steps and shows it.
void showMainWindow(KorvantaWindows& windows);
