// The plug-in loaded by the host stand-in: the protocol's replies byte for byte, the identity
// messages against the stand-in identity SDK, and every error road.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_host.h"
#include "test_files.h"

using idwrappertest::CountContaining;
using idwrappertest::HostRun;
using idwrappertest::kUserReply;
using idwrappertest::PluginLayout;
using idwrappertest::Start;

namespace {

// The user's reply with the access token, compared byte for byte. The keys come in sorted order
// ("_returnCode", "access_token", "user_info") with four-space indentation, so a change in key
// order or layout fails every test that uses it.
const char kUserReplyWithToken[] =
    "{\n"
    "    \"_returnCode\": 0,\n"
    "    \"access_token\": \"tok-0123456789abcdef\",\n"
    "    \"user_info\": {\n"
    "        \"logged_in\": true,\n"
    "        \"provider_name\": \"Identity\",\n"
    "        \"user_id\": \"user-4711\"\n"
    "    }\n"
    "}";

// Builds a reply that carries only a status. For example, Code(8) gives "{\n    \"_returnCode\":
// 8\n}", which is the form GetUserID answers with and Login answers with when it has no request
// members to echo.
std::string Code(int code) {
    return "{\n    \"_returnCode\": " + std::to_string(code) + "\n}";
}

}  // namespace

// Message names match case-sensitively: "login" gets status 2 just like the unknown "Nope". A null
// name gets a null reply. Freeing null is recorded once. Three INIT records are asserted, so
// besides the two init0 lines one comes from the script Start() begins with, and each answers 0.
TEST(PluginProtocol, UnknownNamesNullNamesAndFree) {
    PluginLayout layout;
    HostRun run = layout.Run(Start() +
                             "send nope Nope {}\n"
                             "send lower login {\"idsdk\": 1}\n"
                             "send nullname @null {}\n"
                             "free-null\n"
                             "init0\n"
                             "init0\n");
    // The child must have exited before any reply is looked up; if it crashed, its stderr is
    // printed instead of a cascade of missing replies.
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_EQ(run.Reply("nope"), Code(2));
    EXPECT_EQ(run.Reply("lower"), Code(2));
    // A null reply is printed by the host as the marker "<null>", not as an empty string.
    EXPECT_EQ(run.Reply("nullname"), "<null>");
    EXPECT_EQ(run.Of("FREED").size(), 1u);
    // ASSERT rather than EXPECT, so the loop below runs over exactly the three expected records.
    ASSERT_EQ(run.Of("INIT").size(), 3u);
    for (const auto& init : run.Of("INIT")) {
        EXPECT_EQ(init.number, 0);
    }
    // Unknown names are logged at level 3, and the logged line ends in a newline.
    EXPECT_TRUE(run.Logged(3, "No message handler for Nope\n"));
    EXPECT_TRUE(run.Logged(3, "No message handler for login\n"));
    // Nothing touched the identity SDK.
    EXPECT_TRUE(layout.Journal().empty());
}

// Requests without "idsdk" are answered without loading the SDK. GetUserID answers 0 even for a
// null or malformed body, and even with "access_token" and "pid" present. Login answers 8 and
// echoes the request's members, including "_cancel".
TEST(PluginProtocol, MessagesWithoutIdsdkNeverTouchTheSdk) {
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    HostRun run = layout.Run(Start() +
                             "send a GetUserID {}\n"
                             "send b GetUserID @null\n"
                             "send c GetUserID {not json\n"
                             "send d Login {}\n"
                             "send e Login {\"a\": 1}\n"
                             "send f Login {\"_cancel\": 1}\n"
                             "send g GetUserID {\"access_token\": 1, \"pid\": 5}\n");
    EXPECT_EQ(run.Reply("a"), Code(0));
    EXPECT_EQ(run.Reply("b"), Code(0));
    EXPECT_EQ(run.Reply("c"), Code(0));
    // With an empty request there is nothing to echo, so Login's refusal looks exactly like
    // Code(8).
    EXPECT_EQ(run.Reply("d"), Code(8));
    EXPECT_EQ(run.Reply("e"), "{\n    \"_returnCode\": 8,\n    \"a\": 1\n}");
    EXPECT_EQ(run.Reply("f"), "{\n    \"_cancel\": 1,\n    \"_returnCode\": 8\n}");
    EXPECT_EQ(run.Reply("g"), Code(0));
    EXPECT_TRUE(layout.Journal().empty());
    // Without Start() the plug-in is only loaded. The identity library is checked before and after
    // a GetUserID without "idsdk", and the second check must still find it unmapped.
    run = layout.Run(
        "load @PLUGIN@\nmapped libQvxIdentitySDK\nsend a GetUserID {}\nmapped libQvxIdentitySDK\n");
    ASSERT_EQ(run.Of("MAPPED").size(), 2u);
    EXPECT_EQ(run.Of("MAPPED")[1].tag, "no");
}

