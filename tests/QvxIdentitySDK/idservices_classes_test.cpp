// The exported classes: the manager's count, the forwarders' answers with and without the module,
// the automation entry points, the log buffer before the plug-in's logger exists, and the slot
// order of the plug-in interfaces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <json/json.h>

#include <dlfcn.h>

#include <cstring>
#include <iterator>
#include <string>
#include <typeinfo>

#include "QvxIdentitySDK/ISSOClientFactory.h"
#include "QvxIdentitySDK/IdServicesAutomation.h"
#include "QvxIdentitySDK/IdServicesMgr.h"
#include "QvxIdentitySDK/SSOClientPrivate.h"
#include "QvxIdentitySDK/SSOServerManager.h"
#include "QvxIdentitySDK/idsdk.h"
#include "idsdk_inprocess.h"

namespace {

using namespace idsdktest;

// Each case starts without the installation, journal and files of the one before.
const bool kSandboxFilesRemovedAfterEachTest = qvtest::AfterEachTest(RemoveSandboxFiles);
using namespace Quorvex::IdentityServices;
namespace StdUtil = Quorvex::StdUtil;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

// Checks that the manager counts its initialisations. An Uninitialize with the count at zero still
// answers 1000. Two Initialize calls need two Uninitialize calls, and only the second reaches the
// module's Uninitialize (one journal line), after which GetInstance answers null.
TEST(IdServicesMgr, CountsInitialisationsAndUninitialisesOnTheLast) {
    EXPECT_EQ(IdServicesMgr::Uninitialize(), 1000);
    EXPECT_FALSE(IdServicesMgr::IsInitialized());
    UseStandinInProcess();
    EXPECT_EQ(IdServicesMgr::Initialize(), 1000);
    EXPECT_EQ(IdServicesMgr::Initialize(), 1000);
    ASSERT_NE(IdServicesMgr::GetInstance(), nullptr);
    EXPECT_EQ(IdServicesMgr::Uninitialize(), 1000);
    EXPECT_TRUE(IdServicesMgr::IsInitialized());
    EXPECT_TRUE(JournalLinesStarting("ISSOClientModule::Uninitialize(").empty());
    EXPECT_EQ(IdServicesMgr::Uninitialize(), 1000);
    EXPECT_EQ(IdServicesMgr::GetInstance(), nullptr);
    EXPECT_EQ(JournalLinesStarting("ISSOClientModule::Uninitialize(").size(), 1u);
}

TEST(IdServicesMgr, AFailedLoadIsFinalForTheProcess) {
    // The failure would stay with this process: the case runs in a new one.
    if (qvtest::RunInFreshProcess())
        return;
    // No installation is in the sandbox yet, so loading fails with 3005.
    EXPECT_EQ(IdServicesMgr::Initialize(), 3005);
    EXPECT_FALSE(IdServicesMgr::IsInitialized());
    // Everything is in place now, but the process does not try again.
    UseStandinInProcess();
    EXPECT_EQ(IdServicesMgr::Initialize(), 3005);
    EXPECT_EQ(SSOClientPrivate::GetSettingsPath(), L"");
    EXPECT_FALSE(qvtest::PathExists(kJournal));
}

TEST(IdServicesMgr, AClientHandedOutOnlyAfterInitialisationIsObtained) {
    UseStandinInProcess("late.GetSSOClient=1\n");
    EXPECT_EQ(IdServicesMgr::Initialize(), 1000);
    int second = 0;
    EXPECT_EQ(IdServicesMgr::GetInstance()->Login(second), 1000);
    // Two GetSSOClient lines are journalled: one during Initialize and one more when Login asks
    // the factory again for the client it did not get the first time.
    EXPECT_EQ(JournalLinesStarting("ISSOClientFactory::GetSSOClient(").size(), 2u);
    IdServicesMgr::Uninitialize();
}

TEST(IdServicesMgr, WithoutTheClientTheFixedAnswersAreGiven) {
    UseStandinInProcess("null=GetSSOClient\n");
    ASSERT_EQ(IdServicesMgr::Initialize(), 1000);
    IdServicesMgr& manager = *IdServicesMgr::GetInstance();
    int second = 0;
    ProductConfig config;
    config.SetOAuth2ClientID("kept");
    // With no client, GetProductConfig answers 3005 and leaves the caller's configuration as it
    // was.
    EXPECT_EQ(manager.GetProductConfig(static_cast<Server>(0), config), 3005);
    char buffer[8];
    // 4 is the length of "kept", the text set before the call.
    EXPECT_EQ(config.GetOAuth2ClientID(buffer, sizeof buffer), 4) << "the caller's texts stay";
    // The argument-less Login answers 1000 here, while the overload taking an int answers 3005.
    EXPECT_EQ(manager.Login(), 1000);
    EXPECT_EQ(manager.Login(second), 3005);
    EXPECT_TRUE(manager.IsOAuth2TokenExpired());
    EXPECT_FALSE(manager.IsLoggedIn());
    EXPECT_EQ(manager.GetLoginExpiryDate(), 0);
    // These queries answer 3004 rather than 3005 when there is no client.
    EXPECT_EQ(manager.GetUserInfo(nullptr), 3004);
    EXPECT_EQ(manager.GetSessionUri(L"a", false, nullptr, 0), 3004);
    EXPECT_EQ(manager.AddObserver(nullptr), 3005);
    EXPECT_EQ(manager.GetServer(), 0);
    // The manager's own answers need no client; the server manager is still there.
    EXPECT_NE(manager.GetProductConfigObj(), nullptr);
    // The server manager still exists, so quitting its processes answers true without a client.
    EXPECT_TRUE(manager.QuitAllSSOServerProcesses(100));
    // The automation Login goes through the same missing client and answers 3005.
    EXPECT_EQ(IdServicesAutomation::Login(L"a", L"b", true, L"c"), 3005);
    IdServicesMgr::Uninitialize();
}

TEST(IdServicesMgr, ForwardersPassArgumentsAndAnswersThrough) {
    UseStandinInProcess(
        "int.GetLoginExpiryDate=1900000000\nstatus.AddObserver=3\nstatus.GetProductName=5\n"
        "text.GetProductName=Prod\xc3\xa9\ntext.GetSSOServerName=name\nstatus.GetSSOServerName=4\n");
    // The forwarders load the module even before Initialize.
    EXPECT_EQ(SSOClientPrivate::GetProductName(), L"Prod\u00e9");
    ASSERT_EQ(IdServicesMgr::Initialize(), 1000);
    IdServicesMgr& manager = *IdServicesMgr::GetInstance();
    EXPECT_EQ(manager.GetLoginExpiryDate(), 1900000000LL);
    EXPECT_EQ(manager.AddObserver(nullptr), 1000) << "the module's answer is not looked at";
    StdUtil::RetrySchedule schedule = SSOClientPrivate::GetActiveOAuth2TokenRefreshRetrySchedule();
    EXPECT_EQ(schedule.words[3], 4);
    schedule.words[0] = -9;
    EXPECT_EQ(SSOClientPrivate::SetOAuth2TokenRefreshRetrySchedule(schedule), 1000);
    char name[8] = {};
    // The name "name" fits the 8-byte buffer with its terminator, so the comparison as a C string
    // holds.
    EXPECT_EQ(SSOClientPrivate::GetSSOServerName(name, sizeof name), 4);
    EXPECT_STREQ(name, "name");
    std::map<std::string, std::string> values;
    EXPECT_EQ(SSOClientPrivate::Ping(values), 1000);
    EXPECT_EQ(values["standin"], "pong");
    long long pid = 77;
    // The pid 77 goes to the module unchanged, as its journal line shows.
    EXPECT_TRUE(SSOServerManager::IsSSOServerProcessRunning(pid));
    EXPECT_TRUE(SSOServerManager::QuitSSOServerProcess(std::chrono::milliseconds(5)));
    // A duration of 12 seconds reaches the module as the count 12.
    SSOClientPrivate::SetKillFrozenServerTimeout(std::chrono::seconds(12));
    EXPECT_THAT(JournalLinesStarting("ISSOClientPrivate::SetOAuth2TokenRefreshRetrySchedule("),
                ElementsAre("ISSOClientPrivate::SetOAuth2TokenRefreshRetrySchedule(-9,2,3,4)"));
    EXPECT_THAT(JournalLinesStarting("ISSOServerManager::IsSSOServerProcessRunning("),
                ElementsAre("ISSOServerManager::IsSSOServerProcessRunning(77)"));
    EXPECT_THAT(JournalLinesStarting("ISSOClientPrivate::SetKillFrozenServerTimeout("),
                ElementsAre("ISSOClientPrivate::SetKillFrozenServerTimeout(12)"));
    IdServicesMgr::Uninitialize();
}

TEST(IdServicesMgr, WithoutAnyModuleTheForwardersAnswerTheirDefaults) {
    // No module is installed, so every forwarder answers its fixed default. These are server -1,
    // an all-zero schedule, empty texts, a zero timeout, false even for two equal default
    // configurations, and false for a process start. The wide-text getter leaves the caller's
    // buffer untouched.
    EXPECT_EQ(SSOClientPrivate::ServerNameToServer(L"x"), static_cast<Server>(-1));
    const StdUtil::RetrySchedule schedule = SSOClientPrivate::GetActiveOAuth2TokenRefreshRetrySchedule();
    for (std::int64_t word : schedule.words)
        EXPECT_EQ(word, 0);
    EXPECT_EQ(SSOClientPrivate::GetSessionState(), "");
    EXPECT_EQ(SSOClientPrivate::GetKillFrozenServerTimeout().count(), 0);
    EXPECT_FALSE(SSOClientPrivate::Equals(ProductConfig(), ProductConfig()));
    EXPECT_EQ(SSOClientPrivate::GetProductName(), L"");
    long long pid = 0;
    EXPECT_FALSE(SSOServerManager::StartSSOServerProcess(std::chrono::milliseconds(1), pid));
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    SSOServerManager::GetSSOServerAppExeFile(buffer, 4);
    EXPECT_EQ(buffer[0], L'x');
}

TEST(IdServicesAutomation, OverridingConfigsNeedTheirOwnClass) {
    // The configuration is read once per process: the case runs in a new one.
    if (qvtest::RunInFreshProcess())
        return;
    CallConfig call;
    BackoffConfig backoff;
    // Before any module is loaded, setting an overriding configuration answers 3005.
    EXPECT_EQ(IdServicesAutomation::SetOverridingConfig(call, IdServicesAutomation::OVERRIDING_CALL_CONFIG),
              3005);
    UseStandinInProcess();
    ASSERT_EQ(IdServicesMgr::Initialize(), 1000);
    // An empty object is read first, then the object with three fields. Fields it leaves out read
    // back as 0 (maxJitter below).
    call.FromJson(Json::Value(Json::objectValue));
    Json::Value json;
    json["interval"] = 30;
    json["failInterval"] = 5;
    json["url"] = "https://u";
    call.FromJson(json);
    EXPECT_EQ(call.ToJson()["maxJitter"].asInt(), 0);
    EXPECT_EQ(call.GetConfigType(), 1);
    EXPECT_EQ(IdServicesAutomation::SetOverridingConfig(call, IdServicesAutomation::OVERRIDING_CALL_CONFIG),
              1000);
    // The object's class must match the type it is set as: a BackoffConfig given as a call
    // configuration throws std::bad_cast.
    EXPECT_THROW(
        IdServicesAutomation::SetOverridingConfig(backoff, IdServicesAutomation::OVERRIDING_CALL_CONFIG),
        std::bad_cast);
    // A type value of 2 is not one the call accepts and answers 3005.
    EXPECT_EQ(
        IdServicesAutomation::SetOverridingConfig(call, static_cast<IdServicesAutomation::OverridingType>(2)),
        3005);
    // Only the accepted call reaches the module: interval 30, failInterval 5, the two unset fields
    // as 0, then the URL.
    EXPECT_THAT(JournalLinesStarting("ISSOClient::SetCallConfig("),
                ElementsAre("ISSOClient::SetCallConfig(30,5,0,0,\"https://u\")"));
    IdServicesMgr::Uninitialize();
}

TEST(SSOClientPrivate, PathHelpers) {
    // The configuration is read once per process: the case runs in a new one.
    if (qvtest::RunInFreshProcess())
        return;
    // Before any configuration is named, the log file still resolves, to a path ending under the
    // user's local share folder.
    EXPECT_THAT(SSOClientPrivate::GetLogFile(),
                EndsWith(L"/.local/share/Quorvex/Identity Services/Log/IdServices.log"));
    UseStandinInProcess();
    EXPECT_EQ(SSOClientPrivate::GetSSOClientConfigFile(), L"/tmp/app/QvxIdentitySDK.config");
    EXPECT_EQ(SSOClientPrivate::GetSSOServerAppPath(), L"/opt/Quorvex/QvxIdentityManager/Current");
    EXPECT_EQ(SSOClientPrivate::GetSSOClientPluginModule(),
              L"/opt/Quorvex/QvxIdentityManager/Plugins/2.0/libQvxSSOClient.so");
    // The variable expands to the helper folder plus the name of the helper file that
    // InstallHelper writes there.
    std::wstring path = L"%SSOServerAppExeFile%";
    EXPECT_TRUE(SSOClientPrivate::ExpandPathVariables(path));
    EXPECT_EQ(path, L"/opt/Quorvex/QvxIdentityManager/Current/QvxIdentityManager");
    // Once the configuration is read, the override can no longer change.
    SSOClientPrivate::SetSSOClientConfigFileOverride(L"/elsewhere");
    EXPECT_EQ(SSOClientPrivate::GetSSOClientConfigFileOverride(), L"/tmp/app/QvxIdentitySDK.config");
}

// Counts matches of part in text, resuming one character after each match, so overlapping matches
// count. For example, "aaa" holds "aa" twice, at 0 and at 1.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(SdkLog, MessagesWaitUntilTheLoggerExistsAndAreBounded) {
    // Messages wait only in a process whose module was never loaded: the case runs in a new one.
    if (qvtest::RunInFreshProcess())
        return;
    // No helper can be found: every path query logs its search (information) and its failure
    // (error). Errors are printed at once; everything is kept, up to 1000 messages, until loading
    // stops and flushes them to the standard output.
    qvtest::WriteFile(kOverrideConfig, "{}");
    NameConfigurationInProcess();
    testing::internal::CaptureStdout();
    // 700 queries give 1400 messages: 700 searches and 700 failures, more than the 1000 that are
    // kept.
    for (int i = 0; i < 700; ++i)
        SSOClientPrivate::GetSSOServerAppPath();
    const std::string echoed = testing::internal::GetCapturedStdout();
    // Each of the 700 errors is echoed at once; none of the information messages is.
    EXPECT_EQ(Count(echoed, "Failed to find SSO server app QvxIdentityManager"), 700u);
    EXPECT_EQ(Count(echoed, "Searching for SSO server app"), 0u) << "information waits";

