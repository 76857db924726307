// The XML-to-JSON converter on arbitrary text: malformed XML may only be refused by
// rapidxml::parse_error, and whatever is converted must read back as one JSON object.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>
#include <rapidxml/rapidxml.hpp>

#include "json_utils.h"
#include "xml2json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The converter parses in place: a private, NUL-terminated copy.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    std::string json;
    try {
        json = Xml2Json::xml2json(text.data());
    } catch (const rapidxml::parse_error&) {
        return 0;
    }
    Json::Value root;
    std::string errors;
    if (!Quorvex::HXPUtils::JsonUtils::QvuString2Json(json, root, errors, "") || !root.isObject()) {
        __builtin_trap();  // the converter wrote something that is not a JSON object
    }
    return 0;
}
