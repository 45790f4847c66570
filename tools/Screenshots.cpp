// Shows the program's windows as a user first sees them and saves a picture of each:
// the lending page, the return page, the search window, the About window and the overview's loans and chart.
// Usage: korvanta_screenshots OUTPUT_FOLDER [WIDTHxHEIGHT of the main window] [--palette=dark|high-contrast]
#include "Palettes.h"
#include "ui/Startup.h"
#include "ui/adapter/ListView.h"
#include "ui/overview/OverviewWindow.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace {

// Handling events can post new ones, such as layout and paint requests, so the queue is run
// several times. It does not wait for timers that are due later.
void settle() {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

void save(QWidget* window, const QString& folder, const QString& name) {
    settle();
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Sends only the release, so it works for labels that act on that event. The handler has run by
// the time sendEvent returns; what it posts is left to the next settle().
void clickLabel(QWidget* label) {
    const QPointF inside(2, 2);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, label->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(label, &release);
}

// Settles first so that the list can fill after a page change. An empty list is left alone, and
// the picture then shows no chosen person.
void showFirstPerson(TListView* people) {
    settle();
    if (people->count() == 0)
        return;
    // The events go to the viewport, where a scrolling view receives its mouse input, so the point
    // is mapped from there too.
    const QPointF inside = people->rowRect(0).center();
    QMouseEvent press(QEvent::MouseButtonPress, inside, people->viewport()->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, people->viewport()->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(people->viewport(), &press);
    QApplication::sendEvent(people->viewport(), &release);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The folder is taken from the front and the palette from the back, so what remains is the
    // size: "shots 800x600 --palette=dark" leaves "800x600".
    QStringList arguments = QApplication::arguments().mid(1);
    const QString folder = arguments.isEmpty() ? QStringLiteral(".") : arguments.takeFirst();
    QDir().mkpath(folder);
    const QString paletteOption = QStringLiteral("--palette=");
    if (!arguments.isEmpty() && arguments.constLast().startsWith(paletteOption)) {
        const auto palette = paletteNamed(arguments.takeLast().mid(paletteOption.size()));
        if (!palette) {
            std::fprintf(stderr, "korvanta_screenshots: the palettes are dark and high-contrast\n");
            return 2;
        }
        // Set before the windows are created, so they are built with these colours.
        QApplication::setPalette(*palette);
    }
    // Declared after application, so the windows are destroyed before it, as Qt widgets require.
    const auto windows = createWindows();
    showMainWindow(*windows);
    TForm1* form1 = windows->Form1.get();
    if (!arguments.isEmpty()) {
        const QStringList size = arguments.constFirst().split(QLatin1Char('x'));
        form1->resize(size.value(0).toInt(), size.value(1).toInt());
    }
    // Runs once the event loop below has started. Capturing by reference holds because exec()
    // keeps main's variables alive until quit(). The steps depend on their order, each starting
    // from the state the one before left.
    QTimer::singleShot(500, [&] {
        save(form1, folder, QStringLiteral("lending"));
        clickLabel(form1->findChild<QWidget*>(QStringLiteral("Label9")));
        showFirstPerson(form1->findChild<TListView*>(QStringLiteral("ListView2")));
        save(form1, folder, QStringLiteral("return"));
        // The click must return while the search window is open; a handler that blocked in a modal
        // loop would hold up the save below.
        form1->findChild<QPushButton*>(QStringLiteral("BitBtn4"))->click();
        save(windows->Form2, folder, QStringLiteral("search"));
        windows->Form2->close();
        clickLabel(form1->findChild<QWidget*>(QStringLiteral("Label10")));
        save(windows->AboutBox.get(), folder, QStringLiteral("about"));
        windows->AboutBox->close();
        // Held until the end of the lambda, so the window lives through both of its pictures.
        const auto overview = showOverviewAlone();
        save(overview.get(), folder, QStringLiteral("overview"));
        overview->tabs()->setCurrentIndex(2);
        save(overview.get(), folder, QStringLiteral("overview-chart"));
        application.quit();
    });
    return application.exec();
}
