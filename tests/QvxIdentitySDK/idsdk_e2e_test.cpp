// End-to-end tests of the identity SDK: the driver program and a copy of libQvxIdentitySDK.so in an
// application folder inside the sandbox, the configuration laid out as an installation has it, and
// the stand-in plug-in module. Each scenario is one run of the driver (a fresh process).
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "idsdk_test_support.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using namespace idsdktest;

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

const std::string kAppFolder = "/opt/QvxApp";
const std::string kClientConfig = kAppFolder + "/QvxIdentitySDK.config";

// Each case starts without the installation, journal, application folder and files of the one before.
const bool kSandboxFilesRemovedAfterEachTest = qvtest::AfterEachTest([] {
    RemoveSandboxFiles();
    qvtest::RemoveTree(kAppFolder);
});

class IdsdkEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        qvtest::CopyFile(QV_IDSDK_DRIVER, kAppFolder + "/idsdk_driver");
        qvtest::CopyFile(QV_IDSDK_LIBRARY, kAppFolder + "/libQvxIdentitySDK.so");
    }

    qvtest::ChildResult Run(const std::vector<std::string>& commands, const std::string& workingDir = "") {
        qvtest::ChildOptions options;
        options.argv = {kAppFolder + "/idsdk_driver"};
        options.argv.insert(options.argv.end(), commands.begin(), commands.end());
        options.workingDir = workingDir;
        options.env["QV_IDSDK_STANDIN_JOURNAL"] = kJournal;
        options.env["QV_IDSDK_STANDIN_CONTROL"] = kControl;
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

TEST_F(IdsdkEndToEnd, NoConfigurationAnywhereGives3005EvenAfterTheFilesAppear) {
    // The files are prepared under another name and moved into place between the two calls.
    InstallHelper();
    InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so");
    WriteCompatibility({Entry("libQvxSSOClient.so", kPluginFolder + "/2.0", "2.0")}, "/opt/staged.config");
    qvtest::WriteFile("/opt/staged-client.config", "{}");
    const std::vector<std::string> commands = {"init", "rename:/opt/staged.config:" + kCompatibilityFile,
                                               "rename:/opt/staged-client.config:" + kClientConfig, "init",
                                               "bool:1"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 3005", commands[1] + " ok", commands[2] + " ok",
                                                       "init 3005", "bool:1 false"));
    EXPECT_FALSE(qvtest::PathExists(kJournal)) << "the module was never loaded";
    // Errors logged before a plug-in logger exists are echoed on the standard output, in UTF-8
    // through the narrow stream, and the program's own output is not lost.
    EXPECT_THAT(result.out, HasSubstr("Failed to find SSO server app QvxIdentityManager"));
    EXPECT_THAT(result.out,
                HasSubstr("Version compatibility file IDSDKVersionCompatibility.config not found"));
}

