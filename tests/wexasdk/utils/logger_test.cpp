// The desktop SDK's logger: levels from the marker files, the line format, the host's log function,
// the summary, the target registry and file targets.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    // The tests expect constructing a target to register it with the logger under this name,
    // creating the logger if none exists, and destruction to unregister it; a null name leaves it
    // unregistered.
    explicit CaptureTarget(const char* name = "capture") : LogTarget(name) {}
    void Log(const char* text) override { lines.emplace_back(text); }
    // Records which target was reset and in what order, so the registry test can check the order
    // in which Logger::Reset visits targets.
    void Reset() override { resets.push_back(this); }
    std::vector<std::string> lines;
    // Shared by every CaptureTarget instance; LoggerCase::Clear empties it before and after each
    // case so no case sees another's resets.
    static std::vector<CaptureTarget*> resets;
};
std::vector<CaptureTarget*> CaptureTarget::resets;

// The text of a captured line (after the fifth " | "), without its line end.
std::string TextOf(const std::string& line) {
    // Skips the level, timestamp, exe, pid and tid fields. For a line shaped "INFO | <time> | exe:
    // app | pid:12 | tid:34 | hi\r\n", the fifth separator leaves at on 'h'. Later " | " inside
    // the message stay part of the text.
    size_t at = 0;
    for (int i = 0; i < 5; ++i)
        at = line.find(" | ", at) + 3;
    // The length drops the trailing "\r\n" that every line the logger writes ends with.
    return line.substr(at, line.size() - at - 2);
}

// Captured messages in arrival order, stripped of their fixed fields, for whole-vector
// comparisons.
std::vector<std::string> Texts(const CaptureTarget& target) {
    std::vector<std::string> texts;
    for (const std::string& line : target.lines)
        texts.push_back(TextOf(line));
    return texts;
}

// An empty file under /tmp; the logger reads these markers when it is created, so a marker must
// exist before the first TheLogger() call of a case to count.
void Marker(const char* name) {
    qvtest::WriteFile(std::string("/tmp/") + name, "");
}

Logger& TheLogger() {
    // kGetOrCreate builds the logger if none exists, so after a kDestroy the next call yields a
    // new logger that reads the markers again.
    return *Logger::GetInstance(Singleton::kGetOrCreate);
}

// One call received by HostLog: the message as handed over and its numeric level.
struct HostCall {
    std::string text;
    int level;
};
std::vector<HostCall> hostCalls;
// When true, HostLog forwards each message to the logger's default function as well as recording
// it.
bool hostCallsDefault = false;

// Every case starts and ends without a logger, marker files or recorded host calls, so the program
// passes run whole as well as one case at a time.
class LoggerCase : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        // Releasing the singleton registry drops the logger, so the next case starts with a logger
        // that has no targets, summary or counts left over.
        SingletonManager::Instance(Singleton::kDestroy);
        for (const char* name : {"wexadebug", "wexadev", "wexaverbose", "wexapid"})
            unlink((std::string("/tmp/") + name).c_str());
        hostCalls.clear();
        hostCallsDefault = false;
        CaptureTarget::resets.clear();
    }
};
using LoggerFile = LoggerCase;

TEST_F(LoggerCase, WithoutMarkersTheLevelIsInfo) {
    // The target is made before the first TheLogger() call and still receives lines, so its
    // registration reaches the same logger TheLogger() later returns.
    CaptureTarget target;
    Logger& logger = TheLogger();
    // Level 4 is INFO; with no marker, DEBUG (5) is filtered while INFO passes.
    EXPECT_EQ(logger.GetLogLevel(), 4);
    EXPECT_TRUE(logger.IsLogEnabled(Logger::LOGLEVEL_INFO));
    EXPECT_FALSE(logger.IsLogEnabled(Logger::LOGLEVEL_DEBUG));
    logger.Log(Logger::LOGLEVEL_DEBUG, "hidden %d", 5);
    logger.Log(Logger::LOGLEVEL_INFO, "shown %d", 4);
    // An empty message, a null one and a format that yields an empty string all write nothing, so
    // "shown 4" is the only line.
    logger.Log("", Logger::LOGLEVEL_INFO);
    logger.Log(nullptr, Logger::LOGLEVEL_INFO);
    logger.Log(Logger::LOGLEVEL_INFO, "%s", "");
    EXPECT_EQ(Texts(target), std::vector<std::string>{"shown 4"});
}

TEST_F(LoggerCase, LineFormat) {
    CaptureTarget target;
    // "%%" in the format becomes one '%', so the text reads "93% full".
    TheLogger().Log(Logger::LOGLEVEL_WARN, "disk %s is %d%% full", "sda", 93);
    ASSERT_EQ(target.lines.size(), 1u);
    // The exe field carries the program's file name without its extension.
    const std::string program = Path::GetModuleFilePath(nullptr).FileNameWithoutExt().str();
    // Level name, ISO-style local time with six fractional digits and a numeric UTC offset, exe,
    // pid, tid, then the text and a CRLF, all separated by " | ".
    const std::regex shape(
        "WARN \\| \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}[+-]\\d{4} \\| exe: " + program +
        " \\| pid:" + std::to_string(getpid()) + " \\| tid:" + std::to_string(StdProcessUtil::GetThreadId()) +
        " \\| disk sda is 93% full\r\n");
    EXPECT_TRUE(std::regex_match(target.lines[0], shape)) << target.lines[0];
}