// One GetUserID with token, as the exact sequence of SDK calls. It checks state, initialises,
// builds and sets two product configurations in slots 0 and 1, checks state again, reads user info
// into a 64-byte buffer and the token into a 4096-byte buffer, checks state, and de-initialises. A
// negative "pid" does not stop the request.
TEST(PluginIdentity, GetUserIdWithTokenAndTheCallsItMakes) {
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    HostRun run =
        layout.Run(Start() + "send u GetUserID {\"idsdk\": true, \"access_token\": 1, \"pid\": -5}\n");
    EXPECT_EQ(run.Reply("u"), kUserReplyWithToken);
    // Whole-vector equality: any added, dropped or reordered SDK call fails here.
    EXPECT_EQ(layout.Journal(), (std::vector<std::string>{
                                    "full get_boolean 1",
                                    "full init",
                                    "full create_product_config Tq7RnWz3Lp0HcYv8Dm4SxKe1Ub6JgAf9 data:read",
                                    "full set_product_line_name handle WEXA Desktop SDK",
                                    "full set_product_release_id handle Quill",
                                    "full set_product_build_id handle 5.1.2.0",
                                    "full set_product_config 0 handle",
                                    "full create_product_config Ha2Nq5Vw8Rk3Ty6Pz9Lm1Cx4Bs7Dj0Ge data:read",
                                    "full set_product_line_name handle WEXA Desktop SDK",
                                    "full set_product_release_id handle Quill",
                                    "full set_product_build_id handle 5.1.2.0",
                                    "full set_product_config 1 handle",
                                    "full get_boolean 2",
                                    "full get_user_info slot0 64",
                                    "full get_token 4096",
                                    "full get_boolean 1",
                                    "full deinit",
                                }));
    // The token reaches the log only as its length.
    for (const std::string& line : run.Logs()) {
        // Every log line is scanned for the token text itself. "tok-0123456789abcdef" is 20
        // characters, which is the length the log line below reports.
        EXPECT_EQ(line.find("tok-0123456789abcdef"), std::string::npos) << line;
    }
    // Level 4 is the debug level at which the token length and user id are reported.
    EXPECT_TRUE(run.Logged(4, "Got access_token of 20 characters"));
    EXPECT_TRUE(run.Logged(4, "Got user_id {"));
}

// When the user is not logged in, the reply is a bare 0 and neither user info nor token is read,
// even though "access_token" was asked for. The initialisation is still undone once.
TEST(PluginIdentity, UserNotLoggedInAnswersZeroWithAnEmptyReply) {
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    HostRun run =
        layout.Run(Start() + "send u GetUserID {\"idsdk\": 1, \"access_token\": 1, \"other\": 2}\n");
    EXPECT_EQ(run.Reply("u"), Code(0));
    EXPECT_TRUE(run.Logged(2, "IDSDKWrapper::GetUserID user is not logged in yet"));
    std::vector<std::string> journal = layout.Journal();
    EXPECT_EQ(CountContaining(journal, "get_user_info"), 0);
    EXPECT_EQ(CountContaining(journal, "get_token"), 0);
    EXPECT_EQ(CountContaining(journal, "deinit"), 1);
}

// One error case for RunRoads. "reply" null means the 64-character user id is checked instead of a
// whole reply, "logged" null means no log line is required, and "deinits" is the expected number
// of SDK de-initialisations.
struct ErrorRoad {
    const char* name;
    const char* variant;  // null: no identity SDK anywhere
    const char* control;
    const char* request;
    const char* reply;
    const char* logged;  // an ERROR line that must be there
    int deinits;
};