TEST_F(IdsdkEndToEnd, MainRoadLoadsTheModuleInOrderAndForwards) {
    InstallStandardPlugin();
    qvtest::WriteFile(kClientConfig, R"({"ssoServer": {"supportBothLocalAndAdmin": true}})");
    WriteControl("text.GetOAuth2AccessToken=token-\xc3\xa9\nevents=0:1000,5:2001\n");
    const std::vector<std::string> commands = {"init",         "versions:0:16",
                                               "token:64",     "add_callback:A:first",
                                               "dispatch",     "config:client-id:scope:line",
                                               "set_config:1", "deinit",
                                               "bool:1"};
    const auto result = Run(commands);
    EXPECT_THAT(
        Answers(result, commands),
        ElementsAre("init 1000", "versions:0:16 1000 helper= sdk=1.11.4.8", "token:64 1000 token-\xc3\xa9",
                    "add_callback:A:first 1000", "event A first 0 1000", "event A first 5 1000",
                    "dispatch 1000", "config:client-id:scope:line handle", "set_config:1 1000", "deinit 1000",
                    "bool:1 false"));

    // Calls into the module, logger lines left out.
    std::vector<std::string> calls;
    for (const std::string& line : JournalLines()) {
        if (line.rfind("ISSOLogger::Log(", 0) != 0)
            calls.push_back(line);
    }
    EXPECT_THAT(
        calls,
        ElementsAre("GetSSOClientFactory()", "ISSOClientFactory::GetSSOServerManager()",
                    "ISSOServerManager::SetSSOServerApp(\"" + kHelperFolder + "\",\"" + kHelperFolder +
                        "/QvxIdentityManager\")",
                    "ISSOClientFactory::GetLogManager()", "ISSOLogManager::GetLogger(\"QvxIdentitySDK\")",
                    "ISSOServerManager::SetSSOServerName(\"Quorvex.IDSDK.DefaultProcess-v2\")",
                    "ISSOServerManager::SetSSOEventServerName(\"Quorvex.IDSDK.DefaultServer-v2\")",
                    "ISSOServerManager::SetSupportBothLocalAndAdmin(1)",
                    "ISSOClientFactory::GetSSOClientModule()", "ISSOClientFactory::GetSSOServerManager()",
                    "ISSOClientFactory::GetSSOClient()", "ISSOClientFactory::GetSSOClientPrivate()",
                    "ISSOClientModule::Initialize(0)", "ISSOClient::GetOAuth2AccessToken(4096,0)",
                    "ISSOClient::AddObserver(1)", "ISSOClient::DispatchEvent()",
                    "ISSOClient::SetProductConfig(1,\"client-id\",\"scope\",\"line\",\"\",\"\")",
                    "ISSOClient::RemoveObserver(0)", "ISSOClientModule::Uninitialize()"));
    // Messages logged before the logger existed reach it first, in order, before the names are set.
    const auto lines = JournalLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_THAT(lines[5],
                HasSubstr("ISSOLogger::Log(8,\"libQvxIdentitySDK.so module loaded (Version: 1.11.4.8"));
    EXPECT_TRUE(Logged("Found client config file at " + kClientConfig));
    EXPECT_TRUE(
        Logged("Found compatible client plugin for QvxIdentitySDK version 1.11.4.8 in version "
               "compatibility file: " +
               kPluginFolder + "/2.0/libQvxSSOClient.so"));
}

TEST_F(IdsdkEndToEnd, AnInitialisationAfterTheLastDeinitLoadsAgainAndEventsArriveOnce) {
    InstallStandardPlugin();
    qvtest::WriteFile(kClientConfig, "{}");
    WriteControl("events=2:1500\n");
    const std::vector<std::string> commands = {
        "init", "add_callback:A:one", "deinit", "init", "add_callback:A:two", "dispatch", "deinit"};
    const auto result = Run(commands);
    // The first registration was removed from the module, so the event reaches the callback once.
    EXPECT_THAT(Answers(result, commands),
                ElementsAre("init 1000", "add_callback:A:one 1000", "deinit 1000", "init 1000",
                            "add_callback:A:two 1000", "event A two 2 1500", "dispatch 1000", "deinit 1000"));
    EXPECT_EQ(JournalLinesStarting("GetSSOClientFactory(").size(), 2u);
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(), 2u);
    EXPECT_EQ(JournalLinesStarting("ISSOLogger::Log(8,\"Loading client config file").size(), 2u);
}

TEST_F(IdsdkEndToEnd, CountedInitialisationsKeepTheSdkUpButForgetCallbacksAtEveryDeinit) {
    InstallStandardPlugin();
    qvtest::WriteFile(kClientConfig, "{}");
    WriteControl("events=1:1000\n");
    const std::vector<std::string> commands = {"init",     "init",   "add_callback:B:x", "deinit", "bool:1",
                                               "dispatch", "deinit", "bool:1",           "login"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands),
                ElementsAre("init 1000", "init 1000", "add_callback:B:x 1000", "deinit 1000", "bool:1 true",
                            "dispatch 1000", "deinit 1000", "bool:1 false", "login 2000"));
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Initialize(").size(), 1u);
    EXPECT_THAT(JournalLinesStarting("ISSOClient::RemoveObserver("),
                ElementsAre("ISSOClient::RemoveObserver(0)"));
}

