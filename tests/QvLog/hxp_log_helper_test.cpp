/*
 * Tests the cross-platform log helper that sits between the Quorvex log facade, log4cplus and the
 * utility library's logging callback. It covers how bridge levels and level names map, the mask
 * keys per text format, the detailed log header, the log set-up's refusals, and how log folders,
 * log files and lock files are made without changing existing modes or following links. A capture
 * appender on a named log4cplus logger records what the facade emits. ResetLogging puts
 * process-wide logging state back after each case that touches it, and cases writing under
 * /opt/Quorvex first check that the location is the sandbox's.
 */
#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "log_test_guard.h"
#include "log_utils.h"
#include "os_utils.h"
#include "plim_file_utils.h"
#include "qvlog.h"
#include "test_files.h"
#include "xplat_hxp_log_helper.h"

namespace {

using Quorvex::Log::Logger;
using Quorvex::Log::LogLevel;

// Keeps the level and text of every event that reaches it.
class CaptureAppender : public log4cplus::Appender {
public:
    // The vector is not owned; it must outlive every logger holding this appender, which
    // ResetLogging in TearDown ensures by removing all appenders before the fixture's vector goes.
    explicit CaptureAppender(std::vector<std::pair<int, std::string>>* events) : mEvents(events) {}
    // log4cplus expects a derived appender to call destructorImpl in its own destructor, so
    // closing happens while the derived object still exists.
    ~CaptureAppender() override { destructorImpl(); }
    void close() override {}

protected:
    // Stores the numeric log4cplus level (TRACE 0, DEBUG 10000, INFO 20000, WARN 30000, ERROR
    // 40000, FATAL 50000) beside the formatted message text.
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
        mEvents->emplace_back(event.getLogLevel(), event.getMessage());
    }

private:
    std::vector<std::pair<int, std::string>>* mEvents;
};

// Puts the process's logging back as it is before any set-up: no appenders, no facade logger and
// no callback of the utility library, so that every test starts alike when the program runs whole.
void ResetLogging() {
    // Appenders are removed from every named logger and from the root, since either may hold a
    // CaptureAppender whose vector belongs to a finished test.
    for (log4cplus::Logger& logger : log4cplus::Logger::getCurrentLoggers()) {
        logger.removeAllAppenders();
    }
    log4cplus::Logger::getRoot().removeAllAppenders();
    // Replaces the global facade logger with a default one, whose name is empty as the callback
    // test below expects.
    loggerObj = Logger();
    // An empty name with a null function clears the utility library's callback; the set-up tests
    // check it is unset afterwards.
    Quorvex::HXPUtils::LogUtils::SetupLog("", nullptr);
}

class HelperTest : public ::testing::Test {
protected:
    void TearDown() override { ResetLogging(); }
    // Order matters: the appender and TRACE level go onto the log4cplus logger first, then the
    // facade is bound to a component of the same name, so facade calls land in this capture. The
    // vector is cleared last to drop anything logged while the facade was initialised.
    void InitCapture(const std::string& name) {
        log4cplus::Logger logger = log4cplus::Logger::getInstance(name);
        logger.addAppender(log4cplus::SharedAppenderPtr(new CaptureAppender(&events)));
        logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        Quorvex::PlimUtils::LogComponent component;
        component.name = name;
        Logger::InitInstance(std::move(component));
        events.clear();
    }
    std::vector<std::pair<int, std::string>> events;
};

TEST_F(HelperTest, LogMessageMapsTheBridgeLevels) {
    InitCapture("Bridge");
    // Bridge levels 0 to 5 should map to log4cplus TRACE through FATAL; 6 and -1 are outside that
    // range and are expected to produce no event at all.
    for (int level : {0, 1, 2, 3, 4, 5, 6, -1}) {
        HXPLogHelper::LogMessage(level, ("level " + std::to_string(level)).c_str());
    }
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "level 0"},     {10000, "level 1"}, {20000, "level 2"},
        {30000, "level 3"}, {40000, "level 4"}, {50000, "level 5"},
    };
    EXPECT_EQ(events, expected);
}

