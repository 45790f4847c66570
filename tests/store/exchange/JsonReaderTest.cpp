#include "store/exchange/JsonReader.h"
#include "Trickle.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct Field {
    QByteArray name;
    QByteArray value;
    bool nested = false;
    bool cut = false;
    bool operator==(const Field&) const = default;
};

struct Object {
    std::vector<Field> fields;
    bool isObject = true;
    qsizetype fieldCount = -1; // when more than the fields kept
    qint64 number = 0;         // in the table, its place there
    bool operator==(const Object&) const = default;
};

void PrintTo(const Object& object, std::ostream* out) {
    *out << "element " << object.number << (object.isObject ? "" : ", no object,") << " of " << object.fieldCount
         << " fields:";
    for (const Field& field : object.fields)
        *out << " " << testing::PrintToString(field.name.toStdString()) << ": "
             << testing::PrintToString(field.value.first(std::min<qsizetype>(field.value.size(), 40)).toStdString())
             << (field.value.size() > 40 ? "… (" + std::to_string(field.value.size()) + " bytes)" : "")
             << (field.nested ? " nested" : "") << (field.cut ? " cut" : "");
}

const Object noObject{{}, false};

struct JsonCase {
    const char* name;
    QByteArray text;
    std::vector<Object> objects;     // read before the end, or before the text stops being JSON
    const char* malformed = nullptr; // what is said then
    qint64 offset = -1;              // and at which byte
};

void PrintTo(const JsonCase& value, std::ostream* out) {
    *out << value.name;
}

const QByteArray longest(longestImportedField, 'x');

QByteArray manyFields(int count) {
    QByteArray text = "[{";
    for (int field = 0; field < count; ++field)
        text += (field ? ",\"" : "\"") + QByteArray::number(field) + "\":\"v" + QByteArray::number(field) + "\"";
    return text + "}]";
}

std::vector<Field> fieldsOf(int count) {
    std::vector<Field> fields;
    for (int field = 0; field < count; ++field)
        fields.push_back({QByteArray::number(field), "v" + QByteArray::number(field)});
    return fields;
}

const JsonCase cases[] = {
    {"EmptyArray", "[]", {}},
    {"SpaceAround", " \r\n\t[ \n ]\r\n ", {}},
    {"ByteOrderMark", "\xef\xbb\xbf[{\"a\":\"b\"}]", {{{{"a", "b"}}}}},
    {"Objects",
     "[{\"person\":\"Иван\",\"title\":\"Дюн\"},{\"person\":\"Мария\"}]",
     {{{{"person", "Иван"}, {"title", "Дюн"}}}, {{{"person", "Мария"}}}}},
    {"SpaceEverywhere", "[ { \"a\" : \"b\" ,\r\n\t\"c\" : 1 } , { } ]", {{{{"a", "b"}, {"c", "1"}}}, {}}},
    {"EmptyObjectAndString", "[{},{\"a\":\"\"}]", {{}, {{{"a", ""}}}}},
    // Strings: every escape undone, \u in either case, a surrogate pair as one character, a lone surrogate
    // as U+FFFD, text outside escapes as it is.
    {"Escapes", "[{\"a\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}]", {{{{"a", "\"\\/\b\f\n\r\t"}}}}},
    {"EscapedName", "[{\"p\\u0065rson\":\"x\"}]", {{{{"person", "x"}}}}},
    {"UnicodeEscapes", "[{\"a\":\"\\u0418\\u0432\\u0430\\u043D \\u00e9\"}]", {{{{"a", "Иван é"}}}}},
    {"SurrogatePairs", "[{\"a\":\"\\ud83d\\ude00 \\uD834\\uDD1E\"}]", {{{{"a", "😀 𝄞"}}}}},
    {"LoneSurrogates", "[{\"a\":\"\\ud83dx\\ude00\"}]", {{{{"a", "\xef\xbf\xbdx\xef\xbf\xbd"}}}}},
    {"TextAsItIs", "[{\"a\":\"€ Ё \x98\"}]", {{{{"a", "€ Ё \x98"}}}}},
    // Numbers as written; true and false as those words, null as empty text.
    {"Numbers",
     "[{\"a\":0,\"b\":-1,\"c\":12.50,\"d\":1e10,\"e\":-2.5E+3,\"f\":0.5e-2}]",
     {{{{"a", "0"}, {"b", "-1"}, {"c", "12.50"}, {"d", "1e10"}, {"e", "-2.5E+3"}, {"f", "0.5e-2"}}}}},
    {"Words", "[{\"a\":true,\"b\":false,\"c\":null}]", {{{{"a", "true"}, {"b", "false"}, {"c", ""}}}}},
    // Nesting: an array or an object as a value is passed over whole, brackets in its strings too, as is
    // an element that is no object.
    {"NestedValues",
     "[{\"a\":[1,{\"b\":\"]}\"}],\"c\":{\"d\":[]},\"e\":\"f\"}]",
     {{{{"a", "", true}, {"c", "", true}, {"e", "f"}}}}},
    {"ElementsThatAreNoObjects",
     "[1,\"x\",[{\"a\":\"b\"}],null,{\"a\":\"b\"}]",
     {noObject, noObject, noObject, noObject, {{{"a", "b"}}}}},
    {"NestedArrays",
     "[{\"a\":" + QByteArray(50, '[') + QByteArray(50, ']') + ",\"b\":\"c\"}]",
     {{{{"a", "", true}, {"b", "c"}}}}},
    // Broken input: what is said, at the byte where it is found, after the elements before it.
    {"Nothing", "", {}, "файлът свършва по средата", 0},
    {"NoArray", "{\"a\":1}", {}, "очаква се масив от обекти, по един за заем: [", 1},
    {"ArrayNotClosed", "[{\"a\":\"b\"}", {{{{"a", "b"}}}}, "файлът свършва по средата", 10},
    {"MissingComma", "[{\"a\":\"b\"} {}]", {{{{"a", "b"}}}}, "очаква се , или ]", 12},
    {"MissingColon", "[{\"a\" \"b\"}]", {}, "очаква се :", 7},
    {"CommaBeforeTheEndOfAnObject", "[{\"a\":\"b\",}]", {}, "очаква се име на поле", 11},
    {"MissingCommaBetweenFields", "[{\"a\":\"b\" \"c\":1}]", {}, "очаква се , или }", 11},
    {"UnclosedString", "[{\"a\":\"b", {}, "низът не е затворен", 8},
    {"ControlCharacterInAString", "[{\"a\":\"b\nc\"}]", {}, "управляващ знак в низ", 9},
    {"UnknownEscape", "[{\"a\":\"\\x\"}]", {}, "непознато \\x в низ", 9},
    {"ShortUnicodeEscape", "[{\"a\":\"\\u12g4\"}]", {}, "\\u без четири шестнадесетични цифри", 12},
    {"NoValue", "[{\"a\":}]", {}, "очаква се стойност", 6},
    {"AWordThatIsNoValue", "[{\"a\":yes}]", {}, "очаква се стойност", 9},
    {"UnclosedNesting", "[{\"a\":[1,2", {}, "файлът свършва по средата", 10},
    {"TextAfterTheArray", "[{\"a\":1}] x", {{{{"a", "1"}}}}, "текст след края на масива", 10},
    // Bounds: a string is kept to its longest and said to be cut beyond it, a name to 256 bytes; an object
    // keeps its first fields and counts the rest; a number or word of more than 256 bytes is no value.
    {"StringAtItsBound", "[{\"a\":\"" + longest + "\",\"b\":\"c\"}]", {{{{"a", longest}, {"b", "c"}}}}},
    {"StringPastItsBound",
     "[{\"a\":\"" + longest + "xy\\n\",\"b\":\"c\"}]",
     {{{{"a", longest, false, true}, {"b", "c"}}}}},
    {"NamePastItsBound", "[{\"" + QByteArray(300, 'n') + "\":\"v\"}]", {{{{QByteArray(256, 'n'), "v"}}}}},
    {"ObjectAtItsBound", manyFields(int(JsonObject::mostFields)), {{fieldsOf(int(JsonObject::mostFields))}}},
    {"ObjectPastItsBound",
     manyFields(int(JsonObject::mostFields) + 6),
     {{fieldsOf(int(JsonObject::mostFields)), true, qsizetype(JsonObject::mostFields + 6)}}},
    {"NumberPastItsBound", "[{\"a\":" + QByteArray(300, '1') + "}]", {}, "очаква се , или }", 6 + 256 + 1},
};

