// Base64 and hex: decoding arbitrary text, and round trips of arbitrary bytes. The first byte
// chooses the alphabet and line breaks.
#include <boost/archive/iterators/dataflow_exception.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "IdStdUtil/StdStringUtil.h"

using Quorvex::StdUtil::Base64Alphabet;
using Quorvex::StdUtil::StdStringUtil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool urlSafe = data[0] & 1;
    const bool lineBreaks = data[0] & 2;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string encoded = StdStringUtil::Base64Encode(bytes, urlSafe, lineBreaks);
    if (StdStringUtil::Base64Decode(encoded, urlSafe) != bytes) {
        abort();
    }
    const std::string hex = StdStringUtil::ToHex(bytes);
    if (hex.size() != 2 * bytes.size()) {
        abort();
    }
    const std::string fromHex = StdStringUtil::HexToBase64(hex.data(), static_cast<int>(hex.size()),
                                                           urlSafe ? Base64Alphabet::UrlSafe : Base64Alphabet::Standard);
    if (fromHex != StdStringUtil::Base64Encode(bytes, urlSafe, false)) {
        abort();
    }
    // Arbitrary text as Base64 and as hex digits: an answer or the decoder's error, nothing else.
    try {
        StdStringUtil::Base64Decode(bytes, urlSafe);
    } catch (const boost::archive::iterators::dataflow_exception&) {
    }
    StdStringUtil::HexToBase64(bytes.data(), static_cast<int>(bytes.size()), Base64Alphabet::Standard);
    return 0;
}