TEST_F(HelperTest, LevelByName) {
    InitCapture("Named");
    // Level names are matched exactly: "Trace" is accepted, lower-case "trace" throws
    // std::out_of_range and leaves the earlier level (Perf) in force.
    HXPLogHelper::SetLogLevel(std::string("Trace"));
    EXPECT_EQ(HXPLogHelper::GetLogLevel(), LogLevel::Trace);
    HXPLogHelper::SetLogLevel(std::string("Perf"));
    EXPECT_EQ(HXPLogHelper::GetLogLevel(), LogLevel::Perf);
    EXPECT_THROW(HXPLogHelper::SetLogLevel(std::string("trace")), std::out_of_range);
    EXPECT_EQ(HXPLogHelper::GetLogLevel(), LogLevel::Perf);
    HXPLogHelper::SetLogLevel(LogLevel::Warn);
    EXPECT_EQ(HXPLogHelper::GetLogLevel(), LogLevel::Warn);
    EXPECT_EQ(HXPLogHelper::kLogLevelStringMap.at("Test"), LogLevel::Test);
    // The name map is expected to hold ten levels, including Test and Perf beyond the usual six.
    EXPECT_EQ(HXPLogHelper::kLogLevelStringMap.size(), 10u);
}

TEST(HXPLogHelperMasks, KeysAndTerminatorsByFormat) {
    HXPLogHelper helper;
    // The JSON key is wrapped in quotes and followed by a colon; the command-line key only gets a
    // colon.
    EXPECT_EQ(helper.GetJsonStringKeyToMask("password"), "\"password\":");
    EXPECT_EQ(helper.GetCommandLineKeyToMask("token"), "token:");
    // Each format stores its key with its own terminator set: JSON values end at newline, comma or
    // closing brace, command-line values at newline or comma. Inserting the same command-line key
    // twice leaves one entry, so two masks remain.
    helper.InsertKeywordsToMask("secret", HXPLogHelper::JsonString);
    helper.InsertKeywordsToMask("secret", HXPLogHelper::CommandLine);
    helper.InsertKeywordsToMask("secret", HXPLogHelper::CommandLine);
    const auto& masks = helper.settings.component.masks;
    EXPECT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks.at("\"secret\":"), "\n,}");
    EXPECT_EQ(masks.at("secret:"), "\n,");
}

TEST(HXPLogHelperHeader, SixItemsInOrderOnlyWhenDetailed) {
    HXPLogHelper helper;
    Quorvex::PlimUtils::LogComponent component;
    // Without detailedHeader nothing is added; the six items appear only once the flag is set.
    helper.PopulateLogHeader(component);
    EXPECT_TRUE(component.headerItems.empty());
    component.detailedHeader = true;
    helper.PopulateLogHeader(component);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Version", "3.8.0.22"},
        {"OS-Name", "Linux"},
        {"OS-Version", Quorvex::HXPUtils::OSUtils::GetOSVersion("")},
        {"OS-Locale", Quorvex::HXPUtils::OSUtils::GetLocale("")},
        {"Running-Mode", geteuid() == 0 ? "root" : "user"},
        {"Build-Mode", "Release"},
    };
    EXPECT_EQ(component.headerItems, expected);
    // A second call appends another six items rather than replacing them, giving twelve.
    helper.PopulateLogHeader(component);
    EXPECT_EQ(component.headerItems.size(), 12u);
}

