// The XML-to-JSON converter on arbitrary text: it either converts or throws the parser's error,
// never crashes, and its output is JSON that parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include <rapidjson/document.h>

#include "xml2json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    std::string json;
    try {
        json = Xml2Json::xml2json(text.data());
    } catch (const std::exception&) {
        return 0;  // malformed XML is refused by throwing
    }
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    if (document.HasParseError() || !document.IsObject()) {
        std::abort();
    }
    return 0;
}
