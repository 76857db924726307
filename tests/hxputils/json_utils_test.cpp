/*
 * Exercises the JSON utilities that read text and files into Json::Value, write values back as
 * compact text or single-member property files, and convert between Json::Value and strings, wide
 * strings, numbers and booleans. Each test runs under a log-capturing fixture whose lines and
 * levels vectors hold what the utilities logged. Most tests therefore end by checking that
 * nothing, or exactly the expected warnings, was written. The file tests work on fixed paths under
 * /tmp, expect /tmp/a and /tmp/ro not to exist beforehand, and fork a child that writes as an
 * ordinary user.
 */
#include "json_utils.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "log_capture.h"
#include "log_utils.h"
#include "test_files.h"

namespace {

using namespace Quorvex::HXPUtils;

// A failed parse counts as a test failure, yet the value read so far is still returned.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// Collects the utility library's log lines for one test.
using JsonUtilsTest = qvtest::LogCaptureTest;

TEST_F(JsonUtilsTest, StringToJsonAcceptsOnlyObjectsAndArrays) {
    struct Case {
        const char* text;
        bool result;
        bool messages;
    };
    // Objects and arrays succeed, with or without comments. Scalar texts parse but are refused
    // without error messages. Malformed or empty text fails and fills errors.
    const Case cases[] = {
        {"{}", true, false},
        {"[]", true, false},
        {R"({"a":1} // note)", true, false},
        {"/* lead */ [1, 2]", true, false},
        {R"("x")", false, false},
        {"5", false, false},
        {"null", false, false},
        {"{", false, true},
        {"", false, true},
        {R"({"a":})", false, true},
    };
    for (const Case& c : cases) {
        Json::Value out;
        std::string errors;
        EXPECT_EQ(JsonUtils::QvuString2Json(c.text, out, errors, "tag"), c.result) << c.text;
        EXPECT_EQ(!errors.empty(), c.messages) << c.text << ": " << errors;
    }
    Json::Value out;
    std::string errors;
    EXPECT_FALSE(JsonUtils::QvuString2Json(R"("x")", out, errors, "tag"));
    // A refused scalar is still left in out, so callers must check the result before using out.
    EXPECT_EQ(out, Json::Value("x"));
    EXPECT_TRUE(JsonUtils::QvuString2Json(R"({"b":[1,{"c":null}]} // note)", out, errors, "tag"));
    EXPECT_EQ(out["b"][1]["c"], Json::Value());
    EXPECT_TRUE(lines.empty());
}

TEST_F(JsonUtilsTest, StringToJsonReportsTooDeepTextsAsUnreadable) {
    // The reader throws beyond its nesting limit; that is an unreadable text, not an escape.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    Json::Value out;
    std::string errors;
    bool result = true;
    // The preset true together with EXPECT_NO_THROW shows that the call catches the reader's
    // exception and also reports false.
    EXPECT_NO_THROW(result = JsonUtils::QvuString2Json(deep, out, errors, "tag"));
    EXPECT_FALSE(result);
    EXPECT_FALSE(errors.empty());
    // AsJson falls back to a string value holding the text when it cannot parse it.
    EXPECT_EQ(JsonUtils::AsJson<std::string>(deep, "tag"), Json::Value(deep));
}

TEST_F(JsonUtilsTest, JsonToCompactText) {
    Json::Value object;
    object["b"] = 1;
    object["a"] = "x";
    // Keys come out sorted and without white space, and a null value gives an empty text rather
    // than "null".
    EXPECT_EQ(JsonUtils::Json2Qvstring(object, "tag"), R"({"a":"x","b":1})");
    EXPECT_EQ(JsonUtils::Json2Qvstring(Json::Value(), "tag"), "");
    EXPECT_EQ(JsonUtils::Json2Qvstring(Parse(R"([1, "q\"", {"k": [true, null]}])"), "tag"),
              R"([1,"q\"",{"k":[true,null]}])");
    EXPECT_EQ(JsonUtils::Json2Qvstring(Json::Value("s"), "tag"), R"("s")");
}

