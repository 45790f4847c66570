#include "store/exchange/CsvReader.h"
#include "Trickle.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Row {
    std::vector<QByteArray> fields;
    QString problem = {};
    qsizetype fieldCount = -1;  // when more than the fields kept
    std::vector<bool> cut = {}; // when any is cut
    qint64 number = 0;          // in the table, its place there
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << "row " << row.number << " of " << row.fieldCount << " fields:";
    for (size_t field = 0; field < row.fields.size(); ++field)
        *out << " "
             << testing::PrintToString(
                    row.fields[field].first(std::min<qsizetype>(row.fields[field].size(), 40)).toStdString())
             << (row.fields[field].size() > 40 ? "… (" + std::to_string(row.fields[field].size()) + " bytes)" : "")
             << (row.cut[field] ? " cut" : "");
    if (!row.problem.isEmpty())
        *out << "; " << row.problem.toStdString();
}

// The row the table gives, with what it leaves out said.
Row complete(Row row, qint64 number) {
    if (row.fieldCount < 0)
        row.fieldCount = qsizetype(row.fields.size());
    if (row.cut.empty())
        row.cut.resize(row.fields.size());
    row.number = number;
    return row;
}

struct CsvCase {
    const char* name;
    QByteArray text;
    char separator;
    std::vector<Row> rows;
};

void PrintTo(const CsvCase& value, std::ostream* out) {
    *out << value.name;
}

const char* const quoteInAnUnquotedField = "кавичка в поле без кавички (поле с кавички трябва да започва с тях)";
const char* const textAfterTheClosingQuote = "текст след затварящата кавичка";
const char* const unclosedQuote = "кавичките не са затворени до края на файла";

QByteArray fields(int count) {
    QByteArray row;
    for (int field = 0; field < count; ++field)
        row += (field ? "," : "") + QByteArray::number(field);
    return row;
}

std::vector<QByteArray> fieldTexts(int count) {
    std::vector<QByteArray> texts;
    for (int field = 0; field < count; ++field)
        texts.push_back(QByteArray::number(field));
    return texts;
}

const QByteArray longest(longestImportedField, 'x');

