#include "Win1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr auto codecName = "windows-1251";

// Making a converter looks the code page up by name, which costs far more than converting a name;
// the code page keeps no state between texts, so one converter of each kind serves every call.
QStringEncoder& encoder() {
    thread_local QStringEncoder encoder(codecName);
    encoder.resetState();
    return encoder;
}

QStringDecoder& decoder() {
    thread_local QStringDecoder decoder(codecName);
    decoder.resetState();
    return decoder;
}

} // namespace

QByteArray toWin1251(const QString& text) { return encoder().encode(text); }

QString fromWin1251(QByteArrayView bytes) { return decoder().decode(bytes); }

bool isWin1251Encodable(const QString& text) {
    QStringEncoder& checker = encoder();
    const QByteArray ignored = checker.encode(text);
    return !checker.hasError();
}
