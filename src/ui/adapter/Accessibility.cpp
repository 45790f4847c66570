#include "ui/adapter/Accessibility.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>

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

// Qt names a combo box on Linux by its current text; a reader should hear the field's label, then its
// text as the value.
class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        const auto* combo = static_cast<QComboBox*>(widget());
        if (t == QAccessible::Value)
            return combo->currentText();
        if (t == QAccessible::Name && !combo->accessibleName().isEmpty())
            return combo->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& action) override {
        if (action == showMenuAction())
            static_cast<QComboBox*>(widget())->showPopup();
    }
};

QAccessibleInterface* programInterfaces(const QString&, QObject* object) {
    if (auto* combo = qobject_cast<QComboBox*>(object))
        return new NamedComboBox(combo);
    if (auto* label = qobject_cast<QLabel*>(object); label && label->property(activatableProperty).toBool())
        return new ActivatableLabel(label);
    return nullptr;
}

QString nameOfLabel(const QLabel* label) {
    QString name = label->text().remove(QLatin1Char('&')).remove(QLatin1Char('*')).trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed();
}

} // namespace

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
    label->setAccessibleDescription(key.toString(QKeySequence::NativeText));
    auto* shortcut = new QShortcut(key, label->window(), nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, label, [label] { clickLabel(label); });
}
