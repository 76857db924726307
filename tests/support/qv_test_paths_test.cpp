// The tests' folders and programs come from the build's table beside the program, looked up when
// the program runs.
#include "qv_test_paths.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "sandbox.h"
#include "test_files.h"

namespace {

std::string OwnProgram() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

TEST(TestPaths, NameTheBuildAndTheSources) {
    EXPECT_TRUE(qvtest::PathExists(std::string(QV_BINARY_DIR) + "/CMakeCache.txt"));
    EXPECT_TRUE(qvtest::PathExists(std::string(QV_TEST_SOURCE_DIR) + "/support/qv_test_paths.h"));
    EXPECT_TRUE(qvtest::PathExists(QV_SANDBOX_PROGRAM));
    // The same text every time, for the whole run.
    EXPECT_EQ(qvtest::TestPath("QV_BINARY_DIR"), qvtest::TestPath("QV_BINARY_DIR"));
}

TEST(TestPaths, ComeFromTheTableBesideTheRunningProgram) {
    const std::string self = OwnProgram();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(std::string(QV_BINARY_DIR) + "/tests", FolderOf(self));
}

// A copy of this program, with the given table beside it (or none), looks its paths up: with the
// build's own table it finds them; with any fault in the table it ends at the first lookup, naming
// the key or the table, and never goes on with an empty path.
TEST(TestPaths, AFaultInTheTableEndsTheProgramNamingIt) {
    const std::string table = qvtest::ReadFile(FolderOf(OwnProgram()) + "/qv_test_paths");
    struct Case {
        const char* what;
        bool present;
        std::string text;
        std::string message;  // empty: the copy passes
    };
    const Case cases[] = {
        {"the build's table", true, table, ""},
        {"no table", false, "", "cannot read @/qv_test_paths"},
        {"no such key", true, "QV_SOMETHING_ELSE=/x\n", "no QV_BINARY_DIR in @/qv_test_paths"},
        {"an empty value", true, "QV_BINARY_DIR=\n" + table, "empty QV_BINARY_DIR in @/qv_test_paths"},
        {"a line without a key", true, "=/x\n" + table, "malformed line in @/qv_test_paths: =/x"},
        {"a line without a value", true, "QV_BINARY_DIR\n" + table, "malformed line in @/qv_test_paths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = qvtest::MakeTempDir("/tmp");
        qvtest::CopyFile(OwnProgram(), folder + "/copy");
        if (c.present) {
            qvtest::WriteFile(folder + "/qv_test_paths", c.text);
        }
        qvtest::ChildOptions options;
        options.argv = {folder + "/copy", "--gtest_filter=TestPaths.NameTheBuildAndTheSources"};
        const qvtest::ChildResult result = qvtest::RunChild(options);
        if (c.message.empty()) {
            EXPECT_TRUE(result.exited && result.exitCode == 0) << result.out << result.err;
        } else {
            std::string message = c.message;
            message.replace(message.find('@'), 1, folder);
            EXPECT_FALSE(result.exited) << result.out;
            EXPECT_EQ(result.termSignal, SIGABRT);
            EXPECT_NE(result.err.find("test paths: " + message), std::string::npos) << result.err;
        }
        qvtest::RemoveTree(folder);
    }
}

}  // namespace
