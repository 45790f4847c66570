#pragma once

// Gives Qt widgets the event semantics the windows' handlers are written against: change events that
// come only from the user, a notebook that announces a page change before it turns, clicks on list
// views and labels, dialog keys, the message boxes and the standard error box.

#include "IoError.h"

#include <QColor>
#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QTreeView>
#include <QVariant>

#include <functional>
#include <new>
#include <vector>


class QAbstractButton;
class QComboBox;
class QLineEdit;
class QStackedWidget;
class QTabBar;

// The program file's name up to its first dot, every letter after the first in lower case.
QString applicationTitle();

namespace Boxes {
enum class Kind { Message, Confirmation, Error };
// Answers boxes without showing them (true is Yes); measurements use it. An empty function shows them.
using Responder = std::function<bool(Kind, const QString& text)>;
void setResponder(Responder responder);

void ShowMessage(const QString& text);
// The Yes/No box captioned "Confirm"; true when the answer is Yes.
bool ConfirmYes(const QString& text);
// The standard error box: the text, with a full stop added when its last character sorts after one.
void ShowError(const QString& text);
} // namespace Boxes

// Runs an event handler: an I/O failure, or memory running out, abandons the rest of it and shows the
// standard error box.
template <typename Handler> void guarded(Handler&& handler) {
    try {
        handler();
    } catch (const EInOutError& error) {
        Boxes::ShowError(error.text());
    } catch (const std::bad_alloc&) {
        Boxes::ShowError(QStringLiteral("Out of memory"));
    }
}

// What becomes of a hooked mouse event once its handler has run.
enum class MouseEvent {
    Taken,   // it reaches no parent: a label's move is not also a move over the panel beneath it
    PassedOn // the control still gets it: a list view keeps its hot tracking and its drag selection
};

// Calls `handler` with the target when `target` receives a mouse event of `type`.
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

// A tabbed notebook: a tab bar over a stack of pages captioned by their window titles. It raises
// `change` before it turns, while the page being left is still active, and never for the page shown.
class Notebook : public QObject {
    Q_OBJECT
public:
    Notebook(QTabBar* tabs, QStackedWidget* pages);
    QString activePage() const;
    void setActivePage(const QString& caption);

signals:
    void change();

private:
    void turnTo(int index);
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
};

// Events of an editable combo box: `keyDown` before the key reaches the text; `click` then `change` when
// the user picks an item (from the list or with the arrow keys); `change` when the user edits the text.
// Setting the text from the program raises nothing. Qt's own completion and insert-on-Enter are off.
class ComboBoxEvents : public QObject {
    Q_OBJECT
public:
    explicit ComboBoxEvents(QComboBox* combo);

signals:
    void keyDown(int virtualKey);
    void click();
    void change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void picked();
    QComboBox* m_combo;
    bool m_pickExpected = false;
};

// Virtual key codes that handlers look at.
enum VirtualKey { VK_BACK = 8, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32, VK_DELETE = 46 };

// Enter presses the focused push button, else the default button; Esc presses the cancel button; each
// only while that button is visible and enabled.
void installDialogKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton);

// One row of a list view: the caption and its sub-items, an image of ImageList1, and data of the
// program's own that the row carries unseen.
struct TListItem {
    QStringList texts;
    int image = -1;
    QVariant data;
};

class TListModel;

// A report-style list view with hot tracking. Its rows live in a model of plain values, so that tens of
// thousands of them come and go quickly; a sorted list keeps its rows in the locale's order of captions.
// `click` comes after a left click has changed the selection, on a row or on empty space.
class TListView : public QTreeView {
    Q_OBJECT
    Q_PROPERTY(QStringList columns READ columns WRITE setColumns)
    Q_PROPERTY(bool sorted READ isSorted WRITE setSorted)

public:
    explicit TListView(QWidget* parent = nullptr);

    QStringList columns() const;
    void setColumns(const QStringList& titles);
    void setColumnWidths(std::initializer_list<int> widths);
    bool isSorted() const { return m_sorted; }
    void setSorted(bool sorted) { m_sorted = sorted; }

    int count() const;
    const TListItem& item(int row) const;
    QStringList captions(int column = 0) const;
    bool isSelected(int row) const;
    std::vector<int> selectedRows() const;
    void select(int row);
    QRect rowRect(int row) const;

    void clear();
    // A sorted list puts the rows into their places; an unsorted one adds them at the end.
    void addItems(std::vector<TListItem> items);
    // The other rows keep their selection: none is selected in place of the removed one.
    void removeRow(int row);
    // Enter and Space on the current row select it and raise `click`, as a click on it does.
    void setClickedByKeys(bool clicked) { m_clickedByKeys = clicked; }

signals:
    void click();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isClickKey(const QEvent* event) const;
    bool isCut(const QModelIndex& index);
    TListModel* m_model;
    bool m_sorted = false;
    bool m_clickedByKeys = false;
};

// A date picker whose day changes from its calendar or with the arrow keys only: typed text is not parsed.
void ignoreTypedText(QWidget* picker);

// Refuses, as an 8-bit control would, any character that has no Windows-1251 form.
void acceptOnlyWin1251(QLineEdit* edit);
void acceptOnlyWin1251(QComboBox* combo);

// Colours as the windows set them: the text of a label or button, the background of an edit field.
void setFontColor(QWidget* widget, const QColor& color);
QColor fontColor(const QWidget* widget);
void setColor(QWidget* widget, const QColor& color);
QColor color(const QWidget* widget);

// ImageList1: 0 disc, 1 person, 2 book, 3 other, 4 money.
namespace ImageList {
enum Index { Disc = 0, Person = 1, Book = 2, Other = 3, Money = 4 };
QIcon icon(int index);
QPixmap bitmap(int index);
} // namespace ImageList