TEST_F(LoggerCase, MarkerFilesSetTheStartingLevel) {
    struct Case {
        std::vector<const char*> markers;
        int level;
    };
    // Every case needs a fresh logger: the registry is released between them.
    const Case cases[] = {{{}, 4}, {{"wexadebug"}, 5}, {{"wexadev"}, 6}, {{"wexadebug", "wexadev"}, 6}};
    for (const Case& c : cases) {
        // Both markers are removed first so a marker planted for an earlier case cannot change a
        // later one.
        for (const char* name : {"wexadebug", "wexadev"})
            unlink((std::string("/tmp/") + name).c_str());
        for (const char* name : c.markers)
            Marker(name);
        // The marker count is streamed so a failure shows which case broke.
        EXPECT_EQ(TheLogger().GetLogLevel(), c.level) << c.markers.size();
        SingletonManager::Instance(Singleton::kDestroy);
    }
}

TEST_F(LoggerCase, MarkersWinOverARequestedLevel) {
    Marker("wexadebug");
    Logger& logger = TheLogger();
    // A present debug marker overrides the requested 6; SetLogLevel returns the level actually in
    // effect, 5.
    EXPECT_EQ(logger.SetLogLevel(6), 5);
    EXPECT_EQ(logger.GetLogLevel(), 5);
    // A negative request means "use the default", which with the debug marker present is 5.
    EXPECT_EQ(Logger_GetDefaultLogLevel(-3), 5);
    unlink("/tmp/wexadebug");
    // Without markers a negative request falls back to 4, while 0 and 9 are returned unchanged,
    // even beyond DEV.
    EXPECT_EQ(Logger_GetDefaultLogLevel(-1), 4);
    EXPECT_EQ(Logger_GetDefaultLogLevel(0), 0);
    EXPECT_EQ(Logger_GetDefaultLogLevel(9), 9);
}

TEST_F(LoggerCase, LevelsAboveDevAndLevelNames) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    // Levels above DEV can be set; a message passes when its level is not above the current one,
    // so 7 shows and 8 does not.
    logger.SetLogLevel(7);
    logger.Log(7, "seven");
    logger.Log(8, "eight");
    ASSERT_EQ(target.lines.size(), 1u);
    // A level with no name prints as "UNKNOWN", 7 characters plus " | " for 10.
    EXPECT_EQ(target.lines[0].substr(0, 10), "UNKNOWN | ");
    // Index 0 has an empty name; levels 1 to 6 run from FATAL to DEV.
    const char* names[] = {"", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "DEV"};
    for (int level = 0; level <= 6; ++level)
        EXPECT_STREQ(Logger::GetLogLevelString(level), names[level]);
    EXPECT_STREQ(Logger::GetLogLevelString(-1), "UNKNOWN");
    // Level 0 disables all output, even FATAL (1), since no message level is 0 or below.
    logger.SetLogLevel(0);
    logger.Log(Logger::LOGLEVEL_FATAL, "off");
    EXPECT_EQ(target.lines.size(), 1u);
    EXPECT_FALSE(logger.IsLogEnabled(Logger::LOGLEVEL_FATAL));
}

std::string CapturedConsole(void (*body)()) {
    // gtest redirects the stdout descriptor into a temporary file until GetCapturedStdout restores
    // it.
    testing::internal::CaptureStdout();
    body();
    // Flushes the C stdout buffer so console lines still held in it are in the captured output
    // before it is read.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(LoggerCase, ConsoleOutputNeedsVerboseMarkerAtCreationAndLevelSix) {
    // Both markers must exist before the logger is created: wexaverbose sets the console flag and
    // wexadev supplies level 6.
    Marker("wexaverbose");
    Marker("wexadev");
    const std::string shown =
        CapturedConsole([] { TheLogger().Log(Logger::LOGLEVEL_DEV, "to the console"); });
    EXPECT_TRUE(TheLogger().IsConsoleLoggingEnabled());
    EXPECT_NE(shown.find("DEV | "), std::string::npos) << shown;
    // The console line ends with the message and CRLF, 14 plus 2 characters.
    EXPECT_EQ(shown.substr(shown.size() - 16), "to the console\r\n") << shown;

    // Level 5 with the flag still set: nothing on the console.
    unlink("/tmp/wexadev");
    // With the dev marker gone the request for 5 takes effect; the console flag set at creation
    // stays, yet console output stops below level 6.
    TheLogger().SetLogLevel(5);
    EXPECT_FALSE(TheLogger().IsConsoleLoggingEnabled());
    EXPECT_EQ(CapturedConsole([] { TheLogger().Log(Logger::LOGLEVEL_DEBUG, "quiet"); }), "");
}

TEST_F(LoggerCase, VerboseMarkerCreatedLaterHasNoEffectUntilANewLogger) {
    Marker("wexadev");
    // Creates the logger while wexaverbose is absent, so its console flag stays off.
    TheLogger();
    Marker("wexaverbose");
    // The marker made after creation is ignored by the existing logger.
    EXPECT_FALSE(TheLogger().IsConsoleLoggingEnabled());
    EXPECT_EQ(CapturedConsole([] { TheLogger().Log(Logger::LOGLEVEL_INFO, "not shown"); }), "");
    // A new logger reads the marker and turns console output on.
    SingletonManager::Instance(Singleton::kDestroy);
    EXPECT_TRUE(TheLogger().IsConsoleLoggingEnabled());
}

