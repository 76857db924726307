// Version ranges read from JSON ("minVersion", "maxVersion", "versions"), and membership tests.
// Input: JSON text, then (after a NUL byte) version texts separated by line feeds.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "IdStdUtil/StdVersionUtil.h"

using Quorvex::StdUtil::StdVersionRange;
using Quorvex::StdUtil::StdVersionUtil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string json = input.substr(0, nul);
    const std::string versions = nul == std::string::npos ? std::string() : input.substr(nul + 1);

    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &value, &errors)) {
        return 0;
    }
    try {
        const StdVersionRange range(value);
        if (!range.Minimum().empty() && !range.Maximum().empty() &&
            StdVersionUtil::CompareVersions(range.Minimum(), range.Maximum(), -1) > 0) {
            abort();
        }
        if (!range.IsInRange({})) {
            abort();
        }
        std::istringstream lines(versions);
        std::string line;
        while (std::getline(lines, line)) {
            const auto version = StdVersionUtil::FromString(line);
            const bool in = range.IsInRange(version);
            // Every listed version is in its range.
            for (const auto& listed : range.Versions()) {
                if (listed == version && !in) {
                    abort();
                }
            }
        }
        const StdVersionRange copy(range);
        for (const auto& listed : range.Versions()) {
            if (!copy.IsInRange(listed)) {
                abort();
            }
        }
    } catch (const Json::LogicError&) {
        // Members of the wrong kind: the caller's business.
    }
    return 0;
}