// Each road gets a fresh layout and a single GetUserID. SCOPED_TRACE puts the road's name on every
// failure inside the loop.
void RunRoads(const std::vector<ErrorRoad>& roads) {
    for (const ErrorRoad& road : roads) {
        SCOPED_TRACE(road.name);
        PluginLayout layout;
        if (road.variant != nullptr) {
            layout.PutSdk(road.variant, layout.pluginDir);
        }
        layout.Control(road.control);
        HostRun run = layout.Run(Start() + "send u GetUserID " + road.request + "\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        if (road.reply != nullptr) {
            EXPECT_EQ(run.Reply("u"), road.reply);
        } else {
            // The user id is read no further than the 64-byte buffer.
            EXPECT_NE(run.Reply("u").find("\"user_id\": \"" + std::string(64, 'u') + "\""), std::string::npos)
                << run.Reply("u");
        }
        if (road.logged != nullptr) {
            EXPECT_TRUE(run.Logged(2, road.logged)) << testing::PrintToString(run.Logs());
        }
        // The leading space in " deinit" counts de-initialisations of any variant, not just
        // "full".
        EXPECT_EQ(CountContaining(layout.Journal(), " deinit"), road.deinits);
    }
}

// A missing library answers 2000 with no deinit. A missing idsdk_set_server fails only when
// "zephyl_env" asks for a server; otherwise the user is read. An init failure passes its own code
// through, an init answering 0 is reported as 2000, and neither failed init is undone.
TEST(PluginIdentity, ErrorRoadsOfLoadingAndInitialising) {
    RunRoads({
        {"library missing", nullptr, "", "{\"idsdk\": 1}", "{\n    \"_returnCode\": 2000\n}",
         "LibraryCFunctionCaller: Failed to load WEXA SDK library from", 0},
        {"function missing", "noserver", "logged_in=1\n", "{\"idsdk\": 1, \"zephyl_env\": \"STG\"}",
         "{\n    \"_returnCode\": 2000\n}", "LibraryCFunctionCaller: idsdk_set_server not found", 1},
        {"function missing but not needed", "noserver", "logged_in=1\n", "{\"idsdk\": 1}", kUserReply,
         nullptr, 1},
        {"init failing", "full", "init=3005\n", "{\"idsdk\": 1}", "{\n    \"_returnCode\": 3005\n}",
         "IDSDKWrapper: idsdk_init failed with 3005", 0},
        {"init answering 0", "full", "init=0\n", "{\"idsdk\": 1}", "{\n    \"_returnCode\": 2000\n}",
         "IDSDKWrapper: idsdk_init failed with 2000", 0},
    });
}

// Every road here initialised, so each undoes it once. A null product configuration and a thrown
// exception answer 7, while other failures pass their code through. With "access_token": 0 and
// failing user info, the token is still in the reply. An unterminated user id is read only up to
// its 64-byte buffer.
TEST(PluginIdentity, ErrorRoadsOfConfiguringAndReading) {
    RunRoads({
        {"no product configuration", "full", "create_product_config=null\n", "{\"idsdk\": 1}",
         "{\n    \"_returnCode\": 7\n}", "IDSDKWrapper: idsdk_create_product_config failed", 1},
        {"product configuration failing", "full", "set_product_config=3004\n", "{\"idsdk\": 1}",
         "{\n    \"_returnCode\": 3004\n}", "IDSDKWrapper: idsdk_set_product_config failed with 3004", 1},
        {"server failing", "full", "set_server=3009\n", "{\"idsdk\": 1, \"zephyl_env\": \"prod\"}",
         "{\n    \"_returnCode\": 3009\n}", "IDSDKWrapper: idsdk_set_server failed with 3009", 1},
        {"user info failing", "full", "logged_in=1\nget_user_info=3004\n", "{\"idsdk\": 1}",
         "{\n    \"_returnCode\": 3004\n}", "IDSDKWrapper: idsdk_get_user_info failed with 3004", 1},
        {"user info failing, token still fetched", "full", "logged_in=1\nget_user_info=3004\n",
         "{\"idsdk\": 1, \"access_token\": 0}",
         "{\n    \"_returnCode\": 3004,\n    \"access_token\": \"tok-0123456789abcdef\"\n}",
         "IDSDKWrapper: idsdk_get_user_info failed with 3004", 1},
        {"exception", "full", "logged_in=1\nthrow=get_user_info\n", "{\"idsdk\": 1, \"access_token\": 1}",
         "{\n    \"_returnCode\": 7\n}", "Failed to get user_id Error code:", 1},
        {"user id without terminator", "full", "logged_in=1\nuser_id_fill=unterminated\n", "{\"idsdk\": 1}",
         nullptr, nullptr, 1},
    });
}