// The two cases below look at a process whose log facade was never set up.
TEST(HXPLogHelperSetup, EmptyPathOrAppNameConfiguresNothing) {
    // The facade must be unset here, so the reset runs first instead of relying on an earlier
    // test's TearDown.
    ResetLogging();
    HXPLogHelper helper;
    helper.settings.logFilePath = "/tmp/x.log";
    // A log file path without an app name, and then an app name without a path, are both refused;
    // neither attempt installs the callback or sets a facade level.
    EXPECT_FALSE(helper.LogSetup());
    helper.settings.logFilePath.clear();
    helper.settings.appName = "App";
    EXPECT_FALSE(helper.LogSetup());
    EXPECT_FALSE(static_cast<bool>(Quorvex::HXPUtils::LogUtils::kLogMessageCallbackFn));
    EXPECT_EQ(Logger::GetLogLevel(), LogLevel::NotSet);
}

TEST(HXPLogHelperSetup, EmptyConfigurationPathStillInstallsTheCallback) {
    ResetLogging();
    HXPLogHelper helper;
    helper.settings.logFilePath = "/tmp/x.log";
    helper.settings.appName = "App";
    // With path and app name set but no configuration path, the set-up still answers true and
    // installs the callback, though no logger reaches the facade.
    EXPECT_TRUE(helper.LogSetup());
    EXPECT_TRUE(static_cast<bool>(Quorvex::HXPUtils::LogUtils::kLogMessageCallbackFn));
    EXPECT_EQ(loggerObj.GetName(), "");  // the facade got no logger
}

// The set-ups below write under the default log location of this process: root without a login
// name, so the sandbox's /opt/Quorvex. A login name inherited from the session that started the
// tests would send them into that user's real home folder, so it is cleared first.
class DefaultLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each assertion stops the test before remove_all can delete anything outside the sandbox.
        ASSERT_TRUE(qvlogtest::ClearLoginName())
            << "this test process has a login name that cannot be cleared; its log set-ups would "
               "write into that user's real home folder";
        // Root with no login name is expected to get /opt/Quorvex, and the mount check confirms
        // that folder belongs to the sandbox.
        ASSERT_EQ(Quorvex::PlimUtils::FileUtils::GetDefaultLogLocation(), "/opt/Quorvex");
        ASSERT_TRUE(qvlogtest::OnSandboxMount("/opt/Quorvex")) << "/opt is not the sandbox's";
        // Clearing the tree makes each case start from a location that does not exist yet.
        boost::filesystem::remove_all("/opt/Quorvex");
        ResetLogging();
    }
    void TearDown() override { ResetLogging(); }
};
class HXPLogHelperLocations : public DefaultLocationTest {};
class HXPLogHelperSetups : public DefaultLocationTest {};

TEST_F(HXPLogHelperLocations, LogLocation) {
    EXPECT_EQ(HXPLogHelper::GetLogLocation(), "/opt/Quorvex/TOVR");
    // For root without a login name the home-based location is expected to be empty.
    EXPECT_EQ(HXPLogHelper::GetLogLocationByHomeEnv(), "");
}

TEST(HXPLogHelperFiles, CreateLogFilePathMakesFoldersFileAndLock) {
    HXPLogHelper helper;
    const std::string base = qvtest::MakeTempDir();
    const std::string log = base + "/one/two/Comp.log";
    // An empty path is refused; otherwise every missing folder on the way is created along with an
    // empty log file and an empty ".lock" beside it.
    EXPECT_FALSE(helper.CreateLogFilePath(""));
    EXPECT_TRUE(helper.CreateLogFilePath(log));
    EXPECT_EQ(qvtest::ReadFile(log), "");
    EXPECT_EQ(qvtest::ReadFile(log + ".lock"), "");

    // An existing file is left as it is, and no lock file is made for it.
    boost::filesystem::remove(log + ".lock");
    qvtest::WriteFile(log, "kept", 0600);
    EXPECT_TRUE(helper.CreateLogFilePath(log));
    EXPECT_EQ(qvtest::ReadFile(log), "kept");
    EXPECT_FALSE(qvtest::PathExists(log + ".lock"));
    // The existing file keeps both its content and its 0600 mode.
    EXPECT_EQ(qvtest::ModeOf(log), 0600u);
}

