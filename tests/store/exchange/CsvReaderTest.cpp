#include "store/exchange/CsvReader.h"
#include "Trickle.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <tuple>
#include <vector>

namespace {

struct Row {
    std::vector<QByteArray> fields;
    const char* problem = nullptr;
    qsizetype fieldCount = -1;  // when more than the fields kept
    std::vector<bool> cut = {}; // when any is cut
};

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
    {"FieldPastItsBound", longest + "xyz,y\r\nz\r\n", ',', {{{longest, "y"}, nullptr, -1, {true, false}}, {{"z"}}}},
    {"QuotedFieldPastItsBound",
     "a,\"" + longest.first(longestImportedField - 1) + "\"\"" + QByteArray(10, 'y') + "\"\r\n",
     ',',
     {{{"a", longest.first(longestImportedField - 1) + "\""}, nullptr, -1, {false, true}}}},
    {"RowAtItsBound", fields(int(CsvRow::mostFields)) + "\r\n", ',', {{fieldTexts(int(CsvRow::mostFields))}}},
    {"RowPastItsBound",
     fields(int(CsvRow::mostFields) + 6) + "\r\na,b\r\n",
     ',',
     {{fieldTexts(int(CsvRow::mostFields)), nullptr, qsizetype(CsvRow::mostFields + 6)}, {{"a", "b"}}}},
};

// Each text read whole, and a byte or three at a time as a pipe may give it.
class CsvReaderTest : public testing::TestWithParam<std::tuple<CsvCase, qint64>> {};

TEST_P(CsvReaderTest, ReadsEachRowWithItsFieldsAndProblems) {
    const auto& [csv, bytesPerRead] = GetParam();
    Trickle input(csv.text, bytesPerRead);
    CsvReader reader(input);
    CsvRow row;
    size_t count = 0;
    while (reader.next(row)) {
        ASSERT_LT(count, csv.rows.size()) << "a row too many";
        const Row& expected = csv.rows[count];
        EXPECT_EQ(row.number, qint64(count + 1));
        std::vector<QByteArray> read;
        for (const QByteArrayView field : row.fields)
            read.push_back(field.toByteArray());
        EXPECT_EQ(read, expected.fields) << "row " << count + 1;
        EXPECT_EQ(row.fieldCount, expected.fieldCount < 0 ? qsizetype(expected.fields.size()) : expected.fieldCount);
        EXPECT_EQ(row.cut, expected.cut.empty() ? std::vector<bool>(expected.fields.size()) : expected.cut);
        EXPECT_EQ(row.problem.value_or(QString()), QString::fromUtf8(expected.problem)) << "row " << count + 1;
        ++count;
    }
    EXPECT_EQ(count, csv.rows.size());
    EXPECT_EQ(reader.separator(), csv.separator);
    EXPECT_FALSE(reader.next(row)) << "nothing after the end";
}

INSTANTIATE_TEST_SUITE_P(Texts, CsvReaderTest,
                         testing::Combine(testing::ValuesIn(cases), testing::Values(qint64(1) << 30, 1, 3)),
                         [](const auto& info) {
                             const qint64 bytes = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + (bytes == 1   ? "ByteByByte"
                                                                                 : bytes == 3 ? "ThreeBytesAtATime"
                                                                                              : "");
                         });

} // namespace
