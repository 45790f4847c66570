#pragma once

// The real windows driven as a user drives them, offscreen, on a copy of a dataset.

#include "Datasets.h"
#include "store/text/Win1251.h"
#include "ui/Startup.h"
#include "ui/adapter/Boxes.h"
#include "ui/adapter/ListView.h"
#include "ui/overview/OverviewWindow.h"

#include <QApplication>
#include <QLabel>
#include <QProcessEnvironment>
#include <QTest>

#include <memory>

// Until the main window is on the screen, laid out and painted, with nothing left to do.
void showPainted(KorvantaWindows& windows);

// Until `widget` has been painted (for ten seconds at most).
void waitUntilPainted(QWidget* widget);

// The overview opened on the folder the benchmark runs in, painted, with the loans still out read and shown.
std::unique_ptr<OverviewWindow> openOverview();

// The environment the launcher gives the program.
QProcessEnvironment launcherEnvironment();

// The program started in a copy of a dataset, its windows shown, message boxes answered at once.
class Program {
public:
    explicit Program(int loans) : m_copy(loans) {
        Boxes::setResponder([](Boxes::Kind, const QString&) { return true; });
        windows = createWindows();
        showPainted(*windows);
    }
    ~Program() { Boxes::setResponder({}); }
    template <typename T> T* find(const char* name) const {
        return windows->Form1->findChild<T*>(QString::fromLatin1(name));
    }
    void openReturnPage() { release(find<QLabel>("Label9")); }
    // Scrolls the person's row into sight and returns where a click hits it.
    QPoint showPerson(const QByteArray& name) {
        auto* people = find<TListView>("ListView2");
        const int person = int(people->captions().indexOf(fromWin1251(name)));
        people->scrollTo(people->model()->index(person, 0));
        QApplication::processEvents();
        const QRect shown = people->rowRect(person);
        return QPoint(shown.left() + 20, shown.center().y());
    }
    void clickPeopleList(QPoint at) {
        QTest::mouseClick(find<TListView>("ListView2")->viewport(), Qt::LeftButton, {}, at);
    }
    void clickPerson(const QByteArray& name) { clickPeopleList(showPerson(name)); }
    static void release(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2)); }

    std::unique_ptr<KorvantaWindows> windows;

private:
    WorkCopy m_copy;
};
