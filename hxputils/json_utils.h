// The utility library's JSON layer over jsoncpp: reading JSON from a file or a text, writing a value
// as compact text, converting between Json::Value and plain values, reading a string member with a
// status, and writing a one-property JSON file. Results are new values owned by the caller.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/json.h>

#include "qv_constants.h"

namespace Quorvex {
namespace HXPUtils {
namespace JsonUtils {

// Reads the file as JSON. A file that cannot be opened gives null without a log line; malformed
// JSON logs a warning and gives whatever the reader had filled in before it failed.
Json::Value ParseJson(const std::string& filePath, const std::string& logTag);

// The same reading (and log line), also telling whether the whole document was read: parsed is
// false for a file that cannot be opened and for malformed JSON, so that a caller can treat a
// partly read document as giving no value.
Json::Value ParseJson(const std::string& filePath, bool& parsed, const std::string& logTag);

// Parses text into out (comments allowed and dropped). True only when the text is well formed and
// its root is an array or an object; the reader's messages go into errors. Logs nothing.
bool QvuString2Json(const std::string& jsonText, Json::Value& out, std::string& errors,
                    const std::string& logTag);

// One line of JSON without blanks; "" for null.
std::string Json2Qvstring(const Json::Value& value, const std::string& logTag);

// Plain value to JSON. Instances: bool, int, long long, double, Json::Value, std::string,
// std::wstring, std::set<std::string>. A text that holds a JSON object or array gives the parsed
// value, any other text a string value ("" as std::string gives null).
template <typename T>
Json::Value AsJson(const T& value, const std::string& logTag);

// JSON to plain value. Instances: bool, int, long long, double, Json::Value, std::string,
// std::wstring. Never throws for a kind mismatch: a value that does not convert gives 0, false or
// an empty text.
template <typename T>
T JsonAs(const Json::Value& value, const std::string& logTag);

template <>
Json::Value AsJson<bool>(const bool& value, const std::string& logTag);
template <>
Json::Value AsJson<int>(const int& value, const std::string& logTag);
template <>
Json::Value AsJson<long long>(const long long& value, const std::string& logTag);
template <>
Json::Value AsJson<double>(const double& value, const std::string& logTag);
template <>
Json::Value AsJson<Json::Value>(const Json::Value& value, const std::string& logTag);
template <>
Json::Value AsJson<std::string>(const std::string& value, const std::string& logTag);
template <>
Json::Value AsJson<std::wstring>(const std::wstring& value, const std::string& logTag);
template <>
Json::Value AsJson<std::set<std::string>>(const std::set<std::string>& value, const std::string& logTag);

template <>
bool JsonAs<bool>(const Json::Value& value, const std::string& logTag);
template <>
int JsonAs<int>(const Json::Value& value, const std::string& logTag);
template <>
long long JsonAs<long long>(const Json::Value& value, const std::string& logTag);
template <>
double JsonAs<double>(const Json::Value& value, const std::string& logTag);
template <>
Json::Value JsonAs<Json::Value>(const Json::Value& value, const std::string& logTag);
template <>
std::string JsonAs<std::string>(const Json::Value& value, const std::string& logTag);
template <>
std::wstring JsonAs<std::wstring>(const Json::Value& value, const std::string& logTag);

// Copies a string value into out. Null gives HXP_STATUS_JSON_KEY_NOT_FOUND; any other kind leaves
// out empty and gives HXP_STATUS_SUCCESS; a JSON library error gives HXP_STATUS_JSON_PARSE_ERROR
// with its text in error.
HXPStatus SetStringFromJson(std::string& out, const Json::Value& value, std::string& error,
                            const std::string& logTag);

// Replaces the file's content by an object with the one string member key: value, creating the
// missing folders. False when the file cannot be opened or written. File-system errors while
// preparing the folder are thrown to the caller.
bool SetJsonPropertyValue(const std::string& filePath, const std::string& key, const std::string& value,
                          const std::string& logTag);

// ---- Maps and arrays --------------------------------------------------------------------------------
//
// Members become texts as JsonAs<std::string> gives them. None of these operations logs or catches:
// jsoncpp's logic error reaches the caller for a value of the wrong kind (an object expected and a
// string given, for example).

// Inserts each member of the object (null adds nothing) under its name; existing keys keep their text.
HXPStatus JsonToMap(const Json::Value& value, std::unordered_map<std::string, std::string>& map,
                    const std::string& logTag);
HXPStatus JsonToOSMap(const Json::Value& value, std::unordered_map<std::string, std::string>& map,
                      const std::string& logTag);

// Sets a string member of out per entry (a null out becomes an object; other members stay).
HXPStatus MapToJson(const std::map<std::string, std::string>& map, Json::Value& out,
                    const std::string& logTag);
HXPStatus MapToJson(const std::unordered_map<std::string, std::string>& map, Json::Value& out,
                    const std::string& logTag);

// Appends one object per map to out (an empty map appends null).
HXPStatus ArrayMapToJson(const std::vector<std::unordered_map<std::string, std::string>>& maps,
                         Json::Value& out, const std::string& logTag);

// Appends one map per element of an array (or per member value of an object, in name order).
HXPStatus JsonArrayToMapVectors(const Json::Value& value,
                                std::vector<std::unordered_map<std::string, std::string>>& maps,
                                const std::string& logTag);

// Appends source to destination: an object as one element, an array element by element; an empty
// destination becomes a copy of source; an empty source changes nothing.
HXPStatus MergeJsonArrays(const Json::Value& source, Json::Value& destination);

// Wraps a value that is not an array into a one-element array; null gives HXP_STATUS_FAILED.
HXPStatus ConvertToJsonArray(Json::Value& value, const std::string& logTag);

// An object with exactly one member becomes that member's value as an array.
void FlattenElement(Json::Value& value, const std::string& logTag);

// Null stays null; an array is copied; anything else is wrapped into a one-element array.
Json::Value JsonElement2Array(const Json::Value& value, const std::string& logTag);

}  // namespace JsonUtils
}  // namespace HXPUtils
}  // namespace Quorvex