TEST(HXPLogHelperFiles, FileThatCannotBeCreatedGivesFalse) {
    HXPLogHelper helper;
    const std::string base = qvtest::MakeTempDir();
    // The file name is 304 characters, beyond the 255-byte name limit of common Linux file
    // systems, so creation must fail.
    const std::string tooLong = base + "/TOVR/" + std::string(300, 'x') + ".log";
    EXPECT_FALSE(helper.CreateLogFilePath(tooLong));

    qvtest::WriteFile(base + "/outside", "keep", 0600);
    boost::filesystem::create_directories(base + "/logs/TOVR");
    // A symbolic link standing at the log path is refused: no lock is made and the link's target
    // keeps its content.
    ASSERT_EQ(symlink((base + "/outside").c_str(), (base + "/logs/TOVR/Comp.log").c_str()), 0);
    EXPECT_FALSE(helper.CreateLogFilePath(base + "/logs/TOVR/Comp.log"));
    EXPECT_FALSE(qvtest::PathExists(base + "/logs/TOVR/Comp.log.lock"));
    EXPECT_EQ(qvtest::ReadFile(base + "/outside"), "keep");

    // A link where only the lock file goes is left alone; the log file is still made.
    ASSERT_EQ(symlink((base + "/outside").c_str(), (base + "/logs/TOVR/Other.log.lock").c_str()), 0);
    // A link at the lock's place does not stop the log file being made, and its target keeps
    // content and mode.
    EXPECT_TRUE(helper.CreateLogFilePath(base + "/logs/TOVR/Other.log"));
    EXPECT_EQ(qvtest::ReadFile(base + "/logs/TOVR/Other.log"), "");
    EXPECT_EQ(qvtest::ReadFile(base + "/outside"), "keep");
    EXPECT_EQ(qvtest::ModeOf(base + "/outside"), 0600u);
}

TEST(HXPLogHelperFiles, FolderThatCannotBeMadeGivesFalse) {
    HXPLogHelper helper;
    const std::string base = qvtest::MakeTempDir();
    // A plain file stands where a folder must go, so TOVR cannot be made below it.
    qvtest::WriteFile(base + "/file", "");
    std::string logFilePath;
    EXPECT_FALSE(
        helper.CreateAndSetLogFilePathPermissionsWithBasePath(base + "/file", "x.log", "TOVR", logFilePath));
    // The output path is still filled in even though the call fails.
    EXPECT_EQ(logFilePath, base + "/file/TOVR/x.log");
}

TEST(HXPLogHelperFiles, CompanionFilesAreMadeOnlyInAnExistingFolder) {
    HXPLogHelper helper;
    const std::string base = qvtest::MakeTempDir();
    boost::filesystem::path missing(base + "/missing/ui.log");
    // The parent folder is missing and is not created for it.
    helper.CreateAndSetPermissionForLogFilePath(missing);
    EXPECT_FALSE(qvtest::PathExists(base + "/missing"));

    boost::filesystem::path companion(base + "/ui.log");
    qvtest::WriteFile(companion.string(), "old", 0600);
    helper.CreateAndSetPermissionForLogFilePath(companion);
    EXPECT_EQ(qvtest::ReadFile(companion.string()), "old");
    EXPECT_EQ(qvtest::ModeOf(companion.string()), 0600u);
    boost::filesystem::path fresh(base + "/fresh.log");
    // Even under umask 077 the new companion file is expected to end up 0644, so the mode is set
    // explicitly rather than taken from the umask; the old umask is restored at once.
    const mode_t previousMask = umask(077);
    helper.CreateAndSetPermissionForLogFilePath(fresh);
    umask(previousMask);
    EXPECT_EQ(qvtest::ReadFile(fresh.string()), "");
    EXPECT_EQ(qvtest::ModeOf(fresh.string()), 0644u);
    // Companion files get no lock file, unlike the main log.
    EXPECT_FALSE(qvtest::PathExists(fresh.string() + ".lock"));
}

