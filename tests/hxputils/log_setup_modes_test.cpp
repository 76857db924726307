// What the log set-up makes gets its mode without touching the creation mask, which every thread
// of the process shares.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"
#include "xplat_hxp_log_helper.h"

namespace {

TEST(LogSetUpModes, FilesOfAnotherThreadKeepTheModeTheMaskGivesThem) {
    const std::string base = qvtest::MakeTempDir();
    const std::string others = base + "/others";
    ASSERT_EQ(::mkdir(others.c_str(), 0755), 0);
    const mode_t previous = ::umask(022);

    // Another thread makes files asking for 0666 the whole time: with the mask 022 each is 0644.
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    std::vector<std::string> wrong;
    std::thread creator([&] {
        for (int i = 0; !stop || i < 1000; ++i) {
            const std::string path = others + "/f" + std::to_string(i);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            struct stat info {};
            if (fd < 0 || ::fstat(fd, &info) != 0 || (info.st_mode & 07777) != 0644) {
                wrong.push_back(path);
            }
            if (fd >= 0) {
                ::close(fd);
            }
            ++made;
        }
    });

    // Meanwhile the set-up makes folders (0755) and log files (0644) again and again.
    HXPLogHelper helper;
    for (int round = 0; round < 300; ++round) {
        const std::string folder = base + "/logs" + std::to_string(round) + "/deeper";
        std::string logFilePath;
        EXPECT_TRUE(
            helper.CreateAndSetLogFilePathPermissionsWithBasePath(folder, "x.log", "TOVR", logFilePath));
        EXPECT_EQ(qvtest::ModeOf(folder), 0755u);
        EXPECT_EQ(qvtest::ModeOf(folder + "/TOVR"), 0755u);
        EXPECT_EQ(qvtest::ModeOf(logFilePath), 0644u);
        EXPECT_EQ(qvtest::ModeOf(logFilePath + ".lock"), 0644u);
    }
    stop = true;
    creator.join();
    ::umask(previous);
    EXPECT_GE(made.load(), 1000);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << made.load() << " files, first "
                               << (wrong.empty() ? std::string() : wrong.front());
}

}  // namespace
