// Any bytes as the text of an INI file: parsing, writing back, reading the written form again and
// changing values must neither crash nor misbehave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "INIReader.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    INIReader reader;
    const int count = reader.ReadFromString(text);
    Require(count >= 0);
    const std::string written = reader.WriteToString();
    // The written form holds only section lines and key lines, each ended by one line feed.
    Require(written.empty() || written.back() == '\n');
    size_t start = 0;
    while (start < written.size()) {
        const size_t end = written.find('\n', start);
        Require(end != std::string::npos);
        const std::string line = written.substr(start, end - start);
        Require(!line.empty() && (line[0] == '[' || line.find('=') != std::string::npos));
        Require(line.find('\r') == std::string::npos);
        start = end + 1;
    }
    // The written text is itself an INI text (a key that begins with "[" or "#" reads back as a
    // section or a comment: the format cannot tell them apart, so only soundness is checked).
    INIReader again;
    Require(again.ReadFromString(written) >= 0);
    again.WriteToString();

    // A value set is a value read, typed values read as numbers; a refused one changes nothing.
    const std::string key = size > 0 ? text.substr(0, size % 16) : std::string("k");
    const std::string previous = reader.GetValue(key, "fuzz");
    if (reader.SetValue(key, text, nullptr, "fuzz")) {
        Require(reader.GetValue(key, "fuzz") == text);
    } else {
        Require(reader.GetValue(key, "fuzz") == previous || previous == text);
    }
    if (reader.SetValue(key, text, "int", "fuzz")) {
        const std::string number = reader.GetValue(key, "fuzz");
        Require(!number.empty() && number.find_first_not_of("-0123456789") == std::string::npos);
    }
    reader.RemoveKey(key, "fuzz");
    Require(reader.GetValue(key, "fuzz").empty());
    return 0;
}
