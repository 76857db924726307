// The C interface in the test process: status codes before and after initialisation, copies into
// caller buffers, the product-configuration handle and the event callbacks, against the stand-in
// plug-in module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QvxIdentitySDK/IdServicesMgr.h"
#include "QvxIdentitySDK/idsdk.h"
#include "idsdk_inprocess.h"

namespace {

using namespace idsdktest;

// Each case starts without the installation, journal and files of the one before.
const bool kSandboxFilesRemovedAfterEachTest = qvtest::AfterEachTest(RemoveSandboxFiles);
using testing::ElementsAre;

// One named call and the int it must answer; bool and handle answers are converted inside the
// call.
struct Case {
    const char* name;
    std::function<int()> call;
    int expected;
};

// A shared 64-byte buffer that starts as 'x'; tests that read it back refill it first. Buffer
// wraps it with any length, including 0 or a negative one.
std::vector<char> g_buffer(64, 'x');
idsdk_string_buffer Buffer(int length) {
    return {g_buffer.data(), length};
}

TEST(IdsdkBeforeInit, EveryFunctionAnswersAsDocumented) {
    // Nothing is installed: nothing can be loaded, and nothing needs to be.
    idsdk_string_buffer out = Buffer(32);
    idsdk_string_buffer unset = {nullptr, 0};
    // All slots null, so this record is refused as an argument. The next record sets only the user
    // id slot, which is enough to reach the initialisation check.
    idsdk_user_info noSlot{};
    idsdk_user_info slot{};
    slot.userId = g_buffer.data();
    slot.userIdLength = 8;
    idsdk_profile_info profile{g_buffer.data(), 8};
    char host[] = "proxy";
    // The host text is empty although length 5 is given, so it is refused as an empty host with
    // 3050.
    char empty[] = "\0xxxx";
    idsdk_proxy_info proxy{host, 5, {}, 8080};
    idsdk_proxy_info emptyHost{empty, 5, {}, 8080};
    // 70000 is above 65535 and gives 3052.
    idsdk_proxy_info badPort{host, 5, {}, 70000};
    // The lambdas capture the records above by reference; the vector and the loop stay within this
    // scope.
    const std::vector<Case> cases = {
        {"get_boolean 1", [] { return static_cast<int>(idsdk_get_boolean(1)); }, 0},
        {"get_boolean 2", [] { return static_cast<int>(idsdk_get_boolean(2)); }, 0},
        {"get_server", [] { return idsdk_get_server(); }, -1},
        {"get_environment", [] { return idsdk_get_environment(); }, -1},
        {"login", [] { return idsdk_login(); }, 2000},
        {"logout", [] { return idsdk_logout(IDSDK_LOGOUT_NONE); }, 2000},
        {"set_server", [] { return idsdk_set_server(1); }, 2000},
        {"refresh_token", [] { return idsdk_refresh_token(); }, 2000},
        {"dispatch_events", [] { return idsdk_dispatch_events(); }, 2000},
        {"clear_proxy_info", [] { return idsdk_clear_proxy_info(); }, 2000},
        {"quit_server_process", [] { return idsdk_quit_server_process(10); }, 2000},
        {"create_product_config",
         [] { return idsdk_create_product_config("id", "scope") == nullptr ? 0 : 1; }, 0},
        {"set_product_config", [] { return idsdk_set_product_config(0, nullptr); }, 3004},
        {"set_host 0", [] { return idsdk_set_host(0); }, 3018},
        {"set_host 5", [] { return idsdk_set_host(5); }, 2000},
        {"set_process_id 0", [] { return idsdk_set_process_id(0); }, 3020},
        {"set_process_id 5", [] { return idsdk_set_process_id(5); }, 2000},
        {"get_token null", [] { return idsdk_get_token(nullptr); }, 3004},
        {"get_token", [&] { return idsdk_get_token(&out); }, 2000},
        {"get_token_blocking null", [] { return idsdk_get_token_blocking(nullptr); }, 3004},
        {"get_id_token null", [] { return idsdk_get_id_token(nullptr); }, 3004},
        {"get_id_token", [&] { return idsdk_get_id_token(&out); }, 2000},
        {"get_user_info null", [] { return idsdk_get_user_info(nullptr); }, 3004},
        {"get_user_info no slot", [&] { return idsdk_get_user_info(&noSlot); }, 3004},
        {"get_user_info", [&] { return idsdk_get_user_info(&slot); }, 2000},
        {"get_profile_info null", [] { return idsdk_get_profile_info(nullptr); }, 3064},
        {"get_profile_info", [&] { return idsdk_get_profile_info(&profile); }, 2000},
        {"get_session_uri null address", [&] { return idsdk_get_session_uri(nullptr, false, &out); }, 3004},
        {"get_session_uri unset buffer", [&] { return idsdk_get_session_uri("a", false, &unset); }, 3004},
        {"get_session_uri", [&] { return idsdk_get_session_uri("a", false, &out); }, 2000},
        {"has_proxy_info bad port", [] { return idsdk_has_proxy_info("h", 70000); }, 3052},
        {"get_proxy_info null", [] { return idsdk_get_proxy_info(nullptr, "h", 80); }, 3047},
        {"get_proxy_info bad port", [&] { return idsdk_get_proxy_info(&proxy, "h", 0); }, 3052},
        {"get_proxy_info", [&] { return idsdk_get_proxy_info(&proxy, "h", 80); }, 2000},
        {"set_proxy_info null", [] { return idsdk_set_proxy_info(nullptr); }, 3047},
        {"set_proxy_info empty host", [&] { return idsdk_set_proxy_info(&emptyHost); }, 3050},
        {"set_proxy_info bad port", [&] { return idsdk_set_proxy_info(&badPort); }, 3052},
        {"set_proxy_info", [&] { return idsdk_set_proxy_info(&proxy); }, 2000},
        {"add_event_callback", [] { return idsdk_add_event_callback(nullptr, nullptr); }, 2000},
        {"remove_event_callback", [] { return idsdk_remove_event_callback(nullptr); }, 2000},
        {"get_versions null", [] { return idsdk_get_versions(nullptr); }, 1000},
        {"deinit", [] { return idsdk_deinit(); }, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    // out and profile both point into g_buffer, so its first bytes still reading 'x' shows that no
    // call wrote anything.
    EXPECT_EQ(std::string(g_buffer.data(), 4), "xxxx") << "nothing was written";
    EXPECT_FALSE(idsdk_get_boolean(1));
}

class IdsdkInitialised : public testing::Test {
protected:
    void Start(const std::string& control) {
        UseStandinInProcess(control);
        ASSERT_EQ(idsdk_init(), 1000);
    }
    // Undoes Start's one init. Tests that restart the SDK in a loop deinit before each init, so
    // exactly one init is still open here.
    void TearDown() override { idsdk_deinit(); }
};

TEST_F(IdsdkInitialised, AnswersOfTheModuleAreMappedOrPassedOn) {
    // The status lines set the module's answer per call. 1500, 5, 7, -3, 12 and 1000 for SetServer
    // are passed on unchanged. Login's 999 and HasProxyInfo's -1 come back as 3004, and
    // QuitAllSSOServerProcesses answering false comes back as 3080.
    Start(
        "status.Login=999\nstatus.Logout=1500\nstatus.DispatchEvent=5\nstatus.RefreshOAuth2Token=7\n"
        "status.SetProductConfig=-3\nstatus.GetProfileInfo=12\nstatus.HasProxyInfo=-1\nstatus.SetServer="
        "1000\n"
        "bool.QuitAllSSOServerProcesses=0\nint.GetServer=1\nint.GetEnvironment=4\nbool.IsApiAvailable=0\n"
        "bool.IsLoggedIn=1\nbool.IsLoginValid=0\nbool.IsOAuth2TokenExpired=1\n");
    idsdk_string_buffer out = Buffer(32);
    idsdk_profile_info profile{g_buffer.data(), 16};
    char host[] = "\0roxy";
    idsdk_proxy_info emptyHost{host, 5, {}, 8080};
    // Created with a null scope; the case using this handle expects the module's -3 passed on.
    idsdk_product_config config = idsdk_create_product_config("id", nullptr);
    const std::vector<Case> cases = {
        {"get_boolean 1", [] { return static_cast<int>(idsdk_get_boolean(1)); }, 1},
        {"get_boolean 2", [] { return static_cast<int>(idsdk_get_boolean(2)); }, 1},
        {"get_boolean 3", [] { return static_cast<int>(idsdk_get_boolean(3)); }, 0},
        {"get_boolean 4", [] { return static_cast<int>(idsdk_get_boolean(4)); }, 1},
        {"get_boolean 9", [] { return static_cast<int>(idsdk_get_boolean(9)); }, 0},
        {"login", [] { return idsdk_login(); }, 3004},
        {"logout", [] { return idsdk_logout(static_cast<idsdk_logout_flags>(0x10000000)); }, 1500},
        {"dispatch_events", [] { return idsdk_dispatch_events(); }, 5},
        {"refresh_token", [] { return idsdk_refresh_token(); }, 7},
        {"set_product_config", [&] { return idsdk_set_product_config(1, config); }, -3},
        {"set_product_config null", [] { return idsdk_set_product_config(1, nullptr); }, 3004},
        {"get_profile_info", [&] { return idsdk_get_profile_info(&profile); }, 12},
        {"has_proxy_info", [] { return idsdk_has_proxy_info(nullptr, 0); }, 3004},
        {"has_proxy_info bad port", [] { return idsdk_has_proxy_info("h", 70000); }, 3052},
        {"set_proxy_info empty host", [&] { return idsdk_set_proxy_info(&emptyHost); }, 3050},
        {"set_server", [] { return idsdk_set_server(1); }, 1000},
        {"quit_server_process", [] { return idsdk_quit_server_process(250); }, 3080},
        {"get_server", [] { return idsdk_get_server(); }, 1},
        {"get_environment", [] { return idsdk_get_environment(); }, 4},
        {"get_id_token", [&] { return idsdk_get_id_token(&out); }, 3071},
        {"set_host", [] { return idsdk_set_host(42); }, 1000},
        {"set_process_id", [] { return idsdk_set_process_id(7); }, 1000},
        {"clear_proxy_info", [] { return idsdk_clear_proxy_info(); }, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    // Only one call reached the module; the port 70000 case was refused before it.
    EXPECT_THAT(JournalLinesStarting("ISSOClient::HasProxyInfo("),
                ElementsAre("ISSOClient::HasProxyInfo(null,0)"));
    // The flag word 0x10000000 arrives unchanged, printed as 268435456.
    EXPECT_THAT(JournalLinesStarting("ISSOClient::Logout("), ElementsAre("ISSOClient::Logout(268435456)"));
    // Both idsdk_set_host(42) and idsdk_set_process_id(7) reach SetHostApplicationWindow, in call
    // order.
    EXPECT_THAT(
        JournalLinesStarting("ISSOClient::SetHostApplicationWindow("),
        ElementsAre("ISSOClient::SetHostApplicationWindow(42)", "ISSOClient::SetHostApplicationWindow(7)"));
    EXPECT_THAT(JournalLinesStarting("ISSOServerManager::QuitAllSSOServerProcesses("),
                ElementsAre("ISSOServerManager::QuitAllSSOServerProcesses(250)"));
}

// The first length bytes of g_buffer, terminators included.
std::string Copied(int length) {
    return std::string(g_buffer.data(), static_cast<size_t>(length));
}

TEST_F(IdsdkInitialised, TokenCopiesFitWithTheirTerminatorOrAreRefused) {
    Start("text.GetOAuth2AccessToken=ab\xc3\xa9\n");  // four UTF-8 bytes
    // 5 is the smallest length that fits: four text bytes plus the terminator. Length 8 shows the
    // bytes after the terminator are zeroed up to the given length. Shorter lengths leave the
    // buffer untouched.
    const struct {
        int length;
        int status;
        std::string bytes;  // the first max(length, 0) bytes of the buffer afterwards
    } cases[] = {
        {8, 1000, std::string("ab\xc3\xa9\0\0\0\0", 8)},
        {5, 1000, std::string("ab\xc3\xa9\0", 5)},
        {4, 3017, "xxxx"},
        {1, 3017, "x"},
        {0, 3017, ""},
        {-3, 3017, ""},
    };
    for (const auto& c : cases) {
        // Refilled so untouched bytes read 'x' in every case.
        std::fill(g_buffer.begin(), g_buffer.end(), 'x');
        idsdk_string_buffer out = Buffer(c.length);
        EXPECT_EQ(idsdk_get_token(&out), c.status) << c.length;
        EXPECT_EQ(Copied(std::max(c.length, 0)), c.bytes) << c.length;
        // The byte at the given length must stay untouched; for example g_buffer[5] after a 5-byte
        // copy.
        EXPECT_EQ(g_buffer[static_cast<size_t>(std::max(c.length, 0))], 'x') << "written past the length";
    }
    idsdk_string_buffer out = Buffer(8);
    // The blocking call copies the same token as the plain one.
    EXPECT_EQ(idsdk_get_token_blocking(&out), 1000);
    // The id token "standin-id-token" does not fit: the buffer keeps the access token.
    EXPECT_EQ(idsdk_get_id_token(&out), 3017);
    EXPECT_EQ(Copied(5), std::string("ab\xc3\xa9\0", 5));
}

TEST_F(IdsdkInitialised, WhateverTheModuleAnswersItsTokenTextIsCopiedWhenItFits) {
    Start("");
    const struct {
        int moduleAnswer;
        const char* text;
        int status;
        std::string bytes;  // the first 5 bytes of the buffer afterwards (4 of them given)
    } cases[] = {
        {500, "", 3004, std::string("\0\0\0\0x", 5)},
        {500, "ab", 3004, std::string("ab\0\0x", 5)},
        {500, "abcd", 3017, "xxxxx"},
        {1001, "ab", 1001, std::string("ab\0\0x", 5)},
        {1001, "abcd", 3017, "xxxxx"},
    };
    // A module answer below 1000 gives 3004 and one above 1000 is passed on, but in both cases the
    // text is still copied when it fits. A 4-byte text in a 4-byte buffer gives 3017 and no copy.
    // An empty text zeroes all 4 given bytes, while the fifth byte stays 'x'.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.moduleAnswer) + " \"" + c.text + "\"");
        // A new core reads the control file again (the configuration is named anew for it).
        idsdk_deinit();
        WriteControl("status.GetOAuth2AccessToken=" + std::to_string(c.moduleAnswer) +
                     "\ntext.GetOAuth2AccessToken=" + c.text + "\n");
        NameConfigurationInProcess();
        ASSERT_EQ(idsdk_init(), 1000);
        // Refilled after init so untouched bytes show as 'x'.
        std::fill(g_buffer.begin(), g_buffer.end(), 'x');
        idsdk_string_buffer out = Buffer(4);
        EXPECT_EQ(idsdk_get_token(&out), c.status);
        EXPECT_EQ(Copied(5), c.bytes);
    }
}

TEST_F(IdsdkInitialised, TextsAreReadOnlyWithinTheModulesBuffer) {
    // The module fills all 4096 (2048) characters and writes no terminator.
    Start(
        "unterminated.GetOAuth2AccessToken=1\nunterminated.GetSessionUri=1\nunterminated.GetProductName=1\n"
        "status.GetProductName=1\n");
    // 5000 bytes is less than IDSDK_MAX_TOKEN_BYTES yet accepted, so the buffer is measured
    // against the actual text. Only the module's buffer bounds what is read, and the SDK adds the
    // terminator after 4096 and after 2048 characters.
    std::vector<char> big(5000, 'x');
    idsdk_string_buffer out{big.data(), 5000};
    EXPECT_EQ(idsdk_get_token(&out), 1000);
    EXPECT_EQ(std::string(big.data()), std::string(4096, 'A'));
    EXPECT_EQ(idsdk_get_session_uri("https://a", true, &out), 1000);
    EXPECT_EQ(std::string(big.data()), std::string(2048, 'A'));
    // The product name is likewise read as 256 characters without a terminator from the module.
    EXPECT_EQ(Quorvex::IdentityServices::SSOClientPrivate::GetProductName(), std::wstring(256, L'A'));
}

TEST_F(IdsdkInitialised, ATextThatCannotBeWrittenAsUtf8GivesAFailure) {
    // The escape names a code point above U+10FFFF, which has no UTF-8 form, so the token call
    // fails with 3004.
    Start("text.GetOAuth2AccessToken=a\\u110000b\n");
    idsdk_string_buffer out = Buffer(32);
    EXPECT_EQ(idsdk_get_token(&out), 3004);
}

TEST_F(IdsdkInitialised, SessionAddressIsCopiedOnlyOnExactSuccess) {
    Start("text.GetSessionUri=https://s\n");
    const struct {
        const char* control;
        int length;
        int status;
        std::string text;
    } cases[] = {
        {"status.GetSessionUri=1000", 16, 1000, "https://s"},
        {"status.GetSessionUri=1000", 9, 3017, ""},
        {"status.GetSessionUri=1001", 16, 1001, ""},
        {"status.GetSessionUri=999", 16, 3004, ""},
    };
    for (const auto& c : cases) {
        // After the last deinit a new core reads the configuration (named again) and the stand-in
        // its control file.
        idsdk_deinit();
        WriteControl(std::string("text.GetSessionUri=https://s\n") + c.control + "\n");
        NameConfigurationInProcess();
        ASSERT_EQ(idsdk_init(), 1000);
        // Zero-filled so a buffer left untouched reads as an empty string.
        std::fill(g_buffer.begin(), g_buffer.end(), '\0');
        idsdk_string_buffer out = Buffer(c.length);
        EXPECT_EQ(idsdk_get_session_uri("https://addr\xc3\xa9", false, &out), c.status) << c.control;
        EXPECT_EQ(std::string(g_buffer.data()), c.text) << c.control;
    }
    // The address reaches the module as the same UTF-8 bytes, false as 0, and 2048 as the size of
    // the module's buffer, not the 16 or 9 bytes the caller gave.
    EXPECT_THAT(JournalLinesStarting("ISSOClient::GetSessionUri(").front(),
                testing::Eq("ISSOClient::GetSessionUri(\"https://addr\xc3\xa9\",0,2048)"));
}

TEST_F(IdsdkInitialised, UserAndProfileRecordsAreFilledByTheModule) {
    Start("user.0=user-42\nuser.2=someone@example.com\ntext.GetProfileInfo={\"p\":1}\n");
    char id[16] = {};
    char email[8] = {};
    idsdk_user_info info{};
    info.userId = id;
    info.userIdLength = sizeof id;
    info.email = email;
    info.emailLength = sizeof email;
    EXPECT_EQ(idsdk_get_user_info(&info), 1000);
    EXPECT_STREQ(id, "user-42");
    // The 8-byte email slot holds the first 7 characters plus a terminator; user texts are cut to
    // fit rather than refused.
    EXPECT_STREQ(email, "someone");
    char profile[32] = {};
    idsdk_profile_info record{profile, sizeof profile};
    EXPECT_EQ(idsdk_get_profile_info(&record), 1000);
    EXPECT_STREQ(profile, "{\"p\":1}");
    // The length field is rewritten with the text length, 7, without the terminator.
    EXPECT_EQ(record.length, 7);
}

TEST_F(IdsdkInitialised, RecordsTheModuleLeavesUnterminatedAreTerminated) {
    Start("unterminated.GetUserInfo=1\nunterminated.GetProfileInfo=1\n");
    // Left uninitialised, so the terminators checked below can only come from the SDK: 16 bytes
    // give 15 characters, 4 give 3, and 32 give 31.
    char id[16];
    char name[4];
    idsdk_user_info info{};
    info.userId = id;
    info.userIdLength = sizeof id;
    info.userName = name;
    info.userNameLength = sizeof name;
    EXPECT_EQ(idsdk_get_user_info(&info), 1000);
    EXPECT_EQ(std::string(id), std::string(15, 'A'));
    EXPECT_EQ(std::string(name), std::string(3, 'A'));
    char profile[32];
    idsdk_profile_info record{profile, sizeof profile};
    EXPECT_EQ(idsdk_get_profile_info(&record), 1000);
    EXPECT_EQ(std::string(profile), std::string(31, 'A'));
}

TEST(IdsdkInitFailure, AModuleThatThrowsInInitializeLeavesTheCountAsItWas) {
    UseStandinInProcess("throw.Initialize=1\n");
    // A throw from the module's Initialize comes back as 3004 and leaves the SDK down. Calling the
    // manager directly lets the exception out and leaves it down too.
    EXPECT_EQ(idsdk_init(), 3004);
    EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    EXPECT_FALSE(Quorvex::IdentityServices::IdServicesMgr::IsInitialized());
    EXPECT_ANY_THROW(Quorvex::IdentityServices::IdServicesMgr::Initialize());
    EXPECT_FALSE(Quorvex::IdentityServices::IdServicesMgr::IsInitialized());
    // Once the module initialises, one deinit undoes the one successful init.
    WriteControl("");
    ASSERT_EQ(idsdk_init(), 1000);
    EXPECT_TRUE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    EXPECT_EQ(idsdk_deinit(), 1000);
    EXPECT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
}

TEST_F(IdsdkInitialised, TheProductConfigurationHandleIsResetByInitAndDeinit) {
    Start("");
    idsdk_product_config handle = idsdk_create_product_config("client", "scope");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(idsdk_create_product_config(nullptr, nullptr), handle) << "one handle per library";
    idsdk_set_product_line_name(handle, "line");
    idsdk_set_product_release_id(handle, "release");
    idsdk_set_product_build_id(handle, "build");
    // A pointer the SDK never returned is ignored; "not ours" appears in no journal line below.
    idsdk_set_product_build_id(reinterpret_cast<idsdk_product_config>(&handle), "not ours");
    EXPECT_EQ(idsdk_set_product_config(0, handle), 1000);
    // A counted initialisation resets the handle's configuration as well.
    EXPECT_EQ(idsdk_init(), 1000);
    // Set between the reset and the next create, this name shows up nowhere. set_product_config
    // refuses with 3004 until the configuration is created again.
    idsdk_set_product_line_name(handle, "ignored");
    EXPECT_EQ(idsdk_set_product_config(0, handle), 3004);
    // Creating again returns the same handle. The journal's second line shows "second" with the
    // scope, line, release and build set before the reset.
    EXPECT_EQ(idsdk_create_product_config("second", nullptr), handle);
    EXPECT_EQ(idsdk_set_product_config(1, handle), 1000);
    EXPECT_EQ(idsdk_deinit(), 1000);
    // After this deinit, the call is refused again until the configuration is created anew.
    EXPECT_EQ(idsdk_set_product_config(1, handle), 3004);
    EXPECT_THAT(
        JournalLinesStarting("ISSOClient::SetProductConfig("),
        ElementsAre("ISSOClient::SetProductConfig(0,\"client\",\"scope\",\"line\",\"release\",\"build\")",
                    "ISSOClient::SetProductConfig(1,\"second\",\"scope\",\"line\",\"release\",\"build\")"));
}

// Calls in the order they were made, appended by the recorders and cleared between parts of the
// test.
std::vector<std::string> g_events;
// Prints the user data as text, so it must be registered with a non-null string.
void RecordA(idsdk_event_type type, idsdk_status_code status, void* data) {
    g_events.push_back("A " + std::string(static_cast<const char*>(data)) + " " + std::to_string(type) + " " +
                       std::to_string(status));
}
void RecordB(idsdk_event_type type, idsdk_status_code status, void* data) {
    g_events.push_back("B " + std::string(static_cast<const char*>(data)) + " " + std::to_string(type) + " " +
                       std::to_string(status));
}
// Changes the registrations from inside a dispatch: it removes itself and adds RecordB with
// "late".
void RemovesItself(idsdk_event_type, idsdk_status_code, void*) {
    g_events.push_back("removing");
    idsdk_remove_event_callback(&RemovesItself);
    idsdk_add_event_callback(&RecordB, const_cast<char*>("late"));
}

TEST_F(IdsdkInitialised, CallbacksAreAddedReplacedRemovedAndDispatched) {
    // Four events given as type:status pairs; types 6 and 7 reach no callback.
    Start("events=3:-7,5:2000,6:0,7:0\n");
    char first[] = "first";
    char second[] = "second";
    EXPECT_EQ(idsdk_add_event_callback(&RecordA, first), 1000);
    // Adding RecordA again replaces its user data instead of adding a second entry. The null
    // callback is answered with 1000 and has no visible effect.
    EXPECT_EQ(idsdk_add_event_callback(&RecordA, second), 1000);
    EXPECT_EQ(idsdk_add_event_callback(nullptr, first), 1000);
    EXPECT_EQ(idsdk_dispatch_events(), 1000);
    // One entry with the latest user data; event 5 always reports 1000; the notices call nothing.
    EXPECT_THAT(g_events, ElementsAre("A second 3 -7", "A second 5 1000"));
    // The module gets one observer, however many callbacks are added.
    EXPECT_THAT(JournalLinesStarting("ISSOClient::AddObserver("), ElementsAre("ISSOClient::AddObserver(1)"));

    g_events.clear();
    EXPECT_EQ(idsdk_add_event_callback(&RecordB, first), 1000);
    EXPECT_EQ(idsdk_remove_event_callback(&RecordA), 1000);
    // Removing a callback that is no longer registered still answers 1000.
    EXPECT_EQ(idsdk_remove_event_callback(&RecordA), 1000);
    EXPECT_TRUE(JournalLinesStarting("ISSOClient::RemoveObserver(").empty()) << "one callback is left";
    EXPECT_EQ(idsdk_dispatch_events(), 1000);
    EXPECT_THAT(g_events, ElementsAre("B first 3 -7", "B first 5 1000"));
    // RemoveObserver follows only when the last callback goes.
    EXPECT_EQ(idsdk_remove_event_callback(&RecordB), 1000);
    EXPECT_THAT(JournalLinesStarting("ISSOClient::RemoveObserver("),
                ElementsAre("ISSOClient::RemoveObserver(0)"));

    // A callback may change the registrations while it is being called.
    g_events.clear();
    EXPECT_EQ(idsdk_add_event_callback(&RemovesItself, nullptr), 1000);
    EXPECT_EQ(idsdk_dispatch_events(), 1000);
    // Only the first entry is checked. RecordB is then removed, so the test ends with no callback
    // registered.
    EXPECT_EQ(g_events.front(), "removing");
    EXPECT_EQ(idsdk_remove_event_callback(&RecordB), 1000);
}

TEST(IdsdkVersions, TextsAreCutToTheBuffersNotRefused) {
    const struct {
        int helperLength;
        int sdkLength;
        int status;
        std::string helper;
        std::string sdk;
    } cases[] = {
        {0, 16, 1000, "", std::string("1.11.4.8\0\0\0\0\0\0\0\0", 16)},
        {0, 4, 1000, "", "1.11"},
        {8, 0, 1000, std::string(8, '\0'), ""},  // no install list: an empty helper version
        {0, 0, 3041, "", ""},
        {-1, -1, 3041, "", ""},
    };
    // A text is cut to the given length, with no terminator when it does not fit: 4 bytes give
    // "1.11". Spare room is zero-filled: 16 bytes give the 8-character version and 8 zeros. Only
    // both lengths at 0 or below give 3041.
    for (const auto& c : cases) {
        std::vector<char> helper(32, 'x');
        std::vector<char> sdk(32, 'x');
        idsdk_versions versions{helper.data(), c.helperLength, sdk.data(), c.sdkLength};
        EXPECT_EQ(idsdk_get_versions(&versions), c.status);
        EXPECT_EQ(std::string(helper.data(), c.helper.size()), c.helper);
        // The byte after what the case expects must stay untouched.
        EXPECT_EQ(helper[c.helper.size()], 'x');
        EXPECT_EQ(std::string(sdk.data(), c.sdk.size()), c.sdk);
        EXPECT_EQ(sdk[c.sdk.size()], 'x');
    }
    // An install list that is not INI text names no version.
    qvtest::WriteFile("/opt/Quorvex/QvxIdentityManager/QvxIdentityManagerInstallList.ini", "[1.2\nno end");
    // Only the helper pair is set. The unclosed section header means the list names no version, so
    // the 8 bytes come back zeroed, with 1000.
    std::vector<char> helper(8, 'x');
    idsdk_versions versions{helper.data(), 8, nullptr, 0};
    EXPECT_EQ(idsdk_get_versions(&versions), 1000);
    EXPECT_EQ(std::string(helper.data(), 8), std::string(8, '\0'));
}

}  // namespace
