#include "store/text/MoneyInTitles.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isDecimalMark(char c) {
    return c == ',' || c == '.';
}

qsizetype digitsEnd(QByteArrayView text, qsizetype at) {
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at;
}

// Reads a title's first number from left to right.
class AmountReader {
public:
    explicit AmountReader(QByteArrayView title) : m_title(title) {}

    std::optional<Hundredths> read() {
        while (m_at < m_title.size() && !isDigit(m_title[m_at]))
            ++m_at;
        if (m_at == m_title.size())
            return std::nullopt;
        qsizetype start = m_at;
        if (isStandingAlone(start - 1) && isDecimalMark(m_title[start - 1]))
            m_at = --start; // ",5" and ".5": no whole part
        else
            readWholePart();
        const bool negative = isStandingAlone(start - 1) && m_title[start - 1] == '-';
        if (!readDecimalPart() || m_wholeDigits > mostWholeDigits || followedByMoreDigits())
            return std::nullopt;
        return negative ? -m_amount : m_amount;
    }

private:
    // Whether the byte at `at` opens a word or follows a sign there: a sign or a leading decimal mark only
    // counts there ("-5", "за -5", "-,5"), never inside a word ("Т-5", "бр.5").
    bool isStandingAlone(qsizetype at) const {
        const auto opensWord = [this](qsizetype place) { return place == 0 || m_title[place - 1] == ' '; };
        if (at < 0 || !(isDecimalMark(m_title[at]) || m_title[at] == '-' || m_title[at] == '+'))
            return false;
        return opensWord(at) ||
               (isDecimalMark(m_title[at]) && (m_title[at - 1] == '-' || m_title[at - 1] == '+') && opensWord(at - 1));
    }

    void takeDigits(qsizetype end) {
        for (; m_at < end; ++m_at) {
            const int digit = m_title[m_at] - '0';
            if (m_wholeDigits > 0 || digit > 0)
                ++m_wholeDigits;
            if (m_wholeDigits <= mostWholeDigits)
                m_amount = m_amount * 10 + digit * 100;
        }
    }

    // Digits, then groups of three digits after one space or one dot, the same one throughout, when the
    // digits before the first are one to three and do not start with 0: "1 200", "1.200.000".
    void readWholePart() {
        const qsizetype firstGroup = digitsEnd(m_title, m_at) - m_at;
        const bool grouped = firstGroup <= 3 && m_title[m_at] != '0';
        takeDigits(m_at + firstGroup);
        while (grouped && m_at < m_title.size() && (m_title[m_at] == ' ' || m_title[m_at] == '.') &&
               (m_groupSeparator == 0 || m_title[m_at] == m_groupSeparator) &&
               digitsEnd(m_title, m_at + 1) == m_at + 4) {
            m_groupSeparator = m_title[m_at++];
            takeDigits(m_at + 3);
        }
    }

    // A comma, or a dot that does not separate groups, and one or two digits; false for a third decimal.
    bool readDecimalPart() {
        if (!isMarkBeforeDigit(m_at) || m_title[m_at] == m_groupSeparator)
            return true;
        const qsizetype first = m_at + 1;
        const qsizetype end = digitsEnd(m_title, first);
        if (end - first > 2)
            return false;
        m_amount += (m_title[first] - '0') * 10 + (end - first == 2 ? m_title[first + 1] - '0' : 0);
        m_at = end;
        return true;
    }

    bool isMarkBeforeDigit(qsizetype at) const {
        return at + 1 < m_title.size() && isDecimalMark(m_title[at]) && isDigit(m_title[at + 1]);
    }

    // "1.200.50", "1,5,6": which part is the sum is not sure.
    bool followedByMoreDigits() const { return isMarkBeforeDigit(m_at); }

    QByteArrayView m_title;
    qsizetype m_at = 0;
    Hundredths m_amount = 0;
    int m_wholeDigits = 0; // leading zeros aside
    char m_groupSeparator = 0;
};

} // namespace

std::optional<Hundredths> amountIn(QByteArrayView title) {
    return AmountReader(title).read();
}
