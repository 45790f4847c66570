#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Lower-casing of Windows-1251 bytes: Latin and Cyrillic capitals map to their small letters, every
// other byte stays as it is.
QByteArray TextLower(QByteArrayView text);
// The same into `buffer`, which holds at least text.size() bytes; for lowering without allocating.
QByteArrayView TextLower(QByteArrayView text, char* buffer);

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b);
// `loweredNeedle` must already have passed through TextLower.
bool containsIgnoringCase(QByteArrayView haystack, QByteArrayView loweredNeedle);
// `loweredPrefix` must already have passed through TextLower.
bool startsWithIgnoringCase(QByteArrayView text, QByteArrayView loweredPrefix);
