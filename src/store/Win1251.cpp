#include "store/Win1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr auto codecName = "windows-1251";

} // namespace

// Making a converter looks the code page up by name, which costs far more than converting a name; the
// code page keeps no state between texts, so one converter of each kind serves every conversion.
QByteArray toWin1251(const QString& text) {
    thread_local QStringEncoder encoder(codecName);
    return encoder.encode(text);
}

QString fromWin1251(QByteArrayView bytes) {
    thread_local QStringDecoder decoder(codecName);
    return decoder.decode(bytes);
}

// A converter of its own: the error mark would otherwise stay from an earlier text.
bool isWin1251Encodable(const QString& text) {
    QStringEncoder checker(codecName);
    const QByteArray ignored = checker.encode(text);
    return !checker.hasError();
}
