// End-to-end tests of the identity SDK: the driver program and a copy of libQvxIdentitySDK.so in an
// application folder inside the sandbox, the configuration laid out as an installation has it, and
// the stand-in plug-in module. Each scenario is one run of the driver (a fresh process).
#include "idsdk_e2e_fixture.h"
#include "sanitizer_scale.h"

namespace {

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

// The module check: only a module that no other user can change, on a path no other user can
// change, is loaded; its code never runs otherwise.
const std::string kModule = kPluginFolder + "/2.0/libQvxSSOClient.so";

struct UnsafeModule {
    const char* name;
    std::string changed;  // the module or a folder above it
    mode_t mode;
    uid_t owner;
    gid_t group;
    std::string reason;
};

// Shown by name, so that the listed test names stay the same from run to run.
void PrintTo(const UnsafeModule& layout, std::ostream* out) {
    *out << layout.name;
}

class IdsdkUnsafeModule : public IdsdkEndToEnd, public testing::WithParamInterface<UnsafeModule> {};

TEST_P(IdsdkUnsafeModule, IsNotLoaded) {
    ASSERT_EQ(InstallStandardPlugin(), kModule);
    ASSERT_EQ(chown(GetParam().changed.c_str(), GetParam().owner, GetParam().group), 0);
    ASSERT_EQ(chmod(GetParam().changed.c_str(), GetParam().mode), 0);
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {"init"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 3005"));
    EXPECT_THAT(result.out,
                HasSubstr("Binary file: not safe to load (" + GetParam().reason + "): " + kModule));
    EXPECT_THAT(result.out, HasSubstr("Not loaded client plugin module " + kModule));
    EXPECT_FALSE(qvtest::PathExists(kLoaded)) << "the module's code ran";
    EXPECT_FALSE(qvtest::PathExists(kJournal)) << "the module's code ran";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdsdkUnsafeModule,
    testing::Values(UnsafeModule{"GroupWritableModule", kModule, 0775, 0, kOtherGroup,
                                 "file " + kModule + " is writable by group or others"},
                    UnsafeModule{"WorldWritableModule", kModule, 0757, 0, 0,
                                 "file " + kModule + " is writable by group or others"},
                    UnsafeModule{"ModuleOwnedByAnotherUser", kModule, 0755, kOther, kOther,
                                 "file " + kModule + " is owned by another user"},
                    UnsafeModule{"GroupWritableFolder", kPluginFolder + "/2.0", 0775, 0, kOtherGroup,
                                 "folder " + kPluginFolder + "/2.0 is writable by group or others"},
                    UnsafeModule{"FolderOwnedByAnotherUser", kPluginFolder + "/2.0", 0755, kOther, kOther,
                                 "folder " + kPluginFolder + "/2.0 is owned by another user"},
                    UnsafeModule{"ParentFolderOwnedByAnotherUser", kPluginFolder, 0755, kOther, kOther,
                                 "folder " + kPluginFolder + " is owned by another user"},
                    UnsafeModule{"FolderHigherUpWritableByOthers", "/opt/Quorvex", 0777, 0, 0,
                                 "folder /opt/Quorvex is writable by group or others"}),
    [](const testing::TestParamInfo<UnsafeModule>& info) { return std::string(info.param.name); });

TEST_F(IdsdkEndToEnd, ALinkPlantedInAFolderItsGroupCanWriteIsRefused) {
    // A member of the folder's group makes the module's name a link to a library root owns.
    InstallHelper();
    const std::string target = InstallModule("/opt/Vendor", "libAnything.so");
    qvtest::WriteFile(kPluginFolder + "/2.0/.keep", "");
    ASSERT_EQ(chown((kPluginFolder + "/2.0").c_str(), 0, kOtherGroup), 0);
    ASSERT_EQ(chmod((kPluginFolder + "/2.0").c_str(), 0775), 0);
    ASSERT_EQ(symlink(target.c_str(), kModule.c_str()), 0);
    WriteCompatibility({Entry("libQvxSSOClient.so", kPluginFolder + "/2.0", "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {"init"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 3005"));
    // The path is reported in its canonical form; the refusal names the link's own folder.
    EXPECT_THAT(result.out, HasSubstr("Binary file: not safe to load (folder " + kPluginFolder +
                                      "/2.0 is writable by group or others): " + target));
    EXPECT_FALSE(qvtest::PathExists(kLoaded)) << "the linked library's code ran";
}

TEST_F(IdsdkEndToEnd, AModuleThatIsNoFileIsRefusedWithoutWaiting) {
    // A FIFO nobody writes to, and a link to a device that never ends: neither is opened.
    const struct {
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {[] { ASSERT_EQ(mkfifo(kModule.c_str(), 0644), 0); }, kModule + " is not a regular file"},
        {[] { ASSERT_EQ(symlink("/dev/zero", kModule.c_str()), 0); }, "/dev/zero is not a regular file"},
    };
    InstallHelper();
    WriteCompatibility({Entry("libQvxSSOClient.so", kPluginFolder + "/2.0", "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    qvtest::WriteFile(kPluginFolder + "/2.0/.keep", "");
    for (const auto& c : cases) {
        std::filesystem::remove(kModule);
        c.make();
        const auto result = Run({"init"});
        EXPECT_THAT(result.out, HasSubstr("init 3005"));
        EXPECT_THAT(result.out, HasSubstr("Binary file: not safe to load (" + c.reason + ")"));
    }
}

TEST_F(IdsdkEndToEnd, AModuleReachedThroughALinkIsCheckedWhereItLiesToo) {
    // A safe link; the file it leads to is in a folder that anyone may write.
    InstallHelper();
    const std::string real = InstallModule("/opt/shared", "libReal.so");
    chmod("/opt/shared", 0777);
    qvtest::WriteFile(kPluginFolder + "/2.0/.keep", "");
    ASSERT_EQ(symlink(real.c_str(), kModule.c_str()), 0);
    WriteCompatibility({Entry("libQvxSSOClient.so", kPluginFolder + "/2.0", "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    const auto result = Run({"init"});
    EXPECT_THAT(result.out, HasSubstr("init 3005"));
    EXPECT_THAT(
        result.out,
        HasSubstr("Binary file: not safe to load (folder /opt/shared is writable by group or others): " +
                  real));
    EXPECT_FALSE(qvtest::PathExists(kLoaded)) << "the module's code ran";
}

// Layouts that are safe: the module loads, under its real path.
struct SafeLayout {
    const char* name;
    std::function<void()> install;  // lays the module out; the compatibility entry names modulePath
    std::string modulePath;
    std::string realPath;       // the name the module's file has in the process
    std::optional<uid_t> user;  // the driver's user, when not root
};

void PrintTo(const SafeLayout& layout, std::ostream* out) {
    *out << layout.name;
}

class IdsdkSafeLayout : public IdsdkEndToEnd, public testing::WithParamInterface<SafeLayout> {};

TEST_P(IdsdkSafeLayout, LoadsTheModuleUnderItsRealPath) {
    InstallHelper();
    GetParam().install();
    WriteCompatibility({Entry("libQvxSSOClient.so", GetParam().modulePath, "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {"init", "deinit"};
    const auto result = Run(commands, "", GetParam().user);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 1000", "deinit 1000")) << result.out;
    // dladdr in the module names its real file, so the module can find what lies beside it.
    EXPECT_THAT(JournalLines(kLoaded), ElementsAre(GetParam().realPath));
}

// A folder of the other user inside "/tmp", holding that user's module.
void InstallUsersModule() {
    InstallModule("/tmp/user/plugins", "libQvxSSOClient.so");
    for (const char* path : {"/tmp/user", "/tmp/user/plugins", "/tmp/user/plugins/libQvxSSOClient.so"})
        ASSERT_EQ(chown(path, kOther, kOther), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdsdkSafeLayout,
    testing::Values(SafeLayout{"RootsModuleDirectlyInAStickyFolder",
                               [] { InstallModule("/tmp", "libQvxSSOClient.so"); }, "/tmp",
                               "/tmp/libQvxSSOClient.so", std::nullopt},
                    SafeLayout{"RootsLinkToTheLibraryBesideIt",
                               [] {
                                   InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so.5");
                                   ASSERT_EQ(symlink("libQvxSSOClient.so.5", kModule.c_str()), 0);
                               },
                               kPluginFolder + "/2.0", kModule + ".5", std::nullopt},
                    SafeLayout{"RootsLinksToAFolderAndInAStickyFolder",
                               [] {
                                   InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so");
                                   ASSERT_EQ(symlink("2.0", (kPluginFolder + "/current").c_str()), 0);
                                   ASSERT_EQ(symlink((kPluginFolder + "/current/libQvxSSOClient.so").c_str(),
                                                     "/tmp/libQvxSSOClient.so"),
                                             0);
                               },
                               "/tmp", kModule, std::nullopt},
                    SafeLayout{"TheUsersOwnFolderInTmpForThatUser", InstallUsersModule, "/tmp/user/plugins",
                               "/tmp/user/plugins/libQvxSSOClient.so", kOther}),
    [](const testing::TestParamInfo<SafeLayout>& info) { return std::string(info.param.name); });

TEST_F(IdsdkEndToEnd, InASharedFolderOnlyEntriesOfRootOrTheUserAreFollowed) {
    // A link another user planted in the sticky "/tmp", to a module that is safe in itself.
    InstallStandardPlugin();
    ASSERT_EQ(symlink(kModule.c_str(), "/tmp/libQvxSSOClient.so"), 0);
    ASSERT_EQ(lchown("/tmp/libQvxSSOClient.so", kOther, kOther), 0);
    WriteCompatibility({Entry("libQvxSSOClient.so", "/tmp", "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    auto result = Run({"init"});
    EXPECT_THAT(result.out, HasSubstr("init 3005"));
    EXPECT_THAT(result.out, HasSubstr("Binary file: not safe to load (/tmp/libQvxSSOClient.so is owned by "
                                      "another user in a folder that others may write): " +
                                      kModule));

    // Another user's folder in "/tmp" is theirs: root does not load from it.
    InstallUsersModule();
    WriteCompatibility({Entry("libQvxSSOClient.so", "/tmp/user/plugins", "2.0")});
    result = Run({"init"});
    EXPECT_THAT(result.out, HasSubstr("init 3005"));
    EXPECT_THAT(result.out,
                HasSubstr("(/tmp/user is owned by another user in a folder that others may write)"));
    EXPECT_FALSE(qvtest::PathExists(kLoaded)) << "a module's code ran";
}

TEST_F(IdsdkEndToEnd, AUserSwappingModulesInAFolderOthersCanWriteNeverGetsCodeRun) {
    // The plug-in folder is writable by everyone; a user swaps root's module with their own
    // copy as fast as they can while the SDK initialises again and again.
    ASSERT_EQ(InstallStandardPlugin(), kModule);
    InstallModule(kPluginFolder + "/2.0", "evil.so");
    ASSERT_EQ(chown((kPluginFolder + "/2.0/evil.so").c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod((kPluginFolder + "/2.0").c_str(), 0777), 0);
    qvtest::WriteFile(kClientConfig, "{}");
    qvtest::SwapRacer racer(kModule, kPluginFolder + "/2.0/evil.so", kOther, kOther);
    ASSERT_TRUE(racer.Started());
    const std::string refusal =
        "Binary file: not safe to load (folder " + kPluginFolder + "/2.0 is writable by group or others)";
    // The racer swaps without pause, so every initialisation meets it; the sanitizers' builds, where
    // each round takes up to a second on a loaded machine, run 20 rounds.
    const int rounds = qvtest::SanitizerScaled(300, 15);
    int refused = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto result = Run({"init"});
        if (result.out.find("init 3005") != std::string::npos &&
            result.out.find(refusal) != std::string::npos)
            ++refused;
    }
    EXPECT_GT(racer.Stop(), 0u);
    EXPECT_EQ(refused, rounds);
    EXPECT_FALSE(qvtest::PathExists(kLoaded)) << "a module's code ran";
}

TEST_F(IdsdkEndToEnd, AModuleFindsTheLibrariesBesideItThroughOrigin) {
    InstallHelper();
    InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so", "Dependency");
    WriteCompatibility({Entry("libQvxSSOClient.so", kPluginFolder + "/2.0", "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {"init", "token:64", "deinit"};

    // Without its dependency beside it, the module does not load (it is found nowhere else).
    auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre("init 3005", "token:64 2000 ", "deinit 1000"));
    EXPECT_THAT(result.out,
                HasSubstr("Failed to load client plugin module " + kModule +
                          ". Error: libQvxSSOClientStandinDep.so: cannot open shared object file"));

    InstallModule(kPluginFolder + "/2.0", "libQvxSSOClientStandinDep.so", "Dep");
    WriteControl("text.GetOAuth2AccessToken=from-the-module\n");
    result = Run(commands);
    EXPECT_THAT(Answers(result, commands),
                ElementsAre("init 1000", "token:64 1000 from-the-module", "deinit 1000"));
    EXPECT_THAT(JournalLines(kLoaded),
                ElementsAre(kModule + " dependency=" + kPluginFolder + "/2.0/libQvxSSOClientStandinDep.so"));
}

TEST_F(IdsdkEndToEnd, AfterTheLastDeinitACompatibilityFileNamingAnotherBuildLoadsThatBuild) {
    InstallHelper();
    InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so");
    InstallModule(kPluginFolder + "/2.1", "libQvxSSOClient.so");
    WriteCompatibility({Entry("libQvxSSOClient.so", kPluginFolder + "/2.0", "2.0")});
    WriteCompatibility({Entry("libQvxSSOClient.so", kPluginFolder + "/2.1", "2.1")}, "/opt/staged.config");
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {
        "init", "deinit", "rename:/opt/staged.config:" + kCompatibilityFile, "init", "deinit"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands),
                ElementsAre("init 1000", "deinit 1000", commands[2] + " ok", "init 1000", "deinit 1000"));
    EXPECT_THAT(JournalLines(kLoaded), ElementsAre(kModule, kPluginFolder + "/2.1/libQvxSSOClient.so"));
    EXPECT_EQ(JournalLinesStarting("GetSSOClientFactory(").size(), 2u);
}

TEST_F(IdsdkEndToEnd, AnObjectTheHostLoadedThatIsNotTheCheckedFileIsNotUsed) {
    // The host loaded a library that calls itself by the module's path; the system's loader
    // answers with it when the module's path is asked for.
    ASSERT_EQ(InstallStandardPlugin(), kModule);
    InstallModule("/opt/Host", "libHostHelper.so", "Impostor");
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {"dlopen:/opt/Host/libHostHelper.so", "init", "login"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands), ElementsAre(commands[0] + " ok", "init 3005", "login 2000"));
    EXPECT_THAT(result.out, HasSubstr("Failed to load client plugin module " + kModule +
                                      ". Error: the loaded object /opt/Host/libHostHelper.so is not the "
                                      "checked file " +
                                      kModule));
    EXPECT_THAT(JournalLines(kLoaded), ElementsAre("/opt/Host/libHostHelper.so"));
    EXPECT_TRUE(JournalLinesStarting("GetSSOClientFactory(").empty()) << "the other library was used";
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

namespace {

// A module that needs a library and a place for that library: the case lays both out and says
// whether the module loads or which refusal is logged.
struct ModuleLibraries {
    const char* name;
    std::function<std::string()> install;  // lays the files out; answers the module's folder
    std::string refusal;                   // empty: the module loads
};

void PrintTo(const ModuleLibraries& layout, std::ostream* out) {
    *out << layout.name;
}

class IdsdkModuleLibraries : public IdsdkEndToEnd, public testing::WithParamInterface<ModuleLibraries> {};

// A lib folder beside the plug-in folders for the module that searches $ORIGIN/../lib.
const std::string kLibFolder = kPluginFolder + "/lib";

}  // namespace

TEST_P(IdsdkModuleLibraries, LoadsOnlyWhatNoOtherUserCouldHavePlaced) {
    InstallHelper();
    const std::string folder = GetParam().install();
    const std::string module = folder + "/libQvxSSOClient.so";
    WriteCompatibility({Entry("libQvxSSOClient.so", folder, "2.0")});
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {"init", "deinit"};
    const auto result = Run(commands);
    for (const std::string& line : JournalLines(kLoaded))
        EXPECT_NE(line, "planted library ran") << "a library another user could have placed ran";
    if (GetParam().refusal.empty()) {
        EXPECT_THAT(Answers(result, commands), ElementsAre("init 1000", "deinit 1000")) << result.out;
        ASSERT_EQ(JournalLines(kLoaded).size(), 1u);
        EXPECT_EQ(JournalLines(kLoaded)[0].rfind(module + " dependency=", 0), 0u);
    } else {
        EXPECT_THAT(Answers(result, commands), ElementsAre("init 3005", "deinit 1000"));
        EXPECT_THAT(result.out,
                    HasSubstr("Binary file: not safe to load (" + GetParam().refusal + "): " + module));
        EXPECT_FALSE(qvtest::PathExists(kLoaded)) << "code of the module or its libraries ran";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdsdkModuleLibraries,
    testing::Values(
        // Root's module in the sticky "/tmp" searches "/tmp" ($ORIGIN): anyone may add to it.
        ModuleLibraries{
            "RootsModuleInTmpWithALibraryPlantedBesideIt",
            [] {
                InstallModule("/tmp", "libQvxSSOClient.so", "Dependency");
                Plant("/tmp", kOther, 0755);
                return std::string("/tmp");
            },
            "folder /tmp searched for the libraries of /tmp/libQvxSSOClient.so is not safe (folder "
            "/tmp is writable by group or others)"},
        ModuleLibraries{
            "RootsModuleInTmpWithItsLibraryMissing",
            [] {
                InstallModule("/tmp", "libQvxSSOClient.so", "Dependency");
                return std::string("/tmp");
            },
            "folder /tmp searched for the libraries of /tmp/libQvxSSOClient.so is not safe (folder "
            "/tmp is writable by group or others)"},
        ModuleLibraries{"ALibraryOfAnotherUserBesideTheModule",
                        [] {
                            InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so", "Dependency");
                            Plant(kPluginFolder + "/2.0", kOther, 0755);
                            return kPluginFolder + "/2.0";
                        },
                        "library " + kPluginFolder + "/2.0/" + kDependencyName + " of " + kModule +
                            " is not safe (file " + kPluginFolder + "/2.0/" + kDependencyName +
                            " is owned by another user)"},
        ModuleLibraries{"RootsLibraryThatOthersMayWrite",
                        [] {
                            InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so", "Dependency");
                            Plant(kPluginFolder + "/2.0", 0, 0666);
                            return kPluginFolder + "/2.0";
                        },
                        "library " + kPluginFolder + "/2.0/" + kDependencyName + " of " + kModule +
                            " is not safe (file " + kPluginFolder + "/2.0/" + kDependencyName +
                            " is writable by group or others)"},
        ModuleLibraries{"ALibFolderItsGroupCanWrite",
                        [] {
                            InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so", "LibFolder");
                            InstallModule(kLibFolder, kDependencyName, "Dep");
                            EXPECT_EQ(chown(kLibFolder.c_str(), 0, kOtherGroup), 0);
                            EXPECT_EQ(chmod(kLibFolder.c_str(), 0775), 0);
                            return kPluginFolder + "/2.0";
                        },
                        "folder " + kPluginFolder + "/2.0/../lib searched for the libraries of " + kModule +
                            " is not safe (folder " + kLibFolder + " is writable by group or others)"},
        ModuleLibraries{"AStickyLibFolder",
                        [] {
                            InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so", "LibFolder");
                            InstallModule(kLibFolder, kDependencyName, "Dep");
                            EXPECT_EQ(chmod(kLibFolder.c_str(), 01777), 0);
                            return kPluginFolder + "/2.0";
                        },
                        "folder " + kPluginFolder + "/2.0/../lib searched for the libraries of " + kModule +
                            " is not safe (folder " + kLibFolder + " is writable by group or others)"},
        ModuleLibraries{"RootsLibraryInRootsLibFolder",
                        [] {
                            InstallModule(kPluginFolder + "/2.0", "libQvxSSOClient.so", "LibFolder");
                            InstallModule(kLibFolder, kDependencyName, "Dep");
                            return kPluginFolder + "/2.0";
                        },
                        ""}),
    [](const testing::TestParamInfo<ModuleLibraries>& info) { return std::string(info.param.name); });

// The host loaded a module under the very path the SDK checks, and that file has since been
// replaced by another build: the loader answers the SDK with the object it holds, without opening
// the file the SDK checked, so the SDK does not use it.
TEST_F(IdsdkEndToEnd, AnObjectHeldUnderTheCheckedNameThatIsNotTheCheckedFileIsNotUsed) {
    ASSERT_EQ(InstallStandardPlugin("NullClient"), kModule);
    InstallModule("/opt/Staged", "libQvxSSOClient.so");
    qvtest::WriteFile(kClientConfig, "{}");
    const std::vector<std::string> commands = {"dlopen:" + kModule,
                                               "rename:/opt/Staged/libQvxSSOClient.so:" + kModule, "init"};
    const auto result = Run(commands);
    EXPECT_THAT(Answers(result, commands),
                ElementsAre(commands[0] + " ok", commands[1] + " ok", "init 3005"));
    EXPECT_THAT(result.out,
                HasSubstr("Failed to load client plugin module " + kModule + ". Error: the loaded object " +
                          kModule + " is not the checked file " + kModule));
    EXPECT_TRUE(JournalLinesStarting("GetSSOClientFactory(").empty()) << "the object the host held was used";
}
