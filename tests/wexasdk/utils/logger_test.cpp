// The desktop SDK's logger: levels from the marker files, the line format, the host's log function,
// the summary, the target registry and file targets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Logger.h"
#include "StdProcessUtil.h"
#include "test_files.h"

namespace {

// Collects every line the logger hands to it.
class CaptureTarget : public LogTarget {
public:
    explicit CaptureTarget(const char* name = "capture") : LogTarget(name) {}
    void Log(const char* text) override { lines.emplace_back(text); }
    void Reset() override { resets.push_back(this); }
    std::vector<std::string> lines;
    static std::vector<CaptureTarget*> resets;
};
std::vector<CaptureTarget*> CaptureTarget::resets;

// The text of a captured line (after the fifth " | "), without its line end.
std::string TextOf(const std::string& line) {
    size_t at = 0;
    for (int i = 0; i < 5; ++i)
        at = line.find(" | ", at) + 3;
    return line.substr(at, line.size() - at - 2);
}

std::vector<std::string> Texts(const CaptureTarget& target) {
    std::vector<std::string> texts;
    for (const std::string& line : target.lines)
        texts.push_back(TextOf(line));
    return texts;
}

void Marker(const char* name) {
    qvtest::WriteFile(std::string("/tmp/") + name, "");
}

void ClearHostCalls();

// Each case starts without a logger, without marker files and without recorded host calls.
const bool kLoggerReleasedAfterEachTest = qvtest::AfterEachTest([] {
    SingletonManager::Instance(Singleton::kDestroy);
    for (const char* name : {"wexadebug", "wexadev", "wexaverbose", "wexapid"})
        unlink((std::string("/tmp/") + name).c_str());
    ClearHostCalls();
});

Logger& TheLogger() {
    return *Logger::GetInstance(Singleton::kGetOrCreate);
}

TEST(Logger, WithoutMarkersTheLevelIsInfo) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    EXPECT_EQ(logger.GetLogLevel(), 4);
    EXPECT_TRUE(logger.IsLogEnabled(Logger::LOGLEVEL_INFO));
    EXPECT_FALSE(logger.IsLogEnabled(Logger::LOGLEVEL_DEBUG));
    logger.Log(Logger::LOGLEVEL_DEBUG, "hidden %d", 5);
    logger.Log(Logger::LOGLEVEL_INFO, "shown %d", 4);
    logger.Log("", Logger::LOGLEVEL_INFO);
    logger.Log(nullptr, Logger::LOGLEVEL_INFO);
    logger.Log(Logger::LOGLEVEL_INFO, "%s", "");
    EXPECT_EQ(Texts(target), std::vector<std::string>{"shown 4"});
}

TEST(Logger, LineFormat) {
    CaptureTarget target;
    TheLogger().Log(Logger::LOGLEVEL_WARN, "disk %s is %d%% full", "sda", 93);
    ASSERT_EQ(target.lines.size(), 1u);
    const std::string program = Path::GetModuleFilePath(nullptr).FileNameWithoutExt().str();
    const std::regex shape(
        "WARN \\| \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}[+-]\\d{4} \\| exe: " + program +
        " \\| pid:" + std::to_string(getpid()) + " \\| tid:" + std::to_string(StdProcessUtil::GetThreadId()) +
        " \\| disk sda is 93% full\r\n");
    EXPECT_TRUE(std::regex_match(target.lines[0], shape)) << target.lines[0];
}

TEST(Logger, MarkerFilesSetTheStartingLevel) {
    struct Case {
        std::vector<const char*> markers;
        int level;
    };
    // Every case needs a fresh logger: the registry is released between them.
    const Case cases[] = {{{}, 4}, {{"wexadebug"}, 5}, {{"wexadev"}, 6}, {{"wexadebug", "wexadev"}, 6}};
    for (const Case& c : cases) {
        for (const char* name : {"wexadebug", "wexadev"})
            unlink((std::string("/tmp/") + name).c_str());
        for (const char* name : c.markers)
            Marker(name);
        EXPECT_EQ(TheLogger().GetLogLevel(), c.level) << c.markers.size();
        SingletonManager::Instance(Singleton::kDestroy);
    }
}

TEST(Logger, MarkersWinOverARequestedLevel) {
    Marker("wexadebug");
    Logger& logger = TheLogger();
    EXPECT_EQ(logger.SetLogLevel(6), 5);
    EXPECT_EQ(logger.GetLogLevel(), 5);
    EXPECT_EQ(Logger_GetDefaultLogLevel(-3), 5);
    unlink("/tmp/wexadebug");
    EXPECT_EQ(Logger_GetDefaultLogLevel(-1), 4);
    EXPECT_EQ(Logger_GetDefaultLogLevel(0), 0);
    EXPECT_EQ(Logger_GetDefaultLogLevel(9), 9);
}

