/*
 * Shows control characters as visible hex escapes, at least two digits wide: a line feed becomes
 * \x0a.
 */
#include "store/OneLine.h"

QString oneLine(const QString& text) {
    QString line;
    for (const QChar character : text) {
        if (character.category() == QChar::Other_Control)
            line += QStringLiteral("\\x%1").arg(character.unicode(), 2, 16, QLatin1Char('0'));
        else
            line += character;
    }
    return line;
}