// ---- The host's log function ----

void HostLog(const char* text, int level, Logger::DefaultFunction defaultFunction) {
    // A null message is stored as "(null)" because std::string cannot be built from a null
    // pointer.
    hostCalls.push_back({text ? text : "(null)", level});
    // A host may hand a message back to the logger's own output.
    if (hostCallsDefault)
        defaultFunction(text, level);
}

TEST_F(LoggerCase, HostFunctionReceivesWhatPassesTheLevelAndNothingElseIsWritten) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    // Setting the redirection function makes the logger hand each message that passes its level to
    // the host instead of writing it to targets.
    logger.mRedirectionFunction = &HostLog;
    // DEBUG is filtered before the host is called; the host sees only messages that pass the
    // logger's level.
    logger.Log(Logger::LOGLEVEL_DEBUG, "filtered %d", 1);
    logger.Log(Logger::LOGLEVEL_ERROR, "error %d", 2);
    // The Log(text, level) overload reaches the host too; DEBUG passes here only because no format
    // is involved, yet the test records level 5, so level filtering applies to the formatted
    // overload.
    logger.Log("direct debug", Logger::LOGLEVEL_DEBUG);
    ASSERT_EQ(hostCalls.size(), 2u);
    EXPECT_EQ(hostCalls[0].text, "error 2");
    EXPECT_EQ(hostCalls[0].level, 2);
    EXPECT_EQ(hostCalls[1].text, "direct debug");
    EXPECT_EQ(hostCalls[1].level, 5);
    // While a host function is set, the logger writes nothing to its own targets unless the host
    // forwards the message.
    EXPECT_TRUE(target.lines.empty());
}

TEST_F(LoggerCase, DefaultFunctionWritesToTheLoggersOwnTargetsWithoutCallingTheHostAgain) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    logger.mRedirectionFunction = &HostLog;
    // HostLog now forwards each message to the default function it was given.
    hostCallsDefault = true;
    logger.Log(Logger::LOGLEVEL_WARN, "once");
    // One host call: the default function writes to targets without going through the host again,
    // which would otherwise recurse.
    EXPECT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(Texts(target), std::vector<std::string>{"once"});
    // The default function still filters by the logger's level.
    Logger::DefaultRedirectionFunction("too detailed", Logger::LOGLEVEL_DEV);
    EXPECT_EQ(target.lines.size(), 1u);
    // Without a logger it does nothing.
    SingletonManager::Instance(Singleton::kDestroy);
    // With the logger destroyed, the call writes nothing and does not create a logger, as the
    // following check confirms.
    Logger::DefaultRedirectionFunction("nobody", Logger::LOGLEVEL_ERROR);
    EXPECT_EQ(Logger::GetInstance(Singleton::kGetOnly), nullptr);
}

// ---- Summary ----

TEST_F(LoggerCase, SummaryCountsAndBanner) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    // Errors and warnings are collected for the summary; the INFO line below only counts as an
    // ordinary line.
    for (int i = 0; i < 3; ++i)
        logger.Log(Logger::LOGLEVEL_ERROR, "error %d", i);
    logger.Log(Logger::LOGLEVEL_WARN, "careful");
    logger.Log(Logger::LOGLEVEL_INFO, "not summarised");
    // Clearing leaves only the summary's own lines to compare.
    target.lines.clear();
    logger.LogSummary(false);
    // Four records: a banner, every collected entry joined by CRLF into one record with its level
    // name, the counts, and a hint.
    EXPECT_EQ(Texts(target),
              (std::vector<std::string>{
                  "-------------------------------------- Summary --------------------------------------",
                  "ERROR: error 0\r\nERROR: error 1\r\nERROR: error 2\r\nWARN: careful",
                  " - 0 fatal error(s), 3 error(s), 1 warning(s)",
                  "Please search the above error/warning string(s) to find when the error occurred."}));
    target.lines.clear();
    // A summary empties the collected entries and zeroes the counts, so a second LogSummary(false)
    // writes nothing at all.
    logger.LogSummary(false);
    EXPECT_TRUE(target.lines.empty());
    // true forces output even when empty: banner and zero counts, without the entries record or
    // the hint.
    logger.LogSummary(true);
    EXPECT_EQ(Texts(target),
              (std::vector<std::string>{
                  "-------------------------------------- Summary --------------------------------------",
                  " - 0 fatal error(s), 0 error(s), 0 warning(s)"}));
}

