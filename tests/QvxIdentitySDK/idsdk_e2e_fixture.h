// The fixture of the identity SDK's end-to-end tests: the driver program and a copy of
// libQvxIdentitySDK.so in an application folder inside the sandbox, each scenario one run of the
// driver (a fresh process), and the stand-in dependency a module may need or another user plant.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "idsdk_test_support.h"
#include "sandbox.h"
#include "swap_racer.h"
#include "test_files.h"

namespace {

using namespace idsdktest;

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

const std::string kAppFolder = "/opt/QvxApp";
const std::string kClientConfig = kAppFolder + "/QvxIdentitySDK.config";
// Where every stand-in module notes, one line each time its code starts running, the name the
// loader gave its file.
const std::string kLoaded = "/tmp/standin-loaded";
// Another local user, and a group that user belongs to.
constexpr uid_t kOther = 4321;
constexpr gid_t kOtherGroup = 1234;

// Each case starts without the installation, journal, application folder and files of the one before.
const bool kSandboxFilesRemovedAfterEachTest = qvtest::AfterEachTest([] {
    RemoveSandboxFiles();
    qvtest::RemoveTree(kAppFolder);
});

class IdsdkEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        // Every scenario starts from the sandbox folders as the program found them, also when the
        // whole program runs in one sandbox: what earlier scenarios made there goes, nothing else
        // (a checkout lying under "/tmp" is bound back there).
        static const std::set<std::filesystem::path> found = Entries();
        for (const auto& entry : Entries()) {
            if (found.count(entry) == 0)
                qvtest::RemoveTree(entry);
        }
        qvtest::CopyFile(QV_IDSDK_DRIVER, kAppFolder + "/idsdk_driver");
        qvtest::CopyFile(QV_IDSDK_LIBRARY, kAppFolder + "/libQvxIdentitySDK.so");
    }

    static std::set<std::filesystem::path> Entries() {
        std::set<std::filesystem::path> entries;
        for (const char* folder : {"/opt", "/tmp"}) {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                entries.insert(entry.path());
        }
        return entries;
    }

    qvtest::ChildResult Run(const std::vector<std::string>& commands, const std::string& workingDir = "",
                            std::optional<uid_t> uid = std::nullopt) {
        qvtest::ChildOptions options;
        options.argv = {kAppFolder + "/idsdk_driver"};
        options.argv.insert(options.argv.end(), commands.begin(), commands.end());
        options.workingDir = workingDir;
        options.uid = uid;
        options.env["QV_IDSDK_STANDIN_JOURNAL"] = kJournal;
        options.env["QV_IDSDK_STANDIN_CONTROL"] = kControl;
        options.env["QV_IDSDK_STANDIN_LOADED"] = kLoaded;
        options.timeout = std::chrono::seconds(20);
        qvtest::ChildResult result = qvtest::RunChild(options);
        EXPECT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result;
    }

    // The driver's answer lines ("<command> <answer>"), without the SDK's own output.
    static std::vector<std::string> Answers(const qvtest::ChildResult& result,
                                            const std::vector<std::string>& commands) {
        std::vector<std::string> answers;
        std::istringstream in(result.out);
        std::string line;
        while (std::getline(in, line)) {
            for (const std::string& command : commands) {
                if (line.rfind(command + " ", 0) == 0 || line.rfind("event ", 0) == 0) {
                    answers.push_back(line);
                    break;
                }
            }
        }
        return answers;
    }
};

const std::string kDependencyName = "libQvxSSOClientStandinDep.so";
// The dependency as another user would plant it: its constructor notes "planted library ran" in
// the loads journal.
const std::string kPlantedDependency = std::string(QV_STANDIN_MODULE_DIR) + "/planted/" + kDependencyName;

void Plant(const std::string& folder, uid_t owner, mode_t mode) {
    qvtest::CopyFile(kPlantedDependency, folder + "/" + kDependencyName);
    ASSERT_EQ(chown((folder + "/" + kDependencyName).c_str(), owner, owner), 0);
    ASSERT_EQ(chmod((folder + "/" + kDependencyName).c_str(), mode), 0);
}

}  // namespace
