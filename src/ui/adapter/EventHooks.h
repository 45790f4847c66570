#pragma once

// Mouse, enter and exit events of controls as the windows' handlers take them: a label's move or click
// that goes no further, and a control entered or left only when the focus moves between controls.

#include <QEvent>

#include <functional>

class QObject;
class QWidget;

// What becomes of a hooked mouse event once its handler has run.
enum class MouseEvent {
    Taken,   // it reaches no parent: a label's move is not also a move over the panel beneath it
    PassedOn // the control still gets it: a list view keeps its hot tracking and its drag selection
};

// Calls `handler` with the target when `target` receives a mouse event of `type`; a click is a left-button
// release inside the target.
void onEvent(QObject* target, QEvent::Type type, std::function<void(QObject* sender)> handler,
             MouseEvent after = MouseEvent::Taken);
// Calls `enter` when the focus moves to `control` from another control of its window and `exit` when it
// moves on. A box, a drop-down list or another window taking the focus and giving it back moves it
// between no controls: the control stays entered meanwhile.
void onEnterExit(QWidget* control, std::function<void(QObject* sender)> enter,
                 std::function<void(QObject* sender)> exit);
// Removes every hook below `window`: a window being destroyed must not get the focus changes that its
// own destruction causes.
void dropEventHooks(QWidget* window);