// Failure roads of plug-in loading: each leaves the SDK uninitialised with 3005 and logs why.
struct LoadFailure {
    const char* variant;
    const char* message;  // on the standard output (no plug-in logger exists), or null for none
    size_t factoryCalls;
};

class IdsdkLoadFailure : public IdsdkEndToEnd, public testing::WithParamInterface<LoadFailure> {};

TEST_P(IdsdkLoadFailure, AnswersClientUnavailable) {
    InstallStandardPlugin(GetParam().variant);
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {"init", "init", "login", "bool:1"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands),
                ElementsAre("init 3005", "init 3005", "login 2000", "bool:1 false"));
    if (GetParam().message) {
        EXPECT_THAT(result.out, HasSubstr(GetParam().message));
    }
    // The module's factory is asked at most once in the process.
    EXPECT_EQ(JournalLinesStarting("GetSSOClientFactory(").size(), GetParam().factoryCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, IdsdkLoadFailure,
    testing::Values(LoadFailure{"NoFactory", "Failed to get factory proc from client plugin module", 0},
                    LoadFailure{"NotALibrary", "Failed to load client plugin module", 0},
                    // A factory that answers null is not logged.
                    LoadFailure{"NullFactory", nullptr, 1}),
    [](const testing::TestParamInfo<LoadFailure>& info) { return std::string(info.param.variant); });

TEST_F(IdsdkEndToEnd, AModuleWithoutAClientInitialisesButForwardsNothing) {
    InstallStandardPlugin("NullClient");
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {"init", "login", "token:64", "bool:2", "get_server", "deinit"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 1000", "login 3005", "token:64 3005 ",
                                                       "bool:2 false", "get_server 0", "deinit 1000"));
    EXPECT_TRUE(Logged("Failed to obtain ISSOClient. ISSOClientFactory::GetSSOClient returned null."));
}

