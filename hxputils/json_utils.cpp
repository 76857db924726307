// JSON reading, writing and plain-value conversions over jsoncpp.
#include "json_utils.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include "log_utils.h"
#include "read_regular_file.h"
#include "string_utils.h"

namespace Quorvex {
namespace HXPUtils {
namespace JsonUtils {

namespace {

// Each piece is followed by one blank, so Prefix("ParseJson") gives "[ ParseJson ] ". Logging then
// adds another blank after it, which leaves two blanks before the log tag.
std::string Prefix(const char* functionName) {
    return UtilsLogStatementManager::LogStatement("[", functionName, "]");
}

// A real rounded up to a whole number, held within the target type (beyond it the nearest end; a
// value that is no number at all gives 0).
template <typename Integer>
Integer CeilToInteger(double number) {
    // NaN fails both limit comparisons below and would reach the cast, whose result is undefined,
    // so it is handled first.
    if (std::isnan(number)) {
        return 0;
    }
    // Rounding goes toward positive infinity: 2.1 gives 3 and -2.9 gives -2. An infinity passes
    // through unchanged and is caught by the limit tests.
    const double rounded = std::ceil(number);
    // The limits as doubles: the lowest is exact, the highest rounds up to 2^31 or 2^63.
    if (rounded >= static_cast<double>(std::numeric_limits<Integer>::max())) {
        // Testing with >= keeps a value equal to the converted maximum away from the cast. For
        // long long that value is 2^63, one past the largest long long, so 1e19 gives
        // 9223372036854775807.
        return std::numeric_limits<Integer>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<Integer>::min())) {
        return std::numeric_limits<Integer>::min();
    }
    // Only values strictly inside the range reach the cast, and rounded already holds a whole
    // number, so the cast drops nothing.
    return static_cast<Integer>(rounded);
}

// Reads a number from the text's start (blanks and a sign allowed, trailing characters ignored);
// 0 when no number can be read or it does not fit.
template <typename Number, typename Reader>
Number ReadNumber(const std::string& text, Reader reader) {
    try {
        // The standard readers throw invalid_argument when nothing can be read ("abc") and
        // out_of_range when the number does not fit ("99999999999" for int). Unlike CeilToInteger,
        // an oversized text gives 0, not the nearest limit.
        return reader(text);
    } catch (const std::invalid_argument&) {
        return Number();
    } catch (const std::out_of_range&) {
        return Number();
    }
}

}  // namespace

Json::Value ParseJson(const std::string& filePath, bool& parsed, const std::string& logTag) {
    Json::Value result;
    // Set first so that every early return below reports failure.
    parsed = false;
    // Read without blocking and only from a regular file: a named pipe in its place is unreadable.
    std::string text;
    if (!ReadRegularFile(filePath, text)) {
        return result;
    }
    std::istringstream file(text);
    try {
        // jsoncpp's stream operator throws on malformed input instead of setting a flag, so parsed
        // becomes true only after the extraction returns.
        file >> result;
        parsed = true;
    } catch (const std::exception&) {
        // The reader fills the value while it reads, so a failed read may leave part of the document.
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix("ParseJson"), logTag, "failed to parse json:", filePath);
    }
    return result;
}

Json::Value ParseJson(const std::string& filePath, const std::string& logTag) {
    bool parsed = false;
    // The flag is discarded here, so a caller of this form cannot tell a partly read document from
    // a full one.
    return ParseJson(filePath, parsed, logTag);
}

bool QvuString2Json(const std::string& jsonText, Json::Value& out, std::string& errors,
                    const std::string& /*logTag*/) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // The builder hands over a newly allocated reader, and the unique_ptr deletes it on every
    // path, including the throw below.
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    bool parsed = false;
    try {
        parsed = reader->parse(jsonText.data(), jsonText.data() + jsonText.size(), &out, &errors);
    } catch (const Json::Exception& error) {
        // The reader throws instead of reporting for some inputs (nesting beyond its stack limit);
        // that is a text it could not read like any other.
        errors = error.what();
        parsed = false;
    }
    // A well-formed scalar still gives false: "42" or "\"abc\"" parse, leave the scalar in out and
    // are rejected here. This is what makes AsJson keep such texts as strings.
    return parsed && (out.isArray() || out.isObject());
}