    testing::internal::CaptureStdout();
    // The failed load ends the waiting and flushes what was kept, followed by the note that
    // further messages were dropped.
    EXPECT_EQ(IdServicesMgr::Initialize(), 3005);
    const std::string flushed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(flushed, HasSubstr("Client plugin module not found"));
    EXPECT_THAT(flushed, HasSubstr("further messages were not kept while no plugin logger existed"));
    // The first 1000 messages (searches and failures in turn) are kept.
    const size_t searches = Count(flushed, "Searching for SSO server app");
    EXPECT_LT(searches, 600u);
    EXPECT_GT(searches, 300u);
}

// Position of a virtual function in its class's table (the Itanium C++ ABI stores 1 + the byte
// offset in a pointer to a virtual member function).
template <typename F>
size_t Slot(F function) {
    // A pointer to a member function is two words in the Itanium ABI, which the static_assert
    // checks. For a virtual function the first word is 1 plus the byte offset. On a 64-bit build,
    // slot 2 is stored as 17, and (17 - 1) / 8 gives back 2.
    std::uintptr_t words[2];
    static_assert(sizeof(function) == sizeof(words));
    std::memcpy(words, &function, sizeof words);
    return (words[0] - 1) / sizeof(void*);
}

TEST(PluginInterfaces, OperationsSitInTheirContractSlots) {
    // Each number is the table position the test holds fixed. Adding, removing or moving a virtual
    // function ahead of one of these changes it and fails here.
    EXPECT_EQ(Slot(&ISSOClientFactory::GetLogManager), 2u);
    EXPECT_EQ(Slot(&ISSOClientFactory::GetSSOServerManager), 6u);
    EXPECT_EQ(Slot(&ISSOLogManager::GetLogger), 2u);
    EXPECT_EQ(Slot(&ISSOLogger::Log), 11u);
    EXPECT_EQ(Slot(&ISSOClientModule::Initialize), 2u);
    EXPECT_EQ(Slot(&ISSOClientModule::Uninitialize), 4u);
    EXPECT_EQ(Slot(&ISSOClientModule::SetProductName), 6u);
    EXPECT_EQ(Slot(&ISSOServerManager::SetSSOServerApp), 3u);
    EXPECT_EQ(Slot(&ISSOServerManager::SetSSOServerName), 7u);
    EXPECT_EQ(Slot(&ISSOServerManager::GetSSOServerProcessArguments), 13u);
    EXPECT_EQ(Slot(&ISSOServerManager::SetSupportBothLocalAndAdmin), 19u);
    EXPECT_EQ(Slot(&ISSOClient::GetProductConfig), 2u);
    EXPECT_EQ(Slot(&ISSOClient::GetOAuth2AccessToken), 7u);
    EXPECT_EQ(Slot(&ISSOClient::Logout), 17u);
    EXPECT_EQ(Slot(&ISSOClient::GetProfileInfo), 24u);
    EXPECT_EQ(Slot(&ISSOClient::Login), 28u);
    EXPECT_EQ(Slot(&ISSOClient::SetHostApplicationWindow), 30u);
    EXPECT_EQ(Slot(&ISSOClient::GetOAuth2IdToken), 36u);
    EXPECT_EQ(Slot(&ISSOClientPrivate::ServerToServerName), 2u);
    EXPECT_EQ(Slot(&ISSOClientPrivate::GetActiveOAuth2TokenRefreshRetrySchedule), 7u);
    EXPECT_EQ(Slot(&ISSOClientPrivate::LoadLoginFromCache), 11u);
    EXPECT_EQ(Slot(&ISSOClientPrivate::Ping), 18u);
    EXPECT_EQ(Slot(&ISSOClientPrivate::ClearEventQueue), 20u);
    EXPECT_EQ(Slot(&ISSOClientPrivate::GetSessionState), 24u);
    EXPECT_EQ(Slot(&IObserver::OnEvent0), 0u);
    EXPECT_EQ(Slot(&IObserver::OnNotice1), 5u);
    EXPECT_EQ(Slot(&IObserver::IsActive), 6u);
    EXPECT_EQ(Slot(&IObserver::OnNotice2), 8u);
    // Record layouts of the C interface.
    EXPECT_EQ(offsetof(idsdk_proxy_info, port), 48u);
    EXPECT_EQ(offsetof(idsdk_user_info, userId), 8u);
    EXPECT_EQ(sizeof(idsdk_status_code), 4u);
    EXPECT_EQ(sizeof(idsdk_logout_flags), 4u);
    EXPECT_EQ(sizeof(Server), 4u);
    EXPECT_EQ(sizeof(StdUtil::RetrySchedule), 32u);
}

