// XML-to-JSON conversion by one fixed mapping, so that XML files can be read with the JSON tools:
// an element becomes a member named after it; its text becomes a string (or the member "#value"
// when the element also has attributes or other children); attributes become string members of
// the same object; children of the same name fold into an array. Texts are never typed: 42 and
// true stay strings.
#pragma once

#include <string>

#include <rapidjson/fwd.h>

namespace rapidxml {
template <class Ch>
class xml_node;
}

namespace Xml2Json {

// Member name under which element text is stored.
extern const char* const xml2json_text_additional_name;

// Deepest element nesting accepted; deeper documents are refused as malformed so that neither the
// parser nor the conversion can exhaust the stack.
constexpr int kMaxNestingDepth = 256;

// Converts a whole XML document into one compact JSON object text. The text is parsed in place:
// the buffer must be NUL-terminated, is written to during the call and must not be relied on
// afterwards. Malformed XML (including nesting deeper than kMaxNestingDepth) throws
// rapidxml::parse_error; no output is produced then.
std::string xml2json(const char* xmlText);

// Makes value the JSON form of node, recursing into its children. Strings are copied into
// allocator.
void xml2json_traverse_node(rapidxml::xml_node<char>* node, rapidjson::Value& value,
                            rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator);

// Appends one string member per attribute of node, in document order, to object.
void xml2json_add_attributes(rapidxml::xml_node<char>* node, rapidjson::Value& object,
                             rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator);

// Folds childValue (moved from) into the first member of object called name, as an array; that
// member is moved to the end of object.
void xml2json_to_array_form(const char* name, rapidjson::Value& object, rapidjson::Value& childValue,
                            rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& allocator);

}  // namespace Xml2Json
