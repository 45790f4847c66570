/*
 * Turns Qt's mouse and focus events into plain handler calls by means of event filters. Each hook
 * is a child of the object it watches, so it goes when that object goes and can be found again in
 * the window's object tree. A mouse hook may stop the event after its handler has run; a focus
 * hook only observes, remembering whether its control counts as entered.
 */
#include "ui/adapter/EventHooks.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

// Every hook a window installs, so that the window can drop them all when it goes.
class Hook : public QObject {
public:
    explicit Hook(QObject* target) : QObject(target) { target->installEventFilter(this); }
};

class MouseHook : public Hook {
public:
    MouseHook(QObject* target, QEvent::Type type, std::function<void(QObject*)> handler, MouseEvent after)
        : Hook(target), m_type(type), m_handler(std::move(handler)), m_after(after) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != m_type)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool click = event->type() == QEvent::MouseButtonRelease;
        // Only a release is tested for button and place. Qt sends it to the widget that was
        // pressed, so it may lie outside that widget's rectangle.
        if (!click || (mouse->button() == Qt::LeftButton &&
                       static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())))
            m_handler(watched);
        // With Taken, a release that was no click is withheld from the target too.
        return m_after == MouseEvent::Taken;
    }

private:
    QEvent::Type m_type;
    std::function<void(QObject*)> m_handler;
    MouseEvent m_after;
};

class FocusHook : public Hook {
public:
    FocusHook(QWidget* control, std::function<void(QObject*)> enter, std::function<void(QObject*)> exit)
        : Hook(control), m_enter(std::move(enter)), m_exit(std::move(exit)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        const auto* focus = static_cast<QFocusEvent*>(event);
        // The window's own focus stays on the control while a box, a drop-down list or another window
        // has the keyboard; only the first activation of the window enters a control that way.
        const bool windowSwitch =
            focus->reason() == Qt::ActiveWindowFocusReason || focus->reason() == Qt::PopupFocusReason;
        if (focus->gotFocus() && !(windowSwitch && m_entered)) {
            // Set before the handler runs, so that a focus change the handler itself causes is
            // judged by the new state.
            m_entered = true;
            m_enter(watched);
        } else if (focus->lostFocus() && !windowSwitch && m_entered) {
            m_entered = false;
            m_exit(watched);
        }
        return false;
    }

private:
    std::function<void(QObject*)> m_enter;
    std::function<void(QObject*)> m_exit;
    bool m_entered = false;
};

} // namespace

void onEvent(QObject* target, QEvent::Type type, std::function<void(QObject*)> handler, MouseEvent after) {
    // Without tracking, Qt reports moves only while a button is held.
    if (type == QEvent::MouseMove)
        static_cast<QWidget*>(target)->setMouseTracking(true);
    new MouseHook(target, type, std::move(handler), after);
}

void onEnterExit(QWidget* control, std::function<void(QObject*)> enter, std::function<void(QObject*)> exit) {
    new FocusHook(control, std::move(enter), std::move(exit));
}

void dropEventHooks(QWidget* window) {
    for (QObject* child : window->findChildren<QObject*>()) {
        // Hook declares no meta-object of its own, so dynamic_cast picks it out.
        if (dynamic_cast<Hook*>(child))
            delete child;
    }
}
