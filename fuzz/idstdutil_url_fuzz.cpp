// URL splitting. Short inputs are also split by the standard library's regular-expression engine
// with the expression of RFC 3986 appendix B (POSIX extended grammar), and both must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "IdStdUtil/StdStringUtil.h"

using Quorvex::StdUtil::StdStringUtil;
using Quorvex::StdUtil::UrlParts;

// Each input is split twice. With the third argument true, the split must succeed or fail as with
// false, and on success it must leave the authority empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    UrlParts parts;
    // The marker shows whether a failed split wrote to its output, which the check below forbids.
    parts.scheme = "unchanged";
    const bool ok = StdStringUtil::ParseUrl(url, parts, false);
    UrlParts withoutAuthority;
    if (StdStringUtil::ParseUrl(url, withoutAuthority, true) != ok || (ok && !withoutAuthority.authority.empty())) {
        abort();
    }
    if (!ok) {
        if (parts.scheme != "unchanged") {
            abort();
        }
    }
    if (size > 0 && size < 300) {
        // Static, so the expression is compiled once per process.
        static const std::regex expression("^(([^:\\/?#]+):)?(//([^\\/?#]*))?([^?#]*)(\\?([^#]*))?(#(.*))?",
                                           std::regex::extended);
        std::smatch match;
        const bool matched = std::regex_match(url, match, expression);
        if (matched != ok) {
            abort();
        }
        if (matched && (match[2].str() != parts.scheme || match[4].str() != parts.authority ||
                        match[5].str() != parts.path || match[7].str() != parts.query ||
                        match[9].str() != parts.fragment)) {
            abort();
        }
    }
    return 0;
}