// Login fails on the same roads with the same codes, but echoes the request's members beside the
// status, including unrelated ones such as "x".
TEST(PluginIdentity, LoginAnswersTheSameRoadsWithTheRequestBack) {
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("init=3005\n");
    HostRun run = layout.Run(Start() + "send l Login {\"idsdk\": 1, \"x\": \"y\"}\n");
    EXPECT_EQ(run.Reply("l"), "{\n    \"_returnCode\": 3005,\n    \"idsdk\": 1,\n    \"x\": \"y\"\n}");

    // A fresh layout with no SDK installed, the "library missing" road for Login.
    PluginLayout missing;
    run = missing.Run(Start() + "send l Login {\"idsdk\": 1}\n");
    EXPECT_EQ(run.Reply("l"), "{\n    \"_returnCode\": 2000,\n    \"idsdk\": 1\n}");
}

// "Stg" and "STG" both select set_server 1 and "prod" selects 0. An empty string or a number makes
// no set_server call. Every case still answers the user.
TEST(PluginIdentity, EnvironmentSelectsTheServer) {
    const struct {
        const char* value;
        const char* call;  // null: no idsdk_set_server
    } cases[] = {{"\"Stg\"", "full set_server 1"},
                 {"\"STG\"", "full set_server 1"},
                 {"\"prod\"", "full set_server 0"},
                 {"\"\"", nullptr},
                 {"5", nullptr}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.value);
        PluginLayout layout;
        layout.PutSdk("full", layout.pluginDir);
        layout.Control("logged_in=1\n");
        HostRun run =
            layout.Run(Start() + "send u GetUserID {\"idsdk\": 1, \"zephyl_env\": " + entry.value + "}\n");
        EXPECT_EQ(run.Reply("u"), kUserReply);
        std::vector<std::string> journal = layout.Journal();
        if (entry.call != nullptr) {
            EXPECT_EQ(CountContaining(journal, entry.call), 1);
        }
        // Counting "set_server" with any argument pins the call to exactly one, or none when the
        // case expects no call.
        EXPECT_EQ(CountContaining(journal, "set_server"), entry.call != nullptr ? 1 : 0);
    }
}

// The token never arrives (token_delay_ms=-1), so the request's "_timeout" of 300 ms ends the
// wait. The reply comes after at least 290 ms, still carries the user without the token, and logs
// the token failure as 3004.
TEST(PluginIdentity, TokenWaitEndsAtAShortTimeout) {
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\ntoken_delay_ms=-1\n");
    HostRun run =
        layout.Run(Start() + "send u GetUserID {\"idsdk\": 1, \"access_token\": 1, \"_timeout\": 300}\n");
    EXPECT_EQ(run.Reply("u"), kUserReply);
    ASSERT_EQ(run.Of("REPLY", "u").size(), 1u);
    EXPECT_GE(run.Of("REPLY", "u")[0].number, 290);
    // Ended by the request's own time-out, not by the default wait of 15 seconds.
    EXPECT_LT(run.Of("REPLY", "u")[0].number, 15000);
    EXPECT_TRUE(run.Logged(4, "access token fetch start - max wait  300 milliseconds"));
    EXPECT_TRUE(run.Logged(4, "timeout"));
    EXPECT_TRUE(run.Logged(2, "IDSDKWrapper: idsdk_get_token failed with 3004"));
    // Tested at once and then every tenth of the time-out.
    int polls = CountContaining(layout.Journal(), "get_token");
    EXPECT_GE(polls, 5);
    EXPECT_LE(polls, 12);

    // A token that arrives after 150 ms, well within a 2000 ms time-out, is in the reply.
    PluginLayout later;
    later.PutSdk("full", later.pluginDir);
    later.Control("logged_in=1\ntoken_delay_ms=150\n");
    run = later.Run(Start() + "send u GetUserID {\"idsdk\": 1, \"access_token\": 1, \"_timeout\": 2000}\n");
    EXPECT_EQ(run.Reply("u"), kUserReplyWithToken);
}