TEST_F(JsonUtilsTest, PlainValuesToJson) {
    EXPECT_EQ(JsonUtils::AsJson<bool>(true, ""), Json::Value(true));
    EXPECT_TRUE(JsonUtils::AsJson<bool>(false, "").isBool());
    EXPECT_EQ(JsonUtils::AsJson<int>(-5, ""), Json::Value(-5));
    EXPECT_TRUE(JsonUtils::AsJson<int>(-5, "").isInt());
    EXPECT_EQ(JsonUtils::AsJson<long long>(5000000000LL, "").asInt64(), 5000000000LL);
    EXPECT_EQ(JsonUtils::AsJson<double>(1.5, ""), Json::Value(1.5));
    EXPECT_EQ(JsonUtils::AsJson<Json::Value>(Parse(R"({"a":[1]})"), ""), Parse(R"({"a":[1]})"));

    // An empty text gives null, and an object or array text is parsed. Anything else, including
    // malformed JSON and a number text, becomes a string value.
    EXPECT_TRUE(JsonUtils::AsJson<std::string>("", "").isNull());
    const Json::Value array = JsonUtils::AsJson<std::string>("[1,2]", "");
    ASSERT_TRUE(array.isArray());
    EXPECT_EQ(array.size(), 2u);
    EXPECT_EQ(array[1], Json::Value(2));
    EXPECT_EQ(JsonUtils::AsJson<std::string>("hello", ""), Json::Value("hello"));
    EXPECT_EQ(JsonUtils::AsJson<std::string>("{bad", ""), Json::Value("{bad"));
    EXPECT_EQ(JsonUtils::AsJson<std::string>("5", ""), Json::Value("5"));
    EXPECT_EQ(JsonUtils::AsJson<std::string>(R"({"model":{"v":"1"}})", "")["model"]["v"], Json::Value("1"));

    // Unlike the narrow form, an empty wide text gives an empty string value, not null. Other wide
    // texts are converted to UTF-8 and then parsed.
    const Json::Value emptyWide = JsonUtils::AsJson<std::wstring>(L"", "");
    EXPECT_TRUE(emptyWide.isString());
    EXPECT_EQ(emptyWide.asString(), "");
    EXPECT_EQ(JsonUtils::AsJson<std::wstring>(L"{\"a\":1}", "")["a"], Json::Value(1));
    EXPECT_EQ(JsonUtils::AsJson<std::wstring>(L"Gr\u00fc\u00dfe", ""), Json::Value("Gr\xC3\xBC\xC3\x9F"
                                                                                   "e"));

    EXPECT_EQ(JsonUtils::AsJson<std::set<std::string>>({"b", "a"}, ""), Parse(R"(["a","b"])"));
    EXPECT_TRUE(JsonUtils::AsJson<std::set<std::string>>({}, "").isNull());
    EXPECT_TRUE(lines.empty());
}

