// "Login": logging in and out, the wait for the change, and its cancellation from a second host
// thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// DEBUG lines are wanted: the wait reports through them.
PluginLayout DebugLayout(const std::string& control) {
    qvtest::WriteFile("/tmp/wexadebug", "");
    PluginLayout layout;
    layout.PutSdk("full", layout.pluginDir);
    layout.Control(control);
    return layout;
}

}  // namespace

TEST(PluginLogin, LoginWaitsForTheUserAndReadsIt) {
    PluginLayout layout = DebugLayout("login_delay_ms=300\n");
    HostRun run = layout.Run(Start() + "send l Login {\"idsdk\": 1, \"wait\": 120000}\n");
    EXPECT_EQ(run.Reply("l"), kUserReply);
    ASSERT_EQ(run.Of("REPLY", "l").size(), 1u);
    EXPECT_GE(run.Of("REPLY", "l")[0].number, 290);
    // Ended by the signed-in user, not by sitting out the wait.
    EXPECT_LT(run.Of("REPLY", "l")[0].number, 60000);
    EXPECT_TRUE(run.Logged(5, "IDSDKWrapper::Login: waiting for login to complete"));
    EXPECT_TRUE(run.Logged(5, "IDSDKWrapper::Login: login to completed in"));
    std::vector<std::string> journal = layout.Journal();
    EXPECT_EQ(CountContaining(journal, "full login"), 1);
    EXPECT_EQ(CountContaining(journal, "full deinit"), 1);
}

TEST(PluginLogin, LoginThatNeverCompletesEndsAtItsWait) {
    PluginLayout layout = DebugLayout("login_delay_ms=-1\n");
    HostRun run = layout.Run(Start() + "send l Login {\"idsdk\": 1, \"wait\": 400}\n");
    EXPECT_EQ(run.Reply("l"), "{\n    \"_returnCode\": 0\n}");
    EXPECT_GE(run.Of("REPLY", "l")[0].number, 390);
    EXPECT_TRUE(run.Logged(5, "IDSDKWrapper::Login: login to completed in"));
    EXPECT_TRUE(run.Logged(2, "IDSDKWrapper::GetUserID user is not logged in yet"));

    // A login that could not start answers its status with the request, as a failed logout does.
    PluginLayout failing = DebugLayout("login=3004\n");
    run = failing.Run(Start() + "send l Login {\"idsdk\": 1}\n");
    EXPECT_EQ(run.Reply("l"), "{\n    \"_returnCode\": 3004,\n    \"idsdk\": 1\n}");
    EXPECT_TRUE(run.Logged(2, "IDSDKWrapper: idsdk_login failed with 3004"));
    EXPECT_EQ(CountContaining(failing.Journal(), "full get_user_info"), 0);
}

