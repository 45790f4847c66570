#pragma once

#include "Fixtures.h"
#include "WorkFolder.h"
#include "store/files/SystemFile.h"
#include "ui/Startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

class QAbstractButton;
class TListView;

// A message box as the user saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    Qt::TextFormat format;
};

// Answers every modal message box while it lives, so no test can hang on one: each box takes the next
// planned answer (a button text); a box nobody planned for is recorded and closed with its first button.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer();
    void plan(const QStringList& answers) { m_planned += answers; }
    const QList<SeenBox>& seen() const { return m_seen; }
    QStringList texts() const;
    void forget() { m_seen.clear(); }
    // Presses the answer as a user would, once the box has become the active window.
    void pressWith(std::function<void(QAbstractButton*)> press) { m_press = std::move(press); }

private:
    void answerOpenBox();
    QTimer m_poll;
    std::function<void(QAbstractButton*)> m_press;
    bool m_answering = false;
    QStringList m_planned;
    QList<SeenBox> m_seen;
};

// One run of the program on a fresh folder of data: files are written first, then `start` creates and
// shows the windows through the program's own start-up.
class ProgramRun {
public:
    WorkFolder folder;
    BoxAnswerer boxes;
    std::unique_ptr<KorvantaWindows> windows;

    void start();
    ~ProgramRun();

    TForm1* form1() const { return windows->Form1.get(); }
    template <typename T> T* find(const char* name) const { return findIn<T>(form1(), name); }
    template <typename T> static T* findIn(QWidget* window, const char* name) {
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
};

// Input as a user gives it.
void typeText(QWidget* widget, const QString& text);
// Selects all of a field's text and types over it.
void retype(QWidget* widget, const QString& text);
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void clickWidget(QWidget* widget);
void moveMouseOver(QWidget* widget);
void clickListItem(TListView* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void clickListBlank(TListView* list);
void focusWidget(QWidget* widget);
// Until the overview has taken in its first reading of the loan file, which it makes off its thread.
void waitForLoans(OverviewWindow* overview);

QByteArray itemsText(const char* utf8Lines); // CR LF after each line, in Windows-1251

// Window tests run as an ordinary user, so that file permissions hold for them as for a user. Run as root,
// a test becomes nobody, with a home of its own that it stands in; the build folder may lie where nobody
// cannot enter (a clone in a home folder of mode 0700), so each of `programs` that the test starts (with the
// files it starts beside it) is copied first to a place nobody reaches.
void dropRootPrivileges(const QStringList& programs = {});
// Where a program of the build named to dropRootPrivileges is started from.
QString programToStart(const QString& program);

#define KORVANTA_WINDOW_TEST_MAIN(TestClass, ...)                                                                      \
    int main(int argc, char* argv[]) {                                                                                 \
        dropRootPrivileges({__VA_ARGS__});                                                                             \
        keepFreedMemoryInOneHeap();                                                                                    \
        QApplication application(argc, argv);                                                                          \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