// Existing log entries keep their modes; a link or a second name standing where a log file goes is
// reported, one warning each, and left alone.
TEST_F(HelperTest, ExistingEntriesKeepTheirModesAndLinksAreReported) {
    InitCapture("Warnings");
    const std::string base = qvtest::MakeTempDir();
    const std::string quorvex = base + "/.quorvex";
    const std::string folder = quorvex + "/TOVR";
    const std::string log = folder + "/Bootrun.log";
    boost::filesystem::create_directories(folder);
    // The folders get unusual modes (0300 is write and search without read) so the test can show
    // that they are kept.
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(quorvex.c_str(), 0300), 0);
    qvtest::WriteFile(base + "/outside", "keep", 0600);
    ASSERT_EQ(symlink((base + "/outside").c_str(), log.c_str()), 0);
    // A hard link is a second name for the outside file: the lock path then shares an inode with
    // it.
    ASSERT_EQ(link((base + "/outside").c_str(), (log + ".lock").c_str()), 0);

    HXPLogHelper helper;
    // Each odd entry should give exactly one WARN (30000) event naming the path, and nothing is
    // changed through it.
    helper.SetLogFolderFilePermissions(log);
    const std::vector<std::pair<int, std::string>> expected = {
        {30000, "[ SetPermissionsToPath ]   Symbolic link left alone: " + log + " "},
        {30000, "[ SetPermissionsToPath ]   File with several hard links left alone: " + log + ".lock "},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(qvtest::ModeOf(folder), 0700u);
    EXPECT_EQ(qvtest::ModeOf(quorvex), 0300u);
    EXPECT_EQ(qvtest::ModeOf(base + "/outside"), 0600u);
    EXPECT_EQ(qvtest::ReadFile(base + "/outside"), "keep");
}

// The configuration's log file is written only through the checked folder: never through a link or
// a second name, neither one standing there at set-up nor one swapped in while the program runs.
TEST_F(HelperTest, LogFileIsNeverWrittenThroughALink) {
    InitCapture("Earlier");
    const std::string base = qvtest::MakeTempDir();
    const std::string outside = base + "/outside";
    qvtest::WriteFile(outside, "keep\n", 0600);
    boost::filesystem::create_directories(base + "/.quorvex/TOVR");
    const std::string log = base + "/.quorvex/TOVR/Comp.log";
    ASSERT_EQ(symlink(outside.c_str(), log.c_str()), 0);
    // Both the log and the lock start as links to the outside file; the configuration's appender
    // writes to ${LogPath} with a lock file.
    ASSERT_EQ(symlink(outside.c_str(), (log + ".lock").c_str()), 0);
    const std::string config = base + "/qv.logconfig";
    qvtest::WriteFile(config,
                      "log4cplus.logger.Linked=INFO, F\n"
                      "log4cplus.appender.F=log4cplus::FileAppender\n"
                      "log4cplus.appender.F.File=${LogPath}\n"
                      "log4cplus.appender.F.Append=true\n"
                      "log4cplus.appender.F.UseLockFile=true\n"
                      "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                      "log4cplus.appender.F.layout.ConversionPattern=%m%n\n");

    HXPLogHelper helper;
    helper.settings.logFilePath = log;
    helper.settings.appName = "App";
    helper.settings.logConfigFilePath = config;
    helper.settings.component.name = "Linked";
    // The set-up still answers true with the links present, and the first line must not reach the
    // outside file.
    EXPECT_TRUE(helper.LogSetup());
    Logger::GenericLog("through the link?", LogLevel::Info);
    EXPECT_EQ(qvtest::ReadFile(outside), "keep\n");
    EXPECT_TRUE(static_cast<bool>(Quorvex::HXPUtils::LogUtils::kLogMessageCallbackFn));

    // The link goes: the next line makes the file anew, plain, and writes it.
    ASSERT_EQ(unlink(log.c_str()), 0);
    // After the link is removed, this line creates a plain file with mode 0644 and writes only the
    // message, per the %m%n pattern.
    Logger::GenericLog("first", LogLevel::Info);
    EXPECT_EQ(qvtest::ReadFile(log), "first\n");
    EXPECT_EQ(qvtest::ModeOf(log), 0644u);

    // Swapped for a link or a second name of another file while the program runs: nothing goes there.
    ASSERT_EQ(rename(log.c_str(), (base + "/moved").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), log.c_str()), 0);
    Logger::GenericLog("second", LogLevel::Info);
    ASSERT_EQ(unlink(log.c_str()), 0);
    ASSERT_EQ(link(outside.c_str(), log.c_str()), 0);
    Logger::GenericLog("third", LogLevel::Info);
    EXPECT_EQ(qvtest::ReadFile(outside), "keep\n");
    EXPECT_EQ(qvtest::ReadFile(base + "/moved"), "first\n");

    // A plain file put back in its place is written again.
    ASSERT_EQ(unlink(log.c_str()), 0);
    qvtest::WriteFile(log, "new\n", 0600);
    // A plain file at the path is appended to, keeping its earlier content.
    Logger::GenericLog("fourth", LogLevel::Info);
    EXPECT_EQ(qvtest::ReadFile(log), "new\nfourth\n");
}

