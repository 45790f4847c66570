#pragma once

#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"

#include <memory>

// The program's three windows, alive until it ends.
struct KorvantaWindows {
    std::unique_ptr<TForm1> Form1;
    TForm2* Form2 = nullptr; // a tool window of Form1, which owns it
    std::unique_ptr<TAboutBox> AboutBox;
};

// How the program keeps memory; called before the application object, which starts threads.
void keepFreedMemory();
// Starts reading what the main window shows at start; called as early as can be, so that the reading goes
// on while the application starts.
TForm1Reading startReadingFiles();
// Creates the main window (running its creation steps), then the search and About windows, hidden.
std::unique_ptr<KorvantaWindows> createWindows(TForm1Reading reading = startReadingFiles());
// Runs the main window's show steps and shows it.
void showMainWindow(KorvantaWindows& windows);
