// Base64: decoding arbitrary text either succeeds or raises the decoder's own error, and encoding
// any bytes decodes back to exactly those bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/archive/iterators/dataflow_exception.hpp>

#include "fuzz_support.h"
#include "string_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace SU = Quorvex::HXPUtils::StringUtils;
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        const std::string decoded = SU::Base64Decode(input, "");
        qvfuzz::Check(decoded.size() <= input.size());
    } catch (const boost::archive::iterators::dataflow_exception&) {
    }
    const std::string encoded = SU::Base64Encode(input, "");
    qvfuzz::Check(SU::Base64Decode(encoded, "") == input);
    return 0;
}
