/*
 * Sets and reads back the colours a widget shows through its palette, and hands out icons from one
 * shared set, with 16 by 16 pixmaps made from them.
 */
#include "ui/adapter/Pictures.h"

#include "ui/adapter/Contrast.h"

#include <QWidget>

void setFontColor(QWidget* widget, const QColor& color) {
    // A copy is changed and set back, so the roles not named here keep their colours.
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

QColor fontColor(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

void setColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    // After setPalette, since the pairing has just the widget to learn the new background from.
    pairTextWithBackground(widget);
}

QColor color(const QWidget* widget) {
    return widget->palette().color(QPalette::Base);
}

namespace ImageList {

// Loaded once: every list item shares these, as the items of an image list do.
QIcon icon(int index) {
    // Built at the first call, by when the application object that pictures need can exist. The
    // index must lie in 0 to 4.
    static const QIcon icons[] = {QIcon(QStringLiteral(":/icons/disc.png")),
                                  QIcon(QStringLiteral(":/icons/person.png")),
                                  QIcon(QStringLiteral(":/icons/book.png")), QIcon(QStringLiteral(":/icons/other.png")),
                                  QIcon(QStringLiteral(":/icons/money.png"))};
    return icons[index];
}

QPixmap bitmap(int index) {
    return icon(index).pixmap(16, 16);
}

} // namespace ImageList
