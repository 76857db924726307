// The SDK's file checks: what configuration files it reads. (Which modules it agrees to load is
// the identity utility library's path check, tested with it.)
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "SdkFiles.h"
#include "test_files.h"

namespace {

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

}  // namespace
