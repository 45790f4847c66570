#pragma once

#include <QPoint>
#include <QString>

#include <initializer_list>

class QWidget;
typedef struct _XDisplay Display;

// Input as the X server delivers it to the program (XTest): key presses pass the shortcut map, an open
// drop-down list and window activation exactly as a user's do. Needs the xcb platform on an X server.
class RealInput {
public:
    RealInput();
    ~RealInput();
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    // Keys by their X names ("Return", "Escape", "Down", "F4"), modifiers held around them ("Alt_L").
    void key(const char* name, std::initializer_list<const char*> modifiers = {});
    // Small Latin letters, digits and spaces.
    void type(const QString& text);
    void moveTo(QWidget* widget, QPoint at);
    void click(QWidget* widget, QPoint at);
    void click(QWidget* widget);
    void press(QWidget* widget, QPoint at);
    void release();

private:
    void keyEvent(const char* name, bool down);
    void settle();
    Display* m_display;
};
