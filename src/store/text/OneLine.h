#pragma once

#include <QString>

// Text for a terminal or a message on one line: control characters (a line break, an escape sequence that
// would steer a terminal) as "\x1b", as the texts from the files are shown, and the characters that turn
// the direction of the rest of a line (U+202E) as "\u202e".
QString oneLine(const QString& text);