TEST_F(LoggerCase, SummaryStaysBounded) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    // 40 entries of 700 bytes is about 28,000 bytes, far above the summary's limit.
    const std::string entry(700, 'e');
    for (int i = 0; i < 40; ++i)
        logger.Log(Logger::LOGLEVEL_FATAL, "%s", entry.c_str());
    target.lines.clear();
    logger.LogSummary(false);
    ASSERT_GE(target.lines.size(), 3u);
    const std::string summary = TextOf(target.lines[1]);
    // The collected text stays within 8192 bytes plus one entry and its 9 bytes of "FATAL: " and
    // CRLF.
    EXPECT_LE(summary.size(), 8192u + entry.size() + 9);
    EXPECT_GT(summary.size(), 4096u);
    // Trimming old text never changes the counts: all 40 fatal entries are counted.
    EXPECT_EQ(TextOf(target.lines[2]), " - 40 fatal error(s), 0 error(s), 0 warning(s)");
}

// Whether text is well-formed UTF-8 without C1 controls (U+0080 to U+009F), which a terminal may
// take as commands.
bool IsCleanUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte fixes the sequence length; continuation bytes, the overlong leads C0 and
        // C1, and F5 to FF give 0 and fail.
        const size_t length = lead < 0x80                    ? 1
                              : lead >= 0xC2 && lead <= 0xDF ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 0;
        if (length == 0 || i + length > text.size())
            return false;
        // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. C3 9B gives (0x03 << 6) | 0x1B = 0xDB.
        unsigned long code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            // Each following byte must be a continuation byte of the form 10xxxxxx.
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects code points 0x80 to 0x9F even when well encoded, since a terminal may act on
        // them.
        if (code >= 0x80 && code <= 0x9F)
            return false;
        i += length;
    }
    return true;
}

// The summary drops its oldest 4096 bytes as often as it takes to stay within 8192, whatever one
// entry's length, and never cuts a character in two: U+00DB is C3 9B, and a lone 9B left at the
// front is a terminal's command introducer.
TEST_F(LoggerCase, SummaryStaysWithinItsLimitAndWholeCharactersWhateverTheEntries) {
    std::string letters;
    // 4200 two-byte characters make 8400 bytes; the leading "a" and "WARN: " put them at odd
    // offsets, so a cut 4096 bytes in lands inside a character: 4096 − 7 = 4089 is odd.
    for (int i = 0; i < 4200; ++i)
        letters += "\xC3\x9B";
    std::string mixed;
    // Each round adds 10 bytes, so the loop stops at exactly 10,000 bytes after 1000 rounds.
    while (mixed.size() < 10000)
        mixed += "x\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9";  // 1, 3, 4 and 2 bytes
    struct Case {
        const char* what;
        std::string entry;
        int times;
    } cases[] = {
        {"one long multibyte warning", "a" + letters, 1},
        {"1,000 warnings of 10 KB", mixed, 1000},
        {"3 warnings of 10 KB", mixed, 3},
    };
    for (const Case& c : cases) {
        // A fresh folder per case so each file holds only that case's lines.
        const std::string file = qvtest::MakeTempDir() + "/summary.log";
        {
            CaptureTarget target;
            // The file target gets every warning line; leaving the block destroys it, after which
            // the file is read.
            LogTargetFile fileTarget(file.c_str(), false, "file");
            for (int i = 0; i < c.times; ++i)
                TheLogger().Log(c.entry.c_str(), Logger::LOGLEVEL_WARN);
            target.lines.clear();
            TheLogger().LogSummary(false);
            // Banner, collected entries, counts and hint: exactly four records.
            ASSERT_EQ(target.lines.size(), 4u) << c.what;
            const std::string summary = TextOf(target.lines[1]);
            EXPECT_LE(summary.size(), 8192u) << c.what;
            // Over 4096 bytes shows trimming drops only as much as needed, not everything.
            EXPECT_GT(summary.size(), 4096u) << c.what;
            EXPECT_TRUE(IsCleanUtf8(summary)) << c.what;
            EXPECT_EQ(TextOf(target.lines[2]),
                      " - 0 fatal error(s), 0 error(s), " + std::to_string(c.times) + " warning(s)")
                << c.what;
        }
        // The file holds every warning's own line and the summary once more: each line clean.
        const std::string written = qvtest::ReadFile(file);
        // The first three bytes are the byte order mark and are skipped before checking.
        EXPECT_TRUE(IsCleanUtf8(written.substr(3))) << c.what;
        // Per warning its entry plus 200 bytes for the fixed fields, plus one summary of at most
        // 8192 bytes and 1000 bytes for the banner, counts and hint.
        EXPECT_LE(written.size(), 3 + c.times * (c.entry.size() + 200) + 8192 + 1000) << c.what;
        // Removes the case's temporary folder.
        qvtest::RemoveTree(Path(file).Parent().str());
    }
}

TEST_F(LoggerCase, SummaryTakenWhileOtherThreadsLogLosesNoCount) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    constexpr int kThreads = 4, kEach = 1500;
    // Each thread decrements this when done, so the main thread knows when to stop taking
    // summaries.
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
    // Each summary reports and zeroes the counts while threads keep logging; an increment landing
    // between the report and the reset would be lost.
    while (running > 0)
        logger.LogSummary(false);
    for (std::thread& thread : threads)
        thread.join();
    // Picks up errors logged after the last summary in the loop.
    logger.LogSummary(false);
    long total = 0;
    const std::regex countLine(" - 0 fatal error\\(s\\), (\\d+) error\\(s\\), 0 warning\\(s\\)");
    for (const std::string& line : target.lines) {
        std::smatch match;
        const std::string text = TextOf(line);
        if (std::regex_match(text, match, countLine))
            total += std::stol(match[1]);
    }
    // The counts over all summaries must add up to 4 × 1500 = 6000.
    EXPECT_EQ(total, kThreads * kEach);
}

