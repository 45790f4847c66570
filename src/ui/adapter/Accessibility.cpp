#include "ui/adapter/Accessibility.h"

#include "ui/adapter/ListView.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTabBar>

#include <utility>

namespace {

const char* activatableProperty = "korvantaActivatable";

// A click as the label's hook takes it: a left-button release inside the label.
void clickLabel(QLabel* label) {
    const QPointF inside = QRectF(label->rect()).center();
    QMouseEvent release(QEvent::MouseButtonRelease, inside, label->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(label, &release);
}

class ActivatableLabel : public QAccessibleWidget {
public:
    explicit ActivatableLabel(QLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction())
            clickLabel(static_cast<QLabel*>(widget()));
    }
};

// The option the field's text names, as a reader hears it chosen: the current item while its text is the
// field's, else the item of that text, if any (the windows set a field's text without choosing its item).
QModelIndex chosenOption(const QComboBox* combo) {
    int row = combo->currentIndex();
    if (row < 0 || combo->itemText(row) != combo->currentText())
        row = combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    return combo->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
}

// The selection of a combo box's closed list, which a reader hears as the option chosen: Qt leaves it
// wherever the open list left it. The open list shows Qt's own choice, which stays.
class ChosenOption {
public:
    void select(QComboBox* combo) {
        QAbstractItemView* list = combo->view();
        if (list->isVisible() || isSelected(combo))
            return;
        const QModelIndex chosen = chosenOption(combo);
        QItemSelectionModel* selection = list->selectionModel();
        if (chosen.isValid()) {
            selection->select(chosen, QItemSelectionModel::ClearAndSelect);
        } else {
            selection->clearSelection();
            m_namingNone = {combo->currentText(), combo->count()};
        }
    }

private:
    // Finding the option of a text looks through every option: the person field's may be a hundred
    // thousand names. A reader walks the tree far more often than the text changes.
    bool isSelected(const QComboBox* combo) const {
        const QModelIndexList selected = combo->view()->selectionModel()->selectedIndexes();
        if (selected.isEmpty())
            return m_namingNone == std::pair(combo->currentText(), combo->count());
        return selected.size() == 1 && selected.first().data().toString() == combo->currentText();
    }

    std::pair<QString, int> m_namingNone{QString(), -1}; // the text last found to name no option, and the count
};

// Qt's own interface of an object, every call passed on to it: the base of those that change a few of them.
class PassedToQts : public QAccessibleInterface {
public:
    explicit PassedToQts(QAccessibleInterface* qts) : m_qts(qts) {}

    bool isValid() const override { return m_qts->isValid(); }
    QObject* object() const override { return m_qts->object(); }
    QWindow* window() const override { return m_qts->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        return m_qts->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return m_qts->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return m_qts->childAt(x, y); }
    QAccessibleInterface* parent() const override { return m_qts->parent(); }
    QAccessibleInterface* child(int index) const override { return m_qts->child(index); }
    int childCount() const override { return m_qts->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return m_qts->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return m_qts->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { m_qts->setText(t, text); }
    QRect rect() const override { return m_qts->rect(); }
    QAccessible::Role role() const override { return m_qts->role(); }
    QAccessible::State state() const override { return m_qts->state(); }
    QColor foregroundColor() const override { return m_qts->foregroundColor(); }
    QColor backgroundColor() const override { return m_qts->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return m_qts->interface_cast(type); }

protected:
    QAccessibleInterface* const m_qts;
};

// Qt's own interface of a combo box (its list of options as a child, the text part of an editable one as a
// second, the open list with its events), but named by the field's label: on Linux Qt names a combo box by
// its text, which a reader then hears twice, as name and as value.
class NamedComboBox : public PassedToQts {
public:
    using PassedToQts::PassedToQts;

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && !combo()->accessibleName().isEmpty())
            return combo()->accessibleName();
        return m_qts->text(t);
    }
    // A reader reaches the options through the list, its first child.
    QAccessibleInterface* child(int index) const override {
        if (index == 0)
            m_chosen.select(combo());
        return m_qts->child(index);
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(object()); }
    mutable ChosenOption m_chosen;
};

