#include "IdStdUtil/BinaryTrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

#include "IdStdUtil/UniqueFd.h"

namespace Quorvex {
namespace StdUtil {

BinaryTrustStatus VerifyBinaryTrust(const std::string& /*path*/) {
    // Code signatures are not checked on this platform; the loader decides on this answer.
    return BINARY_TRUST_VERIFICATION_DISABLED;
}

std::string GetBinaryTrustStatusText(BinaryTrustStatus status) {
    switch (status) {
        case BINARY_TRUST_VALID:
            return "Binary file: is valid";
        case BINARY_TRUST_NOT_FOUND:
            return "Binary file: not found";
        case BINARY_TRUST_SIGNATURE_INVALID:
            return "Binary file: signature is invalid";
        case BINARY_TRUST_SIGNATURE_MISSING:
            return "Binary file: signature is missing";
        case BINARY_TRUST_CERTIFICATE_NOT_TRUSTED:
            return "Binary file: signature certificate not trusted";
        case BINARY_TRUST_CHAIN_NOT_BUILT:
            return "Binary file: Certificate chain information could not be built";
        case BINARY_TRUST_VERIFICATION_DISABLED:
            return "Binary file: Trust verification is disabled";
    }
    return "Binary file: unknown error";
}

namespace {

// The system's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// A folder the walk stands in: held open, so that its checked state is what the next step uses.
struct Folder {
    UniqueFd fd;
    struct stat status {};
    std::string path;  // real path, "/" for the root
};

std::string Below(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool OwnedByTrustedUser(const struct stat& status) {
    return status.st_uid == 0 || status.st_uid == geteuid();
}

bool WritableByOthers(const struct stat& status) {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A folder may be passed through when only root or the effective user can change it, or when it
// is sticky (then each entry passed through in it is checked by its own owner).
bool CheckFolder(const Folder& folder, std::string& reason) {
    if (!OwnedByTrustedUser(folder.status)) {
        reason = "folder " + folder.path + " is owned by another user";
        return false;
    }
    if (WritableByOthers(folder.status) && (folder.status.st_mode & S_ISVTX) == 0) {
        reason = "folder " + folder.path + " is writable by group or others";
        return false;
    }
    return true;
}

void PushComponents(const std::string& path, std::deque<std::string>& pending) {
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            components.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // A final "/" asks for a folder, as a final "." does.
    if (!components.empty() && path.back() == '/')
        components.push_back(".");
    pending.insert(pending.begin(), components.begin(), components.end());
}

// The target of the link held open by fd (opened with O_PATH | O_NOFOLLOW).
bool ReadLinkTarget(int fd, std::string& target) {
    char buffer[PATH_MAX + 1];
    const ssize_t length = readlinkat(fd, "", buffer, sizeof buffer);
    if (length < 0 || static_cast<size_t>(length) >= sizeof buffer)
        return false;
    target.assign(buffer, static_cast<size_t>(length));
    return true;
}

}  // namespace

bool CheckBinaryPath(const std::string& path, BinaryPathCheck& result, std::string& reason) {
    result = BinaryPathCheck();
    reason.clear();
    if (path.empty() || path[0] != '/') {
        reason = "not an absolute path";
        return false;
    }
    if (path.find('\0') != std::string::npos) {
        reason = "not a valid path";
        return false;
    }

    // The folders from "/" down to the one the walk stands in, each open and checked.
    std::vector<Folder> folders;
    auto enterRoot = [&]() {
        folders.clear();
        Folder root;
        root.fd.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        root.path = "/";
        if (!root.fd.Valid() || fstat(root.fd.Get(), &root.status) != 0) {
            reason = std::string("/: ") + std::strerror(errno);
            return false;
        }
        if (!CheckFolder(root, reason))
            return false;
        folders.push_back(std::move(root));
        return true;
    };
    if (!enterRoot())
        return false;

    std::deque<std::string> pending;
    PushComponents(path, pending);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            // ".." of the root is the root; otherwise the real parent, also after a link.
            if (folders.size() > 1)
                folders.pop_back();
            continue;
        }
        const Folder& folder = folders.back();
        const std::string entryPath = Below(folder.path, name);
        // O_PATH opens nothing for reading and never blocks, whatever the entry is.
        UniqueFd entry(openat(folder.fd.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!entry.Valid() || fstat(entry.Get(), &status) != 0) {
            reason = entryPath + ": " + std::strerror(errno);
            return false;
        }
        // In a sticky folder that others may write, only the entry's owner (and root) can rename
        // or delete it.
        if (WritableByOthers(folder.status) && !OwnedByTrustedUser(status)) {
            reason = entryPath + " is owned by another user in a folder that others may write";
            return false;
        }
        if (S_ISLNK(status.st_mode)) {
            if (++links > kMaxLinks) {
                reason = entryPath + ": too many levels of symbolic links";
                return false;
            }
            std::string target;
            if (!ReadLinkTarget(entry.Get(), target)) {
                reason = entryPath + ": link cannot be read";
                return false;
            }
            if (target.empty()) {
                reason = entryPath + ": " + std::strerror(ENOENT);
                return false;
            }
            PushComponents(target, pending);
            if (target[0] == '/' && !enterRoot())
                return false;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            Folder next;
            next.fd = std::move(entry);
            next.status = status;
            next.path = entryPath;
            if (!CheckFolder(next, reason))
                return false;
            folders.push_back(std::move(next));
            continue;
        }
        // Anything but a folder ends the walk: it must be the last step.
        if (!pending.empty()) {
            reason = entryPath + ": " + std::strerror(ENOTDIR);
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            reason = entryPath + " is not a regular file";
            return false;
        }
        if (!OwnedByTrustedUser(status)) {
            reason = "file " + entryPath + " is owned by another user";
            return false;
        }
        if (WritableByOthers(status)) {
            reason = "file " + entryPath + " is writable by group or others";
            return false;
        }
        result.realPath = entryPath;
        result.device = status.st_dev;
        result.inode = status.st_ino;
        return true;
    }
    reason = folders.back().path + " is not a regular file";
    return false;
}

}  // namespace StdUtil
}  // namespace Quorvex
