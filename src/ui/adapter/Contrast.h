#pragma once

// The windows were drawn for a light window face with black text, and fix some colours: the colour of a
// text, or the background of a field. Where a desktop's palette gives the colour such a fixed one is meant
// against in a shade that reads poorly with it (a dark or a high-contrast theme), the layout's own shade is
// used instead; on a light desktop the desktop's colours stay.

#include <QColor>
#include <initializer_list>

class QWidget;

// The contrast ratio of two colours as WCAG 2 defines it, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// A field whose background was just set shows its text in a colour that reads on it.
void pairTextWithBackground(QWidget* field);

// Each region holds texts that the layout colours: when one of them reads poorly against the desktop's
// face, the region takes the layout's light face and black text, its own colours kept. Then every field
// of the window whose background the layout fixes gets a text colour that reads on it. Looked at again when
// the desktop's palette changes while the window lives.
void keepTextsReadable(QWidget* window, std::initializer_list<QWidget*> regions);
