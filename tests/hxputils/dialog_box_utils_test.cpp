#include "dialog_box_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "standin_records.h"
#include "test_files.h"

namespace {

using Quorvex::HXPUtils::DialogBoxUtils::Display;

// The zenity stand-in first on PATH, recording every start; environment put back afterwards.
class ZenityBoxTest : public testing::Test {
protected:
    // Each test gets its own folder, so the log holds only that test's starts; the old PATH is
    // kept to be put back in TearDown.
    void SetUp() override {
        folder = qvtest::MakeTempDir();
        log = folder + "/zenity.log";
        savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", (std::string(QV_STANDIN_DIR) + ":" + savedPath).c_str(), 1);
        setenv("QV_ZENITY_LOG", log.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        // Tests set these for single runs; clearing them keeps one test's probe output or exit
        // status from reaching the next.
        for (const char* name : {"QV_ZENITY_LOG", "QV_ZENITY_VERSION", "QV_ZENITY_EXIT"}) {
            unsetenv(name);
        }
    }

    // Both callbacks only count their calls, so a test can check which way Display went and how
    // often; no test here looks at the two trailing texts.
    void Show(const std::string& title, const std::string& header, const std::string& message,
              const std::string& okLabel) {
        Display(
            title, header, message, okLabel, [this] { ++okCalls; }, [this] { ++noZenityCalls; }, "ignored",
            "also ignored");
    }

    std::vector<qvtest::StandinRecord> Records() const { return qvtest::ReadStandinRecords(log); }

    std::string folder;
    std::string log;
    std::string savedPath;
    int okCalls = 0;
    int noZenityCalls = 0;
};

// Exactly two starts: the probe with no other argument, then the box, whose header is wrapped in
// bold tags and set apart from the message by a blank line while the message's own markup passes
// unchanged.
TEST_F(ZenityBoxTest, ProbeThenBoxWithExactArguments) {
    Show("Installer error", "Something failed", "See <a href=\"https://www.quorvex.example\">support</a>",
         "OK");
    EXPECT_EQ(okCalls, 1);
    EXPECT_EQ(noZenityCalls, 0);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Args(), std::vector<std::string>{"--version"});
    EXPECT_EQ(records[1].Args(),
              (std::vector<std::string>{
                  "--error", "--width=400", "--height=170", "--title=Installer error",
                  "--text=<b>Something failed</b>\n\nSee <a href=\"https://www.quorvex.example\">support</a>",
                  "--ok-label=OK"}));
}

TEST_F(ZenityBoxTest, TextsReachZenityLiterallyAndRunNothing) {
    const std::string marker = folder + "/ran";
    // Quotes, a variable, both forms of command substitution and shell operators: had any text
    // reached a shell, the marker would exist or the recorded arguments would differ.
    const std::string title = "it's \"quoted\" $HOME \\ ;|&";
    const std::string header = "$(touch " + marker + ")";
    const std::string message = "`touch " + marker + "`\nsecond line <i>'single'</i> > <";
    const std::string okLabel = "\"; touch " + marker + "; echo \"";
    Show(title, header, message, okLabel);
    EXPECT_EQ(okCalls, 1);
    EXPECT_FALSE(qvtest::PathExists(marker));
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].Args(), (std::vector<std::string>{
                                     "--error", "--width=400", "--height=170", "--title=" + title,
                                     "--text=<b>" + header + "</b>\n\n" + message, "--ok-label=" + okLabel}));
}

TEST_F(ZenityBoxTest, EmptyTextsStillGiveEveryArgument) {
    // Empty texts drop no option: each still appears with an empty value, and the text is just the
    // empty bold tags and the blank line.
    Show("", "", "", "");
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].Args(), (std::vector<std::string>{"--error", "--width=400", "--height=170",
                                                           "--title=", "--text=<b></b>\n\n", "--ok-label="}));
}

