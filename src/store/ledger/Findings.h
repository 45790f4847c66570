#pragma once

// What the program reads without a word in the files of a data folder, as the companion command's `check` reports it.

#include "store/files/DataFolder.h"

#include <QString>

#include <vector>

// Something the program reads without a word but a careful user would want to know.
struct Finding {
    QString file;      // "datastr.kvt", "items.txt" or "duedates.txt"
    qint64 where = -1; // record number, or line number counting from 1; -1 for the file as a whole
    QString what;      // in Bulgarian
};

// Partial tail, records of zero bytes or without a name, length bytes above a capacity, dates no calendar can
// stand for, direction bytes other than 0 and 1, a return before its loan; in the catalogue, lines without
// "|", text after a Ctrl-Z and lone LFs; a due-dates file that is refused, and its entries that fit no record.
// A write of many loans that a kill left unfinished is put back first (Journal.h), which raises EInOutError
// should it fail.
std::vector<Finding> check(const DataFolder& folder);

// Where in its file a finding is, in words: "запис 5" in the loan file, "ред 3" in a text file, nothing for
// the file as a whole.
QString placeText(const Finding& found);
