#include "ui/adapter/Contrast.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The layout's window face (clBtnFace) and text colour.
const QColor layoutFace(240, 240, 240);
const QColor layoutText(0, 0, 0);

constexpr double readable = 4.5;
// A desktop's face a little darker than the layout's (Fusion's 239 against 240) leaves the layout's
// green at 4.47:1 where the layout itself gives 4.51:1: that is the light window the layout was drawn for.
constexpr double nearlyAsWell = 0.95;

constexpr QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

double relativeLuminance(const QColor& color) {
    const auto linear = [](float channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// The colour to show against the fixed colour `fixed`: the desktop's `desktops` when it reads with it at
// 4.5:1, or nearly as well as the layout's `layouts` does, else `layouts`.
QColor counterpartOf(const QColor& fixed, const QColor& desktops, const QColor& layouts) {
    const double wanted = std::min(readable, contrastRatio(fixed, layouts) * nearlyAsWell);
    return contrastRatio(fixed, desktops) >= wanted ? desktops : layouts;
}

// A push button draws its text on the button face; labels, check boxes and radio buttons on the window face.
std::pair<QPalette::ColorRole, QPalette::ColorRole> textAndFace(const QWidget* widget) {
    if (qobject_cast<const QPushButton*>(widget))
        return {QPalette::ButtonText, QPalette::Button};
    return {QPalette::WindowText, QPalette::Window};
}

bool colouredByTheLayout(const QWidget* widget, QPalette::ColorRole role) {
    return widget->testAttribute(Qt::WA_SetPalette) && widget->palette().isBrushSet(QPalette::Active, role);
}

// A text the layout coloured that the desktop's face would show poorly.
bool readsPoorlyOnTheDesktop(const QWidget* widget) {
    const auto [text, face] = textAndFace(widget);
    if (!colouredByTheLayout(widget, text) || colouredByTheLayout(widget, face))
        return false;
    const QColor color = widget->palette().color(QPalette::Active, text);
    const QColor desktops = QGuiApplication::palette().color(QPalette::Active, face);
    return counterpartOf(color, desktops, layoutFace) != desktops;
}

bool holdsAPoorlyReadText(QWidget* region) {
    if (readsPoorlyOnTheDesktop(region))
        return true;
    const auto inside = region->findChildren<QWidget*>();
    return std::any_of(inside.begin(), inside.end(), readsPoorlyOnTheDesktop);
}

// The light palette the layout was drawn with, the region's own colours kept.
void takeTheLayoutsFace(QWidget* region) {
    QPalette light(layoutFace);
    const QPalette own = region->palette();
    for (const QPalette::ColorGroup group : groups) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorRole = QPalette::ColorRole(role);
            if (region->testAttribute(Qt::WA_SetPalette) && own.isBrushSet(group, colorRole))
                light.setBrush(group, colorRole, own.brush(group, colorRole));
        }
    }
    region->setPalette(light);
    // A push button paints its own face; any other region fills its background with the light face.
    if (!qobject_cast<QPushButton*>(region))
        region->setAutoFillBackground(true);
}

void pairTextWithFixedBackground(QWidget* field) {
    if (colouredByTheLayout(field, QPalette::Base) && !colouredByTheLayout(field, QPalette::Text))
        pairTextWithBackground(field);
}

void makeTextsReadable(QWidget* window, const QList<QWidget*>& regions) {
    for (QWidget* region : regions) {
        if (holdsAPoorlyReadText(region))
            takeTheLayoutsFace(region);
    }
    for (QWidget* field : window->findChildren<QWidget*>())
        pairTextWithFixedBackground(field);
}

// The desktop may change its palette while the program runs (a switch to a dark theme): the window's
// regions are looked at again then. A region that took the layout's face keeps it.
class ReadableTexts : public QObject {
public:
    ReadableTexts(QWidget* window, std::initializer_list<QWidget*> regions) : QObject(window), m_regions(regions) {
        makeTextsReadable(window, m_regions);
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange)
            makeTextsReadable(static_cast<QWidget*>(watched), m_regions);
        return false;
    }

private:
    const QList<QWidget*> m_regions;
};

} // namespace

// A disabled field's text stays as the desktop greys it.
void pairTextWithBackground(QWidget* field) {
    QPalette palette = field->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(
            group, QPalette::Text,
            counterpartOf(palette.color(group, QPalette::Base), palette.color(group, QPalette::Text), layoutText));
    }
    field->setPalette(palette);
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

void keepTextsReadable(QWidget* window, std::initializer_list<QWidget*> regions) {
    new ReadableTexts(window, regions);
}
