#include "ui/Startup.h"

#include "store/files/SystemFile.h"
#include "ui/adapter/Accessibility.h"

#include <QApplication>
#include <QScreen>
#include <QShortcut>
#include <QThread>

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

// The pictures live in a static library, so they are registered by hand.
static void registerPictures() {
    Q_INIT_RESOURCE(korvanta);
}

// The windows are laid out for a narrow 8-point dialog font; a condensed sans keeps every text whole.
static void useDialogFont() {
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans Condensed"), 8));
}

// While another copy of the program holds a file, the windows go on painting; what the user types or
// clicks waits until the file is free or the wait is given up. A file read on a thread of its own waits,
// and so does the reading that starts before the application.
static void paintWhileWaitingForFiles() {
    setWhileWaitingForALock([] {
        const QCoreApplication* application = QCoreApplication::instance();
        if (application && QThread::currentThread() == application->thread())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

// The menu entry's id, so that docks group the windows under it, and the disc drawn for every size a task
// switcher or a menu may ask for.
static void identifyToTheDesktop() {
    QGuiApplication::setDesktopFileName(QStringLiteral("bg.korvanta.Korvanta"));
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/app/korvanta-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

DataFolder startedIn() {
    return DataFolder(startFolder());
}

TForm1Reading startReadingFiles(const DataFolder& folder) {
    paintWhileWaitingForFiles();
    return TForm1Reading::start(folder);
}

// A logout ends the program with SIGTERM (a closed terminal with SIGHUP): it ends as when its last window
// closes, its event loop left, so that the overview keeps its size and place. The signal only writes a byte
// that the event loop reads.
static int endingSignal[2] = {-1, -1};

static void endCalmlyOnSignals() {
    if (endingSignal[0] >= 0 || ::pipe2(endingSignal, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(endingSignal[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        while (::read(endingSignal[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction ending {};
    ending.sa_handler = [](int) {
        const int saved = errno;
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(endingSignal[1], &byte, 1);
        errno = saved;
    };
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP})
        ::sigaction(signal, &ending, nullptr);
}

static void prepareApplication() {
    endCalmlyOnSignals();
    registerPictures();
    identifyToTheDesktop();
    installAccessibility();
    useDialogFont();
}

// A key a mouse user never meets: the main window stays as it is laid out.
static void openOverviewByKey(KorvantaWindows& windows) {
    TForm1* mainWindow = windows.Form1.get();
    auto* key = new QShortcut(QKeySequence(overviewKey), mainWindow);
    QObject::connect(key, &QShortcut::activated, mainWindow, [&windows] {
        if (!windows.Overview)
            windows.Overview = std::make_unique<OverviewWindow>(windows.Form1->dataFolder());
        windows.Overview->showInFront();
    });
    mainWindow->setAccessibleDescription(
        QStringLiteral("%1: преглед на заемите").arg(QKeySequence(overviewKey).toString(QKeySequence::NativeText)));
}

std::unique_ptr<LoanFileWatch> startFollowingLoans(const DataFolder& folder) {
    return std::make_unique<LoanFileWatch>(folder);
}

std::unique_ptr<OverviewWindow> showOverviewAlone(const DataFolder& folder, std::unique_ptr<LoanFileWatch> watch) {
    prepareApplication();
    auto overview =
        std::make_unique<OverviewWindow>(folder, watch ? std::move(watch) : std::make_unique<LoanFileWatch>(folder));
    overview->showInFront();
    return overview;
}

std::unique_ptr<KorvantaWindows> createWindows(TForm1Reading reading) {
    prepareApplication();
    auto windows = std::make_unique<KorvantaWindows>();
    windows->Form1 = std::make_unique<TForm1>(std::move(reading));
    windows->Form1->FormCreate();
    TForm1* mainWindow = windows->Form1.get();
    windows->Form2 = new TForm2(mainWindow->dataFolder(), *mainWindow, mainWindow);
    windows->AboutBox = std::make_unique<TAboutBox>();
    QObject::connect(mainWindow, &TForm1::searchWindowWanted, windows->Form2, &TForm2::showSearch);
    QObject::connect(mainWindow, &TForm1::aboutWindowWanted, windows->AboutBox.get(), &TAboutBox::showInFront);
    openOverviewByKey(*windows);
    return windows;
}

void showMainWindow(KorvantaWindows& windows) {
    TForm1& mainWindow = *windows.Form1;
    mainWindow.FormShow();
    mainWindow.move(mainWindow.screen()->availableGeometry().center() - mainWindow.rect().center());
    mainWindow.show();
}