std::string Json2Qvstring(const Json::Value& value, const std::string& /*logTag*/) {
    // Without this, writeString would produce the text null for a null value.
    if (value.isNull()) {
        return std::string();
    }
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole value on one line with no blanks after colons or commas,
    // for example {"a":1,"b":[2,3]}.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

template <>
Json::Value AsJson<bool>(const bool& value, const std::string& /*logTag*/) {
    return Json::Value(value);
}

template <>
Json::Value AsJson<int>(const int& value, const std::string& /*logTag*/) {
    return Json::Value(value);
}

template <>
Json::Value AsJson<long long>(const long long& value, const std::string& /*logTag*/) {
    // The cast selects Json::Value's 64-bit integer constructor, so the full long long range is
    // kept.
    return Json::Value(static_cast<Json::Int64>(value));
}

template <>
Json::Value AsJson<double>(const double& value, const std::string& /*logTag*/) {
    return Json::Value(value);
}

template <>
Json::Value AsJson<Json::Value>(const Json::Value& value, const std::string& /*logTag*/) {
    return value;
}

template <>
Json::Value AsJson<std::string>(const std::string& value, const std::string& logTag) {
    // An empty text gives null, so Json2Qvstring of the result is "" again.
    if (value.empty()) {
        return Json::Value();
    }
    Json::Value parsed;
    std::string errors;
    // "{\"a\":1}" comes back as an object and "[1,2]" as an array. "42", "true" or plain words
    // fall through and stay string values.
    if (QvuString2Json(value, parsed, errors, logTag)) {
        return parsed;
    }
    return Json::Value(value);
}

template <>
Json::Value AsJson<std::wstring>(const std::wstring& value, const std::string& logTag) {
    // The conversions of the JSON layer carry no caller's tag: only the file and member readers
    // and the property writer put the tag into their lines.
    const std::string text = StringUtils::WStringToString(value, "");
    // An empty wide text does not parse, so it gives an empty string value, not null as the
    // std::string form does.
    Json::Value parsed;
    std::string errors;
    if (QvuString2Json(text, parsed, errors, logTag)) {
        return parsed;
    }
    return Json::Value(text);
}

template <>
Json::Value AsJson<std::set<std::string>>(const std::set<std::string>& value, const std::string& /*logTag*/) {
    // result stays null until the first append, so an empty set gives null rather than an empty
    // array.
    Json::Value result;
    for (const std::string& member : value) {
        // The set is ordered, so the array lists its texts sorted and each only once.
        result.append(Json::Value(member));
    }
    return result;
}

template <>
bool JsonAs<bool>(const Json::Value& value, const std::string& /*logTag*/) {
    if (value.isBool()) {
        return value.asBool();
    }
    if (value.isInt()) {
        return value.asInt() != 0;
    }
    if (value.isUInt()) {
        return value.asUInt() != 0;
    }
    // The order of the checks matters because jsoncpp's isDouble holds for every number. Only
    // numbers fitting neither int nor unsigned int, such as 1.5 or 5e9, get here, and they give
    // false.
    if (value.isDouble()) {
        return false;
    }
    if (value.isString()) {
        const std::string text = value.asString();
        // Only these two spellings count: "TRUE", "1" or "yes" give false.
        return text == "true" || text == "True";
    }
    return false;
}

template <>
int JsonAs<int>(const Json::Value& value, const std::string& /*logTag*/) {
    if (value.isBool()) {
        return value.asBool() ? 1 : 0;
    }
    if (value.isInt()) {
        return value.asInt();
    }
    if (value.isUInt()) {
        return static_cast<int>(value.asUInt());
    }
    if (value.isDouble()) {
        // Reached by fractions and by numbers beyond unsigned int: 2.5 gives 3, -2.5 gives -2 and
        // 5e9 gives 2147483647.
        return CeilToInteger<int>(value.asDouble());
    }
    if (value.isString()) {
        // stoi reads a leading integer and stops. So "12abc" gives 12 and " 3.9" gives 3,
        // truncated, while the number 3.9 would give 4 above.
        return ReadNumber<int>(value.asString(), [](const std::string& text) { return std::stoi(text); });
    }
    return 0;
}

template <>
long long JsonAs<long long>(const Json::Value& value, const std::string& /*logTag*/) {
    if (value.isBool()) {
        return value.asBool() ? 1 : 0;
    }
    if (value.isInt() || value.isInt64()) {
        // asInt64 serves both tests, so values past int but within 64 bits, such as 5000000000,
        // come back whole.
        return value.asInt64();
    }
    if (value.isUInt()) {
        return value.asUInt();
    }
    if (value.isDouble()) {
        // Only fractions and values past the 64-bit range remain here; 1e20, for example, clamps
        // to the largest long long.
        return CeilToInteger<long long>(value.asDouble());
    }
    if (value.isString()) {
        return ReadNumber<long long>(value.asString(),
                                     [](const std::string& text) { return std::stoll(text); });
    }
    return 0;
}

template <>
double JsonAs<double>(const Json::Value& value, const std::string& /*logTag*/) {
    if (value.isBool()) {
        return value.asBool() ? 1.0 : 0.0;
    }
    if (value.isDouble()) {
        // isDouble also holds for integer values, so 7 gives 7.0 here and no separate integer
        // branch is needed.
        return value.asDouble();
    }
    if (value.isString()) {
        // stod accepts exponents, so "1e3" gives 1000. "1e999" overflows and gives 0.0 through
        // ReadNumber.
        return ReadNumber<double>(value.asString(), [](const std::string& text) { return std::stod(text); });
    }
    return 0.0;
}

template <>
Json::Value JsonAs<Json::Value>(const Json::Value& value, const std::string& /*logTag*/) {
    return value;
}

template <>
std::string JsonAs<std::string>(const Json::Value& value, const std::string& logTag) {
    if (value.isBool()) {
        return value.asBool() ? "true" : "false";
    }
    if (value.isInt()) {
        return std::to_string(value.asInt());
    }
    if (value.isUInt()) {
        return std::to_string(value.asUInt());
    }
    if (value.isDouble()) {
        // std::to_string writes six decimals in fixed notation: 0.5 gives "0.500000" and 1e-7
        // gives "0.000000". Integers that fit int or unsigned int have already left through the
        // branches above without decimals.
        return std::to_string(value.asDouble());
    }
    if (value.isString()) {
        return value.asString();
    }
    if (value.isArray() || value.isObject()) {
        // Arrays and objects come back as compact JSON text, for example {"a":1}. Null falls
        // through to "".
        return Json2Qvstring(value, logTag);
    }
    return std::string();
}

template <>
std::wstring JsonAs<std::wstring>(const Json::Value& value, const std::string& logTag) {
    if (value.isBool()) {
        return value.asBool() ? L"true" : L"false";
    }
    if (value.isInt()) {
        return std::to_wstring(value.asInt());
    }
    if (value.isUInt()) {
        return std::to_wstring(value.asUInt());
    }
    if (value.isDouble()) {
        // std::to_wstring uses the same six-decimal form, so 2.5 gives L"2.500000".
        return std::to_wstring(value.asDouble());
    }
    if (value.isString()) {
        return StringUtils::StringToWString(value.asString(), "");
    }
    if (value.isArray() || value.isObject()) {
        return StringUtils::StringToWString(Json2Qvstring(value, logTag), "");
    }
    return std::wstring();
}

HXPStatus SetStringFromJson(std::string& out, const Json::Value& value, std::string& error,
                            const std::string& logTag) {
    // Cleared first, so on every return out holds either the new text or nothing, even when the
    // value is not a string.
    out.clear();
    try {
        // A missing member read through a const Json::Value's operator[] yields null, which is why
        // null is reported as a missing key.
        if (value.isNull()) {
            return HXP_STATUS_JSON_KEY_NOT_FOUND;
        }
        if (value.isString()) {
            out = value.asString();
        }
        return HXP_STATUS_SUCCESS;
    } catch (const Json::Exception& exception) {
        error = exception.what();
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix("SetStringFromJson"), logTag, "Exception occured", error);
        return HXP_STATUS_JSON_PARSE_ERROR;
    }
}

