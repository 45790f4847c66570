#pragma once

// Colours as the windows set them, and the five pictures of ImageList1.

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QWidget;

// The text of a label or button, the background of an edit field.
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