// Qt's own interface of a tab, but focused only while its tab bar has the focus: Qt says the current tab is
// focused wherever the focus is, and a reader hears a second control focused beside the one that is.
class TabOfABar : public PassedToQts {
public:
    // `qts`: Qt's, which its tab bar's interface keeps.
    TabOfABar(QAccessibleInterface* qts, QTabBar* bar) : PassedToQts(qts), m_bar(bar) {}
    QAccessible::State state() const override {
        QAccessible::State state = m_qts->state();
        state.focused = state.focused && m_bar && m_bar->hasFocus();
        return state;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    bool isValid() const override { return m_bar && m_qts->isValid(); }

private:
    QPointer<QTabBar> m_bar;
};

// Qt's own interface of a tab bar, its tabs as TabOfABar.
class FocusedTabs : public PassedToQts {
public:
    FocusedTabs(QAccessibleInterface* qts, QTabBar* bar) : PassedToQts(qts), m_bar(bar) {}
    ~FocusedTabs() override {
        for (TabOfABar* tab : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(tab));
    }
    QAccessibleInterface* child(int index) const override { return tabOf(m_qts->child(index)); }
    QAccessibleInterface* focusChild() const override { return tabOf(m_qts->focusChild()); }
    QAccessibleInterface* childAt(int x, int y) const override { return tabOf(m_qts->childAt(x, y)); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int index = 0; index < m_qts->childCount(); ++index)
            if (child && (m_qts->child(index) == child || tabOf(m_qts->child(index)) == child))
                return index;
        return -1;
    }

private:
    // Each tab's once, registered as Qt registers its own, so that a reader knows it again.
    QAccessibleInterface* tabOf(QAccessibleInterface* qts) const {
        if (!qts || qts->role() != QAccessible::PageTab)
            return qts;
        TabOfABar*& tab = m_tabs[qts];
        if (!tab) {
            tab = new TabOfABar(qts, m_bar);
            QAccessible::registerAccessibleInterface(tab);
        }
        return tab;
    }
    QTabBar* m_bar;
    mutable QHash<QAccessibleInterface*, TabOfABar*> m_tabs;
};

// Qt's own interface of a label that shows figures, with the text interface through which a reader reads
// and moves through text, which Qt gives a label none of.
class FiguresLabel : public PassedToQts, public QAccessibleTextInterface {
public:
    FiguresLabel(QAccessibleInterface* qts, QLabel* label) : PassedToQts(qts), m_label(label) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this)
                                                  : m_qts->interface_cast(type);
    }
    // The text interface: the label's text, its selection.
    QString text(int startOffset, int endOffset) const override {
        return m_label->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(m_label->text().size()); }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && m_label->hasSelectedText()) {
            *startOffset = m_label->selectionStart();
            *endOffset = *startOffset + int(m_label->selectedText().size());
        }
    }
    int selectionCount() const override { return m_label->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { m_label->setSelection(0, 0); }
    void setSelection(int, int startOffset, int endOffset) override {
        m_label->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return std::max(0, m_label->selectionStart()); }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return m_qts->rect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return QString();
    }

    bool isValid() const override { return m_label && m_qts->isValid(); }
    using PassedToQts::text; // beside the text interface's

private:
    QPointer<QLabel> m_label;
};

bool makingQtsOwnInterface = false;

// Qt's own interface, made by the factories installed before this program's. The cache keeps it beside
// this program's, for the same combo box, and drops both with it.
QAccessibleInterface* qtsOwnInterface(QObject* object) {
    const QScopedValueRollback standAside(makingQtsOwnInterface, true);
    return QAccessible::queryAccessibleInterface(object);
}

