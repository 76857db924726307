// scripts/fuzz run from a copy of the script in a checkout of the test's own, beside stand-ins for
// what it starts: scripts/install-deps, "cmake" on PATH (whose build lists one fuzz target) and the
// target itself, which notes each run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "sandbox.h"
#include "test_files.h"

namespace {

// cmake: a configure makes the build folder; the build lists the one target.
const char kCmake[] = R"(#!/bin/sh
echo "$*" >> "$QV_PROBE_FOLDER/cmake-runs"
if [ "$1" = "-S" ] && [ "$3" = "-B" ]; then
  mkdir -p "$4"
fi
if [ "$1" = "--build" ]; then
  mkdir -p "$2/fuzz" && echo "$QV_PROBE_NAME $QV_PROBE_FOLDER/target $QV_PROBE_FOLDER/seeds -" > "$2/fuzz/targets.list"
fi
exit 0
)";

// The fuzz target: notes that it ran and reports its runs as libFuzzer does.
const char kTarget[] = R"(#!/bin/sh
echo ran >> "$QV_PROBE_FOLDER/target-runs"
echo "stat::number_of_executed_units: 3"
exit 0
)";

class FuzzScript : public testing::Test {
protected:
    void SetUp() override {
        folder = qvtest::MakeTempDir();
        checkout = folder + "/checkout";
        qvtest::CopyFile(std::string(QV_SCRIPTS_DIR) + "/fuzz", checkout + "/scripts/fuzz");
        qvtest::WriteFile(checkout + "/scripts/install-deps", "#!/bin/sh\nexit 0\n", 0755);
        qvtest::WriteFile(folder + "/bin/cmake", kCmake, 0755);
        qvtest::WriteFile(folder + "/target", kTarget, 0755);
        qvtest::WriteFile(folder + "/seeds/one", "seed");
        // A name of this run's own: what a run wrote at the root of the file system is found by it.
        name = "qv-fuzz-probe-" + std::to_string(getpid());
    }

    void TearDown() override {
        // Only what this run would have made there (the fault the script must not have).
        for (const std::string& stray : {"/" + name, "/" + name + ".status"})
            unlink(stray.c_str());
        qvtest::RemoveTree(folder);
    }

    qvtest::ChildResult Run(const std::string& tmpdir) {
        qvtest::ChildOptions options;
        options.argv = {"/bin/bash", checkout + "/scripts/fuzz", "0"};
        const char* path = getenv("PATH");
        options.env["PATH"] = folder + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin");
        options.env["TMPDIR"] = tmpdir;
        options.env["QV_PROBE_FOLDER"] = folder;
        options.env["QV_PROBE_NAME"] = name;
        options.env["QV_FUZZ_BUILD_DIR"] = std::nullopt;
        options.timeout = std::chrono::seconds(120);
        return qvtest::RunChild(options);
    }

    std::string folder;
    std::string checkout;
    std::string name;
};

// Without a folder to gather the results in, the run stops at once and says why: nothing is built
// or run, and nothing is written at the root of the file system or anywhere else.
TEST_F(FuzzScript, AMissingTemporaryFolderStopsTheRunWithAMessage) {
    const std::string missing = folder + "/missing";
    const qvtest::ChildResult run = Run(missing);
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(run.exited);
    EXPECT_NE(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("cannot make a folder for the results under " + missing), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("passed"), std::string::npos) << run.out;
    EXPECT_FALSE(qvtest::PathExists("/" + name));
    EXPECT_FALSE(qvtest::PathExists("/" + name + ".status"));
    EXPECT_FALSE(qvtest::PathExists(missing));
    EXPECT_FALSE(qvtest::PathExists(folder + "/cmake-runs")) << "the run built";
    EXPECT_FALSE(qvtest::PathExists(folder + "/target-runs")) << "the run ran a target";
    EXPECT_FALSE(qvtest::PathExists(checkout + "/build"));
}

// With it, the target runs, its result is counted and the folder is removed at the end.
TEST_F(FuzzScript, TheResultsFolderIsMadeAndRemoved) {
    const std::string tmpdir = folder + "/tmp";
    qvtest::WriteFile(tmpdir + "/.keep", "");
    const qvtest::ChildResult run = Run(tmpdir);
    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("fuzz " + name + ": passed (3 runs)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nfuzz targets: 1 passed, 0 failed\n"), std::string::npos) << run.out;
    EXPECT_EQ(qvtest::ReadFile(folder + "/target-runs"), "ran\n");
    // Only the file the test put there is left.
    qvtest::ChildOptions list;
    list.argv = {"/bin/ls", "-A", tmpdir};
    EXPECT_EQ(qvtest::RunChild(list).out, ".keep\n");
    EXPECT_FALSE(qvtest::PathExists("/" + name));
}

}  // namespace
