// Reading whole files from outside the program and writing whole texts: only regular files of at
// most 16 MiB are read, and a write that cannot go on ends the writing instead of looping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qvlog_read_file.h"
#include "test_files.h"

namespace {

using Quorvex::Log::kMaxReadFileSize;
using Quorvex::Log::ReadRegularFile;
using Quorvex::Log::WriteAll;

// A file of size bytes that holds text at its start and zeros after it (sparse on disk).
void MakeFile(const std::string& path, const std::string& text, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

TEST(ReadRegularFile, RegularFilesUpToTheBoundOnly) {
    const std::string folder = qvtest::MakeTempDir();
    const struct {
        const char* name;
        off_t size;
        bool readable;
    } cases[] = {
        {"small", 5, true},
        {"empty", 0, true},
        {"exactly the bound", static_cast<off_t>(kMaxReadFileSize), true},
        {"one byte more", static_cast<off_t>(kMaxReadFileSize) + 1, false},
        {"30 GB", 30LL * 1024 * 1024 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/file";
        MakeFile(path, c.size >= 5 ? "start" : "", c.size);
        std::string text = "previous";
        EXPECT_EQ(ReadRegularFile(path, text), c.readable);
        if (c.readable) {
            ASSERT_EQ(text.size(), static_cast<size_t>(c.size));
            if (c.size >= 5) {
                EXPECT_EQ(text.substr(0, 5), "start");
                EXPECT_EQ(text.find_first_not_of('\0', 5), std::string::npos);
            }
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

TEST(ReadRegularFile, AnythingButARegularFileIsUnreadable) {
    const std::string folder = qvtest::MakeTempDir();
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((folder + "/folder").c_str(), 0755), 0);
    for (const std::string& path :
         {folder + "/fifo", folder + "/folder", folder + "/missing", std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        std::string text = "previous";
        EXPECT_FALSE(ReadRegularFile(path, text));
        EXPECT_EQ(text, "");
    }
}

TEST(WriteAll, WritesEverythingOrStopsAtAWriteThatCannotGoOn) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const std::string text(3000, 'x');
    EXPECT_TRUE(WriteAll(fds[1], text.data(), text.size()));
    EXPECT_TRUE(WriteAll(fds[1], text.data(), 0));
    close(fds[1]);
    std::string read;
    char buffer[1024];
    for (ssize_t count; (count = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        read.append(buffer, static_cast<size_t>(count));
    }
    close(fds[0]);
    EXPECT_EQ(read, text);

    // A device that is always full refuses every write; a closed descriptor cannot be written.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(WriteAll(full, text.data(), text.size()));
    close(full);
    EXPECT_FALSE(WriteAll(full, text.data(), text.size()));
}

}  // namespace