constexpr char windowProperty[] = "korvantaAnnouncedAsWindow";
constexpr char figuresProperty[] = "korvantaFigures";

QAccessibleInterface* programInterfaces(const QString&, QObject* object) {
    // Qt's own interface of a plain widget, but for its role.
    if (auto* window = qobject_cast<QWidget*>(object); window && window->property(windowProperty).toBool())
        return new QAccessibleWidget(window, QAccessible::Window);
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && !makingQtsOwnInterface) {
        QAccessibleInterface* qts = qtsOwnInterface(combo);
        return qts ? new NamedComboBox(qts) : nullptr;
    }
    if (auto* label = qobject_cast<QLabel*>(object); label && label->property(activatableProperty).toBool())
        return new ActivatableLabel(label);
    if (auto* bar = qobject_cast<QTabBar*>(object); bar && !makingQtsOwnInterface) {
        QAccessibleInterface* qts = qtsOwnInterface(bar);
        return qts ? new FocusedTabs(qts, bar) : nullptr;
    }
    if (auto* label = qobject_cast<QLabel*>(object);
        label && label->property(figuresProperty).toBool() && !makingQtsOwnInterface) {
        QAccessibleInterface* qts = qtsOwnInterface(label);
        return qts ? new FiguresLabel(qts, label) : nullptr;
    }
    return nullptr;
}

QString nameOfLabel(const QLabel* label) {
    QString name = label->text().remove(QLatin1Char('&')).remove(QLatin1Char('*')).trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed();
}

// `key` anywhere in the control's window, but not in the tool windows it owns; a reader hears it as the
// control's description.
QShortcut* describedKey(QWidget* control, const QKeySequence& key) {
    control->setAccessibleDescription(key.toString(QKeySequence::NativeText));
    return new QShortcut(key, control->window(), nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
}

class PickByKeysOnceMoved : public QObject {
public:
    explicit PickByKeysOnceMoved(TListView* list) : QObject(list), m_list(list) {
        list->installEventFilter(this);
        QItemSelectionModel* selection = list->selectionModel();
        connect(selection, &QItemSelectionModel::currentChanged, this, [this] { m_moved = true; });
        connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { m_moved = true; });
        connect(list, &TListView::click, this, [this] { m_moved = false; }); // comes after the selection changed
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
            m_list->setClickedByKeys(m_moved);
        return false;
    }

private:
    TListView* m_list;
    bool m_moved = true; // nothing picked yet
};

} // namespace

void readAsText(QLabel* label) {
    label->setProperty(figuresProperty, true);
}

void announceAsWindow(QWidget* window) {
    window->setProperty(windowProperty, true);
}

void installAccessibility() {
    QAccessible::installFactory(programInterfaces);
}

void nameFieldsByTheirLabels(QWidget* window) {
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (QWidget* field = label->buddy(); field && field->accessibleName().isEmpty())
            field->setAccessibleName(nameOfLabel(label));
    }
    // The text part of a combo box or a date picker is what takes the focus.
    for (QLineEdit* part : window->findChildren<QLineEdit*>()) {
        if (part->accessibleName().isEmpty() && part->parentWidget() != window)
            part->setAccessibleName(part->parentWidget()->accessibleName());
    }
}

void activateLikeAClick(QLabel* label, const QKeySequence& key) {
    label->setProperty(activatableProperty, true);
    // An interface made before the label was marked would not offer the action.
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(label)));
    QObject::connect(describedKey(label, key), &QShortcut::activated, label, [label] { clickLabel(label); });
}

void focusOnKey(QWidget* field, const QKeySequence& key) {
    QObject::connect(describedKey(field, key), &QShortcut::activated, field, [field] {
        if (field->isVisible() && field->isEnabled())
            field->setFocus(Qt::ShortcutFocusReason);
    });
}

void pickByKeysOnceMoved(TListView* list) {
    new PickByKeysOnceMoved(list);
}
