/*
 * Set-up helpers for the fuzz targets: making folder chains, moving the process into a private
 * mount namespace with tmpfs over fixed folders, writing whole files, finding the executable's
 * folder, and a per-run temporary folder removed at exit. Every failure goes through Die, which
 * prints the message with errno's text and ends the process with status 2 through _Exit, so no
 * atexit handler or destructor runs. A file written under one of the mounted folders before
 * EnterPrivateFolders runs is hidden by the new tmpfs.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvfuzz {
namespace {

[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "fuzz set-up: %s: %s\n", message.c_str(), std::strerror(errno));
    std::_Exit(2);
}

}  // namespace

// Creates each prefix that ends before a '/', then the whole path. Starting at 1 skips the root of
// an absolute path: "/a/b" makes "/a", then "/a/b". A folder that already exists is accepted.
void MakeFolders(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string partial = path.substr(0, pos);
            if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
                Die("cannot create " + partial);
            }
        }
    }
}

void EnterPrivateFolders(const std::string& extraFolder) {
    // errno is set by hand so that Die's message carries a fitting error text.
    if (geteuid() != 0) {
        errno = EPERM;
        Die("this target mounts private folders and needs root");
    }
    // Gives the process its own copy of the mount table, so the mounts below change only this
    // process's view.
    if (unshare(CLONE_NEWNS) != 0) {
        Die("cannot enter a private mount namespace");
    }
    // Nothing mounted from here on may reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Die("cannot make mounts private");
    }
    // Not "/tmp": libFuzzer's fork mode hands its worker processes their work through files there.
    const char* const folders[] = {"/var/lib/Quorvex", "/usr/local/Quorvex", "/opt"};
    for (const char* folder : folders) {
        MakeFolders(folder);
        // Each tmpfs starts empty and hides what lay in the folder before. Set-uid bits and device
        // files on it have no effect.
        if (mount("qvfuzz", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
            Die(std::string("cannot mount tmpfs over ") + folder);
        }
    }
    if (!extraFolder.empty()) {
        MakeFolders(extraFolder);
        if (mount("qvfuzz", extraFolder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
            Die("cannot mount tmpfs over " + extraFolder);
        }
    }
}

void WriteFileOrDie(const std::string& path, const uint8_t* data, size_t size) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_TRUNC drops any old
    // content.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        Die("cannot write " + path);
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        // A write interrupted by a signal is retried. A write of zero bytes counts as failure, so
        // the loop cannot spin forever.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            close(fd);
            Die("cannot write " + path);
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

std::string ProgramFolder() {
    char buffer[4096];
    // readlink adds no terminating zero, so one byte is kept free and the length comes from n.
    // Cutting at the last '/' turns "/x/fuzz/t" into "/x/fuzz".
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        Die("cannot read /proc/self/exe");
    }
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

}  // namespace

const std::string& RunFolder() {
    // Created once, on the first call, as "qvfuzz-" plus six characters chosen by mkdtemp, under
    // TMPDIR or under "/tmp" when TMPDIR is unset or empty.
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qvfuzz-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            Die("cannot create a folder for the inputs");
        }
        return pattern;
    }();
    // A static initialiser, so the removal is registered only once. The 16 is the most folders
    // nftw keeps open at a time.
    static const bool removedAtExit = [] {
        // Depth first and without following links: only what lies in the folder goes.
        return std::atexit([] { nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }) == 0;
    }();
    (void)removedAtExit;
    return folder;
}

}  // namespace qvfuzz