TEST(Logger, LevelsAboveDevAndLevelNames) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    logger.SetLogLevel(7);
    logger.Log(7, "seven");
    logger.Log(8, "eight");
    ASSERT_EQ(target.lines.size(), 1u);
    EXPECT_EQ(target.lines[0].substr(0, 10), "UNKNOWN | ");
    const char* names[] = {"", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "DEV"};
    for (int level = 0; level <= 6; ++level)
        EXPECT_STREQ(Logger::GetLogLevelString(level), names[level]);
    EXPECT_STREQ(Logger::GetLogLevelString(-1), "UNKNOWN");
    logger.SetLogLevel(0);
    logger.Log(Logger::LOGLEVEL_FATAL, "off");
    EXPECT_EQ(target.lines.size(), 1u);
    EXPECT_FALSE(logger.IsLogEnabled(Logger::LOGLEVEL_FATAL));
}

std::string CapturedConsole(void (*body)()) {
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Logger, ConsoleOutputNeedsVerboseMarkerAtCreationAndLevelSix) {
    Marker("wexaverbose");
    Marker("wexadev");
    const std::string shown =
        CapturedConsole([] { TheLogger().Log(Logger::LOGLEVEL_DEV, "to the console"); });
    EXPECT_TRUE(TheLogger().IsConsoleLoggingEnabled());
    EXPECT_NE(shown.find("DEV | "), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 16), "to the console\r\n") << shown;

    // Level 5 with the flag still set: nothing on the console.
    unlink("/tmp/wexadev");
    TheLogger().SetLogLevel(5);
    EXPECT_FALSE(TheLogger().IsConsoleLoggingEnabled());
    EXPECT_EQ(CapturedConsole([] { TheLogger().Log(Logger::LOGLEVEL_DEBUG, "quiet"); }), "");
}

TEST(Logger, VerboseMarkerCreatedLaterHasNoEffectUntilANewLogger) {
    Marker("wexadev");
    TheLogger();
    Marker("wexaverbose");
    EXPECT_FALSE(TheLogger().IsConsoleLoggingEnabled());
    EXPECT_EQ(CapturedConsole([] { TheLogger().Log(Logger::LOGLEVEL_INFO, "not shown"); }), "");
    SingletonManager::Instance(Singleton::kDestroy);
    EXPECT_TRUE(TheLogger().IsConsoleLoggingEnabled());
}

// ---- The host's log function ----

struct HostCall {
    std::string text;
    int level;
};
std::vector<HostCall> hostCalls;
bool hostCallsDefault = false;

void ClearHostCalls() {
    hostCalls.clear();
    hostCallsDefault = false;
}

void HostLog(const char* text, int level, Logger::DefaultFunction defaultFunction) {
    hostCalls.push_back({text ? text : "(null)", level});
    // A host may hand a message back to the logger's own output.
    if (hostCallsDefault)
        defaultFunction(text, level);
}

TEST(Logger, HostFunctionReceivesWhatPassesTheLevelAndNothingElseIsWritten) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    logger.mRedirectionFunction = &HostLog;
    logger.Log(Logger::LOGLEVEL_DEBUG, "filtered %d", 1);
    logger.Log(Logger::LOGLEVEL_ERROR, "error %d", 2);
    logger.Log("direct debug", Logger::LOGLEVEL_DEBUG);
    ASSERT_EQ(hostCalls.size(), 2u);
    EXPECT_EQ(hostCalls[0].text, "error 2");
    EXPECT_EQ(hostCalls[0].level, 2);
    EXPECT_EQ(hostCalls[1].text, "direct debug");
    EXPECT_EQ(hostCalls[1].level, 5);
    EXPECT_TRUE(target.lines.empty());
}

TEST(Logger, DefaultFunctionWritesToTheLoggersOwnTargetsWithoutCallingTheHostAgain) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    logger.mRedirectionFunction = &HostLog;
    hostCallsDefault = true;
    logger.Log(Logger::LOGLEVEL_WARN, "once");
    EXPECT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(Texts(target), std::vector<std::string>{"once"});
    // The default function still filters by the logger's level.
    Logger::DefaultRedirectionFunction("too detailed", Logger::LOGLEVEL_DEV);
    EXPECT_EQ(target.lines.size(), 1u);
    // Without a logger it does nothing.
    SingletonManager::Instance(Singleton::kDestroy);
    Logger::DefaultRedirectionFunction("nobody", Logger::LOGLEVEL_ERROR);
    EXPECT_EQ(Logger::GetInstance(Singleton::kGetOnly), nullptr);
}

