// JSON objects and arrays to and from maps, and the reshaping of values into arrays.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "json_utils.h"

namespace {

namespace JU = Quorvex::HXPUtils::JsonUtils;
using Map = std::unordered_map<std::string, std::string>;

// A failed parse counts as a test failure, but the partly filled value is still returned.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

TEST(JsonMaps, MembersBecomeTextsAndExistingKeysStay) {
    const Json::Value object = Parse(R"({"a":1,"b":null,"c":[1,2],"d":2.5,"e":true,"f":{"x":"y"},"g":"s"})");
    Map map;
    EXPECT_EQ(JU::JsonToMap(object, map, ""), HXP_STATUS_SUCCESS);
    // Integers keep their digits, reals print with six decimals, and null becomes an empty text.
    // Arrays and objects become compact JSON text.
    EXPECT_EQ(map, (Map{{"a", "1"},
                        {"b", ""},
                        {"c", "[1,2]"},
                        {"d", "2.500000"},
                        {"e", "true"},
                        {"f", R"({"x":"y"})"},
                        {"g", "s"}}));

    Map existing{{"a", "x"}};
    // JsonToOSMap keeps the value of a key already present ("a" stays "x") and still adds the keys
    // that are missing.
    EXPECT_EQ(JU::JsonToOSMap(object, existing, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(existing.at("a"), "x");
    EXPECT_EQ(existing.at("c"), "[1,2]");

    Map untouched{{"k", "v"}};
    // A null value adds nothing, while a string or an array makes the call throw Json::LogicError
    // instead of returning a status.
    JU::JsonToMap(Json::Value(), untouched, "");
    EXPECT_EQ(untouched, (Map{{"k", "v"}}));
    EXPECT_THROW(JU::JsonToMap(Json::Value("text"), untouched, ""), Json::LogicError);
    EXPECT_THROW(JU::JsonToMap(Parse("[1]"), untouched, ""), Json::LogicError);
}

TEST(JsonMaps, MapsBecomeStringMembers) {
    Json::Value out;
    EXPECT_EQ(JU::MapToJson(std::map<std::string, std::string>{}, out, ""), HXP_STATUS_SUCCESS);
    // An empty map leaves the output null rather than making it an empty object.
    EXPECT_TRUE(out.isNull());

    out = Parse(R"({"k":"old","z":1})");
    // Members not in the map stay, and a member with the same key is overwritten.
    JU::MapToJson(Map{{"k", "v"}}, out, "");
    EXPECT_EQ(out, Parse(R"({"k":"v","z":1})"));

    Json::Value ordered;
    JU::MapToJson(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}, ordered, "");
    // Keys come out sorted because jsoncpp keeps object members in name order, whatever order the
    // map hands them over.
    EXPECT_EQ(ordered, Parse(R"({"a":"1","b":"2"})"));

    Json::Value array = Parse("[1]");
    EXPECT_THROW(JU::MapToJson(Map{{"k", "v"}}, array, ""), Json::LogicError);
}

TEST(JsonMaps, ListsOfMapsAndArraysOfObjects) {
    Json::Value out;
    EXPECT_EQ(JU::ArrayMapToJson({Map{{"a", "1"}}, Map{}}, out, ""), HXP_STATUS_SUCCESS);
    // An empty map becomes a null element, and a second call appends to the array already in out.
    EXPECT_EQ(out, Parse(R"([{"a":"1"},null])"));
    JU::ArrayMapToJson({Map{{"b", "2"}}}, out, "");
    EXPECT_EQ(out, Parse(R"([{"a":"1"},null,{"b":"2"}])"));
    Json::Value object = Parse("{}");
    EXPECT_THROW(JU::ArrayMapToJson({Map{}}, object, ""), Json::LogicError);

    std::vector<Map> maps{Map{{"first", "x"}}};
    EXPECT_EQ(JU::JsonArrayToMapVectors(Parse(R"([{"a":1},null])"), maps, ""), HXP_STATUS_SUCCESS);
    // Elements are appended after what the vector already holds, and a null element adds an empty
    // map.
    EXPECT_EQ(maps, (std::vector<Map>{Map{{"first", "x"}}, Map{{"a", "1"}}, Map{}}));

    // An object contributes its member values in name order; other kinds add nothing.
    std::vector<Map> fromObject;
    JU::JsonArrayToMapVectors(Parse(R"({"b":{"y":"2"},"a":{"x":"1"}})"), fromObject, "");
    EXPECT_EQ(fromObject, (std::vector<Map>{Map{{"x", "1"}}, Map{{"y", "2"}}}));
    JU::JsonArrayToMapVectors(Json::Value(5), fromObject, "");
    EXPECT_EQ(fromObject.size(), 2u);
    // A non-object element inside an array throws, whereas a plain number given as the whole value
    // adds nothing.
    EXPECT_THROW(JU::JsonArrayToMapVectors(Parse("[1]"), fromObject, ""), Json::LogicError);
}

TEST(JsonMaps, SetsBecomeArraysInTheirOrder) {
    EXPECT_EQ(JU::AsJson(std::set<std::string>{"b", "a"}, ""), Parse(R"(["a","b"])"));
    EXPECT_TRUE(JU::AsJson(std::set<std::string>{}, "").isNull());
}

TEST(JsonArrays, MergeAppendsTheSource) {
    struct Case {
        const char* source;
        const char* destination;
        const char* result;
    };
    // Only arrays and non-empty objects change the destination. An array's elements are appended
    // one by one, and an object is appended as one element. A null destination takes the source
    // array as it is, and an empty destination takes an object source unwrapped.
    const Case cases[] = {
        {"[3]", "[1,2]", "[1,2,3]"}, {R"({"x":1})", "[1]", R"([1,{"x":1}])"},
        {R"("s")", "[1]", "[1]"},    {"[1]", "null", "[1]"},
        {"[]", "[1]", "[1]"},        {"{}", "[1]", "[1]"},
        {"null", "[1]", "[1]"},      {R"({"x":1})", "[]", R"({"x":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " into " + c.destination);
        Json::Value destination = std::string(c.destination) == "null" ? Json::Value() : Parse(c.destination);
        const Json::Value source = std::string(c.source) == "null" ? Json::Value() : Parse(c.source);
        EXPECT_EQ(JU::MergeJsonArrays(source, destination), HXP_STATUS_SUCCESS);
        EXPECT_EQ(destination, Parse(c.result));
    }
    Json::Value text("t");
    // A non-array destination throws when there is something to append to it.
    EXPECT_THROW(JU::MergeJsonArrays(Parse("[1]"), text), Json::LogicError);
}

TEST(JsonArrays, WrappingAndFlattening) {
    Json::Value seven(7);
    EXPECT_EQ(JU::ConvertToJsonArray(seven, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(seven, Parse("[7]"));
    // A second call leaves an array as it is, so wrapping never nests.
    EXPECT_EQ(JU::ConvertToJsonArray(seven, ""), HXP_STATUS_SUCCESS);
    EXPECT_EQ(seven, Parse("[7]"));
    Json::Value null;
    // Null cannot be wrapped: the call reports failure and the value stays null.
    EXPECT_EQ(JU::ConvertToJsonArray(null, ""), HXP_STATUS_FAILED);
    EXPECT_TRUE(null.isNull());

    struct Case {
        const char* before;
        const char* after;
    };
    // An object with exactly one member is replaced by that member's value as an array, or by the
    // value itself if it is already an array. Empty objects, objects with several members and
    // arrays stay unchanged.
    const Case cases[] = {
        {R"({"list":[1,2]})", "[1,2]"},
        {R"({"one":5})", "[5]"},
        {"{}", "{}"},
        {R"({"a":1,"b":2})", R"({"a":1,"b":2})"},
        {"[1]", "[1]"},
        {R"({"o":{"p":1}})", R"([{"p":1}])"},
    };
    for (const Case& c : cases) {
        Json::Value value = Parse(c.before);
        JU::FlattenElement(value, "");
        EXPECT_EQ(value, Parse(c.after)) << c.before;
    }
    JU::FlattenElement(null, "");
    EXPECT_TRUE(null.isNull());
    Json::Value text("t");
    // A string makes the call throw LogicError, while null passes through unchanged.
    EXPECT_THROW(JU::FlattenElement(text, ""), Json::LogicError);

    EXPECT_EQ(JU::JsonElement2Array(Json::Value("x"), ""), Parse(R"(["x"])"));
    // Null stays null and an array comes back as it is; any other value becomes a one-element
    // array.
    EXPECT_TRUE(JU::JsonElement2Array(Json::Value(), "").isNull());
    EXPECT_EQ(JU::JsonElement2Array(Parse("[1,2]"), ""), Parse("[1,2]"));
    EXPECT_EQ(JU::JsonElement2Array(Parse(R"({"a":1})"), ""), Parse(R"([{"a":1}])"));
}

}  // namespace
