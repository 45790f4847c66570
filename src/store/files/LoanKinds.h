#pragma once

// The four kinds of thing a loan is of, as the lending window offers them and in its order: a record may
// hold any kind, these are the ones the program names. "Пари" is the kind whose titles are sums of money.

#include <QByteArrayView>

#include <array>
#include <cstddef>

enum class LoanKind { Disc, Book, Money, Other };

struct LoanKindName {
    QByteArrayView utf8;    // as people read it
    QByteArrayView win1251; // as a record holds it
};

// By LoanKind, in the window's order.
inline constexpr std::array<LoanKindName, 4> loanKinds = {{
    {"Диск", "\xc4\xe8\xf1\xea"},
    {"Книга", "\xca\xed\xe8\xe3\xe0"},
    {"Пари", "\xcf\xe0\xf0\xe8"},
    {"Друго", "\xc4\xf0\xf3\xe3\xee"},
}};

constexpr const LoanKindName& nameOf(LoanKind kind) {
    return loanKinds[size_t(kind)];
}

// The kind "Пари" as a record holds it.
inline constexpr QByteArrayView moneyKind = nameOf(LoanKind::Money).win1251;
