#include "store/files/SystemFile.h"
#include "ui/Startup.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

// Qt aborts when it finds no display to open; a user is told plainly instead.
static bool hasGraphicalSession() {
    // A variable set to nothing counts as not set. QT_QPA_PLATFORM is accepted too, since a
    // platform such as offscreen needs no display.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int main(int argc, char* argv[]) {
    if (!hasGraphicalSession()) {
        std::fputs("Корванта има нужда от графична среда: не е зададен нито DISPLAY, нито WAYLAND_DISPLAY.\n"
                   "Korvanta needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n",
                   stderr);
        return 1;
    }
    // A save over the file size limit would end the program halfway through its write; ignored, the write
    // fails as on a full disk and the file is cut back.
    std::signal(SIGXFSZ, SIG_IGN);
    keepFreedMemoryInOneHeap();
    const DataFolder folder = startedIn(); // the launcher starts the program in the data folder
    const bool overdue = argc == 2 && std::strcmp(argv[1], "--overdue") == 0;
    if (argc == 2 && (std::strcmp(argv[1], "--overview") == 0 || overdue)) {
        auto following = startFollowingLoans(folder);
        QApplication application(argc, argv);
        const auto overview = showOverviewAlone(folder, std::move(following));
        if (overdue) // as a reminder's action opens it
            overview->showOverdue();
        return application.exec();
    }
    TForm1Reading reading = startReadingFiles(folder);
    QApplication application(argc, argv);
    const auto windows = createWindows(std::move(reading));
    showMainWindow(*windows);
    return application.exec();
}