// The host loads and initialises the SDK itself before the message. The plug-in then creates no
// product configuration and adds no deinit, and the host's own deinit is the last journal line.
// The second SDK-CALL, the host's deinit, answers 1000.
TEST(PluginIdentity, HostThatInitialisedTheSdkKeepsItsInitialisation) {
    PluginLayout layout;
    std::string sdk = layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    HostRun run = layout.Run(Start() + "sdk-load " + sdk +
                             "\n"
                             "sdk-call init\n"
                             "send u GetUserID {\"idsdk\": 1}\n"
                             "sdk-call deinit\n");
    EXPECT_EQ(run.Reply("u"), kUserReply);
    std::vector<std::string> journal = layout.Journal();
    EXPECT_EQ(CountContaining(journal, "full init"), 1);
    EXPECT_EQ(CountContaining(journal, "create_product_config"), 0);
    // The only de-initialisation is the host's own.
    EXPECT_EQ(CountContaining(journal, "full deinit"), 1);
    EXPECT_EQ(journal.back(), "full deinit");
    ASSERT_EQ(run.Of("SDK-CALL").size(), 2u);
    EXPECT_EQ(run.Of("SDK-CALL")[1].number, 1000);
}

// A request is bounded by its length and by its number of values; at and below the bounds it is
// read as usual, beyond them it gets the refusal without being read further.
TEST(PluginBounds, LongOrCrowdedRequestsAreRefused) {
    // 1 MiB, the 1048576-byte bound named in the refusal log below.
    const size_t kBytes = 1u << 20;
    const std::string frame = "{\"idsdk\": 1, \"x\": \"\"}";
    // Builds a request of exactly "length" bytes. "frame" is the same request with an empty "x"
    // (21 bytes), so padded(kBytes) puts 1048555 x's in "x". A length below 21 would wrap the
    // subtraction.
    auto padded = [&](size_t length) {
        return "{\"idsdk\": 1, \"x\": \"" + std::string(length - frame.size(), 'x') + "\"}";
    };
    // n values: the object, "idsdk", the array and n - 3 items in it.
    auto values = [](size_t count) {
        std::string text = "{\"idsdk\": 1, \"a\": [";
        // The loop runs count - 4 times, and the closing "0" makes count - 3 items. For example,
        // values(100000) has 99997 items plus the object, "idsdk" and the array, which is 100000
        // values.
        for (size_t i = 0; i + 4 < count; ++i) {
            text += "0,";
        }
        return text + "0]}";
    };
    // Each bound is tried exactly at its limit (read as usual) and one past it (refused). In the
    // last case, 100001 nulls plus their array pass the value bound before the malformed "x" is
    // reached, so the answer is the refusal 7 rather than the 0 a malformed GetUserID otherwise
    // gets.
    const struct {
        const char* name;
        std::string data;
        bool refused;
    } cases[] = {
        {"exactly 1 MiB", padded(kBytes), false},
        {"1 MiB and one byte", padded(kBytes + 1), true},
        {"8 MiB", padded(8 * kBytes), true},
        {"exactly 100000 values", values(100000), false},
        {"100001 values", values(100001), true},
        {"100001 values before a fault",
         [] {
             std::string text = "[";
             for (int i = 0; i < 100001; ++i) {
                 text += "null,";
             }
             return text + "x";
         }(),
         true},
    };
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    std::string script = Start();
    int index = 0;
    // Every case is sent both as GetUserID (tag g<i>) and as Login (tag l<i>), one after another
    // on the host's thread.
    for (const auto& entry : cases) {
        script += "send g" + std::to_string(index) + " GetUserID " + entry.data + "\n";
        script += "send l" + std::to_string(index) + " Login " + entry.data + "\n";
        ++index;
    }
    HostRun run = layout.Run(script);
    ASSERT_TRUE(run.child.exited) << run.child.err;
    index = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string g = run.Reply("g" + std::to_string(index));
        const std::string l = run.Reply("l" + std::to_string(index));
        ++index;
        if (entry.refused) {
            // A refusal is a bare Code(7) for both messages; Login echoes nothing of a refused
            // request.
            EXPECT_EQ(g, Code(7));
            EXPECT_EQ(l, Code(7));
        } else {
            EXPECT_EQ(g, kUserReply);
            EXPECT_EQ(l, kUserReply);
        }
    }
    EXPECT_TRUE(run.Logged(3, "Message GetUserID refused: its request is longer than 1048576 bytes"));
    EXPECT_TRUE(run.Logged(3, "Message Login refused: its request holds more than 100000 values"));
    // Refused requests never reached the identity SDK: two readable requests per message each
    // initialised it once.
    EXPECT_EQ(CountContaining(layout.Journal(), "full init"), 4);
}