TEST(HXPLogHelperFiles, SetPermissionsToPathChangesNoMode) {
    HXPLogHelper helper;
    const std::string base = qvtest::MakeTempDir();
    const std::string folder = base + "/folder";
    boost::filesystem::create_directory(folder);
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    boost::filesystem::path folderPath(folder);
    // A folder keeps 0700, a link's target keeps 0600, and a missing path is not created; the call
    // changes no mode in any of the three cases.
    helper.SetPermissionsToPath(folderPath);
    EXPECT_EQ(qvtest::ModeOf(folder), 0700u);

    qvtest::WriteFile(base + "/target", "", 0600);
    ASSERT_EQ(symlink((base + "/target").c_str(), (base + "/link").c_str()), 0);
    boost::filesystem::path linkPath(base + "/link");
    helper.SetPermissionsToPath(linkPath);
    EXPECT_EQ(qvtest::ModeOf(base + "/target"), 0600u);

    boost::filesystem::path missing(base + "/missing");
    helper.SetPermissionsToPath(missing);
    EXPECT_FALSE(qvtest::PathExists(base + "/missing"));
}

TEST_F(HXPLogHelperSetups, ComponentLogSetupNeedsAnExistingConfigurationFolder) {
    HXPLogHelper helper;
    // An empty folder and a missing one are both refused before any log path is chosen or any
    // folder made.
    EXPECT_FALSE(helper.ComponentLogSetup("Comp", "App", ""));
    EXPECT_FALSE(helper.ComponentLogSetup("Comp", "App", "/tmp/does-not-exist"));
    EXPECT_TRUE(helper.settings.logFilePath.empty());
    EXPECT_FALSE(qvtest::PathExists("/opt/Quorvex"));

    const std::string folder = qvtest::MakeTempDir();
    // With an existing folder the log is Install.log under the default location, and the
    // configuration file is qv.logconfig inside the given folder.
    EXPECT_TRUE(helper.ComponentLogSetup("Comp", "App", folder));
    EXPECT_EQ(helper.settings.logFilePath, "/opt/Quorvex/TOVR/Install.log");
    EXPECT_EQ(helper.settings.logConfigFilePath, folder + "/qv.logconfig");
    EXPECT_EQ(helper.settings.appName, "App");
    EXPECT_TRUE(qvtest::PathExists("/opt/Quorvex/TOVR/Install.log"));

    // Any existing path passes, a plain file too; the configuration file is then "below" it.
    const std::string file = folder + "/plain";
    qvtest::WriteFile(file, "");
    HXPLogHelper second;
    // Only existence is checked, so a plain file passes and the configuration path runs through
    // it; the detailed header stays off.
    EXPECT_TRUE(second.ComponentLogSetup("Comp", "App", file));
    EXPECT_EQ(second.settings.logConfigFilePath, file + "/qv.logconfig");
    EXPECT_FALSE(second.settings.component.detailedHeader);
}