// ---- Target registry ----

TEST_F(LoggerCase, TargetRegistry) {
    Logger& logger = TheLogger();
    CaptureTarget a("a");
    // A null name leaves the target unregistered, so HasTarget reports an empty name.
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
    // Adding null under a name clears it and returns the target it held.
    EXPECT_EQ(logger.AddTarget("a", nullptr, false), &b);
    EXPECT_EQ(logger.GetTarget("a"), nullptr);

    logger.AddTarget("z", &a, false);
    logger.AddTarget("m", &b, false);
    CaptureTarget::resets.clear();
    // Reset visits the registered targets in name order: "m" before "z", so b then a.
    logger.Reset();
    EXPECT_EQ(CaptureTarget::resets, (std::vector<CaptureTarget*>{&b, &a}));
    logger.RemoveTarget("m");
    // Removing an empty name is harmless and changes nothing.
    logger.RemoveTarget(std::string());
    // Removal by pointer finds a under "z".
    logger.RemoveTarget(&a);
    EXPECT_EQ(logger.GetTarget("z"), nullptr);
    EXPECT_EQ(logger.GetTarget("m"), nullptr);
    logger.Log(Logger::LOGLEVEL_ERROR, "to nobody");
    // With no targets left, the error line goes nowhere.
    EXPECT_TRUE(a.lines.empty() && b.lines.empty());
}

TEST_F(LoggerCase, DestroyedTargetUnregistersAndLoggerGetOnlyCreatesNothing) {
    // kGetOnly returns null when no logger exists and creates none.
    EXPECT_EQ(Logger::GetInstance(Singleton::kGetOnly), nullptr);
    EXPECT_EQ(SingletonManager::Instance(Singleton::kGetOnly), nullptr);
    { CaptureTarget target("gone"); }
    EXPECT_EQ(TheLogger().GetTarget("gone"), nullptr);
}

// ---- File targets ----

std::string Bom() {
    // The UTF-8 byte order mark each log file starts with.
    return "\xEF\xBB\xBF";
}

TEST_F(LoggerFile, WritesMarkAndLinesAndTheSummaryLast) {
    const std::string dir = qvtest::MakeTempDir();
    // The "logs" folder does not exist yet; opening the file creates it.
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
    // Destroying the file target writes the summary into the file last.
    EXPECT_NE(text.find(" - 0 fatal error(s), 1 error(s), 0 warning(s)\r\n"), std::string::npos);
    EXPECT_LT(text.find(" | second\r\n"), text.find("Summary"));
    // The destroyed file target no longer appears under its name.
    EXPECT_EQ(TheLogger().GetTarget("file"), nullptr);
}

