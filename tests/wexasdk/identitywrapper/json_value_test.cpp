// The JSON tree of the message interface: the written form byte for byte, reading, lookups,
// comparison and the tree operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "JsonValue.h"

using Quorvex::WEXADesktopSDK::JsonValue;
using Quorvex::WEXADesktopSDK::JsonValue_GetValueFromKeys;
using Quorvex::WEXADesktopSDK::sNullValue;
using Quorvex::WEXADesktopSDK::WEXAString;

namespace {

std::string Text(const JsonValue& value) {
    WEXAString text = value.GetJsonString();
    return text.c_str() == nullptr ? "<null>" : text.c_str();
}

// Ignores the success flag of FromJsonString; tests that check whether reading worked call
// FromJsonString directly.
JsonValue Parse(const char* text) {
    JsonValue value;
    value.FromJsonString(text);
    return value;
}

JsonValue String(const char* text) {
    JsonValue value;
    value.SetString(text);
    return value;
}

}  // namespace

// Keys are written in byte order, so "_returnCode" (0x5F) comes before "access_token" (0x61).
// Nesting is indented four spaces per level, and an empty object stays on one line as {}.
TEST(JsonValue, WrittenFormIsThePrettyFormWithKeysInByteOrder) {
    JsonValue reply;
    reply["user_info"]["user_id"].SetString("u1");
    reply["user_info"]["logged_in"] = JsonValue(true);
    reply["access_token"].SetString("t");
    reply["_returnCode"] = JsonValue(0);
    // Indexing an unset member with integers turns it into an array.
    reply["list"][0] = JsonValue(1);
    reply["list"][1] = JsonValue(2.5);
    reply["list"][2] = JsonValue();
    reply["empty"] = Parse("{}");
    EXPECT_EQ(Text(reply),
              "{\n"
              "    \"_returnCode\": 0,\n"
              "    \"access_token\": \"t\",\n"
              "    \"empty\": {},\n"
              "    \"list\": [\n"
              "        1,\n"
              "        2.5,\n"
              "        null\n"
              "    ],\n"
              "    \"user_info\": {\n"
              "        \"logged_in\": true,\n"
              "        \"user_id\": \"u1\"\n"
              "    }\n"
              "}");

    JsonValue null;
    // Indexing a non-const null value by key creates that key with a null value.
    null["a"];
    EXPECT_EQ(Text(null), "{\n    \"a\": null\n}");
    EXPECT_EQ(Text(JsonValue(3.0)), "3");
    EXPECT_EQ(Text(JsonValue(-2.5)), "-2.5");
    EXPECT_EQ(Text(String("\xC3\xA9")), "\"\\u00E9\"");
    EXPECT_EQ(Text(String("\xF0\x9F\x98\x80")), "\"\\uD83D\\uDE00\"");
    EXPECT_EQ(Text(JsonValue()), "<null>");
}

TEST(JsonValue, TextThatCannotBeWrittenAsIsStaysWholeJson) {
    // A number that is not finite has no JSON form; it is written as null, not cut off.
    JsonValue reply;
    // Infinity and NaN are both written as null, and the members after them are still written.
    reply["a"] = JsonValue(std::numeric_limits<double>::infinity());
    reply["b"] = JsonValue(std::nan(""));
    reply["c"] = JsonValue(1);
    EXPECT_EQ(Text(reply), "{\n    \"a\": null,\n    \"b\": null,\n    \"c\": 1\n}");

    // Bytes that are not UTF-8 are written as U+FFFD instead of ending the text.
    JsonValue bad;
    // The lead byte C3 is followed by "(", which is not a continuation byte. So only C3 becomes
    // U+FFFD, and "(" is kept.
    bad["k\xFF"].SetString("a\xC3(b");
    bad["z"] = JsonValue(1);
    EXPECT_EQ(Text(bad), "{\n    \"k\\uFFFD\": \"a\\uFFFD(b\",\n    \"z\": 1\n}");
    // The replaced text reads back as valid JSON.
    JsonValue back = Parse(Text(bad).c_str());
    EXPECT_EQ(static_cast<int>(back["z"]), 1);
}

