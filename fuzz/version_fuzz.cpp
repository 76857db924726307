// Version texts: two texts split from the input are compared both ways (the order must be
// antisymmetric and a text must equal itself), the highest of the pieces must be one of them, and
// a version built from numbers must equal itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "string_utils.h"
#include "version_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Quorvex::HXPUtils;
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Pieces separated by newlines: the first two are compared, all of them ranked.
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type end = input.find('\n', start);
        pieces.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    const std::string& first = pieces[0];
    const std::string& second = pieces.size() > 1 ? pieces[1] : pieces[0];

    const int forward = VersionUtils::CompareVersions(first, second, "");
    const int backward = VersionUtils::CompareVersions(second, first, "");
    qvfuzz::Check(forward >= -1 && forward <= 1);
    qvfuzz::Check(forward == -backward);
    qvfuzz::Check(VersionUtils::CompareVersions(first, first, "") == 0);
    qvfuzz::Check(VersionUtils::IsEqual(first, second) == (forward == 0));
    qvfuzz::Check(VersionUtils::IsBiggerThan(first, second) == (forward == 1));
    qvfuzz::Check(VersionUtils::IsBiggerThanOrEqual(first, second) == (forward >= 0));

    std::vector<std::string> ranked = pieces;
    const std::string highest = VersionUtils::GetHighestVersion(ranked, "");
    qvfuzz::Check(ranked == pieces);
    bool found = false;
    for (const auto& piece : pieces) {
        found = found || piece == highest;
    }
    qvfuzz::Check(found);

    // The bytes read as numbers: the version text made of them compares equal to itself, and to
    // itself with a ".0" appended.
    std::vector<unsigned int> numbers;
    for (size_t i = 0; i + sizeof(unsigned int) <= size && numbers.size() < 16; i += sizeof(unsigned int)) {
        unsigned int number = 0;
        std::memcpy(&number, data + i, sizeof(number));
        numbers.push_back(number);
    }
    const std::string built = VersionUtils::CreateVersionString(numbers, "");
    qvfuzz::Check(VersionUtils::CompareVersions(built, built + ".0", "") == 0);

    int parsed = 0;
    StringUtils::StringToInt(first, parsed, "");
    return 0;
}
