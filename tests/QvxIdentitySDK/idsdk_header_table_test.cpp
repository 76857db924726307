// Every function of idsdk.h against what its comment there promises for absent, unusable and limit
// arguments, with the stand-in module loaded and once the SDK is down again: argument checks come
// before the check for initialisation, in the order the header lists them. The list of functions
// is read from the header itself, so a function declared there without rows here fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QvxIdentitySDK/IdServicesMgr.h"
#include "QvxIdentitySDK/idsdk.h"
#include "idsdk_inprocess.h"

namespace {

using namespace idsdktest;
using Quorvex::IdentityServices::IdServicesMgr;

// The initialiser runs during static initialisation, so RemoveSandboxFiles is registered before
// any test runs; the constant itself is never read.
const bool kSandboxFilesRemovedAfterEachTest = qvtest::AfterEachTest(RemoveSandboxFiles);

// Not called in that state (idsdk_init while nothing is installed would make the process give up
// on the module for good).
constexpr int kNotCalled = -1000000;

// One call of one function, with a label for its arguments and the answer expected in each of the
// two passes. Bool and handle answers are turned into ints by the call itself.
struct Row {
    const char* function;  // as declared in idsdk.h
    const char* arguments;
    std::function<int()> call;
    int initialised;  // with the stand-in module (its default answers: 1000, its fixed texts)
    int down;         // once the SDK is down again (2000 where the arguments pass their checks)
};

// The largest texts the module can write: 4095 (2047) characters of four UTF-8 bytes each.
std::string LargestText(int characters) {
    // Each character is written as a seven-character escape naming one code point above U+FFFF.
    // The control text therefore takes 7 bytes per character, while the UTF-8 form the module
    // writes takes four.
    std::string text;
    for (int i = 0; i < characters; ++i)
        text += "\\u1F600";
    return text;
}

std::vector<char> g_small(64, 'x');
// One byte more than the largest token buffer, so Large(IDSDK_MAX_TOKEN_BYTES) stays inside the
// vector; the session rows use it too.
std::vector<char> g_large(IDSDK_MAX_TOKEN_BYTES + 1, 'x');
// Set once the SDK is up and kept after idsdk_deinit, so the down pass hands over a handle the SDK
// really returned.
idsdk_product_config g_handle = nullptr;  // the SDK's handle, kept from the live SDK
// The address of a vector object, never returned by the SDK, so the functions must tell it apart
// from g_handle.
const idsdk_product_config kForeignHandle = reinterpret_cast<idsdk_product_config>(&g_small);

idsdk_string_buffer Small(int length) {
    return {g_small.data(), length};
}
idsdk_string_buffer Large(int length) {
    return {g_large.data(), length};
}

// The length of the product line name (release id, build id) the live SDK holds; 0 when unset or
// not initialised.
int Stored(int (Quorvex::IdentityServices::ProductConfig::*getter)(char*, int) const) {
    // With no manager (SDK down) the answer is 0. Otherwise it is the getter's answer, which the
    // rows expect to be the stored text's length, such as 4 for "line". The 16-byte text holds
    // every text the rows set.
    IdServicesMgr* manager = IdServicesMgr::GetInstance();
    char text[16];
    return manager ? (manager->GetProductConfigObj()->*getter)(text, sizeof text) : 0;
}

idsdk_user_info UserInfo(char* slot, int length) {
    // Value-initialised first, so every slot other than email is null with length 0.
    idsdk_user_info info{};
    info.email = slot;
    info.emailLength = length;
    return info;
}

idsdk_proxy_info Proxy(char* host, int hostLength, unsigned int port) {
    return idsdk_proxy_info{host, hostLength, {}, port};
}

// Six bytes with the terminator, which is the host length the rows pass.
char g_host[] = "proxy";
char g_hostOut[16];  // what the module fills
// The first byte is a terminator, so the host text is empty although the given length is 6. The
// rows expect this to be refused with 3050, just like a length of 0.
char g_emptyHost[] = "\0roxy";

// Takes the record by value so rows can pass braced temporaries.
int Token(int (*function)(idsdk_string_buffer*), idsdk_string_buffer buffer) {
    return function(&buffer);
}

int Session(const char* address, idsdk_string_buffer buffer) {
    return idsdk_get_session_uri(address, false, &buffer);
}

int User(idsdk_user_info info) {
    return idsdk_get_user_info(&info);
}

int GetProxy(idsdk_proxy_info info, const char* address, unsigned int port) {
    return idsdk_get_proxy_info(&info, address, port);
}

int SetProxy(idsdk_proxy_info info) {
    return idsdk_set_proxy_info(&info);
}

int Versions(int helperLength, int sdkLength) {
    // The helper pair uses the first 32 bytes of g_small and the SDK pair the next 32, so the two
    // never overlap.
    idsdk_versions versions{g_small.data(), helperLength, g_small.data() + 32, sdkLength};
    return idsdk_get_versions(&versions);
}

// The rows for the three token functions, which share their checks.
void TokenRows(std::vector<Row>& rows, const char* name, int (*function)(idsdk_string_buffer*)) {
    // In both passes, a null record or a null buffer pointer is refused with 3004 whatever the
    // length, and a length of 0 or below with 3017.
    rows.push_back({name, "null", [=] { return function(nullptr); }, 3004, 3004});
    rows.push_back({name, "{null, 64}", [=] { return Token(function, {nullptr, 64}); }, 3004, 3004});
    rows.push_back({name, "{null, 0}", [=] { return Token(function, {nullptr, 0}); }, 3004, 3004});
    rows.push_back({name, "{buffer, 0}", [=] { return Token(function, Small(0)); }, 3017, 3017});
    rows.push_back({name, "{buffer, -1}", [=] { return Token(function, Small(-1)); }, 3017, 3017});
    rows.push_back(
        {name, "{buffer, MAX}", [=] { return Token(function, Large(IDSDK_MAX_TOKEN_BYTES)); }, 1000, 2000});
    // One byte short of text plus terminator gives 3017, but only while initialised. Once the SDK
    // is down there is no text to measure, so the answer is 2000.
    rows.push_back({name, "{buffer, MAX - 1}",
                    [=] { return Token(function, Large(IDSDK_MAX_TOKEN_BYTES - 1)); }, 3017, 2000});
}

std::vector<Row> Rows() {
    using Quorvex::IdentityServices::ProductConfig;
    // Built anew at each call; the lambdas read g_handle when they run, not when the rows are
    // built. Ports must lie in 1..65535 whenever a non-empty address is given: ("h", 0) gives
    // 3052, but a null or empty address with port 0 passes. set_proxy_info checks the record, then
    // the host, then the port.
    std::vector<Row> rows = {
        {"idsdk_init", "()",
         [] {
             // With the SDK already up, this init is counted and the deinit undoes it, so the SDK
             // stays up for the rows that follow.
             const int answer = idsdk_init();
             idsdk_deinit();
             return answer;
         },
         1000, kNotCalled},
        {"idsdk_deinit", "()",
         [] {
             // When up, one init is added first so the deinit leaves the SDK exactly as up as
             // before. When down, the deinit alone must still answer 1000.
             const bool up = idsdk_get_boolean(IDSDK_BOOL_INITIALIZED);
             if (up)
                 idsdk_init();
             return idsdk_deinit();
         },
         1000, 1000},
        {"idsdk_get_boolean", "INITIALIZED", [] { return int{idsdk_get_boolean(IDSDK_BOOL_INITIALIZED)}; }, 1,
         0},
        {"idsdk_get_boolean", "0", [] { return int{idsdk_get_boolean(0)}; }, 0, 0},
        {"idsdk_get_boolean", "5", [] { return int{idsdk_get_boolean(5)}; }, 0, 0},
        {"idsdk_create_product_config", "(null, null)",
         [] { return idsdk_create_product_config(nullptr, nullptr) == g_handle ? 1 : 0; }, 1, 0},
        {"idsdk_set_product_line_name", "(null, text)",
         [] {
             // A null or foreign handle, or a null text, leaves the name unset, which reads as 0.
             // Only the row with the live handle and a text expects a length.
             idsdk_set_product_line_name(nullptr, "line");
             return Stored(&ProductConfig::GetProductLineName);
         },
         0, 0},
        {"idsdk_set_product_line_name", "(foreign, text)",
         [] {
             idsdk_set_product_line_name(kForeignHandle, "line");
             return Stored(&ProductConfig::GetProductLineName);
         },
         0, 0},
        {"idsdk_set_product_line_name", "(handle, null)",
         [] {
             idsdk_set_product_line_name(g_handle, nullptr);
             return Stored(&ProductConfig::GetProductLineName);
         },
         0, 0},
        {"idsdk_set_product_line_name", "(handle, text)",
         [] {
             // "line" is stored and read back as length 4. Once down, Stored finds no manager and
             // gives 0.
             idsdk_set_product_line_name(g_handle, "line");
             return Stored(&ProductConfig::GetProductLineName);
         },
         4, 0},
        {"idsdk_set_product_release_id", "(null, text)",
         [] {
             idsdk_set_product_release_id(nullptr, "r1");
             return Stored(&ProductConfig::GetProductReleaseId);
         },
         0, 0},
        {"idsdk_set_product_release_id", "(handle, text)",
         [] {
             idsdk_set_product_release_id(g_handle, "r1");
             return Stored(&ProductConfig::GetProductReleaseId);
         },
         2, 0},
        {"idsdk_set_product_build_id", "(null, text)",
         [] {
             idsdk_set_product_build_id(nullptr, "b123");
             return Stored(&ProductConfig::GetProductBuildId);
         },
         0, 0},
        {"idsdk_set_product_build_id", "(handle, text)",
         [] {
             idsdk_set_product_build_id(g_handle, "b123");
             return Stored(&ProductConfig::GetProductBuildId);
         },
         4, 0},
        {"idsdk_set_product_config", "(0, null)", [] { return idsdk_set_product_config(0, nullptr); }, 3004,
         3004},
        {"idsdk_set_product_config", "(0, foreign)",
         [] { return idsdk_set_product_config(0, kForeignHandle); }, 3004, 3004},
        {"idsdk_set_product_config", "(0, handle)", [] { return idsdk_set_product_config(0, g_handle); },
         1000, 2000},
        {"idsdk_set_host", "0", [] { return idsdk_set_host(0); }, 3018, 3018},
        {"idsdk_set_host", "5", [] { return idsdk_set_host(5); }, 1000, 2000},
        {"idsdk_set_process_id", "0", [] { return idsdk_set_process_id(0); }, 3020, 3020},
        {"idsdk_set_process_id", "-1", [] { return idsdk_set_process_id(-1); }, 3020, 3020},
        {"idsdk_set_process_id", "1", [] { return idsdk_set_process_id(1); }, 1000, 2000},
        {"idsdk_login", "()", [] { return idsdk_login(); }, 1000, 2000},
        {"idsdk_logout", "NONE", [] { return idsdk_logout(IDSDK_LOGOUT_NONE); }, 1000, 2000},
        {"idsdk_set_server", "0", [] { return idsdk_set_server(0); }, 1000, 2000},
        {"idsdk_get_server", "()", [] { return idsdk_get_server(); }, 0, -1},
        {"idsdk_get_environment", "()", [] { return idsdk_get_environment(); }, 0, -1},
        {"idsdk_refresh_token", "()", [] { return idsdk_refresh_token(); }, 1000, 2000},
        {"idsdk_get_user_info", "null", [] { return idsdk_get_user_info(nullptr); }, 3004, 3004},
        {"idsdk_get_user_info", "no slot set", [] { return User(UserInfo(nullptr, 0)); }, 3004, 3004},
        {"idsdk_get_user_info", "{null, 16}", [] { return User(UserInfo(nullptr, 16)); }, 3004, 3004},
        {"idsdk_get_user_info", "{slot, -1}", [] { return User(UserInfo(g_small.data(), -1)); }, 3004, 3004},
        {"idsdk_get_user_info", "{slot, 16}", [] { return User(UserInfo(g_small.data(), 16)); }, 1000, 2000},
        {"idsdk_get_profile_info", "null", [] { return idsdk_get_profile_info(nullptr); }, 3064, 3064},
        {"idsdk_get_profile_info", "{buffer, 16}",
         [] {
             // A record with a buffer passes the argument check; only a null record has its own
             // code, 3064.
             idsdk_profile_info profile{g_small.data(), 16};
             return idsdk_get_profile_info(&profile);
         },
         1000, 2000},
        {"idsdk_get_session_uri", "(null, false, null)",
         [] { return idsdk_get_session_uri(nullptr, false, nullptr); }, 3004, 3004},
        {"idsdk_get_session_uri", "(null, false, out)", [] { return Session(nullptr, Small(64)); }, 3004,
         3004},
        {"idsdk_get_session_uri", "(address, false, null)",
         [] { return idsdk_get_session_uri("a", false, nullptr); }, 3004, 3004},
        {"idsdk_get_session_uri", "(address, false, {null, 64})",
         [] {
             // This row and the next give 3004 for a null buffer pointer and, unlike the token
             // functions, also for a zero length. Only a buffer too short for the text gives 3017,
             // and only while initialised.
             return Session("a", {nullptr, 64});
         },
         3004, 3004},
        {"idsdk_get_session_uri", "(address, false, {buffer, 0})", [] { return Session("a", Small(0)); },
         3004, 3004},
        {"idsdk_get_session_uri", "(address, false, {buffer, MAX})",
         [] { return Session("a", Large(IDSDK_MAX_SESSION_URI_BYTES)); }, 1000, 2000},
        {"idsdk_get_session_uri", "(address, false, {buffer, MAX - 1})",
         [] { return Session("a", Large(IDSDK_MAX_SESSION_URI_BYTES - 1)); }, 3017, 2000},
        {"idsdk_has_proxy_info", "(address, 0)", [] { return idsdk_has_proxy_info("h", 0); }, 3052, 3052},
        {"idsdk_has_proxy_info", "(address, 65536)", [] { return idsdk_has_proxy_info("h", 65536); }, 3052,
         3052},
        {"idsdk_has_proxy_info", "(address, 65535)", [] { return idsdk_has_proxy_info("h", 65535); }, 1000,
         2000},
        {"idsdk_has_proxy_info", "(null, 0)", [] { return idsdk_has_proxy_info(nullptr, 0); }, 1000, 2000},
        {"idsdk_has_proxy_info", "(\"\", 0)", [] { return idsdk_has_proxy_info("", 0); }, 1000, 2000},
        {"idsdk_get_proxy_info", "(null, address, 0)", [] { return idsdk_get_proxy_info(nullptr, "h", 0); },
         3047, 3047},
        {"idsdk_get_proxy_info", "(info, address, 0)",
         [] { return GetProxy(Proxy(g_hostOut, sizeof g_hostOut, 0), "h", 0); }, 3052, 3052},
        {"idsdk_get_proxy_info", "(info, address, 65536)",
         [] { return GetProxy(Proxy(g_hostOut, sizeof g_hostOut, 0), "h", 65536); }, 3052, 3052},
        {"idsdk_get_proxy_info", "(info, null, 0)",
         [] { return GetProxy(Proxy(g_hostOut, sizeof g_hostOut, 0), nullptr, 0); }, 1000, 2000},
        {"idsdk_get_proxy_info", "(info, address, 1)",
         [] { return GetProxy(Proxy(g_hostOut, sizeof g_hostOut, 0), "h", 1); }, 1000, 2000},
        {"idsdk_set_proxy_info", "null", [] { return idsdk_set_proxy_info(nullptr); }, 3047, 3047},
        {"idsdk_set_proxy_info", "{null host, port 0}", [] { return SetProxy(Proxy(nullptr, 6, 0)); }, 3050,
         3050},
        {"idsdk_set_proxy_info", "{host, length 0}", [] { return SetProxy(Proxy(g_host, 0, 80)); }, 3050,
         3050},
        {"idsdk_set_proxy_info", "{empty host}", [] { return SetProxy(Proxy(g_emptyHost, 6, 80)); }, 3050,
         3050},
        {"idsdk_set_proxy_info", "{host, port 0}", [] { return SetProxy(Proxy(g_host, 6, 0)); }, 3052, 3052},
        {"idsdk_set_proxy_info", "{host, port 65536}", [] { return SetProxy(Proxy(g_host, 6, 65536)); }, 3052,
         3052},
        {"idsdk_set_proxy_info", "{host, port 65535}", [] { return SetProxy(Proxy(g_host, 6, 65535)); }, 1000,
         2000},
        {"idsdk_clear_proxy_info", "()", [] { return idsdk_clear_proxy_info(); }, 1000, 2000},
        {"idsdk_add_event_callback", "(null, null)",
         [] { return idsdk_add_event_callback(nullptr, nullptr); }, 1000, 2000},
        {"idsdk_remove_event_callback", "null", [] { return idsdk_remove_event_callback(nullptr); }, 1000,
         2000},
        {"idsdk_dispatch_events", "()", [] { return idsdk_dispatch_events(); }, 1000, 2000},
        {"idsdk_quit_server_process", "0", [] { return idsdk_quit_server_process(0); }, 1000, 2000},
        {"idsdk_get_versions", "null", [] { return idsdk_get_versions(nullptr); }, 1000, 1000},
        {"idsdk_get_versions", "no pair set", [] { return Versions(0, 0); }, 3041, 3041},
        {"idsdk_get_versions", "negative lengths", [] { return Versions(-1, -1); }, 3041, 3041},
        {"idsdk_get_versions", "sdk pair only", [] { return Versions(0, 16); }, 1000, 1000},
    };
    // The three token functions share one set of rows, appended after the table.
    TokenRows(rows, "idsdk_get_token", &idsdk_get_token);
    TokenRows(rows, "idsdk_get_token_blocking", &idsdk_get_token_blocking);
    TokenRows(rows, "idsdk_get_id_token", &idsdk_get_id_token);
    return rows;
}

// The functions idsdk.h declares.
std::set<std::string> DeclaredFunctions() {
    // QV_IDSDK_HEADER names the header's path. A file that cannot be opened yields empty text and
    // so no names, which the size check in the test reports.
    std::ifstream in(QV_IDSDK_HEADER);
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    std::set<std::string> names;
    // Matches IDSDK_API, then the shortest run of characters holding neither ';' nor '(', then the
    // idsdk_ name before its '('. For a declaration such as "IDSDK_API int idsdk_login(void);"
    // group 1 is "idsdk_login". Stopping at ';' keeps a match from running into the next
    // declaration.
    const std::regex declaration(R"(IDSDK_API\s+[^;(]*?\b(idsdk_\w+)\s*\()");
    for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it)
        names.insert((*it)[1].str());
    return names;
}