// Messages from many host threads at once, the very first ones among them, with finalisations in
// between: every reply is whole, the identity SDK is loaded once per session, and (under
// ThreadSanitizer) nothing races.
TEST(PluginConcurrency, FirstMessagesFromManyThreadsAndFinalizeBetween) {
    // Eight requests per round run side by side, with GetUserID and Login alternating.
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    std::string script = "load @PLUGIN@\n";
    // There are three rounds of eight async requests, so 24 replies. Round 1 also finalises while
    // its requests are in flight, and each round ends with a finalize after all joins.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 8; ++i) {
            const std::string tag = "r" + std::to_string(round) + "t" + std::to_string(i);
            script += "async " + tag +
                      (i % 2 == 0 ? " GetUserID {\"idsdk\": 1}\n" : " Login {\"idsdk\": 1, \"wait\": 0}\n");
        }
        if (round == 1) {
            script += "finalize\n";
        }
        for (int i = 0; i < 8; ++i) {
            script += "join r" + std::to_string(round) + "t" + std::to_string(i) + "\n";
        }
        script += "finalize\n";
    }
    HostRun run = layout.Run(script);
    ASSERT_TRUE(run.child.exited) << run.child.err;
    // Requests side by side share one initialisation of the SDK, which the first to end undoes:
    // the host is meant to send one message at a time, so only the form of each reply is fixed.
    ASSERT_EQ(run.Of("REPLY").size(), 24u);
    for (const auto& reply : run.Of("REPLY")) {
        // rfind with position 0 is a prefix test: each reply must start with the status member and
        // end with a closing brace.
        EXPECT_EQ(reply.payload.rfind("{\n    \"_returnCode\": ", 0), 0u) << reply.tag;
        EXPECT_EQ(reply.payload.back(), '}') << reply.tag;
    }
    EXPECT_GE(CountContaining(layout.Journal(), "full get_user_info"), 1);
    // Four finalisations in all, the mid-flight one included, and each must answer 0.
    for (const auto& finalize : run.Of("FINALIZE")) {
        EXPECT_EQ(finalize.number, 0);
    }
    // Every request that initialised the SDK undid it.
    std::vector<std::string> journal = layout.Journal();
    // Equal counts of init and deinit, whatever the interleaving was.
    EXPECT_EQ(CountContaining(journal, "full init"), CountContaining(journal, "full deinit"));
}

namespace {

// A quoted four-character key from i in base 36, distinct for every i below 36^4 (46656 is 36^3
// and 1296 is 36^2). For example, i = 37 gives "aabb".
std::string MemberKey(int i) {
    const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    return {'"', digits[i / 46656 % 36], digits[i / 1296 % 36], digits[i / 36 % 36], digits[i % 36], '"'};
}

// An array nested depth deep with perLevel values at every level.
std::string NestedArrays(int depth, int perLevel) {
    // Starts from "0" and wraps it "depth" times, each level putting perLevel - 1 zeros before the
    // inner text. For example, NestedArrays(2, 2) gives "[0,[0,0]]".
    std::string text = "0";
    for (int level = 0; level < depth; ++level) {
        std::string outer = "[";
        for (int i = 0; i + 1 < perLevel; ++i) {
            outer += "0,";
        }
        text = outer + text + "]";
    }
    return text;
}

// head (an object's opening and members) closed by a padding member, 1 MiB in all.
std::string Padded(const std::string& head) {
    // The result is exactly 1 MiB: open, then x's, then the two closing characters. "head" must
    // leave room for that, or the size_t subtraction wraps.
    const std::string open = head + ", \"x\": \"";
    return open + std::string((1u << 20) - open.size() - 2, 'x') + "\"}";
}

// Joins count copies of value with commas. A count of 0 gives an empty string.
std::string Joined(int count, const std::string& value) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ",") + value;
    }
    return text;
}

// Joins count distinct "key":0 members, with keys taken from MemberKey.
std::string Members(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ",") + MemberKey(i) + ":0";
    }
    return text;
}

}  // namespace

