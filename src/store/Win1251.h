#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The data files hold 8-bit Windows-1251 text; these convert at the boundary with Qt's Unicode strings.
QByteArray toWin1251(const QString& text);
QString fromWin1251(QByteArrayView bytes);
// False when some character has no Windows-1251 form (Bulgarian ѝ, for one).
bool isWin1251Encodable(const QString& text);
