#pragma once

// Output built byte by byte in UTF-8 and written in large blocks: a million loans are printed in about
// the time it takes to read them.

#include "store/DateTime.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdio>

class Output {
public:
    explicit Output(std::FILE* file) : m_file(file) {}
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Output& utf8(QByteArrayView text);
    Output& text(QByteArrayView win1251);    // Windows-1251, written as UTF-8
    Output& oneLine(QByteArrayView win1251); // the same, its line breaks as spaces
    Output& number(qint64 value);
    Output& day(TDateTime value);             // dd.MM.yyyy, "—" for no date
    Output& iso(TDateTime value);             // yyyy-MM-ddTHH:mm:ss local, empty for no date
    Output& raw(TDateTime value);             // the stored number, 17 significant digits
    Output& csv(QByteArrayView win1251);      // quoted by RFC 4180 when it must be
    Output& json(QByteArrayView win1251);     // a JSON string
    Output& jsonRaw(QByteArrayView utf8Text); // a JSON string of UTF-8 text that needs no escaping
    void flush();

private:
    void spill();
    void rememberDay(qint64 days);
    std::FILE* m_file;
    QByteArray m_buffer;
    qint64 m_day = -1'000'000'000;
    char m_dayText[11] = {};
    char m_isoDay[11] = {};
};
