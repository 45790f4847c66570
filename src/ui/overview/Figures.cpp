/*
 * Formats figures as text by having the exchange writer fill a temporary Output, then decoding its
 * UTF-8 bytes; directions are worded here directly.
 */
#include "ui/overview/Figures.h"

#include "store/exchange/Output.h"

namespace {

template <typename Write> QString written(Write&& write) {
    Output out(nullptr, Output::Writing::WhenAsked);
    write(out);
    // fromUtf8 copies the bytes, so the result outlives the local writer that holds them.
    return QString::fromUtf8(out.written().data(), out.written().size());
}

} // namespace

QString moneyText(Hundredths amount) {
    return written([amount](Output& out) { out.money(amount); });
}

QString countText(qint64 count) {
    return written([count](Output& out) { out.count(count); });
}

QString dayText(TDateTime value) {
    return written([value](Output& out) { out.day(value); });
}

QString directionText(unsigned char lentByte) {
    if (lentByte > 1)
        return QStringLiteral("посока %1").arg(lentByte);
    return lentByte == 1 ? QStringLiteral("Дадено") : QStringLiteral("Взето");
}
