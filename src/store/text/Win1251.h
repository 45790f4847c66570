#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The data files hold 8-bit Windows-1251 text; these convert at the boundary with Qt's Unicode strings.
QByteArray toWin1251(const QString& text);
QString fromWin1251(QByteArrayView bytes);
// False when some character has no Windows-1251 form (Bulgarian ѝ, for one).
bool isWin1251Encodable(const QString& text);

// UTF-8 text made Windows-1251 in one pass, without a QString between: what an import reads for each field
// of a million rows. Letters written as a base and combining marks are composed first. `out` holds the bytes
// made; on failure, `unfit` is the first character the code page has no byte for, or nothing when the text
// is not UTF-8 at all.
struct Win1251Conversion {
    bool ok = true;
    std::optional<char32_t> unfit;
};
Win1251Conversion utf8ToWin1251(QByteArrayView utf8, QByteArray& out);