TEST_F(LoggerFile, ProcessIdSuffixStaysAfterReset) {
    // The pid marker makes file targets add "_<pid>" to the file name.
    qvtest::WriteFile("/tmp/wexapid", "");
    const std::string dir = qvtest::MakeTempDir();
    LogTargetFile target((dir + "/app.log").c_str(), false, "file");
    TheLogger().Log(Logger::LOGLEVEL_INFO, "one");
    // Reset reopens the file under the already suffixed name and truncates it, so "one" is gone
    // and no second suffix is added.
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

TEST_F(LoggerFile, SwitchingAndClosing) {
    const std::string dir = qvtest::MakeTempDir();
    // A null path and a null name make a target with no file and no registration yet.
    LogTargetFile target(nullptr, false, nullptr);
    // With no name given, opening registers the target under the file's stem.
    target.SetLogFile((dir + "/first.log").c_str(), false);
    // Opening registers the target under the file's stem.
    EXPECT_EQ(TheLogger().HasTarget(&target), "first");
    TheLogger().Log(Logger::LOGLEVEL_INFO, "a");
    // Switching files keeps the name registered by the first opening.
    target.OpenLogFile((dir + "/second.log").c_str());
    TheLogger().Log(Logger::LOGLEVEL_INFO, "b");
    EXPECT_EQ(TheLogger().HasTarget(&target), "first");
    EXPECT_NE(qvtest::ReadFile(dir + "/first.log").find(" | a\r\n"), std::string::npos);
    EXPECT_NE(qvtest::ReadFile(dir + "/second.log").find(" | b\r\n"), std::string::npos);
    // Close returns true when it closed an open file and false when none was open.
    EXPECT_TRUE(target.Close(true));
    EXPECT_FALSE(target.Close(true));
    TheLogger().Log(Logger::LOGLEVEL_INFO, "c");
    // After closing, the target writes nothing more.
    EXPECT_EQ(qvtest::ReadFile(dir + "/second.log").find(" | c\r\n"), std::string::npos);
}

TEST_F(LoggerFile, LinkInTheLogFilesPlaceIsNotFollowed) {
    const std::string dir = qvtest::MakeTempDir();
    const std::string outside = qvtest::MakeTempDir() + "/precious";
    // Mode 0640 is checked afterwards to show the file's permissions were not changed either.
    qvtest::WriteFile(outside, "keep me", 0640);
    // A symbolic link occupies the log file's own path.
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/app.log").c_str()), 0);
    {
        LogTargetFile target((dir + "/app.log").c_str(), false, "file");
        TheLogger().Log(Logger::LOGLEVEL_ERROR, "attack");
    }
    // Neither content nor mode of the link's target changes; the link is not opened as the log.
    EXPECT_EQ(qvtest::ReadFile(outside), "keep me");
    EXPECT_EQ(qvtest::ModeOf(outside), 0640u);
}

// ---- Outside text and marker files ----

TEST_F(LoggerCase, ControlCharactersAreEscapedAndOtherTextIsKept) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text", "plain text"},
        {"bin_1\nDEBUG | forged line", "bin_1\\nDEBUG | forged line"},
        {"cr\r lf\n tab\t", "cr\\r lf\\n tab\\t"},
        {"bell\x07 esc\x1b[31m del\x7f", "bell\\x07 esc\\x1b[31m del\\x7f"},
        {"csi \xc2\x9b"
         "2J",
         "csi \\xc2\\x9b2J"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\x81 \xc2\xa0",
         "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\x81 \xc2\xa0"},
        {"back\\slash \\n stays", "back\\slash \\n stays"},
        {"own line end\n", "own line end\n"},
        {"own line end\r\n", "own line end\r\n"},
        {"name\nforged\n", "name\\nforged\n"},
        {"two ends\n\n", "two ends\\n\n"},
        {"\n", "\n"},
        // Bytes that are not UTF-8: a raw C1 control, stray continuation bytes, a truncated
        // sequence at the end and in the middle, an overlong form, a surrogate, beyond U+10FFFF.
        {"csi \x9b"
         "2J",
         "csi \\x9b2J"},
        {"\x80\xbf\xff\xfe", "\\x80\\xbf\\xff\\xfe"},
        {"cut \xe6\x97", "cut \\xe6\\x97"},
        {"cut \xe6\x97 mid", "cut \\xe6\\x97 mid"},
        {"\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        // Valid UTF-8 that breaks lines or commands a terminal.
        {"line\xe2\x80\xa8sep para\xe2\x80\xa9sep", "line\\xe2\\x80\\xa8sep para\\xe2\\x80\\xa9sep"},
        {"\xc2\x85next line", "\\xc2\\x85next line"},
        {"edges \xc2\x80 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbf \xf4\x8f\xbf\xbf \xe2\x80\xaa",
         "edges \\xc2\\x80 \xdf\xbf \xe0\xa0\x80 \xef\xbf\xbf \xf4\x8f\xbf\xbf \xe2\x80\xaa"},
    };
    for (const Case& c : cases) {
        // Control bytes, invalid UTF-8 and terminal-controlling sequences become backslash escapes
        // per byte; one trailing "\n" or "\r\n" is kept as the message's own line end, while
        // earlier breaks are escaped.
        EXPECT_EQ(Logger_EscapeText(c.in.c_str()), c.out) << c.in;
        // Escaping is idempotent: existing backslashes are not doubled, so escaping the output
        // again yields it unchanged.
        EXPECT_EQ(Logger_EscapeText(c.out.c_str()), c.out) << "escaping twice: " << c.in;
    }
    // A null message escapes to an empty string.
    EXPECT_EQ(Logger_EscapeText(nullptr), "");
}

// An entry name with a line break and a raw C1 control (0x9B, a terminal's command introducer)
// is one line on every output the logger writes itself: targets, the console and the summary.
TEST_F(LoggerCase, ANewlineOrTerminalControlInAnEntryNameCannotForgeALine) {
    // Both markers make the new logger write to the console as well, so all outputs can be
    // checked.
    Marker("wexaverbose");
    Marker("wexadev");
    CaptureTarget target;
    // Static so the capture-free lambdas below can use it and still convert to a function pointer.
    static const char* const name =
        "bin_1\nDEBUG | forged line\x9b"
        "2K";
    const std::string shown = CapturedConsole([] {
        TheLogger().Log(Logger::LOGLEVEL_ERROR, "Skip %s", name);
        TheLogger().Log(name, Logger::LOGLEVEL_WARN);
    });
    ASSERT_EQ(target.lines.size(), 2u);
    for (const std::string& line : target.lines) {
        // The only newline is the line's final one, and the raw 0x9B byte appears nowhere.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        EXPECT_EQ(line.find('\x9b'), std::string::npos) << line;
    }
    EXPECT_EQ(TextOf(target.lines[0]), "Skip bin_1\\nDEBUG | forged line\\x9b2K");
    // The console shows exactly what the targets received.
    EXPECT_EQ(shown, target.lines[0] + target.lines[1]);
    EXPECT_NE(shown.find("| Skip bin_1\\nDEBUG | forged line\\x9b2K\r\n"), std::string::npos) << shown;

    target.lines.clear();
    unlink("/tmp/wexadev");
    TheLogger().SetLogLevel(Logger::LOGLEVEL_INFO);  // the console stays quiet from here on
    TheLogger().LogSummary(false);
    ASSERT_GE(target.lines.size(), 2u);
    // The summary holds the escaped entries too, joined by the summary's own CRLF.
    EXPECT_EQ(TextOf(target.lines[1]),
              "ERROR: Skip bin_1\\nDEBUG | forged line\\x9b2K\r\nWARN: bin_1\\nDEBUG | forged line\\x9b2K");
}

