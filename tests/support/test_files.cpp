/*
 * Gives the tests file helpers that throw std::runtime_error on failure, plus two GoogleTest
 * hooks. WriteFile and CopyFile create missing parents through MakeParents and set the mode bits
 * last with chmod. RemoveTree walks the tree through descriptors with RemoveBelow, never following
 * links or crossing to another device. RunInFreshProcess reruns the current case in a new copy of
 * this program through RunChild, keyed by an environment variable, and AfterEachTest registers a
 * GoogleTest listener that runs its callback when each case ends.
 */
#include "test_files.h"

#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qvtest {
namespace {

// Creates each folder on the way to the last component, never the last one itself: for
// "/tmp/a/b/f" it makes "/tmp", "/tmp/a" and "/tmp/a/b". The search starts at index 1 so a leading
// slash gives no empty name, and folders that already exist are accepted.
void MakeParents(const std::string& path) {
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string partial = path.substr(0, pos);
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            throw std::runtime_error("cannot create " + partial + ": " + std::strerror(errno));
        }
    }
}

}  // namespace

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    MakeParents(path);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
        out << text;
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
    }
    // chmod after writing gives exactly mode, whatever the umask; this also matters for a file
    // already at path, because trunc keeps an existing file's mode.
    if (chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot chmod " + path);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string MakeTempDir(const std::string& base) {
    std::string pattern = base + "/qvtest.XXXXXX";
    // mkdtemp replaces the XXXXXX of pattern in place with a unique name and creates the folder
    // with mode 0700, so pattern itself is the path returned.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder under " + base);
    }
    return pattern;
}

// Copies in the kernel: the programs the tests copy are tens of megabytes with their debug
// information, and a copy through a string costs seconds under the sanitizers on a loaded machine.
void CopyFile(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) {
        if (in >= 0) {
            close(in);
        }
        throw std::runtime_error("cannot copy missing " + from);
    }
    MakeParents(to);
    // The copy is created 0600 and gets the source's bits only once it is complete; O_TRUNC lets
    // an existing target be overwritten.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        throw std::runtime_error("cannot write " + to);
    }
    bool inKernel = true;
    off_t done = 0;
    bool copied = true;
    // Copies until st_size bytes are done, with copy_file_range while the kernel allows it. When
    // that call reports EXDEV, ENOSYS, EINVAL or EOPNOTSUPP, the loop carries on with read and
    // write through a 64 KiB buffer, starting at the offsets copy_file_range already advanced.
    while (done < st.st_size) {
        ssize_t n = -1;
        if (inKernel) {
            n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(st.st_size - done), 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            char buffer[65536];
            n = read(in, buffer, sizeof buffer);
            // write may take fewer bytes than asked, so this loops until the whole chunk is out;
            // an error other than EINTR marks the chunk failed with n = -1.
            for (ssize_t put = 0; n > 0 && put < n;) {
                const ssize_t w = write(out, buffer + put, static_cast<size_t>(n - put));
                if (w < 0 && errno != EINTR) {
                    n = -1;
                    break;
                }
                put += w > 0 ? w : 0;
            }
        }
        // An interrupted call is retried. Zero bytes ends the loop without failure, and any other
        // error ends it with copied false.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            copied = n == 0;  // the file became shorter meanwhile
            break;
        }
        done += n;
    }
    close(in);
    if (close(out) != 0 || !copied) {
        throw std::runtime_error("cannot copy " + from + " to " + to);
    }
    // Only the permission, set-id and sticky bits (07777) are copied, not the file type.
    if (chmod(to.c_str(), st.st_mode & 07777) != 0) {
        throw std::runtime_error("cannot chmod " + to);
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
    return st.st_mode & 07777;
}

pid_t WriteLockHolder(const std::string& path) {
    // F_GETLK asks whether a write lock on the whole file could be placed (l_start and l_len stay
    // 0) and writes any conflicting lock into probe. The caller's own locks never conflict, so
    // only other processes show. Closing fd drops any fcntl lock this process holds on the file,
    // so call this from a process that holds none on it.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const int result = fcntl(fd, F_GETLK, &probe);
    close(fd);
    if (result != 0) {
        return -1;
    }
    return probe.l_type == F_UNLCK ? 0 : probe.l_pid;
}

namespace {

// Removes what lies below the folder, staying on its file system: a folder of another file system
// mounted below (such as a checkout the sandbox keeps visible) is left alone.
void RemoveBelow(int dirFd, dev_t device) {
    // fdopendir takes over dirFd and closedir closes it; on failure the descriptor is closed here.
    // Each entry is opened as a folder without following links. One that opens and lies on device
    // is emptied recursively and then removed. One on another device is skipped. Anything that
    // does not open as a folder, a link included, is unlinked.
    DIR* list = fdopendir(dirFd);
    if (list == nullptr) {
        close(dirFd);
        return;
    }
    while (const dirent* entry = readdir(list)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const int inner = openat(dirfd(list), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (inner >= 0 && (fstat(inner, &st) != 0 || st.st_dev != device)) {
            close(inner);
            continue;
        }
        if (inner >= 0) {
            RemoveBelow(inner, device);
            unlinkat(dirfd(list), name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(list), name.c_str(), 0);
        }
    }
    closedir(list);
}

class AfterEach : public testing::EmptyTestEventListener {
public:
    explicit AfterEach(std::function<void()> undo) : undo_(std::move(undo)) {}
    void OnTestEnd(const testing::TestInfo&) override { undo_(); }

private:
    std::function<void()> undo_;
};

}  // namespace

void RemoveTree(const std::string& path) {
    // With O_NOFOLLOW a link or any non-folder fails to open here, so it is unlinked itself and
    // never followed; a missing path simply makes unlink fail too.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        unlink(path.c_str());
        return;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return;
    }
    // The device of path itself bounds the walk, so mounts below stay in place, and rmdir then
    // fails on a folder that still holds them.
    RemoveBelow(fd, st.st_dev);
    rmdir(path.c_str());
}

bool RunInFreshProcess() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) {
        throw std::logic_error("RunInFreshProcess outside a test case");
    }
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // The child gets this variable set to the case's full name; finding its own name there, a
    // process knows it is the fresh one and lets the caller run the case.
    constexpr const char* kVariable = "QV_TEST_FRESH_PROCESS_CASE";
    const char* inside = std::getenv(kVariable);
    if (inside != nullptr && name == inside) {
        return false;
    }
    char self[4096];
    // readlink adds no terminating zero, so the path is built from length, with one byte kept
    // spare.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find this test program";
        return true;
    }
    ChildOptions options;
    // The child runs this case alone, and runs it even when its name marks it disabled.
    options.argv = {std::string(self, static_cast<size_t>(length)), "--gtest_filter=" + name,
                    "--gtest_also_run_disabled_tests"};
    options.env[kVariable] = name;
    options.timeout = std::chrono::seconds(120);
    const ChildResult result = RunChild(options);
    EXPECT_FALSE(result.timedOut) << name;
    // Passing means a normal exit with status 0 and GoogleTest's summary of one passed test in the
    // output; otherwise the child's output is attached.
    EXPECT_TRUE(result.exited && result.exitCode == 0 &&
                result.out.find("[  PASSED  ] 1 test") != std::string::npos)
        << name << " in a fresh process:\n"
        << result.out << result.err;
    return true;
}

bool AfterEachTest(std::function<void()> undo) {
    // GoogleTest takes ownership of the appended listener, which stays for the rest of the
    // program; the true result lets the call initialize a static.
    testing::UnitTest::GetInstance()->listeners().Append(new AfterEach(std::move(undo)));
    return true;
}

}  // namespace qvtest
