#include "Startup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const auto windows = createWindows();
    showMainWindow(*windows);
    return application.exec();
}
