// The SDK's file checks: what configuration files it reads and which modules it agrees to load.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "SdkFiles.h"
#include "test_files.h"

namespace {

using Quorvex::IdentityServices::OpenModuleForLoading;
using Quorvex::IdentityServices::ReadConfigFile;

TEST(ReadConfigFile, ReadsRegularFilesOnly) {
    std::string content;
    std::string reason;
    qvtest::WriteFile("/tmp/c/ok.config", "{\"a\": 1}");
    EXPECT_TRUE(ReadConfigFile("/tmp/c/ok.config", content, reason));
    EXPECT_EQ(content, "{\"a\": 1}");

    ASSERT_EQ(mkfifo("/tmp/c/fifo", 0644), 0);
    EXPECT_FALSE(ReadConfigFile("/tmp/c/fifo", content, reason));
    EXPECT_EQ(reason, "not a regular file");
    EXPECT_FALSE(ReadConfigFile("/tmp/c", content, reason));
    EXPECT_FALSE(ReadConfigFile("/dev/zero", content, reason));
    EXPECT_FALSE(ReadConfigFile("/tmp/c/missing", content, reason));

    qvtest::WriteFile("/tmp/c/huge.config", std::string(1024 * 1024 + 1, ' '));
    EXPECT_FALSE(ReadConfigFile("/tmp/c/huge.config", content, reason));
    EXPECT_EQ(reason, "file too large");
    EXPECT_TRUE(content.empty());
}

TEST(OpenModuleForLoading, AcceptsOnlyFilesNoOtherUserCanChange) {
    std::string reason;
    qvtest::WriteFile("/opt/m/ok/lib.so", "x", 0755);
    chmod("/opt/m/ok", 0755);
    EXPECT_TRUE(OpenModuleForLoading("/opt/m/ok/lib.so", reason).Valid()) << reason;

    const struct {
        std::string path;
        const char* reason;
    } refused[] = {
        {"relative/lib.so", "not an absolute path"},
        {"/opt/m/ok/missing.so", "file cannot be opened: No such file or directory"},
        {"/opt/m/ok", "not a regular file"},
        {"/opt/m/ok/link.so", "file cannot be opened: Too many levels of symbolic links"},
        {"/opt/m/gw/lib.so", "writable by group or others"},
        {"/opt/m/open/lib.so", "folder writable by group or others"},
        {"/opt/m/user/lib.so", "owned by another user"},
    };
    ASSERT_EQ(symlink("/opt/m/ok/lib.so", "/opt/m/ok/link.so"), 0);
    qvtest::WriteFile("/opt/m/gw/lib.so", "x", 0775);
    chmod("/opt/m/gw", 0755);
    qvtest::WriteFile("/opt/m/open/lib.so", "x", 0755);
    chmod("/opt/m/open", 01777);
    qvtest::WriteFile("/opt/m/user/lib.so", "x", 0755);
    chmod("/opt/m/user", 0755);
    ASSERT_EQ(chown("/opt/m/user/lib.so", 4321, 4321), 0);
    for (const auto& c : refused) {
        EXPECT_FALSE(OpenModuleForLoading(c.path, reason).Valid()) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
    }
}

}  // namespace