TEST_F(IdsdkEndToEnd, PluginSelectionTakesTheNewestServingEntryAndSkipsBadOnes) {
    InstallHelper();
    InstallModule(kPluginFolder + "/2.0", "libA.so");
    InstallModule(kPluginFolder + "/2.1", "libB.so");
    InstallModule(kPluginFolder + "/3.0", "libC.so");
    qvtest::WriteFile(kClientConfig, "{}");
    WriteCompatibility({
        Entry("libA.so", kPluginFolder + "/2.0", "2.0"),
        // Newest, but serves only SDK versions from 1.12 on.
        Entry("libC.so", kPluginFolder + "/3.0", "3.0", R"({"minVersion": "1.12"})"),
        Entry("libB.so", kPluginFolder + "/2.1", "2.1", R"({"maxVersion": "1.11"})"),
        R"({"module": "libX.so", "modulePath": "/x", "compatibleSsoServicesVersion": {}})",
        R"({"module": "libY.so", "modulePath": "/y", "version": "9.0"})",
        R"({"module": "libZ.so", "modulePath": "/z", "version": "9.1", "compatibleSsoServicesVersion": {}})",
        R"({"module": {"not": "a text"}, "modulePath": "/w", "version": "9.2"})",
        R"("not an object")",
        "null",
    });
    const std::vector<std::string> commands = {"init", "deinit"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 1000", "deinit 1000"));
    EXPECT_TRUE(
        Logged("Found compatible client plugin for QvxIdentitySDK version 1.11.4.8 in version "
               "compatibility file: " +
               kPluginFolder + "/2.1/libB.so"));
    EXPECT_TRUE(Logged("Blank or missing key 'version' in ssoClientPlugin in version compatibility file"));
    EXPECT_TRUE(Logged("Missing object 'compatibleSsoServicesVersion' in version compatibility file"));
    EXPECT_TRUE(Logged("Invalid version range in 'compatibleSsoServicesVersion' object"));
    EXPECT_TRUE(Logged("Invalid entry in ssoClientPlugin in version compatibility file"));
}

// The module check: only a module that no other user can have changed is loaded.
struct UnsafeModule {
    const char* name;
    mode_t moduleMode;
    mode_t folderMode;
    uid_t owner;
    const char* reason;
};

class IdsdkUnsafeModule : public IdsdkEndToEnd, public testing::WithParamInterface<UnsafeModule> {};

TEST_P(IdsdkUnsafeModule, IsNotLoaded) {
    const std::string folder = kPluginFolder + "/2.0";
    const std::string module = InstallStandardPlugin();
    chmod(module.c_str(), GetParam().moduleMode);
    chmod(folder.c_str(), GetParam().folderMode);
    ASSERT_EQ(chown(module.c_str(), GetParam().owner, 0), 0);
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {"init"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 3005"));
    EXPECT_THAT(result.out, HasSubstr(std::string("Binary file: not safe to load (") + GetParam().reason +
                                      "): " + module));
    EXPECT_THAT(result.out, HasSubstr("Not loaded client plugin module " + module));
    EXPECT_FALSE(qvtest::PathExists(kJournal)) << "the module's code ran";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdsdkUnsafeModule,
    testing::Values(UnsafeModule{"GroupWritableModule", 0775, 0755, 0, "writable by group or others"},
                    UnsafeModule{"WorldWritableModule", 0757, 0755, 0, "writable by group or others"},
                    UnsafeModule{"GroupWritableFolder", 0755, 0775, 0, "folder writable by group or others"},
                    UnsafeModule{"StickyWorldWritableFolder", 0755, 01777, 0,
                                 "folder writable by group or others"},
                    UnsafeModule{"OwnedByAnotherUser", 0755, 0755, 4321, "owned by another user"}),
    [](const testing::TestParamInfo<UnsafeModule>& info) { return std::string(info.param.name); });

TEST_F(IdsdkEndToEnd, AModuleReachedThroughALinkIsCheckedWhereItLies) {
    // The link is resolved first; the file it leads to is in a folder that anyone may write.
    InstallHelper();
    const std::string real = InstallModule("/opt/shared", "libReal.so");
    chmod("/opt/shared", 0777);
    qvtest::WriteFile(kPluginFolder + "/2.0/.keep", "");
    ASSERT_EQ(symlink(real.c_str(), (kPluginFolder + "/2.0/libQvxSSOClient.so").c_str()), 0);
    WriteCompatibility({Entry("libQvxSSOClient.so", kPluginFolder + "/2.0", "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    const auto result = Run({"init"});
    EXPECT_THAT(result.out, HasSubstr("init 3005"));
    EXPECT_THAT(result.out,
                HasSubstr("Binary file: not safe to load (folder writable by group or others): " + real));
}

TEST_F(IdsdkEndToEnd, NothingIsReadFromTheWorkingFolder) {
    // A complete installation in the working folder: configuration, helper, compatibility file
    // (with a relative module folder) and module. None of it may be used.
    const std::string work = "/tmp/work";
    qvtest::WriteFile(
        work + "/QvxIdentitySDK.config",
        R"({"ssoServer": {"searchPaths": ".;;plugins", "VersionCompatibilityConfigfilePath": ""}})");
    qvtest::WriteFile(work + "/QvxIdentityManager", "#!/bin/sh\n", 0755);
    InstallModule(work + "/plugins", "libQvxSSOClient.so");
    WriteCompatibility({Entry("libQvxSSOClient.so", "plugins", "2.0")},
                       work + "/IDSDKVersionCompatibility.config");
    const std::vector<std::string> commands = {"init"};
    auto result = Run(commands, work);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 3005"));
    EXPECT_FALSE(qvtest::PathExists(kJournal));

    // The same folder named in the configuration by a relative path, and a version-compatibility
    // list with a relative module folder: still nothing from the working folder.
    qvtest::WriteFile(
        kClientConfig,
        R"({"ssoServer": {"searchPaths": "plugins;.", "VersionCompatibilityConfigfilePath": ""}})");
    InstallHelper();
    WriteCompatibility({Entry("libQvxSSOClient.so", "plugins", "2.0")});
    result = Run(commands, work);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 3005"));
    EXPECT_THAT(result.out, HasSubstr("Client plugin module not found: plugins/libQvxSSOClient.so"));
    EXPECT_FALSE(qvtest::PathExists(kJournal));
}

// Hostile client configuration files: nothing hangs, nothing crashes, the file counts as invalid.
TEST_F(IdsdkEndToEnd, AConfigurationFileThatIsAFifoIsNotRead) {
    InstallStandardPlugin();
    ASSERT_EQ(mkfifo(kClientConfig.c_str(), 0644), 0);
    const auto result = Run({"init"});
    // Without a readable configuration the default install folder is not searched, so the helper
    // and with it the plug-in are not found.
    EXPECT_THAT(result.out, HasSubstr("init 3005"));
    EXPECT_THAT(result.out,
                HasSubstr("Failed to load client config file " + kClientConfig + ". Invalid file format."));
}

TEST_F(IdsdkEndToEnd, HugeAndMalformedConfigurationFilesCountAsInvalid) {
    InstallStandardPlugin();
    const std::vector<std::string> contents = {
        "{\"ssoServer\": {\"searchPaths\": \"" + std::string(2 * 1024 * 1024, 'a') + "\"}}",
        "{\"ssoServer\": ",
        R"({"ssoServer": "a text"})",
        R"({"ssoServer": {"searchPaths": {"an": "object"}}})",
        R"([1, 2, 3])",
        std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const std::string& content : contents) {
        qvtest::WriteFile(kClientConfig, content);
        const auto result = Run({"init"});
        EXPECT_THAT(result.out, HasSubstr("init 3005")) << content.substr(0, 40);
        EXPECT_THAT(result.out, HasSubstr("Failed to load client config file " + kClientConfig +
                                          ". Invalid file format."))
            << content.substr(0, 40);
    }
}

TEST_F(IdsdkEndToEnd, ASearchPathNamingTheHelpersOwnFolderEnds) {
    InstallStandardPlugin();
    qvtest::WriteFile(
        kClientConfig,
        R"({"ssoServer": {"searchPaths": "%SSOServerAppPath%/x;%SSOServerAppExeFile%;%ssoserverappexedirpath%"}})");
    const std::vector<std::string> commands = {"init", "deinit"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 1000", "deinit 1000"));
}

TEST_F(IdsdkEndToEnd, SearchPathsAndTheConfiguredCompatibilityFolderAreUsed) {
    // The helper lies in a configured search folder written with a variable and a ".." step; the
    // compatibility file lies only in the configured folder.
    qvtest::WriteFile("/opt/Helper/QvxIdentityManager", "#!/bin/sh\n", 0755);
    InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so");
    WriteCompatibility({Entry("libQvxSSOClient.so",
                              "%SSOServicesModulePath%/../Quorvex/QvxIdentityManager/Plugins/2.0", "2.0")},
                       "/opt/Compat/IDSDKVersionCompatibility.config");
    qvtest::WriteFile(
        kClientConfig,
        R"({"ssoServer": {"searchPaths": ";%exepath%/../Helper;;", "VersionCompatibilityConfigfilePath": "/opt/Compat"}})");
    const std::vector<std::string> commands = {"init", "deinit"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 1000", "deinit 1000"));
    EXPECT_THAT(
        JournalLinesStarting("ISSOServerManager::SetSSOServerApp("),
        ElementsAre(
            "ISSOServerManager::SetSSOServerApp(\"/opt/Helper\",\"/opt/Helper/QvxIdentityManager\")"));
    EXPECT_TRUE(Logged("Found version compatibility file at /opt/Compat/IDSDKVersionCompatibility.config"));
    EXPECT_TRUE(Logged("compatibility file: " + kPluginFolder + "/2.0/libQvxSSOClient.so"));
}

TEST_F(IdsdkEndToEnd, TheHelperVersionComesFromTheInstallList) {
    qvtest::WriteFile("/opt/Quorvex/QvxIdentityManager/QvxIdentityManagerInstallList.ini",
                      "[1.9.0]\npath=/opt/a\n[1.10.0]\npath=/opt/b\n");
    const std::vector<std::string> commands = {"versions:16:4", "versions:3:0", "versions:0:0"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands),
                ElementsAre("versions:16:4 1000 helper=1.10.0 sdk=1.11",
                            "versions:3:0 1000 helper=1.1 sdk=", "versions:0:0 3041 helper= sdk="));
}

}  // namespace
