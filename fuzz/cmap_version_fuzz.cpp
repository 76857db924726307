// The GetCMAPFileVersion reader on arbitrary file contents: it must never read outside what it loaded, and
// on success it gives a version text and on failure leaves the output alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "file_utils.h"
#include "file_version_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = qvfuzz::WriteInput("Sample-H", data, size);
    std::string version = "untouched";
    const HXPStatus status = Quorvex::HXPUtils::FileUtils::GetCMAPFileVersion(path, version, "");
    if (status == HXP_STATUS_SUCCESS) {
        qvfuzz::Check(qvfuzz::IsVersionText(version));
    } else {
        qvfuzz::Check(version == "untouched");
    }
    return 0;
}
