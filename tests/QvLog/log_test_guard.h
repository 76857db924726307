// Guards of the logging tests. A log set-up writes below the default log location, which comes from
// the login name and the user database, not from HOME: a test process that inherited a login uid
// (a run from a login session) would write into that user's real home folder, and a set-up program
// started by hand would write into the machine's real /opt. These guards make sure the location
// lies inside the test sandbox before anything is written there.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvlogtest {

// The login uid that means "no login name".
constexpr uid_t kNoLoginUid = static_cast<uid_t>(-1);

// The sandbox mounts its tmpfs folders with this source name.
constexpr const char* kSandboxMountSource = "qvtest";

// Undoes the octal escapes (\040 and the like) of a field of /proc/self/mountinfo.
inline std::string UnescapeMountField(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

inline bool IsAtOrBelow(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") {
        return true;
    }
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// True when the absolute path lies on a tmpfs that the test sandbox mounted in this process's mount
// namespace: the innermost mount that holds the path is a tmpfs with the sandbox's source name. A
// folder bound back into the sandbox from the machine (the source or build tree) does not count.
inline bool OnSandboxMount(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0)) {
        return false;
    }
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    std::string bestPoint;
    bool bestIsSandbox = false;
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part) {
            parts.push_back(part);
        }
        size_t separator = 0;
        while (separator < parts.size() && parts[separator] != "-") {
            ++separator;
        }
        if (parts.size() < 5 || separator + 2 >= parts.size()) {
            continue;
        }
        const std::string mountPoint = UnescapeMountField(parts[4]);
        // A later mount on the same point covers the earlier one.
        if (IsAtOrBelow(path, mountPoint) && mountPoint.size() >= bestPoint.size()) {
            bestPoint = mountPoint;
            bestIsSandbox = parts[separator + 1] == "tmpfs" && parts[separator + 2] == kSandboxMountSource;
        }
    }
    return bestIsSandbox;
}

// Gives this process no login name, so that getlogin() reports none; true when that holds.
inline bool ClearLoginName() {
    if (getlogin() == nullptr) {
        return true;
    }
    const int fd = open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        const std::string text = std::to_string(kNoLoginUid);
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        (void)written;
    }
    return getlogin() == nullptr;
}

}  // namespace qvlogtest