TEST_F(HXPLogHelperSetups, PathsOfTheComponentSetUps) {
    namespace fs = boost::filesystem;
    const std::string program = Quorvex::PlimUtils::FileUtils::GetAppParentPath();
    struct Case {
        const char* name;
        std::function<bool(HXPLogHelper&)> run;
        std::string component;
        bool detailed;
        std::string logFile;
        std::string appName;
        std::string config;
        std::vector<std::string> companions;  // beside the log file
    };
    // Expected log files lie under the default location of root without a login name, which the
    // fixture has checked.
    const std::string d = "/opt/Quorvex/";
    const std::string base = "/tmp/hxp-base";
    // Each case records the app name, configuration path and log file name its set-up is expected
    // to choose. The WBN case expects a double slash because "/x" is appended after the program
    // folder's own separator.
    const Case cases[] = {
        {"Bootrun",
         [](HXPLogHelper& h) { return h.BootrunLogSetup("Bootrun", true, ""); },
         "Bootrun",
         true,
         d + "TOVR/Bootrun.log",
         "Boot Run",
         program + "/SetupRes/qv.logconfig",
         {}},
        {"Installer",
         [](HXPLogHelper& h) { return h.InstallerLogSetup("I", true, ""); },
         "I",
         true,
         d + "TOVR/Install.log",
         "Install Manager",
         program + "/SetupRes/qv.logconfig",
         {}},
        {"ProcessManager",
         [](HXPLogHelper& h) { return h.ProcessManagerLogSetup("PM", false, ""); },
         "PM",
         false,
         d + "TOVR/ProcessManager.log",
         "Process Launcher",
         program + "/SetupRes/qv.logconfig",
         {}},
        {"LogAnalyzer",
         [](HXPLogHelper& h) { return h.LogAnalyzerLogSetup("LA", true, ""); },
         "LA",
         true,
         d + "TOVR/LogAnalyzer.log",
         "Log Analyzer",
         program + "/SetupRes/qv.logconfig",
         {}},
        {"Generic",
         [](HXPLogHelper& h) { return h.GenericLogSetup("Gen", false, "a/b", false); },
         "Gen",
         false,
         d + "TOVR/Gen.log",
         "Gen",
         program + "/a/b/SetupRes/qv.logconfig",
         {}},
        {"WBN",
         [](HXPLogHelper& h) { return h.WBNLogSetup("W", false, "/x"); },
         "W",
         false,
         d + "WBN/QvSignatureValidator.log",
         "QvSignatureValidator",
         program + "//x/SetupRes/qv.logconfig",
         {}},
        {"HXP",
         [](HXPLogHelper& h) { return h.HXPLogSetup("H", false, "", "hxp.cfg"); },
         "H",
         false,
         d + "TOVR/HXP.log",
         "HXP",
         program + "/SetupRes/hxp.cfg",
         {"ui-launcher.log", "HXP-UI.log"}},
        {"HXPWithBasePath",
         [base](HXPLogHelper& h) { return h.HXPLogSetupWithBasePath(base, "HB", true, "", "b.cfg"); },
         "HB",
         true,
         base + "/TOVR/HXP.log",
         "HXP",
         program + "/SetupRes/b.cfg",
         {"HXP-UI.log"}},
        {"HXPDelegate",
         [](HXPLogHelper& h) { return h.HXPDelegateLogSetup("HD", false, "", "d.cfg"); },
         "HD",
         false,
         d + "TOVR/HXP_Delegate.log",
         "HXP",
         program + "/SetupRes/d.cfg",
         {}},
        {"TestApp",
         [](HXPLogHelper& h) { return h.TestAppLogSetup("T", false, "sub"); },
         "T",
         false,
         d + "TOVR/TestApp.log",
         "TestApp",
         program + "/sub/qv.logconfig",
         {}},
        {"BS",
         [](HXPLogHelper& h) { return h.BSLogSetup("B", false, ""); },
         "B",
         false,
         d + "TOVR/Setup.log",
         "Bootstrap",
         program + "/SetupRes/qv.logconfig",
         {}},
        {"DesktopService",
         [](HXPLogHelper& h) { return h.DesktopServiceLogSetup("DS", false, ""); },
         "DS",
         false,
         d + "TOVR/QuorvexDesktopService.log",
         "Quorvex Desktop Service",
         program + "/SetupRes/qv.logconfig",
         {}},
        {"OZK",
         [](HXPLogHelper& h) { return h.OZKLogSetup("O", false, ""); },
         "O",
         false,
         d + "TOVR/QvxHarborCore.log",
         "Quorvex Harbor",
         program + "/SetupRes/qv.logconfig",
         {"ui-launcher.log", "QvxHarborUI.log"}},
        {"Scheduled",
         [](HXPLogHelper& h) { return h.ScheduledInstallerLogSetup("S", false, ""); },
         "S",
         false,
         d + "TOVR/QvxHarborScheduledInstaller.log",
         "Quorvex Harbor Scheduled Installer",
         program + "/SetupRes/qv.logconfig",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh helper per case, since its settings hold the previous case's paths.
        HXPLogHelper helper;
        EXPECT_TRUE(c.run(helper));
        EXPECT_EQ(helper.settings.logFilePath, c.logFile);
        EXPECT_EQ(helper.settings.appName, c.appName);
        EXPECT_EQ(helper.settings.logConfigFilePath, c.config);
        EXPECT_EQ(helper.settings.component.detailedHeader, c.detailed);
        // The component went to the facade, whose logger is named after it.
        EXPECT_EQ(loggerObj.GetName(), c.component);
        // The log and its lock must be 0644 and the log folder and the one above it 0755.
        EXPECT_EQ(qvtest::ModeOf(c.logFile), 0644u);
        EXPECT_EQ(qvtest::ReadFile(c.logFile + ".lock"), "");
        EXPECT_EQ(qvtest::ModeOf(c.logFile + ".lock"), 0644u);
        const std::string folder = fs::path(c.logFile).parent_path().string();
        EXPECT_EQ(qvtest::ModeOf(folder), 0755u);
        EXPECT_EQ(qvtest::ModeOf(fs::path(folder).parent_path().string()), 0755u);
        // Companion files are expected to be empty 0644 files with no lock of their own.
        for (const std::string& companion : c.companions) {
            EXPECT_EQ(qvtest::ReadFile(folder + "/" + companion), "") << companion;
            EXPECT_EQ(qvtest::ModeOf(folder + "/" + companion), 0644u) << companion;
            EXPECT_FALSE(qvtest::PathExists(folder + "/" + companion + ".lock")) << companion;
        }
    }
}

TEST_F(HXPLogHelperSetups, GenericSetUpWithoutNameMakesItsFileButFails) {
    HXPLogHelper helper;
    // An empty name still yields "/opt/Quorvex/TOVR/.log" and makes that file, but the app name
    // stays empty and the set-up answers false.
    EXPECT_FALSE(helper.GenericLogSetup("", false, "", false));
    EXPECT_EQ(helper.settings.logFilePath, "/opt/Quorvex/TOVR/.log");
    EXPECT_EQ(helper.settings.appName, "");
    EXPECT_TRUE(qvtest::PathExists("/opt/Quorvex/TOVR/.log"));
}

TEST_F(HXPLogHelperSetups, UserLocationOfRootIsEmpty) {
    HXPLogHelper helper;
    // The last argument asks for the user location, which is empty for root without a login name:
    // no path is set and nothing is made.
    EXPECT_FALSE(helper.GenericLogSetup("Gen", false, "", true));
    EXPECT_EQ(helper.settings.logFilePath, "");
    EXPECT_FALSE(qvtest::PathExists("/opt/Quorvex"));
}

}  // namespace