bool SetJsonPropertyValue(const std::string& filePath, const std::string& key, const std::string& value,
                          const std::string& logTag) {
    // File-system errors here are the caller's to handle.
    const boost::filesystem::path folder = boost::filesystem::path(filePath).parent_path();
    if (!boost::filesystem::is_directory(folder)) {
        boost::filesystem::create_directories(folder);
    }

    // Truncation happens at opening, so an existing file's earlier content is already gone if any
    // later step fails.
    std::ofstream file(filePath, std::ios::out | std::ios::trunc);
    try {
        Json::Value root(Json::objectValue);
        root[key] = Json::Value(value);
        // The builder's default settings indent the output, so the file is written over several
        // lines, unlike Json2Qvstring's one-line text.
        Json::StreamWriterBuilder builder;
        const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
        writer->write(root, &file);
        // Closing before the test lets a failed final flush show in fail(), along with a failed
        // open.
        file.close();
        // A file that could not be opened or written keeps nothing of the value.
        if (file.fail()) {
            return false;
        }
    } catch (const Json::Exception& exception) {
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix("SetJsonPropertyValue"), logTag, "Exception occured",
                          std::string(exception.what()));
        if (file.good()) {
            file.close();
        }
        return false;
    }
    return true;
}

// ---- Maps and arrays --------------------------------------------------------------------------------

namespace {

template <typename Map>
void SetMembers(const Map& map, Json::Value& out) {
    for (const auto& entry : map) {
        // A name already in out is overwritten by the map's text; members whose names the map
        // lacks are left as they were.
        out[entry.first] = Json::Value(entry.second);
    }
}

}  // namespace

HXPStatus JsonToMap(const Json::Value& value, std::unordered_map<std::string, std::string>& map,
                    const std::string& logTag) {
    for (const std::string& name : value.getMemberNames()) {
        // Example: {"a":{"b":1},"n":2.5} gives a -> {"b":1} and n -> 2.500000, following
        // JsonAs<std::string>.
        map.emplace(name, JsonAs<std::string>(value[name], logTag));
    }
    return HXP_STATUS_SUCCESS;
}

