#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <boost/filesystem/operations.hpp>

#include "os_utils.h"
#include "qv_constants.h"
#include "unique_fd.h"

extern const std::string redhatReleaseFile = "/etc/redhat-release";
extern const std::string centosReleaseFile = "/etc/centos-release";

namespace Quorvex {
namespace HXPUtils {

namespace {

// The whole text of a release file. A file that cannot be opened or read (a folder, a named pipe,
// no read permission) gives what could be read, usually nothing: it is opened without blocking and
// read only when it is a regular file.
std::string ReadReleaseFile(const std::string& path) {
    std::string text;
    Quorvex::HXPUtils::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return text;
    }
    char buffer[512];
    for (;;) {
        const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return text;
}

}  // namespace

bool IsRedhat() {
    return boost::filesystem::exists(boost::filesystem::path(redhatReleaseFile));
}

bool IsCentOS() {
    return boost::filesystem::exists(boost::filesystem::path(centosReleaseFile));
}

namespace OSUtils {

std::string GetOSVersion(const std::string& /*logTag*/) {
    std::string version;
    // Only existence chooses the file: one that is there but gives no version does not lead to
    // the other.
    const std::string* releaseFile = nullptr;
    if (IsRedhat()) {
        releaseFile = &redhatReleaseFile;
    } else if (IsCentOS()) {
        releaseFile = &centosReleaseFile;
    } else {
        return version;
    }
    const std::string text = ReadReleaseFile(*releaseFile);
    // The leftmost run of digits and dots, as long as it goes: what a search for "([0-9.]+)" finds,
    // found by one scan, so a very long run costs no stack.
    const auto isVersionCharacter = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    const auto begin = std::find_if(text.begin(), text.end(), isVersionCharacter);
    const auto end = std::find_if_not(begin, text.end(), isVersionCharacter);
    version.assign(begin, end);
    return version;
}

std::string GetOSType(const std::string& /*logTag*/) {
    return ClientState::kOSTypeMap.at(ClientState::OSTYPE_LIN);
}

std::string GetOSArchitecture(const std::string& /*logTag*/) {
    return std::string();
}

bool Is64BitWindows(const std::string& /*logTag*/) {
    return true;
}

}  // namespace OSUtils
}  // namespace HXPUtils
}  // namespace Quorvex
