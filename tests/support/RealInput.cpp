/*
 * Sends key and mouse events to the X server over a connection of its own, separate from Qt's, and
 * so the program receives them back as server input. Typing is a run of key calls, and a click is
 * a press, which moves the pointer first, followed by a release. Key, move, press and release each
 * end by syncing the connection and running the event loop, so the next step starts after the
 * program has had time to react.
 */
#include "RealInput.h"

#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

RealInput::RealInput() : m_display(XOpenDisplay(nullptr)) {
    if (!m_display)
        qFatal("no X server to send input to");
}

RealInput::~RealInput() {
    XCloseDisplay(m_display);
}

void RealInput::keyEvent(const char* name, bool down) {
    const KeySym symbol = XStringToKeysym(name);
    const KeyCode code = XKeysymToKeycode(m_display, symbol);
    // A name can be a valid keysym and still have no key in the current keyboard map, so both
    // results are checked.
    if (symbol == NoSymbol || code == 0)
        qFatal("no key %s", name);
    XTestFakeKeyEvent(m_display, code, down, CurrentTime);
}

void RealInput::key(const char* name, std::initializer_list<const char*> modifiers) {
    // With F4 and Alt_L the server sees Alt_L down, F4 down, F4 up, Alt_L up.
    for (const char* modifier : modifiers)
        keyEvent(modifier, true);
    keyEvent(name, true);
    keyEvent(name, false);
    for (const char* modifier : modifiers)
        keyEvent(modifier, false);
    settle();
}

void RealInput::type(const QString& text) {
    for (const QChar character : text)
        key(character == QLatin1Char(' ') ? "space" : QString(character).toLatin1().constData());
}

void RealInput::moveTo(QWidget* widget, QPoint at) {
    const QPoint global = widget->mapToGlobal(at);
    // Screen -1 means the screen the pointer is already on.
    XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
    settle();
}

void RealInput::press(QWidget* widget, QPoint at) {
    moveTo(widget, at);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    settle();
}

void RealInput::release() {
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    settle();
}

void RealInput::click(QWidget* widget, QPoint at) {
    press(widget, at);
    release();
}

void RealInput::click(QWidget* widget) {
    click(widget, widget->rect().center());
}

// The X server has the events once the connection is synced; the program then reads them in its own time.
void RealInput::settle() {
    XSync(m_display, False);
    QTest::qWait(60);
}
