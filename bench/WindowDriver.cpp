#include "WindowDriver.h"

#include <QDeadlineTimer>

namespace {

// Notes when a widget has been painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// Until the main window is on the screen, laid out and painted, with nothing left to do.
void showPainted(KorvantaWindows& windows) {
    PaintWatch watch(windows.Form1.get());
    showMainWindow(windows);
    QDeadlineTimer deadline(5000);
    while (!watch.painted && !deadline.hasExpired())
        QApplication::processEvents();
    QApplication::processEvents();
    if (!watch.painted)
        qFatal("the main window was not painted");
}

void waitUntilPainted(QWidget* widget) {
    PaintWatch watch(widget);
    QDeadlineTimer deadline(10000);
    while (!watch.painted && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

std::unique_ptr<OverviewWindow> openOverview() {
    auto overview = std::make_unique<OverviewWindow>(startedIn());
    PaintWatch watch(overview.get());
    overview->showInFront();
    QDeadlineTimer deadline(10000);
    while ((!watch.painted || !overview->hasRead()) && !deadline.hasExpired())
        QApplication::processEvents();
    QApplication::processEvents();
    return overview;
}

// The environment the launcher gives the program.
QProcessEnvironment launcherEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.hugetlb=1"));
    return environment;
}