// ---- Summary ----

TEST(Logger, SummaryCountsAndBanner) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    for (int i = 0; i < 3; ++i)
        logger.Log(Logger::LOGLEVEL_ERROR, "error %d", i);
    logger.Log(Logger::LOGLEVEL_WARN, "careful");
    logger.Log(Logger::LOGLEVEL_INFO, "not summarised");
    target.lines.clear();
    logger.LogSummary(false);
    EXPECT_EQ(Texts(target),
              (std::vector<std::string>{
                  "-------------------------------------- Summary --------------------------------------",
                  "ERROR: error 0\r\nERROR: error 1\r\nERROR: error 2\r\nWARN: careful",
                  " - 0 fatal error(s), 3 error(s), 1 warning(s)",
                  "Please search the above error/warning string(s) to find when the error occurred."}));
    target.lines.clear();
    logger.LogSummary(false);
    EXPECT_TRUE(target.lines.empty());
    logger.LogSummary(true);
    EXPECT_EQ(Texts(target),
              (std::vector<std::string>{
                  "-------------------------------------- Summary --------------------------------------",
                  " - 0 fatal error(s), 0 error(s), 0 warning(s)"}));
}

TEST(Logger, SummaryStaysBounded) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    const std::string entry(700, 'e');
    for (int i = 0; i < 40; ++i)
        logger.Log(Logger::LOGLEVEL_FATAL, "%s", entry.c_str());
    target.lines.clear();
    logger.LogSummary(false);
    ASSERT_GE(target.lines.size(), 3u);
    const std::string summary = TextOf(target.lines[1]);
    EXPECT_LE(summary.size(), 8192u + entry.size() + 9);
    EXPECT_GT(summary.size(), 4096u);
    EXPECT_EQ(TextOf(target.lines[2]), " - 40 fatal error(s), 0 error(s), 0 warning(s)");
}

TEST(Logger, SummaryTakenWhileOtherThreadsLogLosesNoCount) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    constexpr int kThreads = 4, kEach = 1500;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logger, &running] {
            for (int i = 0; i < kEach; ++i)
                logger.Log(Logger::LOGLEVEL_ERROR, "e");
            --running;
        });
    }
    std::vector<std::string> banners;
    while (running > 0)
        logger.LogSummary(false);
    for (std::thread& thread : threads)
        thread.join();
    logger.LogSummary(false);
    long total = 0;
    const std::regex countLine(" - 0 fatal error\\(s\\), (\\d+) error\\(s\\), 0 warning\\(s\\)");
    for (const std::string& line : target.lines) {
        std::smatch match;
        const std::string text = TextOf(line);
        if (std::regex_match(text, match, countLine))
            total += std::stol(match[1]);
    }
    EXPECT_EQ(total, kThreads * kEach);
}

// ---- Target registry ----

TEST(Logger, TargetRegistry) {
    Logger& logger = TheLogger();
    CaptureTarget a("a");
    CaptureTarget b(nullptr);
    EXPECT_EQ(logger.GetTarget("a"), &a);
    EXPECT_EQ(logger.HasTarget(&b), "");
    // Registering under a new name moves a target; the old name is gone.
    EXPECT_EQ(logger.AddTarget("b", &b, false), nullptr);
    EXPECT_EQ(logger.AddTarget("b2", &b, false), nullptr);
    EXPECT_EQ(logger.GetTarget("b"), nullptr);
    EXPECT_EQ(logger.HasTarget(&b), "b2");
    // Only-if-unregistered leaves a registered target where it is.
    EXPECT_EQ(logger.AddTarget("c", &b, true), nullptr);
    EXPECT_EQ(logger.HasTarget(&b), "b2");
    // Overwriting a name returns the target it held, which is neither notified nor freed.
    EXPECT_EQ(logger.AddTarget("a", &b, false), &a);
    EXPECT_EQ(logger.HasTarget(&a), "");
    EXPECT_EQ(logger.AddTarget("a", nullptr, false), &b);
    EXPECT_EQ(logger.GetTarget("a"), nullptr);

    logger.AddTarget("z", &a, false);
    logger.AddTarget("m", &b, false);
    CaptureTarget::resets.clear();
    logger.Reset();
    EXPECT_EQ(CaptureTarget::resets, (std::vector<CaptureTarget*>{&b, &a}));
    logger.RemoveTarget("m");
    logger.RemoveTarget(std::string());
    logger.RemoveTarget(&a);
    EXPECT_EQ(logger.GetTarget("z"), nullptr);
    EXPECT_EQ(logger.GetTarget("m"), nullptr);
    logger.Log(Logger::LOGLEVEL_ERROR, "to nobody");
    EXPECT_TRUE(a.lines.empty() && b.lines.empty());
}