TEST_F(ZenityBoxTest, BoxClosedOtherwiseCallsNothing) {
    // The box exits with status 1; zenity was present, so neither callback may run.
    setenv("QV_ZENITY_EXIT", "1", 1);
    Show("t", "h", "m", "OK");
    EXPECT_EQ(okCalls, 0);
    EXPECT_EQ(noZenityCalls, 0);
    // The probe's own status does not matter: the box was still shown.
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(ZenityBoxTest, AnyProbeOutputCountsAsZenityPresent) {
    // A single space and a 300-byte version both count; only empty probe output means no zenity.
    for (const std::string& version : {std::string(" "), std::string(300, 'v')}) {
        SCOPED_TRACE(version.size());
        setenv("QV_ZENITY_VERSION", version.c_str(), 1);
        // Reset each round so the count checks that round alone; the four records are probe and
        // box for each round.
        okCalls = 0;
        Show("t", "h", "m", "OK");
        EXPECT_EQ(okCalls, 1);
        EXPECT_EQ(noZenityCalls, 0);
    }
    EXPECT_EQ(Records().size(), 4u);
}

TEST_F(ZenityBoxTest, SilentProbeMeansNoZenityAndNoBox) {
    // An empty value, not an unset variable, makes the probe print nothing, and Display stops
    // after it.
    setenv("QV_ZENITY_VERSION", "", 1);
    Show("t", "h", "m", "OK");
    EXPECT_EQ(noZenityCalls, 1);
    EXPECT_EQ(okCalls, 0);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Args(), std::vector<std::string>{"--version"});
}

TEST_F(ZenityBoxTest, MissingZenityMeansNoZenity) {
    const std::string empty = qvtest::MakeTempDir();
    setenv("PATH", empty.c_str(), 1);
    Show("t", "h", "m", "OK");
    EXPECT_EQ(noZenityCalls, 1);
    EXPECT_EQ(okCalls, 0);

    // A file named zenity that cannot be executed is no zenity either.
    qvtest::WriteFile(empty + "/zenity", "not a program", 0644);
    Show("t", "h", "m", "OK");
    EXPECT_EQ(noZenityCalls, 2);
    EXPECT_TRUE(Records().empty());
}

TEST_F(ZenityBoxTest, BoxWhoseEndCannotBeSeenIsNotConfirmed) {
    // With SIGCHLD ignored the system reaps zenity itself: the box is shown, the call returns, and
    // nothing claims that its button was pressed.
    signal(SIGCHLD, SIG_IGN);
    Show("t", "h", "m", "OK");
    // Put back right after the call so later tests see the default handling.
    signal(SIGCHLD, SIG_DFL);
    EXPECT_EQ(okCalls, 0);
    EXPECT_EQ(noZenityCalls, 0);
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(ZenityBoxTest, ZenityGetsNoDescriptorMarkedCloseOnExec) {
    // One descriptor each way: the plain one must reach both zenity starts, the close-on-exec one
    // neither.
    const int inherited = open("/dev/null", O_RDONLY);
    const int closedOnExec = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(inherited, 0);
    ASSERT_GE(closedOnExec, 0);
    std::set<std::string> expected;
    // The expected set is every descriptor listed under /proc/self/fd that lacks FD_CLOEXEC at
    // this moment.
    for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/fd")) {
        const std::string name = entry.path().filename().string();
        const int flags = fcntl(std::stoi(name), F_GETFD);
        if (flags != -1 && (flags & FD_CLOEXEC) == 0)
            expected.insert(name);
    }
    // Proves the scan saw the plain descriptor, so the comparison below is not against an empty or
    // partial set.
    ASSERT_EQ(expected.count(std::to_string(inherited)), 1u);

    Show("t", "h", "m", "OK");
    close(inherited);
    close(closedOnExec);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    // The probe's standard output is the pipe it is read through; no other descriptor is added.
    for (const auto& record : records) {
        // Each start's recorded descriptors must match the set exactly, no more and no fewer.
        const auto fds = record.Values("fd");
        EXPECT_EQ(std::set<std::string>(fds.begin(), fds.end()), expected);
    }
}