TEST(JsonValue, Reading) {
    JsonValue array = Parse("[1, \"a\", null]");
    ASSERT_TRUE(array.IsArray());
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(static_cast<int>(array[0]), 1);
    EXPECT_STREQ(static_cast<WEXAString>(array[1]).c_str(), "a");
    EXPECT_TRUE(array[2].IsNull());

    // With a repeated key the last value wins, and the key is counted once.
    JsonValue repeated = Parse("{\"k\": 1, \"k\": 2}");
    EXPECT_EQ(repeated.GetCount(), 1);
    EXPECT_EQ(static_cast<int>(repeated["k"]), 2);

    JsonValue broken;
    EXPECT_FALSE(broken.FromJsonString("{"));
    EXPECT_FALSE(broken.IsNull());
    EXPECT_EQ(Text(broken), "null");
    EXPECT_EQ(broken.GetCount(), 0);

    JsonValue empty;
    EXPECT_FALSE(empty.FromJsonString(""));
    EXPECT_TRUE(empty.IsNull());

    // The reader refuses a trailing comma, the NaN literal, text after the value, comments and
    // single quotes.
    for (const char* refused : {"{\"a\":1,}", "NaN", "[1] x", "// c\n1", "'a'"}) {
        JsonValue value;
        EXPECT_FALSE(value.FromJsonString(refused)) << refused;
    }

    // A key or string with an escaped zero byte ends there.
    JsonValue zero = Parse("{\"a\\u0000b\": \"x\\u0000y\"}");
    EXPECT_TRUE(zero.HasKey("a"));
    EXPECT_STREQ(static_cast<WEXAString>(zero["a"]).c_str(), "x");

    // An integer beyond the long long range is still read, as a double.
    EXPECT_EQ(static_cast<double>(Parse("18446744073709551615")), 18446744073709551615.0);
}

TEST(JsonValue, DeeplyNestedTextIsRefusedNotFollowed) {
    // 100000 open brackets are refused and 200 nested arrays are accepted. So the depth limit lies
    // somewhere between those two counts, and a refusal leaves the value writing as null.
    std::string deep(100000, '[');
    JsonValue value;
    EXPECT_FALSE(value.FromJsonString(deep.c_str()));
    EXPECT_EQ(Text(value), "null");

    std::string nested = std::string(200, '[') + std::string(200, ']');
    EXPECT_TRUE(value.FromJsonString(nested.c_str()));
    // Brackets inside strings do not count.
    std::string quoted = "\"" + std::string(1000, '[') + "\"";
    EXPECT_TRUE(value.FromJsonString(quoted.c_str()));
}

TEST(JsonValue, NumbersAndTruth) {
    // Conversion truncates toward zero (-2.9 gives -2) and saturates out-of-range values to the
    // type's limits. NaN gives 0, and strings are not parsed as numbers.
    EXPECT_EQ(static_cast<long long>(JsonValue(-2.9)), -2);
    EXPECT_EQ(static_cast<int>(JsonValue(1e300)), std::numeric_limits<int>::max());
    EXPECT_EQ(static_cast<long long>(JsonValue(-1e300)), std::numeric_limits<long long>::min());
    EXPECT_EQ(static_cast<long long>(JsonValue(std::nan(""))), 0);
    EXPECT_EQ(static_cast<long long>(String("42")), 0);
    EXPECT_EQ(static_cast<int>(JsonValue()), 0);

    // Null, zero, false, the empty string and the empty object are false. NaN, the string "0", a
    // non-empty array and -1 are true.
    EXPECT_FALSE(static_cast<bool>(JsonValue()));
    EXPECT_FALSE(static_cast<bool>(JsonValue(0)));
    EXPECT_FALSE(static_cast<bool>(JsonValue(false)));
    EXPECT_FALSE(static_cast<bool>(String("")));
    EXPECT_FALSE(static_cast<bool>(Parse("null")));
    EXPECT_FALSE(static_cast<bool>(Parse("{}")));
    EXPECT_TRUE(static_cast<bool>(JsonValue(std::nan(""))));
    EXPECT_TRUE(static_cast<bool>(String("0")));
    EXPECT_TRUE(static_cast<bool>(Parse("[0]")));
    EXPECT_TRUE(static_cast<bool>(JsonValue(-1)));
}

TEST(JsonValue, IndexOperations) {
    JsonValue value;
    // An index past the end appends instead of padding. The first assignment fills slot 0 and the
    // second adds slot 1, so the count is 2, not 6.
    value[5] = JsonValue(1);
    value[5] = JsonValue(2);
    EXPECT_EQ(value.GetCount(), 2);
    EXPECT_EQ(Text(value), "[\n    1,\n    2\n]");

    const JsonValue& constant = value;
    // Const lookups that miss all return a reference to the shared sNullValue. That covers an
    // index past the end, a negative index, a key on an array and an index on null.
    EXPECT_EQ(&constant[7], &sNullValue);
    EXPECT_EQ(&constant[-1], &sNullValue);
    EXPECT_EQ(&constant["x"], &sNullValue);
    const JsonValue nullValue;
    EXPECT_EQ(&nullValue[0], &sNullValue);
}

