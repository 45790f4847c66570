#include "WindowTest.h"

#include "store/LoanFile.h"
#include "store/Win1251.h"
#include "ui/adapter/ListView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <unistd.h>

BoxAnswerer::BoxAnswerer() {
    connect(&m_poll, &QTimer::timeout, this, &BoxAnswerer::answerOpenBox);
    m_poll.start(10);
}

QStringList BoxAnswerer::texts() const {
    QStringList result;
    for (const SeenBox& box : m_seen)
        result << box.text;
    return result;
}

void BoxAnswerer::answerOpenBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || m_answering || (m_press && !box->isActiveWindow()))
        return;
    SeenBox seen{box->windowTitle(), box->text(), box->icon(), {}, box->textFormat()};
    QAbstractButton* chosen = nullptr;
    const QString answer = m_planned.isEmpty() ? QString() : m_planned.takeFirst();
    for (QAbstractButton* button : box->buttons()) {
        seen.buttons << button->text();
        if (button->text() == answer || (!chosen && answer.isEmpty()))
            chosen = button;
    }
    m_seen << seen;
    if (!chosen)
        chosen = box->buttons().value(0);
    if (!m_press) {
        chosen->click();
        return;
    }
    m_answering = true;
    m_press(chosen);
    m_answering = false;
}

void ProgramRun::start() {
    windows = createWindows(startReadingFiles(folder.data()));
    showMainWindow(*windows);
    // On a real display the window system activates the window; offscreen nothing does.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (!QTest::qWaitForWindowActive(form1()))
            qFatal("the main window was never activated");
    } else {
        QApplication::setActiveWindow(form1());
    }
    QApplication::processEvents();
}

ProgramRun::~ProgramRun() {
    windows.reset();
}

void typeText(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        const auto key = Qt::Key(character.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(character), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(character), Qt::NoModifier);
    }
}

void retype(QWidget* widget, const QString& text) {
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(widget, Qt::Key_Delete);
    typeText(widget, text);
}

// A user presses keys in the window in front, which a message box just closed may have left inactive here.
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QApplication::setActiveWindow(widget->window());
    QTest::keyClick(widget, key, modifiers);
}

void clickWidget(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
}

void moveMouseOver(QWidget* widget) {
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void clickListItem(TListView* list, int row, Qt::KeyboardModifiers modifiers) {
    QApplication::processEvents();
    list->scrollTo(list->model()->index(row, 0));
    QApplication::processEvents();
    const QRect rect = list->rowRect(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, QPoint(rect.left() + 30, rect.center().y()));
}

void clickListBlank(TListView* list) {
    QApplication::processEvents();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, list->viewport()->height() - 3));
}

void focusWidget(QWidget* widget) {
    widget->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
}

void waitForLoans(OverviewWindow* overview) {
    if (!QTest::qWaitFor([overview] { return overview->hasRead(); }, 10000))
        qFatal("the overview read no loans");
}

QByteArray itemsText(const char* utf8Lines) {
    QByteArray text;
    for (const QString& line : QString::fromUtf8(utf8Lines).split(QLatin1Char('\n')))
        text += toWin1251(line) + "\r\n";
    return text;
}

void dropRootPrivileges() {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        qFatal("cannot drop root privileges");
}