TEST(PluginLogin, CancelFromASecondThreadEndsTheWait) {
    // The cancel is sent once the Login has started (idsdk_login entered and let go): a cancel that
    // came before would belong to no Login. The pause after the release lets the Login reach its
    // wait first on most runs; a cancel that still comes sooner is kept for the wait.
    const std::string gate = qvtest::MakeTempDir("/tmp");
    ASSERT_EQ(::mkfifo((gate + "/release").c_str(), 0600), 0);
    PluginLayout layout = DebugLayout("login_delay_ms=-1\nlogin_gate=" + gate + "\n");
    // No "wait": the login would wait without limit, testing once a second.
    HostRun run = layout.Run(Start() +
                             "async waiting Login {\"idsdk\": 1}\n"
                             "wait-file " +
                             gate +
                             "/entered\n"
                             "release " +
                             gate +
                             "/release\n"
                             "sleep 400\n"
                             "send cancel Login {\"idsdk\": 1, \"_cancel\": true}\n"
                             "join waiting\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    ASSERT_EQ(run.Of("WAITED", "yes").size(), 1u);
    EXPECT_EQ(run.Reply("cancel"), "{\n    \"_cancel\": true,\n    \"_returnCode\": 0,\n    \"idsdk\": 1\n}");
    EXPECT_EQ(run.Reply("waiting"), "{\n    \"_returnCode\": 0\n}");
    // Ended by the cancel: without one this login would never end.
    EXPECT_LT(run.Of("REPLY", "waiting")[0].number, 60000);
    EXPECT_TRUE(run.Logged(5, "IDSDKWrapper: Cancelling wait"));
    EXPECT_TRUE(run.Logged(5, "IDSDKWrapper::Login: login to cancelled in"));
    // The cancel touched nothing of the identity SDK: one initialisation, undone once, at the end
    // of the waiting request.
    std::vector<std::string> journal = layout.Journal();
    EXPECT_EQ(CountContaining(journal, "full init"), 1);
    EXPECT_EQ(CountContaining(journal, "full deinit"), 1);
    EXPECT_EQ(journal.back(), "full deinit");
}

TEST(PluginLogin, CancelWithoutIdsdkCancelsNothing) {
    PluginLayout layout = DebugLayout("login_delay_ms=-1\n");
    HostRun run = layout.Run(Start() +
                             "async waiting Login {\"idsdk\": 1, \"wait\": 1500}\n"
                             "sleep 200\n"
                             "send cancel Login {\"_cancel\": 1}\n"
                             "join waiting\n");
    EXPECT_EQ(run.Reply("cancel"), "{\n    \"_cancel\": 1,\n    \"_returnCode\": 8\n}");
    EXPECT_GE(run.Of("REPLY", "waiting")[0].number, 1400);
    EXPECT_TRUE(run.Logged(5, "IDSDKWrapper::Login: login to completed in"));
}

TEST(PluginLogin, LogoutAnswersTheRequestWithItsStatus) {
    const struct {
        const char* name;
        const char* control;
        int code;
    } cases[] = {{"logout works", "logged_in=1\nlogout_delay_ms=100\n", 0},
                 {"logout fails", "logged_in=1\nlogout=3004\n", 3004}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        PluginLayout layout = DebugLayout(entry.control);
        HostRun run =
            layout.Run(Start() + "send l Login {\"idsdk\": 1, \"logged_in\": false, \"wait\": 3000}\n");
        EXPECT_EQ(run.Reply("l"),
                  "{\n    \"_returnCode\": " + std::to_string(entry.code) +
                      ",\n    \"idsdk\": 1,\n    \"logged_in\": false,\n    \"wait\": 3000\n}");
        std::vector<std::string> journal = layout.Journal();
        EXPECT_EQ(CountContaining(journal, "full logout 0x10000000"), 1);
        EXPECT_EQ(CountContaining(journal, "get_user_info"), 0);
        EXPECT_EQ(CountContaining(journal, "full deinit"), 1);
    }
}

TEST(PluginLogin, NothingToChangeReadsTheUser) {
    // Logged out and asked to log out: neither login nor logout.
    PluginLayout layout = DebugLayout("");
    HostRun run = layout.Run(Start() + "send l Login {\"idsdk\": 1, \"logged_in\": 0}\n");
    EXPECT_EQ(run.Reply("l"), "{\n    \"_returnCode\": 0\n}");
    std::vector<std::string> journal = layout.Journal();
    EXPECT_EQ(CountContaining(journal, "full login"), 0);
    EXPECT_EQ(CountContaining(journal, "full logout"), 0);

    // Logged in and asked to log in: the user, with the token when asked for.
    PluginLayout in = DebugLayout("logged_in=1\n");
    run = in.Run(Start() + "send l Login {\"idsdk\": 1, \"logged_in\": true, \"access_token\": 1}\n");
    EXPECT_NE(run.Reply("l").find("\"access_token\": \"tok-0123456789abcdef\""), std::string::npos);
    EXPECT_EQ(CountContaining(in.Journal(), "full login"), 0);
}

// The stop flag belongs to the request: a "_cancel" that comes while idsdk_login is still running
// ends that Login at the first test of its wait. Without "wait" and with a user who never gets
// logged in, a lost cancel would hold the Login (and the host) until the run's time-out.
TEST(PluginLogin, CancelWhileTheLoginStartsEndsItAtOnce) {
    const std::string gate = qvtest::MakeTempDir("/tmp");
    ASSERT_EQ(::mkfifo((gate + "/release").c_str(), 0600), 0);
    PluginLayout layout = DebugLayout("login_delay_ms=-1\nlogin_gate=" + gate + "\n");
    HostRun run = layout.Run(Start() +
                             "async waiting Login {\"idsdk\": 1}\n"
                             "wait-file " +
                             gate +
                             "/entered\n"
                             "send cancel Login {\"idsdk\": 1, \"_cancel\": true}\n"
                             "release " +
                             gate +
                             "/release\n"
                             "join waiting\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    ASSERT_EQ(run.Of("WAITED", "yes").size(), 1u);
    EXPECT_EQ(run.Reply("cancel"), "{\n    \"_cancel\": true,\n    \"_returnCode\": 0,\n    \"idsdk\": 1\n}");
    EXPECT_EQ(run.Reply("waiting"), "{\n    \"_returnCode\": 0\n}");
    EXPECT_TRUE(run.Logged(5, "IDSDKWrapper::Login: login to cancelled in"));
    // The wait tested once: one reading of the state after the login, then the user's.
    std::vector<std::string> journal = layout.Journal();
    EXPECT_EQ(CountContaining(journal, "full login"), 1);
    EXPECT_EQ(CountContaining(journal, "full deinit"), 1);
}

// A "_cancel" before any Login is not kept for the next one: each Login starts with its own
// clear flag and waits as asked.
TEST(PluginLogin, CancelBeforeALoginDoesNotStopIt) {
    PluginLayout layout = DebugLayout("login_delay_ms=200\n");
    HostRun run = layout.Run(Start() +
                             "send cancel Login {\"idsdk\": 1, \"_cancel\": true}\n"
                             "send l Login {\"idsdk\": 1, \"wait\": 60000}\n");
    EXPECT_EQ(run.Reply("l"), kUserReply);
    EXPECT_TRUE(run.Logged(5, "IDSDKWrapper::Login: login to completed in"));
    EXPECT_FALSE(run.Logged(5, "IDSDKWrapper::Login: login to cancelled in"));
}

// Finalize waits for the request in flight (telling it to stop waiting) before it unloads the
// identity SDK: the Login ends its wait as cancelled and undoes its initialisation, and only then
// is the SDK gone. Unloaded under the waiting Login, the host would crash at the Login's next test.
TEST(PluginLogin, FinalizeWaitsForTheLoginInFlight) {
    const std::string gate = qvtest::MakeTempDir("/tmp");
    ASSERT_EQ(::mkfifo((gate + "/release").c_str(), 0600), 0);
    PluginLayout layout = DebugLayout("login_delay_ms=-1\nlogin_gate=" + gate + "\n");
    HostRun run = layout.Run(Start() +
                             "async waiting Login {\"idsdk\": 1}\n"
                             "wait-file " +
                             gate +
                             "/entered\n"
                             "release " +
                             gate +
                             "/release\n"
                             "finalize\n"
                             "mapped " +
                             layout.pluginDir +
                             "/libQvxIdentitySDK.so\n"
                             "join waiting\n");
    ASSERT_TRUE(run.child.exited) << run.child.err;
    ASSERT_EQ(run.Of("FINALIZE").size(), 1u);
    EXPECT_EQ(run.Of("FINALIZE")[0].number, 0);
    EXPECT_EQ(run.Reply("waiting"), "{\n    \"_returnCode\": 0\n}");
    EXPECT_TRUE(run.Logged(5, "IDSDKWrapper::Login: login to cancelled in"));
    ASSERT_EQ(run.Of("MAPPED").size(), 1u);
    EXPECT_EQ(run.Of("MAPPED")[0].tag, "no");
    EXPECT_EQ(layout.Journal().back(), "full deinit");
}