TEST_F(JsonUtilsTest, JsonToText) {
    struct Case {
        const char* json;
        const char* text;
    };
    // Whole values that fit a 32-bit int or unsigned int print without decimals, so 3.0 gives "3"
    // and 4000000000 stays whole. 1.5 and 5000000000 print with six decimals. Containers print as
    // compact JSON with sorted keys.
    const Case cases[] = {
        {"3.0", "3"},
        {"1.5", "1.500000"},
        {"5000000000", "5000000000.000000"},
        {"4000000000", "4000000000"},
        {"-7", "-7"},
        {"true", "true"},
        {"false", "false"},
        {"null", ""},
        {R"("x y")", "x y"},
        {R"([1, "a", {"k": null}])", R"([1,"a",{"k":null}])"},
        {R"({"b": 2, "a": 1})", R"({"a":1,"b":2})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonUtils::JsonAs<std::string>(Parse(c.json), "tag"), c.text) << c.json;
    }
}

TEST_F(JsonUtilsTest, JsonToWideText) {
    EXPECT_EQ(JsonUtils::JsonAs<std::wstring>(Parse("1.5"), ""), L"1.500000");
    EXPECT_EQ(JsonUtils::JsonAs<std::wstring>(Parse("-3"), ""), L"-3");
    EXPECT_EQ(JsonUtils::JsonAs<std::wstring>(Parse("4000000000"), ""), L"4000000000");
    EXPECT_EQ(JsonUtils::JsonAs<std::wstring>(Parse("true"), ""), L"true");
    EXPECT_EQ(JsonUtils::JsonAs<std::wstring>(Parse("null"), ""), L"");
    EXPECT_EQ(JsonUtils::JsonAs<std::wstring>(Parse("\"Gr\xC3\xBC\xC3\x9F"
                                                    "e\""),
                                              ""),
              L"Gr\u00fc\u00dfe");
    EXPECT_EQ(JsonUtils::JsonAs<std::wstring>(Parse(R"({"a": [1]})"), ""), L"{\"a\":[1]}");
}

TEST_F(JsonUtilsTest, JsonToNumbers) {
    struct Case {
        const char* json;
        int asInt;
        long long asLongLong;
        double asDouble;
    };
    // Booleans give 1 or 0, and reals round up to the next whole number: 2.1 gives 3, -2.5 gives
    // -2. 3000000000 fits 32 unsigned bits and wraps when read as int, giving 3000000000 −
    // 4294967296 = −1294967296. Larger integers and huge reals clamp to the limits of int or long
    // long.
    const Case cases[] = {
        {"true", 1, 1, 1.0},
        {"false", 0, 0, 0.0},
        {"7", 7, 7, 7.0},
        {"-7", -7, -7, -7.0},
        {"2.1", 3, 3, 2.1},
        {"-2.5", -2, -2, -2.5},
        {"3000000000", -1294967296, 3000000000LL, 3000000000.0},
        {"5000000000", INT_MAX, 5000000000LL, 5000000000.0},
        {"1e300", INT_MAX, LLONG_MAX, 1e300},
        {"-1e300", INT_MIN, LLONG_MIN, -1e300},
        {R"(" 12x")", 12, 12, 12.0},
        {R"("-4.75")", -4, -4, -4.75},
        {R"("abc")", 0, 0, 0.0},
        {R"("")", 0, 0, 0.0},
        {R"("3000000000")", 0, 3000000000LL, 3000000000.0},
        {R"("99999999999999999999")", 0, 0, 99999999999999999999.0},
        {R"("1e400")", 1, 1, 0.0},
        {"[1]", 0, 0, 0.0},
        {R"({"a":1})", 0, 0, 0.0},
        {"null", 0, 0, 0.0},
    };
    // Strings skip leading blanks and stop at the first character that does not fit, so " 12x"
    // gives 12 and "-4.75" gives -4 as a whole number. Text with no number, or a number out of the
    // type's range, gives 0. "1e400" reads as 1 for the whole types but as 0 for double. Arrays,
    // objects and null give 0.
    for (const Case& c : cases) {
        const Json::Value value = Parse(c.json);
        EXPECT_EQ(JsonUtils::JsonAs<int>(value, "tag"), c.asInt) << c.json;
        EXPECT_EQ(JsonUtils::JsonAs<long long>(value, "tag"), c.asLongLong) << c.json;
        EXPECT_DOUBLE_EQ(JsonUtils::JsonAs<double>(value, "tag"), c.asDouble) << c.json;
    }
    // A real that is no number at all has no whole number to round to.
    EXPECT_EQ(JsonUtils::JsonAs<int>(Json::Value(std::nan("")), "tag"), 0);
    EXPECT_EQ(JsonUtils::JsonAs<long long>(Json::Value(std::nan("")), "tag"), 0);
    // Failed readings are silent.
    EXPECT_TRUE(lines.empty());
}

TEST_F(JsonUtilsTest, WideConversionsDoNotCarryTheCallersTag) {
    // Only the conversion's own line appears, with an empty tag (three blanks after the prefix).
    const Json::Value converted = JsonUtils::AsJson<std::wstring>(std::wstring(1, wchar_t(0x110000)), "tag");
    EXPECT_TRUE(converted.isString());
    EXPECT_EQ(converted.asString(), "");
    // A lone 0xFF byte is not valid UTF-8, so the conversion to a wide string fails and yields an
    // empty one.
    EXPECT_EQ(JsonUtils::JsonAs<std::wstring>(Json::Value("\xFF"), "tag"), L"");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(levels[0], LOGLEVEL_WARNING);
    EXPECT_EQ(lines[0], "[ WStringToString ]   Exception occurred: wstring_convert::to_bytes ");
    EXPECT_EQ(levels[1], LOGLEVEL_WARNING);
    EXPECT_EQ(lines[1], "[ StringToWString ]   Exception occurred: wstring_convert::from_bytes ");
}

TEST_F(JsonUtilsTest, JsonToBool) {
    struct Case {
        const char* json;
        bool result;
    };
    // Non-zero whole numbers that fit 32 bits are true, while fractions and 5000000000 are false.
    // Only the strings "true" and "True" count, and containers and null are false.
    const Case cases[] = {
        {"true", true},      {"false", false},    {"2", true},
        {"0", false},        {"-1", true},        {"3000000000", true},
        {"2.0", true},       {"0.5", false},      {"5000000000", false},
        {R"("true")", true}, {R"("True")", true}, {R"("TRUE")", false},
        {R"("1")", false},   {"[true]", false},   {R"({"a":true})", false},
        {"null", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonUtils::JsonAs<bool>(Parse(c.json), "tag"), c.result) << c.json;
    }
    const Json::Value object = Parse(R"({"a":[1,2]})");
    // Asking for a Json::Value returns the value unchanged.
    EXPECT_EQ(JsonUtils::JsonAs<Json::Value>(object, "tag"), object);
}

TEST_F(JsonUtilsTest, StringFromJson) {
    std::string out = "old";
    std::string error;
    // Null reports the key as missing and still clears out.
    EXPECT_EQ(JsonUtils::SetStringFromJson(out, Json::Value(), error, "tag"), HXP_STATUS_JSON_KEY_NOT_FOUND);
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_EQ(JsonUtils::SetStringFromJson(out, Json::Value("1.16"), error, "tag"), HXP_STATUS_SUCCESS);
    EXPECT_EQ(out, "1.16");
    out = "old";
    // Only string values are copied. Numbers and objects succeed but leave out empty, and error is
    // never filled.
    EXPECT_EQ(JsonUtils::SetStringFromJson(out, Json::Value(5), error, "tag"), HXP_STATUS_SUCCESS);
    EXPECT_EQ(out, "");
    EXPECT_EQ(JsonUtils::SetStringFromJson(out, Parse(R"({"a":"b"})"), error, "tag"), HXP_STATUS_SUCCESS);
    EXPECT_EQ(out, "");
    EXPECT_EQ(error, "");
    EXPECT_TRUE(lines.empty());
}

TEST_F(JsonUtilsTest, PropertyFileHoldsExactlyOneMember) {
    const std::string path = "/tmp/a/b/c.json";
    ASSERT_FALSE(qvtest::PathExists("/tmp/a"));
    EXPECT_TRUE(JsonUtils::SetJsonPropertyValue(path, "k", "v", "tag"));
    // The missing folders /tmp/a/b are created. The file holds only the one member, indented with
    // a tab and with no final line break.
    EXPECT_EQ(qvtest::ReadFile(path), "{\n\t\"k\" : \"v\"\n}");

    // The earlier content is replaced, not merged.
    EXPECT_TRUE(JsonUtils::SetJsonPropertyValue(path, "other", "w\"x", "tag"));
    EXPECT_EQ(JsonUtils::ParseJson(path, "tag"), Parse(R"({"other":"w\"x"})"));

    // The missing folder is created; a file that cannot be written (a folder in its place, a folder
    // without write permission for an ordinary user) answers false.
    EXPECT_TRUE(JsonUtils::SetJsonPropertyValue("/tmp/d/e", "k", "v", "tag"));
    // "/tmp/d" is now a folder, so writing a file at that path fails and the folder stays.
    EXPECT_FALSE(JsonUtils::SetJsonPropertyValue("/tmp/d", "k", "v", "tag"));
    EXPECT_TRUE(boost::filesystem::is_directory("/tmp/d"));
    ASSERT_EQ(::mkdir("/tmp/ro", 0555), 0);
    // The child drops to an ordinary user because a root process ignores the folder's missing
    // write permission. It exits 0 only if the switch worked and the write was refused. Forking
    // leaves the test process's own user unchanged, and _exit skips the test framework's exit
    // handlers in the child.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(::setuid(4321) == 0 && !JsonUtils::SetJsonPropertyValue("/tmp/ro/x.json", "k", "v", "") ? 0
                                                                                                        : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(qvtest::PathExists("/tmp/ro/x.json"));
    EXPECT_TRUE(lines.empty());

    // A path without a folder part is refused by the file-system library.
    EXPECT_THROW(JsonUtils::SetJsonPropertyValue("c.json", "k", "v", "tag"),
                 boost::filesystem::filesystem_error);
}

TEST_F(JsonUtilsTest, ParseJsonFile) {
    qvtest::WriteFile("/tmp/good.json", R"({"Version": "1.16", "Location": "/opt/x"} // comment)");
    EXPECT_EQ(JsonUtils::ParseJson("/tmp/good.json", "tag")["Version"], Json::Value("1.16"));
    bool parsed = false;
    // This overload reports in parsed whether the whole file was read.
    EXPECT_EQ(JsonUtils::ParseJson("/tmp/good.json", parsed, "tag")["Location"], Json::Value("/opt/x"));
    EXPECT_TRUE(parsed);

    // Missing: null, no log line.
    EXPECT_TRUE(JsonUtils::ParseJson("/tmp/missing.json", "tag").isNull());
    EXPECT_TRUE(JsonUtils::ParseJson("/tmp/missing.json", parsed, "tag").isNull());
    EXPECT_FALSE(parsed);
    EXPECT_TRUE(lines.empty());

    // Empty: null and the warning with the path.
    qvtest::WriteFile("/tmp/empty.json", "");
    EXPECT_TRUE(JsonUtils::ParseJson("/tmp/empty.json", "tag").isNull());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(levels[0], LOGLEVEL_WARNING);
    // The warning carries the caller's tag and the path, followed by a trailing blank.
    EXPECT_EQ(lines[0], "[ ParseJson ]  tag failed to parse json: /tmp/empty.json ");

    // Malformed after a good start: what was read so far, marked as not parsed.
    lines.clear();
    qvtest::WriteFile("/tmp/partial.json", R"({"Version": "1.16", "Location": )");
    const Json::Value partial = JsonUtils::ParseJson("/tmp/partial.json", parsed, "");
    EXPECT_FALSE(parsed);
    // The members read before the error are kept in the returned value.
    EXPECT_EQ(partial["Version"], Json::Value("1.16"));
    ASSERT_EQ(lines.size(), 1u);
    // With an empty tag the blanks around it run together, leaving three before the message.
    EXPECT_EQ(lines[0], "[ ParseJson ]   failed to parse json: /tmp/partial.json ");
}

}  // namespace