TEST(Logger, DestroyedTargetUnregistersAndLoggerGetOnlyCreatesNothing) {
    EXPECT_EQ(Logger::GetInstance(Singleton::kGetOnly), nullptr);
    EXPECT_EQ(SingletonManager::Instance(Singleton::kGetOnly), nullptr);
    { CaptureTarget target("gone"); }
    EXPECT_EQ(TheLogger().GetTarget("gone"), nullptr);
}

// ---- File targets ----

std::string Bom() {
    return "\xEF\xBB\xBF";
}

TEST(LoggerFile, WritesMarkAndLinesAndTheSummaryLast) {
    const std::string dir = qvtest::MakeTempDir();
    const std::string file = dir + "/logs/app.log";
    {
        LogTargetFile target(file.c_str(), false, "file");
        TheLogger().Log(Logger::LOGLEVEL_ERROR, "first");
        TheLogger().Log(Logger::LOGLEVEL_INFO, "second");
    }
    const std::string text = qvtest::ReadFile(file);
    ASSERT_EQ(text.substr(0, 3), Bom());
    EXPECT_NE(text.find("ERROR | "), std::string::npos);
    EXPECT_NE(text.find(" | first\r\n"), std::string::npos);
    EXPECT_NE(text.find(" | second\r\n"), std::string::npos);
    EXPECT_NE(text.find(" - 0 fatal error(s), 1 error(s), 0 warning(s)\r\n"), std::string::npos);
    EXPECT_LT(text.find(" | second\r\n"), text.find("Summary"));
    EXPECT_EQ(TheLogger().GetTarget("file"), nullptr);
}

TEST(LoggerFile, ProcessIdSuffixStaysAfterReset) {
    qvtest::WriteFile("/tmp/wexapid", "");
    const std::string dir = qvtest::MakeTempDir();
    LogTargetFile target((dir + "/app.log").c_str(), false, "file");
    TheLogger().Log(Logger::LOGLEVEL_INFO, "one");
    target.Reset();
    TheLogger().Log(Logger::LOGLEVEL_INFO, "two");
    const std::string expected = dir + "/app_" + std::to_string(getpid()) + ".log";
    ASSERT_TRUE(qvtest::PathExists(expected));
    EXPECT_FALSE(qvtest::PathExists(dir + "/app.log"));
    EXPECT_FALSE(qvtest::PathExists(dir + "/app_" + std::to_string(getpid()) + "_" +
                                    std::to_string(getpid()) + ".log"));
    // Reopening creates the file anew.
    const std::string text = qvtest::ReadFile(expected);
    EXPECT_EQ(text.find(" | one\r\n"), std::string::npos);
    EXPECT_NE(text.find(" | two\r\n"), std::string::npos);
}

TEST(LoggerFile, SwitchingAndClosing) {
    const std::string dir = qvtest::MakeTempDir();
    LogTargetFile target(nullptr, false, nullptr);
    target.SetLogFile((dir + "/first.log").c_str(), false);
    // Opening registers the target under the file's stem.
    EXPECT_EQ(TheLogger().HasTarget(&target), "first");
    TheLogger().Log(Logger::LOGLEVEL_INFO, "a");
    target.OpenLogFile((dir + "/second.log").c_str());
    TheLogger().Log(Logger::LOGLEVEL_INFO, "b");
    EXPECT_EQ(TheLogger().HasTarget(&target), "first");
    EXPECT_NE(qvtest::ReadFile(dir + "/first.log").find(" | a\r\n"), std::string::npos);
    EXPECT_NE(qvtest::ReadFile(dir + "/second.log").find(" | b\r\n"), std::string::npos);
    EXPECT_TRUE(target.Close(true));
    EXPECT_FALSE(target.Close(true));
    TheLogger().Log(Logger::LOGLEVEL_INFO, "c");
    EXPECT_EQ(qvtest::ReadFile(dir + "/second.log").find(" | c\r\n"), std::string::npos);
}

TEST(LoggerFile, LinkInTheLogFilesPlaceIsNotFollowed) {
    const std::string dir = qvtest::MakeTempDir();
    const std::string outside = qvtest::MakeTempDir() + "/precious";
    qvtest::WriteFile(outside, "keep me", 0640);
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/app.log").c_str()), 0);
    {
        LogTargetFile target((dir + "/app.log").c_str(), false, "file");
        TheLogger().Log(Logger::LOGLEVEL_ERROR, "attack");
    }
    EXPECT_EQ(qvtest::ReadFile(outside), "keep me");
    EXPECT_EQ(qvtest::ModeOf(outside), 0640u);
}

}  // namespace