TEST(JsonValue, KeysFindCompare) {
    JsonValue object = Parse("{\"b\": 2, \"a\": 1}");
    // The key list is sorted. A value that is not an object gives null.
    EXPECT_EQ(Text(object.GetKeyList()), "[\n    \"a\",\n    \"b\"\n]");
    EXPECT_TRUE(JsonValue(1).GetKeyList().IsNull());
    // On an object, Find returns the key whose value matches. Here the string "a" also yields the
    // key "a", even though no value equals "a".
    EXPECT_STREQ(static_cast<WEXAString>(object.Find(JsonValue(2))).c_str(), "b");
    EXPECT_TRUE(object.Find(JsonValue(7)).IsNull());
    EXPECT_STREQ(static_cast<WEXAString>(object.Find(String("a"))).c_str(), "a");

    JsonValue array = Parse("[1, 2]");
    // On an array, Find returns the index of the match, or -1 when there is none.
    EXPECT_EQ(static_cast<int>(array.Find(JsonValue(2))), 1);
    EXPECT_EQ(static_cast<int>(array.Find(JsonValue(9))), -1);

    // "b" ranks below "ab", so string order here is not plain byte order.
    EXPECT_LT(String("b").Compare(String("ab")), 0);
    // Compare gives more than a sign: 3 against 1 gives 2, and 1.5 against 1.2 gives 1. Null ranks
    // below a number.
    EXPECT_EQ(JsonValue(1.5).Compare(JsonValue(1.2)), 1);
    EXPECT_EQ(JsonValue(3).Compare(JsonValue(1)), 2);
    EXPECT_EQ(JsonValue().Compare(JsonValue()), 0);
    EXPECT_EQ(JsonValue().Compare(JsonValue(1)), -1);
    EXPECT_EQ(JsonValue(1).Compare(JsonValue()), 1);
    EXPECT_EQ(Parse("{\"a\": [1, {\"b\": 2}]}").Compare(Parse("{\"a\": [1, {\"b\": 2}]}")), 0);
}

TEST(JsonValue, InsertRemoveMerge) {
    JsonValue array = Parse("[1, 2]");
    // With the unique flag set, a value already present is refused with -1. Position 7 on a
    // three-item array appends and returns index 3. On null, position 3 becomes index 0.
    EXPECT_EQ(array.Insert(JsonValue(2), 0, true), -1);
    EXPECT_EQ(array.Insert(JsonValue(3), 0, false), 0);
    EXPECT_EQ(static_cast<int>(array[0]), 3);
    EXPECT_EQ(array.Insert(JsonValue(9), 7, false), 3);
    EXPECT_EQ(array.GetCount(), 4);
    JsonValue null;
    EXPECT_EQ(null.Insert(JsonValue(5), 3, true), 0);
    EXPECT_EQ(Text(null), "[\n    5\n]");

    // Remove(0, -1) removes all four items and returns that count. The emptied array, like a
    // number, becomes null.
    EXPECT_EQ(array.Remove(0, -1), 4);
    EXPECT_TRUE(array.IsNull());
    JsonValue number(4);
    EXPECT_EQ(number.Remove(0, 1), 0);
    EXPECT_TRUE(number.IsNull());

    JsonValue single = Parse("{\"a\": 1}");
    // Removing the only key leaves the value null, not an empty object.
    EXPECT_TRUE(single.RemoveKey("a"));
    EXPECT_TRUE(single.IsNull());

    JsonValue mine = Parse("{\"b\": 1}");
    // Without overwrite, the existing "b" is kept and "a" is still added, yet the call returns
    // false. With overwrite, "b" is replaced and the call returns true.
    EXPECT_FALSE(mine.Merge(Parse("{\"a\": 2, \"b\": 3}"), false));
    EXPECT_EQ(static_cast<int>(mine["b"]), 1);
    EXPECT_EQ(static_cast<int>(mine["a"]), 2);
    EXPECT_TRUE(mine.Merge(Parse("{\"b\": 3}"), true));
    EXPECT_EQ(static_cast<int>(mine["b"]), 3);
}

TEST(JsonValue, KeyPaths) {
    JsonValue value = Parse("{\"a\": {\"b\": 7}}");
    const JsonValue& constant = value;
    // A null separator means ".". A missing key, or a path through a number, ends at sNullValue.
    EXPECT_EQ(static_cast<int>(JsonValue_GetValueFromKeys(constant, "a.b", -1, nullptr)), 7);
    EXPECT_EQ(static_cast<int>(JsonValue_GetValueFromKeys(constant, "a/b", -1, "/")), 7);
    EXPECT_EQ(&JsonValue_GetValueFromKeys(constant, "a.x", -1, nullptr), &sNullValue);
    EXPECT_EQ(&JsonValue_GetValueFromKeys(constant, "a.b.c", -1, nullptr), &sNullValue);

    JsonValue created;
    // A non-const lookup creates the missing objects along the path. An empty path returns the
    // value itself.
    JsonValue_GetValueFromKeys(created, "x.y", -1, ".") = JsonValue(1);
    EXPECT_EQ(Text(created), "{\n    \"x\": {\n        \"y\": 1\n    }\n}");
    EXPECT_EQ(&JsonValue_GetValueFromKeys(created, "", -1, "."), &created);
}
