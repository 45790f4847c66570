/*
 * Runs the program's windows inside a test and plays the user. A run creates the windows on its
 * data folder and activates the main one; keys and clicks are then sent to the widgets, while a
 * timer answers the message boxes they open. For tests started as root it also prepares a home and
 * copies of programs, then changes the process to nobody, which has to happen before anything
 * reads the environment.
 */
#include "WindowTest.h"

#include "store/files/LoanFile.h"
#include "store/text/Win1251.h"
#include "ui/adapter/ListView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstdlib>

#include <unistd.h>

BoxAnswerer::BoxAnswerer() {
    // The timer also fires inside a modal box's own event loop, so a box is answered even while
    // the test is blocked in the call that opened it.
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
    // A press may process events and let the timer fire again; m_answering keeps the same box from
    // taking a second planned answer.
    if (!box || !box->isVisible() || m_answering || (m_press && !box->isActiveWindow()))
        return;
    SeenBox seen{box->windowTitle(), box->text(), box->icon(), {}, box->textFormat()};
    QAbstractButton* chosen = nullptr;
    const QString answer = m_planned.isEmpty() ? QString() : m_planned.takeFirst();
    for (QAbstractButton* button : box->buttons()) {
        seen.buttons << button->text();
        // With no answer planned the first button wins. A planned text that no button bears leaves
        // this null, and the first button is taken after the loop, so the box closes either way.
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
    // The windows go while the box answerer and the folder still live, so a box opened during
    // destruction is answered too.
    windows.reset();
}

void typeText(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        // Qt's codes for Latin letters are those of the capitals: 'a' gives 0x41, Key_A, while the
        // text sent along stays small.
        const auto key = Qt::Key(character.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(character), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(character), Qt::NoModifier);
    }
}

void retype(QWidget* widget, const QString& text) {
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    // Typing replaces the selection, but an empty text types nothing and would leave the old one
    // standing.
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
    // Pending layout is taken in before scrolling, and the scrolling before rowRect is read;
    // otherwise the click could land where the row used to be.
    QApplication::processEvents();
    list->scrollTo(list->model()->index(row, 0));
    QApplication::processEvents();
    const QRect rect = list->rowRect(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, QPoint(rect.left() + 30, rect.center().y()));
}

void clickListBlank(TListView* list) {
    QApplication::processEvents();
    // Three pixels above the lower edge is blank only while the rows do not fill the list.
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

// "a\nb" becomes "a\r\nb\r\n"; a text that already ends in a newline gets one more, empty line.
QByteArray itemsText(const char* utf8Lines) {
    QByteArray text;
    for (const QString& line : QString::fromUtf8(utf8Lines).split(QLatin1Char('\n')))
        text += toWin1251(line) + "\r\n";
    return text;
}

namespace {

constexpr uid_t nobody = 65534;
QString placeOfNobody; // with the programs copied into bin/, and home/

void removePlaceOfNobody() {
    QDir(placeOfNobody).removeRecursively();
}

// A folder of nobody's own in `parent`.
QString folderOfNobody(const QString& parent, const char* name, QFile::Permissions permissions) {
    const QString path = parent + QLatin1Char('/') + QLatin1String(name);
    if (!QDir().mkpath(path) || !QFile::setPermissions(path, permissions) ||
        chown(QFile::encodeName(path).constData(), nobody, nobody) != 0)
        qFatal("cannot make %s", qPrintable(path));
    return path;
}

} // namespace

void dropRootPrivileges(const QStringList& programs) {
    // For an ordinary user placeOfNobody stays empty, and programToStart then returns the path it
    // was given.
    if (geteuid() != 0)
        return;
    QByteArray place = QFile::encodeName(QDir::tempPath()) + "/korvanta-nobody-XXXXXX";
    // mkdtemp writes the final name over the X's in `place`, and makes the folder with mode 0700,
    // which is widened below.
    if (!mkdtemp(place.data()) || chown(place.constData(), nobody, nobody) != 0)
        qFatal("cannot make a place for nobody in %s", qPrintable(QDir::tempPath()));
    placeOfNobody = QFile::decodeName(place);
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(placeOfNobody, everyone);
    const QString bin = folderOfNobody(placeOfNobody, "bin", everyone);
    for (const QString& program : programs) {
        const QString copy = bin + QLatin1Char('/') + QFileInfo(program).fileName();
        if (!QFile::copy(program, copy) || !QFile::setPermissions(copy, everyone))
            qFatal("cannot copy %s for nobody", qPrintable(program));
    }
    const QString home = folderOfNobody(placeOfNobody, "home", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString runtime = folderOfNobody(home, ".runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Without these, programs following the XDG rules fall back to folders under the new HOME.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qunsetenv(name);
    // The group changes first, since after setuid the right to change it is gone.
    if (setgid(nobody) != 0 || setuid(nobody) != 0 || chdir(QFile::encodeName(home).constData()) != 0)
        qFatal("cannot drop root privileges");
    // This runs as nobody. The copied programs still belong to root, but deleting them takes
    // rights on their folder, which nobody owns.
    std::atexit(removePlaceOfNobody);
}

QString programToStart(const QString& program) {
    return placeOfNobody.isEmpty() ? program : placeOfNobody + "/bin/" + QFileInfo(program).fileName();
}
