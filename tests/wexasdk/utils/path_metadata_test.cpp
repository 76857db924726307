/*
 * Checks Path's file-time and extended-attribute calls against a new one-byte file in a fresh
 * temporary folder, comparing their answers with stat and the system xattr calls. GetFileTime
 * works in seconds, GetFileTimeNative in nanoseconds, and the attribute setters return errno
 * values, with 0 for success.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <string>

#include "Path.h"
#include "test_files.h"

namespace {

class PathMetadata : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = qvtest::MakeTempDir("/tmp") + "/file";
        qvtest::WriteFile(file_, "x");
    }
    struct stat Status() const {
        struct stat status;
        EXPECT_EQ(stat(file_.c_str(), &status), 0);
        return status;
    }
    std::string file_;
};

TEST_F(PathMetadata, TimeStamps) {
    const Path path(file_);
    // A zero third argument leaves that time alone. The creation time read back equals the
    // modification time, and index 2 answers the same as index 0.
    ASSERT_TRUE(path.SetFileTimes(1000000000ULL, 1100000000ULL, 0));
    unsigned long long modification = 0, access = 0, creation = 0;
    ASSERT_TRUE(path.GetFileTime(&modification, &access, &creation));
    EXPECT_EQ(modification, 1000000000ULL);
    EXPECT_EQ(access, 1100000000ULL);
    EXPECT_EQ(creation, 1000000000ULL);
    EXPECT_EQ(path.GetFileTime(0), path.GetFileTime(2));
    EXPECT_EQ(path.GetFileTime(1), 1100000000ULL);
    // An index outside those three, such as 9, falls back to the modification time.
    EXPECT_EQ(path.GetFileTime(9), 1000000000ULL);

    EXPECT_TRUE(path.SetFileTime(1200000000ULL, 1));
    EXPECT_EQ(path.GetFileTime(1), 1200000000ULL);
    EXPECT_EQ(path.GetFileTime(0), 1000000000ULL);
    EXPECT_TRUE(path.SetFileTime(1300000000ULL, 0));
    EXPECT_EQ(path.GetFileTime(0), 1300000000ULL);
    EXPECT_EQ(path.GetFileTime(1), 1200000000ULL);
    EXPECT_TRUE(path.SetFileTime(1400000000ULL, 2));
    EXPECT_EQ(path.GetFileTime(0), 1400000000ULL);
    // Index 7 is accepted with true yet changes neither time.
    EXPECT_TRUE(path.SetFileTime(1500000000ULL, 7));
    EXPECT_EQ(path.GetFileTime(0), 1400000000ULL);
    EXPECT_EQ(path.GetFileTime(1), 1200000000ULL);
    // Zero in every position leaves the stored times as they were.
    EXPECT_TRUE(path.SetFileTimes(0, 0, 0));
    EXPECT_EQ(path.GetFileTime(0), 1400000000ULL);
    EXPECT_EQ(path.GetFileTime(1), 1200000000ULL);

    const struct stat status = Status();
    // Native index 0 is the status-change time (st_ctim) in nanoseconds, which the updates above
    // set to the present. It therefore differs from index 2, which is 1400000000 s times 10^9.
    EXPECT_EQ(
        path.GetFileTimeNative(0),
        static_cast<unsigned long long>(status.st_ctim.tv_sec) * 1000000000ULL + status.st_ctim.tv_nsec);
    EXPECT_EQ(path.GetFileTimeNative(2), 1400000000ULL * 1000000000ULL);
    EXPECT_NE(path.GetFileTimeNative(0), path.GetFileTimeNative(2));
    EXPECT_EQ(path.GetFileTimeNative(5), 0u);
    unsigned long long changed = 0;
    EXPECT_TRUE(path.GetFileTimeNative(&changed, nullptr, nullptr));
    EXPECT_EQ(changed, path.GetFileTimeNative(0));

    const Path missing(file_ + ".missing");
    EXPECT_FALSE(missing.GetFileTime(&modification, nullptr, nullptr));
    EXPECT_EQ(missing.GetFileTime(0), 0u);
    EXPECT_FALSE(missing.SetFileTimes(1, 1, 1));
    EXPECT_FALSE(missing.GetFileTimeNative(nullptr, nullptr, nullptr));
}

TEST_F(PathMetadata, ExtendedAttributes) {
    const Path path(file_);
    // Setting only replaces: on an attribute that does not exist yet, the call fails with ENODATA.
    EXPECT_EQ(path.SetExtendedAttribute("user.a", "1", 1), ENODATA);  // replace-only: must exist
    ASSERT_EQ(setxattr(file_.c_str(), "user.a", "first", 5, 0), 0)
        << "the sandbox's /tmp keeps user attributes";
    ASSERT_EQ(setxattr(file_.c_str(), "user.b", "second", 6, 0), 0);
    // The names come in the order the system lists them.
    char names[64] = {};
    const ssize_t listed = listxattr(file_.c_str(), names, sizeof(names));
    // The fourteen bytes are the two six-character names, each followed by its terminating zero.
    ASSERT_EQ(listed, 14);
    const std::string first(names);
    const std::string second(names + first.size() + 1);
    // With no name given, the call joins the attribute names with commas, in the order the system
    // lists them.
    EXPECT_EQ(path.GetExtendedAttribute(nullptr, nullptr, nullptr), first + "," + second);
    EXPECT_TRUE((first == "user.a" && second == "user.b") || (first == "user.b" && second == "user.a"));
    unsigned long size = 0;
    EXPECT_EQ(path.GetExtendedAttribute("user.a", nullptr, &size), "first");
    EXPECT_EQ(size, 5u);
    char small[2];
    size = sizeof(small);
    // A buffer shorter than the value gives an empty answer and leaves size as it was passed. A
    // large enough buffer gets the value, and size becomes its length, 6.
    EXPECT_EQ(path.GetExtendedAttribute("user.b", small, &size), "");  // too small a buffer
    EXPECT_EQ(size, sizeof(small));
    char big[16];
    size = sizeof(big);
    EXPECT_EQ(path.GetExtendedAttribute("user.b", big, &size), "second");
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(path.SetExtendedAttribute("user.a", "changed", 7), 0);
    EXPECT_EQ(path.GetExtendedAttribute("user.a", nullptr, nullptr), "changed");
    // A null value with length 0 removes the attribute, and removing it again reports ENODATA.
    EXPECT_EQ(path.SetExtendedAttribute("user.a", nullptr, 0), 0);
    EXPECT_EQ(path.GetExtendedAttribute("user.a", nullptr, nullptr), "");
    EXPECT_EQ(path.SetExtendedAttribute("user.a", nullptr, 0), ENODATA);
    EXPECT_EQ(path.GetExtendedAttribute(nullptr, nullptr, nullptr), "user.b");
    EXPECT_EQ(Path(file_ + ".missing").GetExtendedAttribute(nullptr, nullptr, nullptr), "");
    EXPECT_EQ(Path(file_ + ".missing").SetExtendedAttribute("user.a", "x", 1), ENOENT);
}

}  // namespace