const CsvCase cases[] = {
    // Line breaks: CR LF as RFC 4180 has them, LF, CR alone, mixed; the last row with or without its own.
    {"CrLf", "a,b,c\r\nd,e,f\r\n", ',', {{{"a", "b", "c"}}, {{"d", "e", "f"}}}},
    {"Lf", "a,b\nc,d\n", ',', {{{"a", "b"}}, {{"c", "d"}}}},
    {"CrAlone", "a,b\rc,d\r", ',', {{{"a", "b"}}, {{"c", "d"}}}},
    {"MixedLineBreaks", "a\r\nb\nc\rd", ',', {{{"a"}}, {{"b"}}, {{"c"}}, {{"d"}}}},
    {"NoFinalLineBreak", "a,b\r\nc,d", ',', {{{"a", "b"}}, {{"c", "d"}}}},
    {"Empty", "", ',', {}},
    // Empty fields: last, first, between, alone on a line.
    {"EmptyLastField", "a,b,\r\nc,d,", ',', {{{"a", "b", ""}}, {{"c", "d", ""}}}},
    {"EmptyFields", ",a,,b\r\n", ',', {{{"", "a", "", "b"}}}},
    {"EmptyLine", "a\r\n\r\nb\r\n", ',', {{{"a"}}, {{""}}, {{"b"}}}},
    // Quoted fields hold separators, line breaks of every kind and quotes doubled, as they are.
    {"QuotedSeparatorAndLineBreak", "\"a,b\",\"c\r\nd\"\r\ne,f\r\n", ',', {{{"a,b", "c\r\nd"}}, {{"e", "f"}}}},
    {"DoubledQuotes", "\"say \"\"hi\"\"\",\"\"\"\"\r\n", ',', {{{"say \"hi\"", "\""}}}},
    {"QuotedEmpty", "\"\",\"\"\r\n", ',', {{{"", ""}}}},
    {"LineBreaksInQuotesOfTheLastRow", "x\r\n\"a\nb\rc\r\n\"", ',', {{{"x"}}, {{"a\nb\rc\r\n"}}}},
    {"SpacesAndTabsAreText", " a \t, \"b\" \r\n", ',', {{{" a \t", " \"b\" "}, quoteInAnUnquotedField}}},
    {"TextAsItIs", "Иван;Книга \x98\r\n", ';', {{{"Иван", "Книга \x98"}}}},
    // The separator: the first "," or ";" of the first line outside quotes, "," when it has neither.
    {"Semicolons", "a;b,c\r\nd;e\r\n", ';', {{{"a", "b,c"}}, {{"d", "e"}}}},
    {"SemicolonAfterAQuotedComma", "\"x,y\";z\r\n", ';', {{{"x,y", "z"}}}},
    {"CommaBeforeASemicolon", "a,b;c\r\n", ',', {{{"a", "b;c"}}}},
    {"OnlyTheFirstLineChooses", "a\r\nb;c\r\n", ',', {{{"a"}}, {{"b;c"}}}},
    {"AQuotedLineBreakIsNoEndOfTheFirstLine", "\"a\r\nb\";c\r\n", ';', {{{"a\r\nb", "c"}}}},
    {"ByteOrderMark",
     "\xef\xbb\xbf"
     "a;b\r\n",
     ';',
     {{{"a", "b"}}}},
    // Broken quoting: the row is read on and says what is wrong with it, the first thing only; the next
    // row is read as if nothing happened.
    {"QuoteInsideAnUnquotedField", "ab\"c,d\r\ne\r\n", ',', {{{"ab\"c", "d"}, quoteInAnUnquotedField}, {{"e"}}}},
    {"TextAfterTheClosingQuote", "\"ab\"c,d\r\n", ',', {{{"abc", "d"}, textAfterTheClosingQuote}}},
    {"TheFirstProblemOfARow", "\"a\"b\"c\r\n", ',', {{{"ab\"c"}, textAfterTheClosingQuote}}},
    {"UnclosedQuote", "a,\"bc\r\nd,e", ',', {{{"a", "bc\r\nd,e"}, unclosedQuote}}},
    // Bounds: a field is kept to its longest and said to be cut beyond it, quoted or not; a row keeps its
    // first fields and counts the rest.
    {"FieldAtItsBound", longest + ",y\r\n", ',', {{{longest, "y"}}}},
    {"FieldPastItsBound", longest + "xyz,y\r\nz\r\n", ',', {{{longest, "y"}, {}, -1, {true, false}}, {{"z"}}}},
    {"QuotedFieldPastItsBound",
     "a,\"" + longest.first(longestImportedField - 1) + "\"\"" + QByteArray(10, 'y') + "\"\r\n",
     ',',
     {{{"a", longest.first(longestImportedField - 1) + "\""}, {}, -1, {false, true}}}},
    {"RowAtItsBound", fields(int(CsvRow::mostFields)) + "\r\n", ',', {{fieldTexts(int(CsvRow::mostFields))}}},
    {"RowPastItsBound",
     fields(int(CsvRow::mostFields) + 6) + "\r\na,b\r\n",
     ',',
     {{fieldTexts(int(CsvRow::mostFields)), {}, qsizetype(CsvRow::mostFields + 6)}, {{"a", "b"}}}},
};

// Each text read whole, and a byte or three at a time as a pipe may give it.
class CsvReaderTest : public testing::TestWithParam<std::tuple<CsvCase, qint64>> {};

TEST_P(CsvReaderTest, ReadsEachRowWithItsFieldsAndProblems) {
    const auto& [csv, bytesPerRead] = GetParam();
    Trickle input(csv.text, bytesPerRead);
    CsvReader reader(input);
    std::vector<Row> read;
    for (CsvRow row; read.size() <= csv.rows.size() && reader.next(row);) {
        read.push_back({{}, row.problem.value_or(QString()), row.fieldCount, row.cut, row.number});
        for (const QByteArrayView field : row.fields)
            read.back().fields.push_back(field.toByteArray());
    }
    std::vector<Row> expected;
    for (const Row& row : csv.rows)
        expected.push_back(complete(row, qint64(expected.size() + 1)));
    EXPECT_EQ(read, expected);
    EXPECT_EQ(reader.separator(), csv.separator);
    CsvRow after;
    EXPECT_FALSE(reader.next(after)) << "nothing after the end";
}

INSTANTIATE_TEST_SUITE_P(Texts, CsvReaderTest, testing::Combine(testing::ValuesIn(cases), testing::ValuesIn(readSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + readSizeName(std::get<1>(info.param));
                         });

} // namespace