TEST(IdsdkHeaderTable, EveryDeclaredFunctionHasRows) {
    const std::set<std::string> declared = DeclaredFunctions();
    // The rows name 31 distinct functions. Finding fewer means the header was not read or not
    // parsed, and this says so instead of showing a bare set difference.
    ASSERT_GE(declared.size(), 31u) << "idsdk.h was not read: " << QV_IDSDK_HEADER;
    std::set<std::string> covered;
    for (const Row& row : Rows())
        covered.insert(row.function);
    // The sets must be equal: a row for an undeclared function fails, just as a declared function
    // without rows does.
    EXPECT_EQ(covered, declared);
}

// Rows whose answer for this pass is kNotCalled are skipped, so idsdk_init is never called while
// the SDK is down.
void ExpectAnswers(bool initialised) {
    for (const Row& row : Rows()) {
        const int expected = initialised ? row.initialised : row.down;
        if (expected == kNotCalled)
            continue;
        // Each row starts from a freshly created configuration of the live SDK.
        if (initialised) {
            // Creating again must hand back the very handle the test kept, since rows compare with
            // it and pass it.
            ASSERT_EQ(idsdk_create_product_config("id", "scope"), g_handle);
        }
        EXPECT_EQ(row.call(), expected)
            << row.function << " " << row.arguments << (initialised ? " (initialised)" : " (down)");
    }
}

TEST(IdsdkHeaderTable, EveryFunctionAnswersAsItsCommentSays) {
    // 4095 four-byte characters give 16380 bytes of token text, and 2047 give 8188 bytes of
    // session text. Each is one byte under its limit, so the MAX rows fit exactly with the
    // terminator.
    const std::string large = LargestText(4095);
    UseStandinInProcess("text.GetOAuth2AccessToken=" + large + "\ntext.GetOAuth2IdToken=" + large +
                        "\ntext.GetSessionUri=" + LargestText(2047) + "\n");
    ASSERT_EQ(idsdk_init(), 1000);
    // Kept before the rows run, since several rows compare with this handle or pass it.
    g_handle = idsdk_create_product_config("id", "scope");
    ASSERT_NE(g_handle, nullptr);
    ExpectAnswers(true);
    // The rows leave the init count as they found it, so one deinit brings the SDK down.
    ASSERT_EQ(idsdk_deinit(), 1000);
    ASSERT_FALSE(idsdk_get_boolean(IDSDK_BOOL_INITIALIZED));
    // The handle of the SDK that went down passes the argument checks and finds no SDK.
    ExpectAnswers(false);
}

}  // namespace