HXPStatus JsonToOSMap(const Json::Value& value, std::unordered_map<std::string, std::string>& map,
                      const std::string& logTag) {
    for (const std::string& name : value.getMemberNames()) {
        map.emplace(StringUtils::StringToOSString(name, logTag),
                    StringUtils::StringToOSString(JsonAs<std::string>(value[name], logTag), logTag));
    }
    return HXP_STATUS_SUCCESS;
}

HXPStatus MapToJson(const std::map<std::string, std::string>& map, Json::Value& out,
                    const std::string& /*logTag*/) {
    SetMembers(map, out);
    return HXP_STATUS_SUCCESS;
}

HXPStatus MapToJson(const std::unordered_map<std::string, std::string>& map, Json::Value& out,
                    const std::string& /*logTag*/) {
    SetMembers(map, out);
    return HXP_STATUS_SUCCESS;
}

HXPStatus ArrayMapToJson(const std::vector<std::unordered_map<std::string, std::string>>& maps,
                         Json::Value& out, const std::string& logTag) {
    for (const auto& map : maps) {
        Json::Value element;
        // MapToJson always returns success, so its status is not checked. element starts null and
        // becomes an object only when the map has an entry.
        MapToJson(map, element, logTag);
        out.append(element);
    }
    return HXP_STATUS_SUCCESS;
}

HXPStatus JsonArrayToMapVectors(const Json::Value& value,
                                std::vector<std::unordered_map<std::string, std::string>>& maps,
                                const std::string& logTag) {
    // Example: [{"a":1},{"b":"x"}] gives two maps, a -> 1 and b -> x. A null or scalar value
    // appends nothing.
    if (!value.isArray() && !value.isObject()) {
        return HXP_STATUS_SUCCESS;
    }
    for (const Json::Value& element : value) {
        std::unordered_map<std::string, std::string> map;
        JsonToMap(element, map, logTag);
        maps.push_back(std::move(map));
    }
    return HXP_STATUS_SUCCESS;
}

HXPStatus MergeJsonArrays(const Json::Value& source, Json::Value& destination) {
    // jsoncpp's empty() holds for null and for an array or object with no elements, so all three
    // leave destination untouched.
    if (source.empty()) {
        return HXP_STATUS_SUCCESS;
    }
    if (destination.empty()) {
        // The copy keeps source's kind: an empty destination given the object {"a":1} becomes that
        // object, not the array [{"a":1}].
        destination = source;
        return HXP_STATUS_SUCCESS;
    }
    // A non-empty destination with a scalar source, such as a string or number, matches neither
    // branch and stays unchanged.
    if (source.isObject()) {
        destination.append(source);
    } else if (source.isArray()) {
        for (const Json::Value& element : source) {
            destination.append(element);
        }
    }
    return HXP_STATUS_SUCCESS;
}

HXPStatus ConvertToJsonArray(Json::Value& value, const std::string& /*logTag*/) {
    if (value.isNull()) {
        // Unlike JsonElement2Array, which keeps null as null, this reports null as a failure and
        // leaves value untouched.
        return HXP_STATUS_FAILED;
    }
    if (!value.isArray()) {
        Json::Value array(Json::arrayValue);
        array.append(value);
        // For example 5 becomes [5] and {"a":1} becomes [{"a":1}]. An array, even an empty one, is
        // left as it is.
        value = array;
    }
    return HXP_STATUS_SUCCESS;
}

void FlattenElement(Json::Value& value, const std::string& /*logTag*/) {
    if (value.isNull() || value.isArray()) {
        return;
    }
    // jsoncpp refuses to list the members of a string, number or boolean.
    const std::vector<std::string> names = value.getMemberNames();
    // Objects with no member or several members are left unchanged. So {"items":[1,2]} becomes
    // [1,2], {"item":{"x":1}} becomes [{"x":1}] and {"a":1,"b":2} stays as it is.
    if (names.size() != 1) {
        return;
    }
    // Copied rather than referenced, because the assignment below replaces value, which holds the
    // member.
    const Json::Value member = value[names[0]];
    if (member.isArray()) {
        value = member;
    } else {
        Json::Value array(Json::arrayValue);
        array.append(member);
        value = array;
    }
}

Json::Value JsonElement2Array(const Json::Value& value, const std::string& /*logTag*/) {
    // Example: "x" becomes ["x"] and {"a":1} becomes [{"a":1}], while an array comes back as a
    // copy.
    if (value.isNull() || value.isArray()) {
        return value;
    }
    Json::Value array(Json::arrayValue);
    array.append(value);
    return array;
}

}  // namespace JsonUtils
}  // namespace HXPUtils
}  // namespace Quorvex