TEST_F(ZenityBoxTest, EmptyCallbacksAreTheCallersError) {
    // With a silent probe the empty no-zenity callback is the one invoked, and calling an empty
    // std::function throws std::bad_function_call, which Display lets out.
    setenv("QV_ZENITY_VERSION", "", 1);
    EXPECT_THROW(Display(
                     "t", "h", "m", "OK", [] {}, std::function<void()>(), "", ""),
                 std::bad_function_call);
    unsetenv("QV_ZENITY_VERSION");
    // With the default probe output the box is shown and ends normally, so the empty ok callback
    // is the one invoked.
    EXPECT_THROW(Display(
                     "t", "h", "m", "OK", std::function<void()>(), [] {}, "", ""),
                 std::bad_function_call);
}

}  // namespace

namespace {

// A zenity that answers the probe and is gone when the box is to be started: the box cannot be
// shown, so the texts go the other way.
TEST_F(ZenityBoxTest, BoxThatCannotBeStartedFallsBackToTheOtherWay) {
    const std::string own = folder + "/bin";
    // The script answers the probe and then deletes itself, so the box start finds nothing to run;
    // PATH holds only this folder, so no other zenity takes its place.
    qvtest::WriteFile(own + "/zenity", "#!/bin/sh\necho 3.42.1\n/bin/rm -f \"$0\"\n", 0755);
    setenv("PATH", own.c_str(), 1);
    Show("Title", "Header", "Message", "OK");
    EXPECT_FALSE(qvtest::PathExists(own + "/zenity")) << "the probe did not run";
    EXPECT_EQ(noZenityCalls, 1);
    EXPECT_EQ(okCalls, 0);
}

// Each text too long for one argument is cut, keeping its start and whole characters, and the box
// still opens.
TEST_F(ZenityBoxTest, TextsTooLongForOneArgumentAreCut) {
    const size_t kLimit = 128 * 1024;  // one argument, terminator included
    std::string threeByte;
    // Stops at the first multiple of three at or past kLimit + 10, which is 131082 bytes or 43694
    // characters, so title and label must be cut inside the run of three-byte characters.
    while (threeByte.size() < kLimit + 10) {
        threeByte += "\u20ac";  // three bytes each
    }
    // The message is one-byte text, so only title and label test cutting between whole characters.
    Show(threeByte, "Header", std::string(kLimit + 5, 'm'), threeByte);
    EXPECT_EQ(okCalls, 1);
    EXPECT_EQ(noZenityCalls, 0);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    const std::vector<std::string> args = records[1].Args();
    ASSERT_EQ(args.size(), 6u);
    const std::string fullText = "--text=<b>Header</b>\n\n" + std::string(kLimit + 5, 'm');
    const struct {
        std::string full;
        std::string shown;
    } cut[] = {
        {"--title=" + threeByte, args[3]},
        {fullText, args[4]},
        {"--ok-label=" + threeByte, args[5]},
    };
    for (const auto& c : cut) {
        // At most kLimit - 1 = 131071 bytes leaves room for the terminator, and more than kLimit -
        // 4 drops at most one character beyond that. Example: "--title=" is 8 bytes and 8 + 3 ×
        // 43687 = 131069 is the longest whole-character prefix that fits.
        EXPECT_LE(c.shown.size(), kLimit - 1);
        EXPECT_GT(c.shown.size(), kLimit - 4);
        EXPECT_EQ(c.full.compare(0, c.shown.size(), c.shown), 0);
        // The first dropped byte must not be a continuation byte (10xxxxxx), so the kept part ends
        // between characters.
        EXPECT_NE(static_cast<unsigned char>(c.full[c.shown.size()]) & 0xC0, 0x80);
    }
    // The text argument is one-byte throughout, so it is cut to exactly 131071 bytes.
    EXPECT_EQ(args[4].size(), kLimit - 1);
}

}  // namespace