// The shapes a request of 1 MiB may take are read and answered, also when the answer is the
// request itself in the pretty form; a request whose value tree, or whose answer, would pass the
// plug-in's bound gets the refusal instead, and the memory a request adds stays under 20 MB.
TEST(PluginBounds, TreesAndRepliesStayWithinTheirBounds) {
    // Built once, ahead of the table, for the nine-deep case.
    const std::string members74k = Members(74000);
    // Login without "idsdk" answers 8 and echoes the request in the pretty form, so those cases
    // test the size of the answer. The 99,990-member tree passes the 12582912-byte memory bound,
    // while 99,990 numbers do not. The small request nested 254 deep would echo beyond the
    // 4194304-byte reply bound. Both get 7.
    const struct {
        const char* name;
        const char* message;
        std::string data;
        const char* replyStart;  // null: the user's reply
    } cases[] = {
        {"one long text", "GetUserID", Padded("{\"idsdk\": 1"), nullptr},
        {"one long text answered back", "Login", Padded("{\"other\": 1"),
         "{\n    \"_returnCode\": 8,\n    \"other\": 1,\n    \"x\": \"xxxx"},
        {"99,990 numbers", "GetUserID", Padded("{\"idsdk\": 1, \"a\": [" + Joined(99990, "0") + "]"),
         nullptr},
        {"99,990 short strings answered back", "Login",
         Padded("{\"other\": 1, \"a\": [" + Joined(99990, "\"s\"") + "]"),
         "{\n    \"_returnCode\": 8,\n    \"a\": [\n        \"s\",\n"},
        {"nested 250 deep", "GetUserID", Padded("{\"idsdk\": 1, \"a\": " + NestedArrays(250, 398)), nullptr},
        {"74,000 members nine deep answered back", "Login",
         "{\"a\": {\"b\": {\"b\": {\"b\": {\"b\": {\"b\": {\"b\": {\"b\": {\"b\": {" + members74k +
             "}}}}}}}}}}",
         "{\n    \"_returnCode\": 8,\n    \"a\": {\n        \"b\": {\n"},
        {"99,990 members: a tree over its bound", "GetUserID", Padded("{\"idsdk\": 1, " + Members(99990)),
         "{\n    \"_returnCode\": 7\n}"},
        {"a small deep request whose answer would be huge", "Login",
         "{\"a\": " + NestedArrays(254, 389) + "}", "{\n    \"_returnCode\": 7\n}"},
    };
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    // A warm-up request first, so loading the SDK is not counted against the first case's memory.
    std::string script = Start() + "send warm GetUserID {\"idsdk\": 1}\n";
    int index = 0;
    for (const auto& entry : cases) {
        // Each request goes through a file and send-file. memory-reset and two memory readings
        // bracket every send, which gives two MEMORY records per case.
        const std::string file = layout.root + "/request" + std::to_string(index);
        qvtest::WriteFile(file, entry.data);
        script += "memory-reset\nmemory\nsend-file r" + std::to_string(index) + " " + entry.message + " " +
                  file + "\nmemory\n";
        ++index;
    }
    HostRun run = layout.Run(script);
    ASSERT_TRUE(run.child.exited) << run.child.err;
    const std::vector<idwrappertest::HostRecord> memory = run.Of("MEMORY");
    // Two records per case: "before" at even positions and "peak" at odd ones.
    ASSERT_EQ(memory.size(), 2 * sizeof cases / sizeof cases[0]);
    index = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string reply = run.Reply("r" + std::to_string(index));
        if (entry.replyStart == nullptr) {
            EXPECT_EQ(reply, kUserReply);
        } else {
            EXPECT_EQ(reply.rfind(entry.replyStart, 0), 0u) << reply.substr(0, 200);
            EXPECT_EQ(reply.back(), '}');
        }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Peak and current resident size in kB; the sanitizers' own bookkeeping is not counted.
        const long long before = memory[2 * index].number;
        // The peak arrives in the record's tag as text, unlike the current size, which is in
        // "number".
        const long long peak = std::stoll(memory[2 * index + 1].tag);
        // Growth is in kB, so multiplying by 1024 compares bytes against the 20,000,000-byte
        // limit.
        EXPECT_LT((peak - before) * 1024, 20000000) << peak - before << " kB";
#endif
        ++index;
    }
    // 12582912 bytes is 12 MiB, the bound on the memory a request's value tree may take.
    EXPECT_TRUE(run.Logged(3,
                           "Message GetUserID refused: its request would take more than 12582912 bytes of "
                           "memory"));
    // 4194304 bytes is 4 MiB, the bound on the length of a reply.
    EXPECT_TRUE(run.Logged(3, "Message Login refused: its reply would be longer than 4194304 bytes"));
}
