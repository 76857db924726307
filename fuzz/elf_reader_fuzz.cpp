// Any bytes as a program or library file whose embedded version text the desktop SDK reads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Path.h"
#include "StdProcessUtil.h"
#include "WexaUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An in-memory file: the reader opens it by name like any file on disk.
    const int fd = memfd_create("elf", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);

    std::vector<unsigned char> out;
    const size_t read = WexaUtil::LoadResourceFromBinary(out, name, "_ZL7version", false);
    if (read != out.size() && read != 0)
        __builtin_trap();
    Path(name).GetVersion();
    StdProcessUtil::VerifyCertificate(name);
    close(fd);
    return 0;
}