// Each text read whole, and a byte or three at a time as a pipe may give it.
class JsonReaderTest : public testing::TestWithParam<std::tuple<JsonCase, qint64>> {};

TEST_P(JsonReaderTest, ReadsEachElementOrSaysWhereItStopsBeingJson) {
    const auto& [json, bytesPerRead] = GetParam();
    Trickle input(json.text, bytesPerRead);
    JsonReader reader(input);
    std::vector<Object> read;
    std::pair<std::string, qint64> stopped = {"", -1};
    try {
        for (JsonObject object; read.size() <= json.objects.size() && reader.next(object);) {
            read.push_back({{}, object.isObject, object.fieldCount, object.number});
            for (const JsonField& field : object.fields)
                read.back().fields.push_back({field.name, field.value, field.nested, field.cut});
        }
        JsonObject after;
        EXPECT_FALSE(reader.next(after)) << "nothing after the end";
    } catch (const JsonReader::Malformed& malformed) {
        stopped = {malformed.what.toStdString(), malformed.offset};
    }
    std::vector<Object> expected = json.objects;
    for (size_t element = 0; element < expected.size(); ++element) {
        if (expected[element].fieldCount < 0)
            expected[element].fieldCount = qsizetype(expected[element].fields.size());
        expected[element].number = qint64(element + 1);
    }
    EXPECT_EQ(read, expected);
    EXPECT_EQ(stopped, std::make_pair(std::string(json.malformed ? json.malformed : ""), json.offset));
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonReaderTest,
                         testing::Combine(testing::ValuesIn(cases), testing::ValuesIn(readSizes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + readSizeName(std::get<1>(info.param));
                         });

// Nesting of any depth is passed over in the memory of a count, the stack left as it is.
TEST(JsonReader, PassesOverNestingOfAnyDepth) {
    constexpr qsizetype depth = 1'000'000;
    QByteArray text = "[{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + ",\"b\":\"c\"}]";
    QBuffer input(&text);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    JsonReader reader(input);
    JsonObject object;
    ASSERT_TRUE(reader.next(object));
    ASSERT_EQ(object.fields.size(), 2u);
    EXPECT_TRUE(object.fields[0].nested);
    EXPECT_EQ(object.fields[1].value, "c");
    EXPECT_FALSE(reader.next(object));
}

} // namespace