// The host's function takes records, one per call: it receives each message as composed, line
// breaks and all. When it hands a message back to the default function, the logger's own lines
// escape it as they escape any other.
TEST_F(LoggerCase, TheHostReceivesTheMessageAsComposed) {
    CaptureTarget target;
    Logger& logger = TheLogger();
    logger.mRedirectionFunction = &HostLog;
    // JSON with line breaks and a non-ASCII character, passed through the format.
    const std::string json = "{\n    \"user_id\": \"caf\xc3\xa9\"\n}";
    logger.Log(Logger::LOGLEVEL_INFO, "Got user_id %s", json.c_str());
    logger.Log("two\nlines\x9b", Logger::LOGLEVEL_WARN);
    ASSERT_EQ(hostCalls.size(), 2u);
    // The host gets the raw composed text, breaks and the 0x9B byte included.
    EXPECT_EQ(hostCalls[0].text, "Got user_id " + json);
    EXPECT_EQ(hostCalls[1].text, "two\nlines\x9b");
    EXPECT_TRUE(target.lines.empty());

    hostCalls.clear();
    hostCallsDefault = true;
    logger.Log(Logger::LOGLEVEL_INFO, "Got user_id %s", json.c_str());
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(hostCalls[0].text, "Got user_id " + json);
    // Forwarded to the default function, the same message is escaped on the logger's own target.
    EXPECT_EQ(Texts(target),
              std::vector<std::string>{"Got user_id {\\n    \"user_id\": \"caf\xc3\xa9\"\\n}"});
}

// Markers raise what a privileged process shows, so only plain files of the superuser or of the
// process's own user count; anyone can plant the others in "/tmp".
TEST_F(LoggerCase, MarkersCountOnlyAsPlainFilesOfThisUserOrTheSuperuser) {
    // Only root can give a file to user 1000 and make its own files count as the superuser's.
    ASSERT_EQ(geteuid(), 0u) << "the sandbox runs as root";
    // A root-owned plain file for the link case to point at.
    const std::string elsewhere = qvtest::MakeTempDir() + "/root-file";
    qvtest::WriteFile(elsewhere, "");
    struct Case {
        const char* what;
        void (*plant)(const std::string& path, const std::string& elsewhere);
        bool counts;
    } cases[] = {
        {"root's file", [](const std::string& p, const std::string&) { qvtest::WriteFile(p, ""); }, true},
        {"another user's file",
         [](const std::string& p, const std::string&) {
             qvtest::WriteFile(p, "");
             // User 1000 stands for a user other than the process's own.
             ASSERT_EQ(chown(p.c_str(), 1000, 1000), 0);
         },
         false},
        {"link to root's file",
         [](const std::string& p, const std::string& e) { ASSERT_EQ(symlink(e.c_str(), p.c_str()), 0); },
         false},
        {"folder", [](const std::string& p, const std::string&) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
         false},
        {"fifo", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         false},
    };
    for (const Case& c : cases) {
        for (const char* marker : {"wexadev", "wexadebug", "wexaverbose", "wexapid"}) {
            const std::string path = std::string("/tmp/") + marker;
            c.plant(path, elsewhere);
            // A new logger reads the planted marker when first used below.
            SingletonManager::Instance(Singleton::kDestroy);
            const std::string name = marker;
            if (name == "wexadev")
                EXPECT_EQ(TheLogger().GetLogLevel(), c.counts ? 6 : 4) << c.what << " " << marker;
            else if (name == "wexadebug")
                EXPECT_EQ(TheLogger().GetLogLevel(), c.counts ? 5 : 4) << c.what << " " << marker;
            else if (name == "wexapid")
                EXPECT_EQ(Logger_GetAddPID(false), c.counts) << c.what << " " << marker;
            else {
                // Console output needs level 6 as well, from a marker that counts.
                Marker("wexadev");
                // The new logger reads the verbose marker together with a valid dev marker.
                SingletonManager::Instance(Singleton::kDestroy);
                EXPECT_EQ(TheLogger().IsConsoleLoggingEnabled(), c.counts) << c.what << " " << marker;
                unlink("/tmp/wexadev");
            }
            // remove() deletes files, links, fifos and empty folders alike, so every case's plant
            // is undone.
            remove(path.c_str());
        }
    }
}

// ---- File targets in folders others can change ----

// Folder entries below `dir`, recursively, as paths relative to it.
void ListInto(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr)
        return;
    // readdir returns null at the end, ending the loop.
    while (dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        out.push_back(prefix + name);
        // A symbolic link has type DT_LNK, so it is listed but not descended into.
        if (entry->d_type == DT_DIR)
            ListInto(dir + "/" + name, prefix + name + "/", out);
    }
    closedir(stream);
}
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> out;
    ListInto(dir, "", out);
    return out;
}

