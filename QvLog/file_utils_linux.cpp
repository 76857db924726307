#include <libgen.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plim_file_utils.h"

namespace {

// A malloc'd copy of text for dirname(), which may change its argument; the caller frees it.
char* ft_strdup(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy, text, length + 1);
    return copy;
}

bool IsExistingAbsoluteFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

namespace Quorvex {
namespace PlimUtils {

std::string FileUtils::GetProgramFilesPath() {
    return "/usr/share";
}

std::string FileUtils::GetAppPath() {
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/%d/exe", static_cast<int>(getpid()));
    char buffer[4096];
    ssize_t length = readlink(link, buffer, sizeof(buffer) - 1);
    if (length < 0) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(length));
}

std::string FileUtils::GetAppParentPath() {
    std::string path = GetAppPath();
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return path;
    }
    return path.substr(0, slash);
}

std::string FileUtils::GetDefaultLogLocation() {
    // The login name wins over the process's user: a program elevated by a logged-in user logs
    // below that user's home folder.
    // Only a home folder that exists and is given from "/" counts: a relative one would put the
    // log below whatever folder the program was started in, and a missing one would be made.
    const char* login = getlogin();
    if (login != nullptr) {
        const passwd* entry = getpwnam(login);
        if (entry != nullptr && entry->pw_dir != nullptr) {
            std::string location = entry->pw_dir;
            if (location.empty()) {
                return std::string();
            }
            if (IsExistingAbsoluteFolder(location)) {
                AppendPath(location, ".quorvex");
                return location;
            }
        }
    }
    if (getuid() == 0) {
        return GetRootDefaultLogLocation();
    }
    return GetUserDefaultLogLocation();
}

std::string FileUtils::GetUserDefaultLogLocation() {
    std::string home;
    uid_t uid = getuid();
    if (uid != 0) {
        const passwd* entry = getpwuid(uid);
        if (entry != nullptr && entry->pw_dir != nullptr) {
            home = entry->pw_dir;
        }
    }
    if (home.empty() || !IsExistingAbsoluteFolder(home)) {
        return std::string();
    }
    AppendPath(home, ".quorvex");
    return home;
}

std::string FileUtils::GetRootDefaultLogLocation() {
    std::string location = "/opt";
    AppendPath(location, "Quorvex");
    return location;
}

bool FileUtils::CreateDirectoryAtPath(const std::string& path) {
    if (PathExists(path)) {
        return true;
    }
    if (mkdir(path.c_str(), 0775) == 0) {
        return true;
    }
    return errno == EEXIST;
}

bool FileUtils::AppendPath(std::string& base, const std::string& part) {
    if (base.empty() || part.empty()) {
        return false;
    }
    std::string::size_type start = part.find_first_not_of('/');
    if (base.back() != '/') {
        base += '/';
    }
    if (start != std::string::npos) {
        base.append(part, start, std::string::npos);
    }
    return true;
}

bool FileUtils::PathExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool FileUtils::GetParentDirectory(std::string& path) {
    if (path.empty()) {
        return false;
    }
    char* copy = ft_strdup(path.c_str());
    if (copy == nullptr) {
        return false;
    }
    path = dirname(copy);
    std::free(copy);
    return true;
}

}  // namespace PlimUtils
}  // namespace Quorvex
