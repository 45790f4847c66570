#include "Win1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
constexpr auto codecName = "windows-1251";
}

QByteArray toWin1251(const QString& text) {
    QStringEncoder encoder(codecName);
    return encoder.encode(text);
}

QString fromWin1251(QByteArrayView bytes) {
    QStringDecoder decoder(codecName);
    return decoder.decode(bytes);
}

bool isWin1251Encodable(const QString& text) {
    QStringEncoder encoder(codecName);
    QByteArray ignored = encoder.encode(text);
    return !encoder.hasError();
}