TEST(SdkLibrary, ExportsTheCInterfaceAndTheClassesOnly) {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with dlerror's
    // text. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* library = dlopen(QV_IDSDK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const char* const exported[] = {
        "idsdk_init",
        "idsdk_deinit",
        "idsdk_get_boolean",
        "idsdk_create_product_config",
        "idsdk_set_product_line_name",
        "idsdk_set_product_release_id",
        "idsdk_set_product_build_id",
        "idsdk_set_product_config",
        "idsdk_set_host",
        "idsdk_set_process_id",
        "idsdk_login",
        "idsdk_logout",
        "idsdk_set_server",
        "idsdk_get_server",
        "idsdk_get_environment",
        "idsdk_get_token",
        "idsdk_get_token_blocking",
        "idsdk_get_id_token",
        "idsdk_refresh_token",
        "idsdk_get_user_info",
        "idsdk_get_profile_info",
        "idsdk_get_session_uri",
        "idsdk_has_proxy_info",
        "idsdk_get_proxy_info",
        "idsdk_set_proxy_info",
        "idsdk_clear_proxy_info",
        "idsdk_add_event_callback",
        "idsdk_remove_event_callback",
        "idsdk_dispatch_events",
        "idsdk_quit_server_process",
        "idsdk_get_versions",
        // IdServicesMgr::Initialize(), ProductConfig::GetOAuth2ClientID(char*, int) const
        "_ZN7Quorvex16IdentityServices13IdServicesMgr10InitializeEv",
        "_ZNK7Quorvex16IdentityServices13ProductConfig17GetOAuth2ClientIDEPci",
    };
    // 31 C functions and 2 mangled class members make 33, so a name dropped from the list fails
    // this count.
    EXPECT_EQ(std::size(exported), 33u);
    for (const char* name : exported)
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    const char* const hidden[] = {
        // SSOPathResolver::GetInstance(), the identity utility library's ToUtf8, a std template
        "_ZN7Quorvex16IdentityServices15SSOPathResolver11GetInstanceEv",
        "_ZN7Quorvex7StdUtil13StdStringUtil6ToUtf8ERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE",
        "_ZN7Quorvex16IdentityServices18IdServicesObserver8OnEvent0ERKi",
    };
    // Internal helpers, utility functions and observer classes must not resolve from outside the
    // library.
    for (const char* name : hidden)
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    dlclose(library);
}

}  // namespace