TEST_F(LoggerFile, LinkedFolderAnywhereOnThePathIsRefused) {
    const std::string dir = qvtest::MakeTempDir();
    const std::string outside = qvtest::MakeTempDir();
    qvtest::WriteFile(outside + "/sub/app.log", "keep me");
    ASSERT_EQ(mkdir((dir + "/real").c_str(), 0755), 0);
    // "linked" leads from inside dir into the other temporary folder.
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/real/linked").c_str()), 0);
    struct Case {
        std::string path;
    } cases[] = {
        {dir + "/real/linked/sub/app.log"},  // a link at a middle level
        {dir + "/real/linked/app.log"},      // the file's own folder is a link
        {dir + "/real/linked/new/deeper/app.log"},
    };
    for (const Case& c : cases) {
        {
            LogTargetFile target(c.path.c_str(), false, "file");
            TheLogger().Log(Logger::LOGLEVEL_ERROR, "attack");
        }
        EXPECT_EQ(qvtest::ReadFile(outside + "/sub/app.log"), "keep me") << c.path;
        // The outside folder gains no entries.
        EXPECT_EQ(Entries(outside), (std::vector<std::string>{"sub", "sub/app.log"})) << c.path;
    }
    // The same file through real folders is written, missing folders made with mode 0755.
    const std::string good = dir + "/real/made/app.log";
    {
        LogTargetFile target(good.c_str(), false, "file");
        TheLogger().Log(Logger::LOGLEVEL_ERROR, "fine");
    }
    EXPECT_NE(qvtest::ReadFile(good).find(" | fine\r\n"), std::string::npos);
    // Folders made for the log get mode 0755.
    EXPECT_EQ(qvtest::ModeOf(dir + "/real/made"), 0755u);
}

// A local user owns the folder of the log and swaps a middle folder for a link to a folder of
// root's, again and again, while root opens its log there: nothing is ever written outside.
TEST_F(LoggerFile, FolderSwappedForALinkWhileOpeningWritesNothingOutside) {
    const std::string dir = qvtest::MakeTempDir();
    const std::string outside = qvtest::MakeTempDir();
    // User 1000 owns the log's folder, so that user may rename entries in it.
    ASSERT_EQ(chown(dir.c_str(), 1000, 1000), 0);
    const std::string mid = dir + "/mid", spare = dir + "/spare";
    ASSERT_EQ(mkdir(mid.c_str(), 0755), 0);
    ASSERT_EQ(chown(mid.c_str(), 1000, 1000), 0);
    ASSERT_EQ(symlink(outside.c_str(), spare.c_str()), 0);
    // lchown changes the link itself rather than the folder it points to.
    ASSERT_EQ(lchown(spare.c_str(), 1000, 1000), 0);

    // The child writes one byte once it has dropped to user 1000, so the rounds start only after
    // the swapping runs as that user.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t flipper = fork();
    ASSERT_GE(flipper, 0);
    if (flipper == 0) {
        if (setgid(1000) != 0 || setuid(1000) != 0)
            _exit(2);
        if (write(ready[1], "x", 1) != 1)
            _exit(3);
        for (;;)
            renameat2(AT_FDCWD, mid.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
    }
    // The parent closes its copy of the write end before waiting for the byte.
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    int written = 0;
    for (int round = 0; round < 300; ++round) {
        LogTargetFile target((mid + "/logs/app.log").c_str(), false, "file");
        TheLogger().Log(Logger::LOGLEVEL_ERROR, "round %d", round);
        // Counts rounds that left the log in place, only reported in the failure message.
        written += qvtest::PathExists(mid + "/logs/app.log") ? 1 : 0;
    }
    kill(flipper, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(flipper, &status, 0), flipper);
    // Being killed by the signal shows the child was still swapping rather than having exited.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the flipper did not run";
    // Whatever the timing, nothing may appear in the folder the link points to.
    EXPECT_EQ(Entries(outside), std::vector<std::string>{}) << written << " of 300 rounds wrote the log";
}

// Targets destroyed while other threads log: each one is unregistered before any part of it goes,
// so no thread calls into a half-destroyed target (the sanitizer builds check the rest).
TEST_F(LoggerFile, TargetsDestroyedWhileOtherThreadsLog) {
    const std::string dir = qvtest::MakeTempDir();
    // Creates the logger first, since the threads use kGetOnly, which returns null without one.
    TheLogger();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&stop, t] {
            for (int i = 0; !stop; ++i)
                Logger::GetInstance(Singleton::kGetOnly)
                    ->Log(Logger::LOGLEVEL_WARN, "thread %d line %d", t, i);
        });
    }
    for (int round = 0; round < 200; ++round) {
        // Three file names and two registration names rotate, so files and names are reused by
        // later targets.
        LogTargetFile target((dir + "/app" + std::to_string(round % 3) + ".log").c_str(), false,
                             ("file" + std::to_string(round % 2)).c_str());
        TheLogger().Log(Logger::LOGLEVEL_INFO, "round %d", round);
        // Every fifth round reopens the file while the threads are writing.
        if (round % 5 == 0)
            target.Reset();
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    // After the loop every target has been destroyed and unregistered.
    EXPECT_EQ(TheLogger().GetTarget("file0"), nullptr);
    EXPECT_EQ(TheLogger().GetTarget("file1"), nullptr);
    // app0.log was last written in round 198 and holds its "round" line.
    EXPECT_NE(qvtest::ReadFile(dir + "/app0.log").find(" | round "), std::string::npos);
}

}  // namespace
