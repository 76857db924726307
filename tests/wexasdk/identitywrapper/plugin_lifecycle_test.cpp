// The plug-in's logger redirection, finalisation, unloading and reloading, and the library
// locator with the test every identity SDK copy passes before it is loaded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "sanitizer_scale.h"
#include "test_files.h"

using idwrappertest::CountContaining;
using idwrappertest::HostRecord;
using idwrappertest::HostRun;
using idwrappertest::kUserReply;
using idwrappertest::MarkerFile;
using idwrappertest::PluginLayout;
using idwrappertest::Start;

namespace {
// The log level marker a case writes holds for that case only.
const bool kMarkersRemovedAfterEachTest = qvtest::AfterEachTest([] { unlink("/tmp/wexadev"); });

// The host's command that loads the host component stand-in.
std::string ComponentLoad() {
    return std::string("component-load ") + QV_HOST_COMPONENT + "\n";
}
}  // namespace

TEST(PluginLogger, OnlyACompleteNonZeroHexAddressIsInstalled) {
    MarkerFile dev("/tmp/wexadev");
    const char* refused[] = {"{\"logger_fn\": \"0x0\"}",
                             "{\"logger_fn\": \"0\"}",
                             "{\"logger_fn\": 1234}",
                             "{\"logger_fn\": \"@LOGGER@zz\"}",
                             "{\"logger_fn\": \" @LOGGER@\"}",
                             "{\"logger_fn\": \"0x\"}",
                             "{\"logger_fn\": \"1@LOGGER@1234567890\"}",
                             "{\"logger_fn\": \"\"}",
                             "not json",
                             "{}"};
    for (const char* init : refused) {
        SCOPED_TRACE(init);
        PluginLayout layout;
        HostRun run = layout.Run(std::string("load @PLUGIN@\ninit ") + init + "\nsend n Nope {}\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        EXPECT_EQ(run.Of("INIT")[0].number, 0);
        EXPECT_TRUE(run.Of("LOG").empty()) << testing::PrintToString(run.Logs());
    }

    // With 0x and without: the DEV line of the very call already reaches the host.
    for (const char* init : {"{\"logger_fn\": \"0x@LOGGER@\"}", "{\"logger_fn\": \"@LOGGER@\"}"}) {
        PluginLayout layout;
        HostRun run = layout.Run(std::string("load @PLUGIN@\ninit ") + init + "\n");
        ASSERT_FALSE(run.Of("LOG").empty());
        EXPECT_EQ(run.Of("LOG")[0].tag, "6");
        EXPECT_EQ(run.Of("LOG")[0].payload.rfind("Initialize_WexaSDKIdentityWrapper called with {", 0), 0u);
    }
}

// A host that installed its function initialises again without a valid one, in each way a host
// can: the function stays and takes every later line, the DEV line of that initialisation included.
// A later valid address replaces it: from then on the new function alone takes the lines.
TEST(PluginLogger, AnInitialisationWithoutAValidFunctionKeepsTheInstalledOne) {
    MarkerFile dev("/tmp/wexadev");
    const struct {
        const char* init;
        const char* shown;  // the initialisation's text as its DEV line shows it
    } cases[] = {
        {"init0", ""},
        {"init-null", ""},
        {"init {\"logger_fn\": \"0x0\"}", "{\"logger_fn\": \"0x0\"}"},
        {"init {\"logger_fn\": \"\"}", "{\"logger_fn\": \"\"}"},
        {"init not json", "not json"},
        {"init {}", "{}"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.init);
        PluginLayout layout;
        layout.PutSdk("full", layout.pluginDir);
        layout.Control("logged_in=1\n");
        HostRun run = layout.Run(ComponentLoad() + Start() +
                                 "send a GetUserID {\"idsdk\": 1, \"at\": \"a\"}\n" + entry.init +
                                 "\n"
                                 "send b GetUserID {\"idsdk\": 1, \"at\": \"b\"}\n"
                                 "init {\"logger_fn\": \"@COMPONENT@\"}\n"
                                 "send c GetUserID {\"idsdk\": 1, \"at\": \"c\"}\n"
                                 "finalize\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        EXPECT_EQ(run.child.exitCode, 0) << run.child.err;
        ASSERT_EQ(run.Of("COMPONENT-LOADED").size(), 1u);
        ASSERT_EQ(run.Of("COMPONENT-LOADED")[0].tag, "ok");
        for (const char* tag : {"a", "b", "c"}) {
            EXPECT_EQ(run.Reply(tag), kUserReply) << tag;
        }

        // The host's function took the second initialisation's DEV line and the request after it.
        const std::vector<std::string> hostLines = run.Logs();
        EXPECT_EQ(std::count(hostLines.begin(), hostLines.end(),
                             std::string("6|Initialize_WexaSDKIdentityWrapper called with ") + entry.shown),
                  1)
            << testing::PrintToString(hostLines);
        EXPECT_EQ(CountContaining(hostLines, "msgData: {\"idsdk\": 1, \"at\": \"b\"}"), 1)
            << testing::PrintToString(hostLines);

        // From the replacement on, the component's function took every line and the host's none.
        size_t replyB = 0;
        size_t lastHostLine = 0;
        size_t firstComponentLine = run.records.size();
        std::vector<std::string> componentLines;
        for (size_t i = 0; i < run.records.size(); ++i) {
            const HostRecord& record = run.records[i];
            if (record.kind == "REPLY" && record.tag == "b") {
                replyB = i;
            } else if (record.kind == "LOG") {
                lastHostLine = i;
            } else if (record.kind == "COMPONENT-LOG") {
                firstComponentLine = std::min(firstComponentLine, i);
                componentLines.push_back(record.payload);
            }
        }
        EXPECT_LT(lastHostLine, replyB);
        EXPECT_GT(firstComponentLine, replyB);
        EXPECT_EQ(
            CountContaining(componentLines, "Initialize_WexaSDKIdentityWrapper called with {\"logger_fn\""),
            1)
            << testing::PrintToString(componentLines);
        EXPECT_EQ(CountContaining(componentLines, "msgData: {\"idsdk\": 1, \"at\": \"c\"}"), 1)
            << testing::PrintToString(componentLines);
        EXPECT_EQ(CountContaining(componentLines, "Finalize_WexaSDKIdentityWrapper called"), 1)
            << testing::PrintToString(componentLines);
    }
}

// A function that lies in no loaded object (code the host made at run time) takes the lines while it
// is installed, but the plug-in cannot keep it in place: an initialisation without a valid function
// forgets it, its DEV line included, since it may have gone with an earlier host.
TEST(PluginLogger, AFunctionInNoLoadedObjectIsForgottenByAnInitialisationWithoutOne) {
    MarkerFile dev("/tmp/wexadev");
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    HostRun run = layout.Run(
        "load @PLUGIN@\n"
        "init {\"logger_fn\": \"@MADE@\"}\n"
        "send a GetUserID {\"idsdk\": 1, \"at\": \"a\"}\n"
        "init {}\n"
        "send b GetUserID {\"idsdk\": 1, \"at\": \"b\"}\n"
        "finalize\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_EQ(run.child.exitCode, 0) << run.child.err;
    EXPECT_EQ(run.Reply("b"), kUserReply);
    const std::vector<std::string> lines = run.Logs();
    EXPECT_EQ(CountContaining(lines, "msgData: {\"idsdk\": 1, \"at\": \"a\"}"), 1)
        << testing::PrintToString(lines);
    EXPECT_EQ(CountContaining(lines, "called with {}"), 0) << testing::PrintToString(lines);
    EXPECT_EQ(CountContaining(lines, "\"at\": \"b\""), 0) << testing::PrintToString(lines);
}

// A host component's log function initialises the plug-in again from within its call, giving the
// host's own function. The initialisation returns (the plug-in never waits for the call it runs
// inside), the host's function takes every line from then on, the nested initialisation's DEV line
// first, and the component is let go once its call has returned: the host's dlclose unmaps it.
TEST(PluginLogger, AnInitialisationFromWithinTheLogFunctionReplacesIt) {
    MarkerFile dev("/tmp/wexadev");
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    HostRun run = layout.Run(ComponentLoad() +
                             "load @PLUGIN@\n"
                             "component-reinit-on-log {\"logger_fn\": \"@LOGGER@\"}\n"
                             "init {\"logger_fn\": \"@COMPONENT@\"}\n"
                             "send a GetUserID {\"idsdk\": 1, \"at\": \"a\"}\n"
                             "component-unload\n"
                             "mapped WexaHostComponentStandin\n"
                             "finalize\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_EQ(run.child.exitCode, 0) << run.child.err;
    ASSERT_EQ(run.Of("COMPONENT-REINIT-SET", "ok").size(), 1u);
    ASSERT_EQ(run.Of("COMPONENT-REINIT").size(), 1u);
    EXPECT_EQ(run.Of("COMPONENT-REINIT")[0].number, 0);
    // The component's function took the one line during which it initialised again.
    ASSERT_EQ(run.Of("COMPONENT-LOG").size(), 1u);
    EXPECT_EQ(run.Of("COMPONENT-LOG")[0].payload.rfind("Initialize_WexaSDKIdentityWrapper called with {", 0),
              0u);
    const std::vector<std::string> lines = run.Logs();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("6|Initialize_WexaSDKIdentityWrapper called with {\"logger_fn\": \"", 0), 0u)
        << testing::PrintToString(lines);
    EXPECT_EQ(CountContaining(lines, "msgData: {\"idsdk\": 1, \"at\": \"a\"}"), 1)
        << testing::PrintToString(lines);
    EXPECT_EQ(CountContaining(lines, "Finalize_WexaSDKIdentityWrapper called"), 1)
        << testing::PrintToString(lines);
    ASSERT_EQ(run.Of("MAPPED").size(), 1u);
    EXPECT_EQ(run.Of("MAPPED")[0].tag, "no");
}

// A host thread holds the host's log lock and replaces the log function (or initialises without
// one, which forgets a function in no loaded object) while another host thread is inside the old
// function, waiting for that lock. The replacement returns without waiting for that call; no new
// line reaches the old function once it has returned, the blocked call finishes when the lock is let
// go, and the rest of that request's lines go to the new function. A host component whose function
// was replaced stays mapped, though the host unloaded it, while the call is still inside it, and goes
// once that call has returned.
TEST(PluginLogger, AReplacementUnderTheHostsLogLockNeverWaitsForCallsOfTheOldFunction) {
    MarkerFile dev("/tmp/wexadev");
    const struct {
        const char* name;
        const char* firstInit;  // installs the old function
        const char* blocked;    // where the old function waits: "host" or "component"
        const char* oldKind;    // the records of the old function's lines
        const char* replacement;
        const char* newKind;  // the records of the new function's lines, null for none
    } cases[] = {
        {"a component's function replaced by the host's", "init {\"logger_fn\": \"@COMPONENT@\"}",
         "component", "COMPONENT-LOG", "init {\"logger_fn\": \"@LOGGER@\"}", "LOG"},
        {"the host's function replaced by a component's", "init {\"logger_fn\": \"@LOGGER@\"}", "host", "LOG",
         "init {\"logger_fn\": \"@COMPONENT@\"}", "COMPONENT-LOG"},
        {"code made at run time, forgotten by an initialisation without a function",
         "init {\"logger_fn\": \"@MADE@\"}", "host", "LOG", "init {}", nullptr},
        {"code made at run time, forgotten by Initialize", "init {\"logger_fn\": \"@MADE@\"}", "host", "LOG",
         "init0", nullptr},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const bool oldInComponent = std::string(entry.blocked) == "component";
        PluginLayout layout;
        layout.PutSdk("full", layout.pluginDir);
        layout.Control("logged_in=1\n");
        HostRun run =
            layout.Run(ComponentLoad() + "load @PLUGIN@\n" + entry.firstInit +
                       "\n"
                       "log-lock-hold\n"
                       "block-next-log " +
                       entry.blocked +
                       "\n"
                       "async t GetUserID {\"idsdk\": 1, \"at\": \"t\"}\n"
                       "wait-log-lock-waiter\n" +
                       entry.replacement +
                       "\n"
                       "send a GetUserID {\"idsdk\": 1, \"at\": \"a\"}\n" +
                       (oldInComponent ? "component-unload\nmapped WexaHostComponentStandin\n" : "") +
                       "log-lock-release\n"
                       "join t\n" +
                       (oldInComponent ? "mapped WexaHostComponentStandin\n" : "") + "finalize\n");
        // A replacement that waited for the blocked call would never return: the host would hang
        // until its time-out ends it.
        ASSERT_TRUE(run.child.exited) << run.child.err;
        EXPECT_EQ(run.child.exitCode, 0) << run.child.err;
        ASSERT_EQ(run.Of("COMPONENT-LOADED", "ok").size(), 1u);
        ASSERT_EQ(run.Of("BLOCK-NEXT-LOG", "ok").size(), 1u);
        ASSERT_EQ(run.Of("LOG-LOCK-WAITER", "yes").size(), 1u);
        const std::vector<HostRecord> inits = run.Of("INIT");
        ASSERT_EQ(inits.size(), 2u);
        EXPECT_EQ(inits[1].number, 0);
        EXPECT_EQ(run.Reply("t"), kUserReply);
        EXPECT_EQ(run.Reply("a"), kUserReply);

        // Where the replacement returned, and which function took each line.
        size_t replaced = 0;
        for (size_t i = 0, seen = 0; i < run.records.size(); ++i) {
            if (run.records[i].kind == "INIT" && ++seen == 2) {
                replaced = i;
            }
        }
        std::vector<std::string> oldLines;
        std::vector<std::string> oldLinesLater;
        std::vector<std::string> newLinesLater;
        for (size_t i = 0; i < run.records.size(); ++i) {
            const HostRecord& record = run.records[i];
            if (record.kind == entry.oldKind) {
                (i > replaced ? oldLinesLater : oldLines).push_back(record.payload);
            }
            if (entry.newKind != nullptr && record.kind == entry.newKind && i > replaced) {
                newLinesLater.push_back(record.payload);
            }
        }
        // The old function took the blocked call's line, and no line once the replacement returned.
        EXPECT_EQ(CountContaining(oldLines, "msgData: {\"idsdk\": 1, \"at\": \"t\"}"), 1)
            << testing::PrintToString(oldLines);
        EXPECT_TRUE(oldLinesLater.empty()) << testing::PrintToString(oldLinesLater);
        if (entry.newKind != nullptr) {
            // The new function took the rest of the blocked request's lines and every later line.
            EXPECT_EQ(CountContaining(newLinesLater, "msgData: {\"idsdk\": 1, \"at\": \"t\"}"), 0)
                << testing::PrintToString(newLinesLater);
            EXPECT_EQ(CountContaining(newLinesLater, "msgData: {\"idsdk\": 1, \"at\": \"a\"}"), 1)
                << testing::PrintToString(newLinesLater);
            EXPECT_EQ(CountContaining(newLinesLater,
                                      "ProcessMessage_WexaSDKIdentityWrapper msg: 'GetUserID' result:"),
                      2)
                << testing::PrintToString(newLinesLater);
            EXPECT_EQ(CountContaining(newLinesLater, "Finalize_WexaSDKIdentityWrapper called"), 1)
                << testing::PrintToString(newLinesLater);
        }
        if (oldInComponent) {
            // The host's dlclose left the component mapped while the blocked call was inside it;
            // that call, the last one out, let it go.
            ASSERT_EQ(run.Of("COMPONENT-UNLOADED").size(), 1u);
            EXPECT_EQ(run.Of("COMPONENT-UNLOADED")[0].number, 0);
            const std::vector<HostRecord> mapped = run.Of("MAPPED");
            ASSERT_EQ(mapped.size(), 2u);
            EXPECT_EQ(mapped[0].tag, "yes");
            EXPECT_EQ(mapped[1].tag, "no");
        }
    }
}

TEST(PluginLogger, LevelsFilterAndTokensAreMasked) {
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    // Default level 4: no DEV or DEBUG line.
    HostRun run = layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
    for (const auto& log : run.Of("LOG")) {
        EXPECT_LE(std::stoi(log.tag), 4) << log.payload;
    }
    EXPECT_TRUE(run.Logged(4, "Got user_id {"));

    MarkerFile dev("/tmp/wexadev");
    run =
        layout.Run(Start() + "send u GetUserID {\"idsdk\": 1, \"access_token\": \"tok-0123456789abcdef\"}\n");
    EXPECT_TRUE(run.Logged(6,
                           "ProcessMessage_WexaSDKIdentityWrapper: msg: 'GetUserID' msgData: "
                           "{\"idsdk\": 1, \"access_token\": \"***\"}"));
    EXPECT_TRUE(run.Logged(6, "\"access_token\": \"***\""));
    EXPECT_TRUE(run.Logged(5, "IDSDK intialized"));
    for (const std::string& line : run.Logs()) {
        EXPECT_EQ(line.find("tok-0123456789abcdef"), std::string::npos) << line;
    }
}

// The host's log function takes one record per call: the pretty JSON of "GetUserID" reaches it as
// the plug-in composed it, with its line breaks.
TEST(PluginLogger, TheHostReceivesGetUserIDRecordsWithTheirLineBreaks) {
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    MarkerFile dev("/tmp/wexadev");
    HostRun run = layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
    ASSERT_EQ(run.Reply("u"), kUserReply);
    const std::string userInfo =
        "{\n"
        "    \"logged_in\": true,\n"
        "    \"provider_name\": \"Identity\",\n"
        "    \"user_id\": \"user-4711\"\n"
        "}";
    const std::vector<std::string> logs = run.Logs();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "4|Got user_id " + userInfo), 1)
        << testing::PrintToString(logs);
    EXPECT_EQ(std::count(logs.begin(), logs.end(),
                         std::string("6|ProcessMessage_WexaSDKIdentityWrapper msg: 'GetUserID' result: ") +
                             kUserReply),
              1)
        << testing::PrintToString(logs);
    for (const std::string& line : logs) {
        EXPECT_EQ(line.find("\\n"), std::string::npos) << line;
    }
}

TEST(PluginLifecycle, FinalizeTwiceAndMessagesAfterwards) {
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    HostRun run = layout.Run(Start() +
                             "send a GetUserID {\"idsdk\": 1}\n"
                             "mapped " +
                             layout.pluginDir +
                             "/libQvxIdentitySDK.so\n"
                             "finalize\n"
                             "mapped " +
                             layout.pluginDir +
                             "/libQvxIdentitySDK.so\n"
                             "finalize\n"
                             "send b GetUserID {\"idsdk\": 1}\n");
    ASSERT_EQ(run.Of("FINALIZE").size(), 2u);
    EXPECT_EQ(run.Of("FINALIZE")[0].number, 0);
    EXPECT_EQ(run.Of("FINALIZE")[1].number, 0);
    ASSERT_EQ(run.Of("MAPPED").size(), 2u);
    EXPECT_EQ(run.Of("MAPPED")[0].tag, "yes");
    EXPECT_EQ(run.Of("MAPPED")[1].tag, "no");  // finalisation unloaded the identity SDK
    EXPECT_EQ(run.Reply("b"), run.Reply("a"));
    EXPECT_NE(run.Reply("b").find("user-4711"), std::string::npos);
    // The host's function went with the logger: one Finalize line, nothing after it.
    EXPECT_EQ(CountContaining(run.Logs(), "Finalize_WexaSDKIdentityWrapper called"), 1);
    EXPECT_EQ(run.Logs().back(), "4|Finalize_WexaSDKIdentityWrapper called");
}

// The plug-in stays mapped once loaded: a host's dlclose neither unmaps it nor finalises it, and a
// later load and initialisation work as after the first load.
TEST(PluginLifecycle, UnloadAndReload) {
    PluginLayout layout;
    std::string sdk = layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    HostRun run = layout.Run(Start() +
                             "send a GetUserID {\"idsdk\": 1}\n"
                             "finalize\n"
                             "unload\n"
                             "mapped libWexaSDKIdentityWrapper\n" +
                             Start() +
                             "send b GetUserID {\"idsdk\": 1}\n"
                             // Unloaded without Finalize: nothing is finalised, the identity SDK
                             // stays loaded, and the host's function gets no line.
                             "unload\n"
                             "mapped libWexaSDKIdentityWrapper\n"
                             "mapped libQvxIdentitySDK\n" +
                             Start() + "send c GetUserID {\"idsdk\": 1}\nfinalize\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_EQ(run.child.exitCode, 0);
    ASSERT_EQ(run.Of("UNLOADED").size(), 2u);
    ASSERT_EQ(run.Of("MAPPED").size(), 3u);
    EXPECT_EQ(run.Of("MAPPED")[0].tag, "yes");
    EXPECT_EQ(run.Of("MAPPED")[1].tag, "yes");
    EXPECT_EQ(run.Of("MAPPED")[2].tag, "yes");
    EXPECT_EQ(run.Reply("a"), idwrappertest::kUserReply);
    EXPECT_EQ(run.Reply("b"), idwrappertest::kUserReply);
    EXPECT_EQ(run.Reply("c"), idwrappertest::kUserReply);
    EXPECT_EQ(CountContaining(layout.Journal(), "full init"), 3);
    EXPECT_EQ(CountContaining(layout.Journal(), "full deinit"), 3);
    // No log line reached the host between the second unload and the next initialisation.
    size_t secondUnload = 0;
    size_t nextLoad = 0;
    for (size_t i = 0; i < run.records.size(); ++i) {
        if (run.records[i].kind == "UNLOADED") {
            secondUnload = i;
        } else if (run.records[i].kind == "LOADED") {
            nextLoad = i;
        }
    }
    ASSERT_LT(secondUnload, nextLoad);
    for (size_t i = secondUnload; i < nextLoad; ++i) {
        EXPECT_NE(run.records[i].kind, "LOG") << run.records[i].payload;
    }
}

// A host component that brought a log function of its own unloads the plug-in without Finalize and
// then itself: the plug-in stays mapped, and so does the component for as long as its function is
// installed. A later host that initialises the plug-in without a log function (Initialize,
// InitializeEx with null, or with an address that is refused) keeps that function, whose code is
// still loaded, and gets its answers; its Finalize lets the component go. A later host that gives a
// function of its own lets it go at once. The component's function is never called once unloaded.
TEST(PluginLifecycle, AHostWithoutALoggerNeverReachesTheLogFunctionOfAnUnloadedHost) {
    const struct {
        const char* secondInit;
        bool keepsTheComponentsFunction;
    } cases[] = {
        {"init0", true},
        {"init-null", true},
        {"init {\"logger_fn\": \"0\"}", true},
        {"init {\"logger_fn\": \"@LOGGER@\"}", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.secondInit);
        PluginLayout layout;
        layout.PutSdk("full", layout.pluginDir);
        layout.Control("logged_in=1\n");
        HostRun run = layout.Run("load @PLUGIN@\n" + ComponentLoad() +
                                 "init {\"logger_fn\": \"@COMPONENT@\"}\n"
                                 "send a GetUserID {\"idsdk\": 1}\n"
                                 "unload\n"
                                 "component-unload\n"
                                 "mapped WexaHostComponentStandin\n"
                                 "load @PLUGIN@\n" +
                                 entry.secondInit +
                                 "\nsend b GetUserID {\"idsdk\": 1}\n"
                                 "mapped WexaHostComponentStandin\n"
                                 "finalize\n"
                                 "mapped WexaHostComponentStandin\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        EXPECT_EQ(run.child.exitCode, 0) << run.child.err;
        ASSERT_EQ(run.Of("COMPONENT-LOADED").size(), 1u);
        ASSERT_EQ(run.Of("COMPONENT-LOADED")[0].tag, "ok");
        ASSERT_EQ(run.Of("COMPONENT-UNLOADED").size(), 1u);
        EXPECT_EQ(run.Of("COMPONENT-UNLOADED")[0].number, 0);
        EXPECT_EQ(run.Reply("a"), kUserReply);
        EXPECT_EQ(run.Reply("b"), kUserReply);
        EXPECT_EQ(run.Of("FINALIZE").size(), 1u);
        // The host's dlclose left the component loaded while its function was installed; once the
        // function was replaced or finalised, the component really went.
        ASSERT_EQ(run.Of("MAPPED").size(), 3u);
        EXPECT_EQ(run.Of("MAPPED")[0].tag, "yes");
        EXPECT_EQ(run.Of("MAPPED")[1].tag, entry.keepsTheComponentsFunction ? "yes" : "no");
        EXPECT_EQ(run.Of("MAPPED")[2].tag, "no");

        // Who took the second host's lines: those after its load.
        size_t secondLoad = 0;
        for (size_t i = 0; i < run.records.size(); ++i) {
            if (run.records[i].kind == "LOADED") {
                secondLoad = i;
            }
        }
        std::vector<std::string> componentLines;
        std::vector<std::string> componentLinesLater;
        for (size_t i = 0; i < run.records.size(); ++i) {
            if (run.records[i].kind == "COMPONENT-LOG") {
                (i > secondLoad ? componentLinesLater : componentLines).push_back(run.records[i].payload);
            }
        }
        // The first host's function took the plug-in's lines.
        EXPECT_FALSE(componentLines.empty());
        if (entry.keepsTheComponentsFunction) {
            EXPECT_EQ(CountContaining(componentLinesLater, "Finalize_WexaSDKIdentityWrapper called"), 1)
                << testing::PrintToString(componentLinesLater);
            EXPECT_TRUE(run.Of("LOG").empty()) << testing::PrintToString(run.Logs());
        } else {
            EXPECT_TRUE(componentLinesLater.empty()) << testing::PrintToString(componentLinesLater);
            EXPECT_EQ(CountContaining(run.Logs(), "Finalize_WexaSDKIdentityWrapper called"), 1)
                << testing::PrintToString(run.Logs());
        }
    }
}

// Under ThreadSanitizer an ending process lets its other threads run on for a while (a second by
// default); a shorter while still overlaps the host's sending threads with exit.
static void ShortenThreadSanitizerExit(PluginLayout& layout) {
    const char* tsan = std::getenv("TSAN_OPTIONS");
    layout.env["TSAN_OPTIONS"] = std::string(tsan == nullptr ? "" : tsan) + ":atexit_sleep_ms=50";
}

// Host threads log through the installed function while the host, round after round, loads a
// component, installs the component's function, initialises without one, unloads the component and
// then replaces its function by its own. No call reaches unloaded code: the component stays loaded
// while its function is installed and goes once the replacement has returned and the host threads'
// calls still inside it (which the replacement does not wait for) have returned too; the process
// ends cleanly.
TEST(PluginLifecycle, LogFunctionsChangeWhileHostThreadsLog) {
    MarkerFile dev("/tmp/wexadev");  // every request logs: as many host calls as can be
    PluginLayout layout;
    ShortenThreadSanitizerExit(layout);
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    const int runs = qvtest::SanitizerScaled(10, 5);
    const int rounds = 10;
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE(i);
        std::string script = Start() +
                             "loop GetUserID {\"idsdk\": 1}\n"
                             "loop GetUserID {\"idsdk\": 1, \"access_token\": 1}\n";
        for (int round = 0; round < rounds; ++round) {
            script += ComponentLoad() +
                      "init {\"logger_fn\": \"@COMPONENT@\"}\n"
                      "repeat x 2 GetUserID {\"idsdk\": 1}\n"
                      "init0\n"
                      "init {}\n"
                      "component-unload\n"
                      "repeat y 2 GetUserID {\"idsdk\": 1}\n"
                      "mapped WexaHostComponentStandin\n"
                      "init {\"logger_fn\": \"@LOGGER@\"}\n"
                      "wait-unmapped WexaHostComponentStandin\n"
                      "repeat z 1 GetUserID {\"idsdk\": 1}\n";
        }
        script += "finalize\n";
        HostRun run = layout.Run(script);
        ASSERT_TRUE(run.child.exited) << run.child.err;
        EXPECT_EQ(run.child.exitCode, 0) << run.child.err;
        ASSERT_EQ(run.Of("COMPONENT-LOADED", "ok").size(), static_cast<size_t>(rounds));
        const std::vector<HostRecord> mapped = run.Of("MAPPED");
        const std::vector<HostRecord> unmapped = run.Of("UNMAPPED");
        ASSERT_EQ(mapped.size(), static_cast<size_t>(rounds));
        ASSERT_EQ(unmapped.size(), static_cast<size_t>(rounds));
        for (int round = 0; round < rounds; ++round) {
            EXPECT_EQ(mapped[round].tag, "yes") << round;
            EXPECT_EQ(unmapped[round].tag, "yes") << round;
        }
        // Every request was answered (what, depends on the sending threads' requests beside it).
        EXPECT_EQ(run.Of("REPLY", "z").size(), static_cast<size_t>(rounds));
        for (const auto& reply : run.Of("REPLY")) {
            EXPECT_FALSE(reply.isNull) << reply.tag;
        }
        EXPECT_FALSE(run.Of("COMPONENT-LOG").empty());
        EXPECT_FALSE(run.Of("LOG").empty());
        EXPECT_TRUE(run.Of("LOG-AT-EXIT").empty());
    }
}

// Four host threads send messages; the host stops starting new ones and unloads the plug-in at
// once, while calls are still running in it. The plug-in is never unmapped under them: no run
// crashes, and a reload after the unload answers as the first load did.
TEST(PluginLifecycle, UnloadWhileFourThreadsSendNeverCrashesAndAReloadWorks) {
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    // Under the sanitizers, where a run takes up to a second on a loaded machine, 20 runs: message
    // counts 1 to 20, both messages in turn.
    const int runs = qvtest::SanitizerScaled(200, 10);
    int racing = 0;
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE(i);
        HostRun run = layout.Run(Start() + "unload-racing 4 " + std::to_string(1 + i % 25) +
                                 (i % 2 == 0 ? " GetUserID {\"idsdk\": 1}\n" : " Nope {}\n") + Start() +
                                 "send after GetUserID {\"idsdk\": 1}\nfinalize\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        ASSERT_EQ(run.child.exitCode, 0) << run.child.err;
        ASSERT_EQ(run.Of("UNLOADED").size(), 1u);
        ASSERT_EQ(run.Of("SENT").size(), 1u);
        EXPECT_EQ(run.Reply("after"), idwrappertest::kUserReply);
        ASSERT_EQ(run.Of("FINALIZE").size(), 1u);
        EXPECT_EQ(run.Of("FINALIZE")[0].number, 0);
        racing += run.Of("SENT")[0].number > 1 + i % 25 ? 1 : 0;
    }
    // Calls were in flight at the unload in some runs at least (messages sent after the count).
    EXPECT_GT(racing, 0);
}

TEST(PluginLifecycle, ProcessEndWithoutFinalizeNeverCallsTheHost) {
    MarkerFile dev("/tmp/wexadev");
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    HostRun run = layout.Run(Start() + "send a GetUserID {\"idsdk\": 1}\nexit-now\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_EQ(run.child.exitCode, 0);
    EXPECT_NE(run.Reply("a").find("user-4711"), std::string::npos);
    EXPECT_TRUE(run.Of("LOG-AT-EXIT").empty());
    EXPECT_EQ(CountContaining(layout.Journal(), "full deinit"), 1);
}

TEST(PluginLocator, HighestEmbeddedVersionWinsThenThePlace) {
    const struct {
        const char* name;
        const char* besidePlugin;  // stand-in variants, null for none
        const char* besideHost;
        const char* chosen;
    } cases[] = {
        {"newer beside the host", "v2", "v3", "v3"},
        {"newer beside the plug-in", "v3", "v2", "v3"},
        {"equal versions: the plug-in's folder", "v2", "v2b", "v2"},
        {"a copy without version loses", "full", "v2", "v2"},
        {"only beside the host", nullptr, "v2", "v2"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        PluginLayout layout;
        if (entry.besidePlugin != nullptr) {
            layout.PutSdk(entry.besidePlugin, layout.pluginDir);
        }
        if (entry.besideHost != nullptr) {
            layout.PutSdk(entry.besideHost, layout.hostDir);
        }
        HostRun run =
            layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\nsend v GetUserID {\"idsdk\": 1}\n");
        std::vector<std::string> journal = layout.Journal();
        ASSERT_FALSE(journal.empty());
        for (const std::string& line : journal) {
            EXPECT_EQ(line.substr(0, line.find(' ')), entry.chosen) << line;
        }
        EXPECT_EQ(CountContaining(journal, " init"), 2);
    }
}

TEST(PluginLocator, CopiesOthersCouldHaveWrittenAreSkipped) {
    const struct {
        const char* name;
        void (*spoil)(const std::string& file);
        const char* reason;
    } cases[] = {
        {"group-writable", [](const std::string& file) { ::chmod(file.c_str(), 0775); },
         "is writable by group or others"},
        {"world-writable", [](const std::string& file) { ::chmod(file.c_str(), 0757); },
         "is writable by group or others"},
        {"owned by another user",
         [](const std::string& file) { ASSERT_EQ(::chown(file.c_str(), 4321, 4321), 0); },
         "is owned by another user (4321)"},
        {"a link to a copy another user owns",
         [](const std::string& file) {
             std::string target = file + ".real";
             ASSERT_EQ(::rename(file.c_str(), target.c_str()), 0);
             ASSERT_EQ(::chown(target.c_str(), 4321, 4321), 0);
             ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
         },
         "is owned by another user (4321)"},
        {"a FIFO",
         [](const std::string& file) {
             ASSERT_EQ(::unlink(file.c_str()), 0);
             ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
         },
         "is not a regular file"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Alone beside the plug-in: nothing is loaded and the request fails.
        PluginLayout alone;
        alone.Control("logged_in=1\n");
        entry.spoil(alone.PutSdk("full", alone.pluginDir));
        HostRun run = alone.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        EXPECT_EQ(run.Reply("u"), "{\n    \"_returnCode\": 2000\n}");
        EXPECT_TRUE(alone.Journal().empty());
        EXPECT_TRUE(run.Logged(3, entry.reason)) << testing::PrintToString(run.Logs());
        EXPECT_TRUE(run.Logged(2, "so it is not loaded")) << testing::PrintToString(run.Logs());

        // Beside a sound copy elsewhere: the sound one is taken, even when it is older.
        PluginLayout both;
        both.Control("logged_in=1\n");
        entry.spoil(both.PutSdk("v3", both.pluginDir));
        both.PutSdk("v2", both.hostDir);
        run = both.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
        EXPECT_NE(run.Reply("u").find("user-4711"), std::string::npos);
        ASSERT_FALSE(both.Journal().empty());
        EXPECT_EQ(both.Journal()[0].rfind("v2 ", 0), 0u);
    }
}

TEST(PluginAttacker, AnyBytesAsRequestGiveAWholeReply) {
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    const std::string hostile[] = {
        std::string(200000, '['),
        std::string(100000, '{'),
        "{\"idsdk\": {\"idsdk\": [" + std::string(5000, '[') + "]}}",
        "{\"idsdk\": 1, \"x\": \"\xFF\xFE\xC3\"}",
        "{\"idsdk\": 1, \"_timeout\": 1e308, \"pid\": -1e308, \"wait\": \"x\"}",
        "{\"idsdk\": 1, \"zephyl_env\": \"\\u0000stg\"}",
        "{\"a\\u0000b\": 1, \"\": 2, \"idsdk\": null}",
        "\"just a string\"",
        "{\"x\": \"" + std::string(1 << 20, 'x') + "\"}",
    };
    std::string script = Start();
    for (size_t i = 0; i < sizeof hostile / sizeof hostile[0]; ++i) {
        script += "send g" + std::to_string(i) + " GetUserID " + hostile[i] + "\n";
        script += "send l" + std::to_string(i) + " Login " + hostile[i] + "\n";
    }
    HostRun run = layout.Run(script);
    ASSERT_TRUE(run.child.exited) << run.child.err;
    EXPECT_EQ(run.child.exitCode, 0);
    for (const auto& reply : run.Of("REPLY")) {
        SCOPED_TRACE(reply.tag);
        ASSERT_FALSE(reply.isNull);
        EXPECT_EQ(reply.payload.rfind("{\n", 0), 0u);
        EXPECT_NE(reply.payload.find("\n    \"_returnCode\": "), std::string::npos);
        EXPECT_EQ(reply.payload.back(), '}');
        // The reply is whole JSON: plain ASCII, parsed back by the library itself.
        for (char c : reply.payload) {
            EXPECT_GT(static_cast<unsigned char>(c), 0u);
            EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
        }
    }
    EXPECT_EQ(run.Of("REPLY").size(), 2 * sizeof hostile / sizeof hostile[0]);
}

// The host ends the process while another thread keeps sending "GetUserID": the plug-in's exit
// handler stops new requests, lets the running ones finish and shuts the host's log function off
// before it returns, and never unloads the identity SDK under a thread. No run crashes, and the
// host's function is never called once the plug-in's exit handler has returned.
TEST(PluginLifecycle, ExitWhileAnotherThreadSendsMessages) {
    MarkerFile dev("/tmp/wexadev");  // every request logs: as many host calls as can be
    PluginLayout layout;
    ShortenThreadSanitizerExit(layout);
    layout.PutSdk("full", layout.pluginDir);
    layout.Control("logged_in=1\n");
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        HostRun run = layout.Run(Start() +
                                 "loop GetUserID {\"idsdk\": 1}\n"
                                 "loop GetUserID {\"idsdk\": 1, \"access_token\": 1}\n"
                                 "exit-racing " +
                                 std::to_string(1 + 3 * (i % 10)) + "\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        EXPECT_EQ(run.child.exitCode, 0);
        EXPECT_TRUE(run.Of("LOG-AT-EXIT").empty());
        EXPECT_FALSE(run.Of("LOG").empty());
    }
}

namespace {

// The library the "withdep" identity SDK build needs, as built and as another user would plant it.
const std::string kDependency = "libQvxSSOClientStandinDep.so";
const std::string kBuiltDependency = std::string(QV_STANDIN_MODULE_DIR) + "/" + kDependency;
const std::string kPlantedDependency = std::string(QV_STANDIN_MODULE_DIR) + "/planted/" + kDependency;

}  // namespace

// The libraries the identity SDK takes from its own folders pass the rule the SDK passes, and a
// folder searched for them must be one nobody else may add to, sticky or not. A library another user
// could have planted never runs.
TEST(PluginLocator, TheIdentitySdksLibrariesPassTheSameRule) {
    const struct {
        const char* name;
        void (*arrange)(const PluginLayout& layout);
        const char* refusal;  // null: loads
    } cases[] = {
        {"its own library beside it",
         [](const PluginLayout& layout) {
             qvtest::CopyFile(kBuiltDependency, layout.pluginDir + "/" + kDependency);
         },
         nullptr},
        {"a library of another user beside it",
         [](const PluginLayout& layout) {
             qvtest::CopyFile(kPlantedDependency, layout.pluginDir + "/" + kDependency);
             ASSERT_EQ(::chown((layout.pluginDir + "/" + kDependency).c_str(), 4321, 4321), 0);
         },
         "which is owned by another user (4321)"},
        {"a library others may write beside it",
         [](const PluginLayout& layout) {
             qvtest::CopyFile(kPlantedDependency, layout.pluginDir + "/" + kDependency);
             ASSERT_EQ(::chmod((layout.pluginDir + "/" + kDependency).c_str(), 0666), 0);
         },
         "which is writable by group or others"},
        {"in a sticky folder, a library another user planted beside it",
         [](const PluginLayout& layout) {
             ASSERT_EQ(::chmod(layout.pluginDir.c_str(), 01777), 0);
             qvtest::CopyFile(kPlantedDependency, layout.pluginDir + "/" + kDependency);
             ASSERT_EQ(::chown((layout.pluginDir + "/" + kDependency).c_str(), 4321, 4321), 0);
         },
         "for the libraries of"},
        {"in a sticky folder, no library beside it yet",
         [](const PluginLayout& layout) { ASSERT_EQ(::chmod(layout.pluginDir.c_str(), 01777), 0); },
         "for the libraries of"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        PluginLayout layout;
        layout.Control("logged_in=1\n");
        layout.env["QV_IDSDK_STANDIN_LOADED"] = layout.root + "/planted-ran";
        layout.PutSdk("withdep", layout.pluginDir);
        entry.arrange(layout);
        HostRun run = layout.Run(Start() + "send u GetUserID {\"idsdk\": 1}\n");
        ASSERT_TRUE(run.child.exited) << run.child.err;
        EXPECT_FALSE(qvtest::PathExists(layout.root + "/planted-ran")) << "a planted library ran";
        if (entry.refusal == nullptr) {
            EXPECT_EQ(run.Reply("u"), idwrappertest::kUserReply);
            EXPECT_EQ(CountContaining(layout.Journal(),
                                      "withdep dependency " + layout.pluginDir + "/" + kDependency),
                      1);
        } else {
            EXPECT_EQ(run.Reply("u"), "{\n    \"_returnCode\": 2000\n}");
            EXPECT_TRUE(layout.Journal().empty());
            EXPECT_TRUE(run.Logged(2, entry.refusal)) << testing::PrintToString(run.Logs());
            EXPECT_TRUE(run.Logged(2, "so it is not loaded")) << testing::PrintToString(run.Logs());
        }
    }
}

// The host holds an identity SDK under the very name the plug-in checks, and the file behind the
// name has since been replaced: the loader answers the plug-in with the object it holds, which is
// not the file the plug-in checked, so the plug-in does not use it.
TEST(PluginLocator, AnObjectHeldUnderTheCheckedNameThatIsNotTheCheckedFileIsNotUsed) {
    PluginLayout layout;
    layout.Control("logged_in=1\n");
    const std::string sdk = layout.PutSdk("v2", layout.pluginDir);
    const std::string staged = layout.PutSdk("v3", layout.root);
    HostRun run = layout.Run("sdk-load " + sdk + "\nrename " + staged + " " + sdk + "\n" + Start() +
                             "send u GetUserID {\"idsdk\": 1}\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    ASSERT_EQ(run.Of("RENAMED").size(), 1u);
    EXPECT_EQ(run.Of("RENAMED")[0].tag, "ok");
    EXPECT_EQ(run.Reply("u"), "{\n    \"_returnCode\": 2000\n}");
    EXPECT_TRUE(run.Logged(2, "The loaded object is not the checked file " + sdk))
        << testing::PrintToString(run.Logs());
    EXPECT_TRUE(layout.Journal().empty()) << "the object the host held was used";
}
