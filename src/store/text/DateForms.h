#pragma once

// A date, or a date and a time, as a spreadsheet in a Bulgarian or an English locale writes it in a text
// file: "2023-12-01 9:05:07", "8.03.2024 г.", "1.12.2023 г., 9:05 ч.", "3/8/2024", "12/1/2023 9:05 AM". A
// form with slashes reads two ways (01/02/2024 is 1 February or 2 January), which only the other dates of
// the same file can settle.

#include "store/text/DateTime.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

struct DateReadings {
    bool formRead = false; // false for a text in no form read (then neither reading is given)
    // The moment with the day before the month and with the month first: the same for a form that reads one
    // way, one of them missing where that reading is no calendar date, both missing for 31.02.2024.
    std::optional<TDateTime> dayFirst;
    std::optional<TDateTime> monthFirst;
    bool timeShown = true; // false for a time no clock shows (24:00, 0:30 AM), whatever the day

    bool twoWays() const { return dayFirst && monthFirst && !sameStoredDate(*dayFirst, *monthFirst); }
};

DateReadings readDateForms(QByteArrayView text);

// The forms read, for a message: "ГГГГ-ММ-ДД, Д.ММ.ГГГГ (и с „г.“), ...".
QString dateFormsRead();
// A day in words, as a message names one reading of a date: "1 февруари 2024".
QString dayInWords(TDateTime value);

// The order of day and month a file's slashed dates keep, as their forms that read one way tell it.
class DayMonthOrder {
public:
    enum Order { Unknown, DayFirst, MonthFirst };
    // The order a date's readings tell: the one of its two readings that is a calendar date.
    static Order toldBy(const DateReadings& readings);
    // Settles the order by a date that tells one while none is known; true when it did.
    bool learn(const DateReadings& readings);
    Order order() const { return m_order; }
    // Starts from an order another reading of the same file settled.
    void settle(Order order) { m_order = order; }
    bool settled() const { return m_order != Unknown; }
    // The reading the order takes: the one reading, or for a date of two readings the settled one.
    std::optional<TDateTime> chosen(const DateReadings& readings) const;

private:
    Order m_order = Unknown;
};
