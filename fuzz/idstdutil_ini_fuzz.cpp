// The INI registry's reader and the installed-versions list over an arbitrary file. The input is
// put in an anonymous memory file and read through its /proc/self/fd path, so nothing is written
// to disk.
#include <sys/mman.h>
#include <unistd.h>

#include <boost/property_tree/ini_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "IdStdUtil/InstalledVersions.h"
#include "IdStdUtil/StdRegistryUtil.h"

using namespace Quorvex::StdUtil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("ini", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::wstring wpath(path.begin(), path.end());
    try {
        for (const auto& name : StdRegistryUtil::EnumValueNames(wpath)) {
            StdRegistryUtil::ReadString(wpath, name, L"default");
            StdRegistryUtil::ReadQWORD(wpath, name, -1);
            StdRegistryUtil::ReadMultiString(wpath, name, {L"d"}, false);
        }
        StdRegistryUtil::ReadString(wpath, L"top", L"default");
        InstalledVersionMap versions;
        const bool any = ReadInstalledVersions(versions, path);
        std::string version = "unchanged";
        std::string installPath = "unchanged";
        if (GetLatestInstalledVersion(version, installPath, path) != any) {
            abort();
        }
    } catch (const boost::property_tree::ini_parser_error&) {
        // Not INI text: reported to the caller.
    }
    close(fd);
    return 0;
}
