/*
 * Tests a logging facade over log4cplus: the process-wide Logger set up by InitInstance, how its
 * levels map to log4cplus levels, the start banner, masking of secrets, and the copyable Logger
 * value object. It also tests LogConfigurator, which reads configuration files with temporary
 * environment variables, sizes the log4cplus worker pool, rolls a checked log file inside its
 * folder, and adds appenders from code. FacadeTest attaches a CaptureAppender to the component's
 * log4cplus logger before InitInstance, so the banner is captured as well. TearDown removes every
 * appender, because each CaptureAppender points into the fixture's vector. All tests share the
 * log4cplus registry and the facade's instance, so each one sets up the state it relies on.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qvlog.h"
#include "qvlog_imp.h"
#include "test_files.h"

namespace {

using Quorvex::Log::LogConfigurator;
using Quorvex::Log::Logger;
using Quorvex::Log::LogLevel;
using Quorvex::PlimUtils::LogComponent;

// One captured event, copied into plain values so it can be checked after log4cplus has dropped
// the event; level holds log4cplus's numeric level.
struct Event {
    int level;
    std::string logger;
    std::string message;
    std::string file;
    int line;
};

// Keeps every event that reaches it, with the source position the facade reported.
class CaptureAppender : public log4cplus::Appender {
public:
    // The vector is borrowed, so it must outlive every logger that holds this appender;
    // FacadeTest::TearDown makes sure of this.
    explicit CaptureAppender(std::vector<Event>* events) : mEvents(events) {}
    // log4cplus appenders call destructorImpl from the most-derived destructor, so closing runs
    // while this class's overrides still exist.
    ~CaptureAppender() override { destructorImpl(); }
    // Nothing to release, because the events belong to whoever owns the vector.
    void close() override {}

protected:
    // Called for each event that passes the logger's level; file and line are the source position
    // given to the logging call, not a position in this appender.
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
        mEvents->push_back({event.getLogLevel(), event.getLoggerName(), event.getMessage(), event.getFile(),
                            event.getLine()});
    }

private:
    std::vector<Event>* mEvents;
};

class FacadeTest : public ::testing::Test {
protected:
    // The capturing appenders write into this fixture's events: none may outlive it.
    void TearDown() override {
        // Tests reuse logger names, so any logger left with an appender would write into a
        // destroyed vector in a later test.
        for (log4cplus::Logger& logger : log4cplus::Logger::getCurrentLoggers()) {
            logger.removeAllAppenders();
        }
        // The root logger is not among the current loggers (see CurrentLoggersAfterInit), so it is
        // cleared on its own.
        log4cplus::Logger::getRoot().removeAllAppenders();
    }
    // Gives the process-wide logger the component and captures what reaches its log4cplus logger.
    void Init(LogComponent component) {
        // The name is copied here because the component is moved into InitInstance below.
        const std::string name = component.name;
        // The appender must be attached before InitInstance, because InitInstance writes the start
        // banner (see StartBanner).
        log4cplus::Logger::getInstance(name).addAppender(
            log4cplus::SharedAppenderPtr(new CaptureAppender(&events)));
        // TRACE lets every level through, so any filtering a test sees comes from the facade
        // itself or from a later SetLogLevel.
        log4cplus::Logger::getInstance(name).setLogLevel(log4cplus::TRACE_LOG_LEVEL);
        Logger::InitInstance(std::move(component));
    }
    // A component with only a name: no masks, no header items and the plain banner.
    static LogComponent Named(const std::string& name) {
        LogComponent component;
        component.name = name;
        return component;
    }
    // Message texts in arrival order, for comparing with expected banner lines.
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (const Event& event : events) {
            messages.push_back(event.message);
        }
        return messages;
    }
    std::vector<Event> events;
};

// This holds only while no earlier test in the process has called InitInstance: until then
// GenericLog drops everything, the level reads NotSet and no loggers are listed.
TEST_F(FacadeTest, NothingIsWrittenBeforeInitInstance) {
    // The capture sits on the root logger, so it would see output from any logger that passes
    // events up to the root.
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new CaptureAppender(&events)));
    Logger::GenericLog("early", LogLevel::Fatal);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Logger::GetLogLevel(), LogLevel::NotSet);
    Logger* loggers = nullptr;
    // With nothing to list, the count is 0 and the out-pointer stays null, so there is nothing for
    // the caller to free.
    EXPECT_EQ(Logger::GetCurrentLoggers(loggers), 0);
    EXPECT_EQ(loggers, nullptr);
}

TEST_F(FacadeTest, EachLevelReachesLog4cplusAtItsLevelAndLine) {
    Init(Named("Levels"));
    // Drops the start banner that Init wrote.
    events.clear();
    struct Case {
        LogLevel level;
        int log4cplusLevel;
        int line;
    };
    // log4cplus numbers its levels from FATAL 50000 down to TRACE 0, in steps of 10000; line is
    // the line in qvlog_imp.h that the facade reports for each level, so any edit that moves those
    // spots in the header must update this table.
    const Case cases[] = {
        {LogLevel::Fatal, 50000, 105}, {LogLevel::Error, 40000, 110}, {LogLevel::Warn, 30000, 115},
        {LogLevel::Info, 20000, 120},  {LogLevel::Debug, 10000, 125}, {LogLevel::Trace, 0, 130},
    };
    for (const Case& c : cases) {
        Logger::GenericLog("line", c.level);
    }
    // Each case writes exactly one event, in order, so events[i] matches cases[i].
    ASSERT_EQ(events.size(), 6u);
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].level, cases[i].log4cplusLevel);
        EXPECT_EQ(events[i].line, cases[i].line);
        EXPECT_EQ(events[i].logger, "Levels");
        EXPECT_EQ(events[i].message, "line");
        // Only the end of the file name is compared, because the path log4cplus records depends on
        // how the header was included.
        const std::string header = "qvlog_imp.h";
        ASSERT_GE(events[i].file.size(), header.size());
        EXPECT_EQ(events[i].file.substr(events[i].file.size() - header.size()), header);
    }
}

TEST_F(FacadeTest, LevelsThatAreNeverWritten) {
    Init(Named("Unwritten"));
    events.clear();
    // Off, the custom levels, NotSet and the raw value 3 are all dropped, even though the
    // log4cplus logger is at TRACE.
    for (LogLevel level : {LogLevel::Off, LogLevel::DebugDev, LogLevel::Test, LogLevel::Perf,
                           LogLevel::NotSet, static_cast<LogLevel>(3)}) {
        Logger::GenericLog("dropped", level);
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(FacadeTest, LoggerLevelDecidesWhatIsWritten) {
    Init(Named("Threshold"));
    const LogLevel all[] = {LogLevel::Fatal, LogLevel::Error, LogLevel::Warn,
                            LogLevel::Info,  LogLevel::Debug, LogLevel::Trace};
    struct Case {
        LogLevel set;
        size_t written;
    };
    // Worked example: at Info, Fatal, Error, Warn and Info pass, giving 4 of the 6; Off and the
    // three custom levels as thresholds let none through.
    for (const Case& c :
         {Case{LogLevel::Trace, 6}, Case{LogLevel::Info, 4}, Case{LogLevel::Fatal, 1}, Case{LogLevel::Off, 0},
          Case{LogLevel::DebugDev, 0}, Case{LogLevel::Test, 0}, Case{LogLevel::Perf, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.set));
        events.clear();
        // SetLogLevel acts on the shared instance, so each case replaces the threshold set by the
        // case before it.
        Logger::SetLogLevel(c.set);
        EXPECT_EQ(Logger::GetLogLevel(), c.set);
        for (LogLevel level : all) {
            Logger::GenericLog("x", level);
        }
        EXPECT_EQ(events.size(), c.written);
    }
}

// A plain banner is one Info line; with detailedHeader, each item follows as "key : value" and a
// line of 66 '=' ends it.
TEST_F(FacadeTest, StartBanner) {
    LogComponent plain = Named("Bootrun");
    // The mask must not touch the banner, and header items are not written without detailedHeader.
    plain.masks["secret:"] = ",";
    plain.headerItems.push_back({"Version", "1"});
    Init(std::move(plain));
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"======================== Start Bootrun ========================"});

    events.clear();
    LogComponent detailed = Named("Bootrun");
    detailed.detailedHeader = true;
    detailed.masks["secret:"] = ",";
    detailed.headerItems = {{"Version", "3.8"}, {"Note", "secret:kept,"}};
    // A second InitInstance replaces the component and writes its own banner; the capture from
    // Init is still on the log4cplus logger of the same name.
    Logger::InitInstance(std::move(detailed));
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "======================== Start Bootrun ========================",
                              "Version : 3.8",
                              "Note : secret:kept,",
                              std::string(66, '='),
                          }));
    // 20000 is log4cplus's INFO: every banner line is written at Info.
    for (const Event& event : events) {
        EXPECT_EQ(event.level, 20000);
    }
    EXPECT_EQ(loggerObj.GetName(), "Bootrun");

    // Later lines are masked; the banner above was not.
    events.clear();
    // The value after the key, up to the first ',', becomes five asterisks; the delimiter and the
    // text after it stay.
    Logger::GenericLog("secret:hidden,rest", LogLevel::Info);
    EXPECT_EQ(Messages(), std::vector<std::string>{"secret:*****,rest"});
}

// With no header items, the detailed banner is only the start line and the closing line.
TEST_F(FacadeTest, DetailedBannerWithoutItems) {
    LogComponent component = Named("Empty");
    component.detailedHeader = true;
    Init(std::move(component));
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"======================== Start Empty ========================",
                                        std::string(66, '=')}));
}

// Each mask maps a key to the characters that end its value. Every occurrence is masked, up to the
// first ending character or to the end of the text. A key at the very end still gets "*****", an
// empty value is masked too, and an empty set of ending characters ("rest=") hides everything
// after the key.
TEST(MaskMessage, HidesTheValueAfterEveryKey) {
    LogComponent component;
    component.name = "Mask";
    component.masks["\"password\":"] = "\n,}";
    component.masks["token:"] = "\n,";
    component.masks["rest="] = "";
    Logger::InitInstance(std::move(component));
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"{\"password\":\"a\",\"x\":1,\"password\":\"bb\"}",
         "{\"password\":*****,\"x\":1,\"password\":*****}"},
        {"ends with token:", "ends with token:*****"},
        {"token:,next", "token:*****,next"},
        {"token:0123456789,token:abc", "token:*****,token:*****"},
        {"a rest=everything, after", "a rest=*****"},
        {"nothing to hide", "nothing to hide"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loggerObj.MaskMessage(c.text), c.masked);
    }
}

TEST(MaskMessage, ComponentWithoutMasksKeepsText) {
    // A default LogComponent has no masks, so text passes through unchanged.
    Logger::InitInstance(LogComponent{});
    EXPECT_EQ(loggerObj.MaskMessage("token:abc"), "token:abc");
}

// Names are matched without regard to case, "ALL" maps to Trace, and any unknown or empty name
// gives NotSet.
TEST(LevelNames, ConvertBothWays) {
    EXPECT_STREQ(LogConfigurator::LogLevelToString(LogLevel::Trace), "TRACE");
    EXPECT_STREQ(LogConfigurator::LogLevelToString(LogLevel::NotSet), "NOTSET");
    EXPECT_STREQ(LogConfigurator::LogLevelToString(LogLevel::Off), "OFF");
    EXPECT_STREQ(LogConfigurator::LogLevelToString(LogLevel::DebugDev), "DEBUGDEV");
    EXPECT_STREQ(LogConfigurator::LogLevelToString(LogLevel::Test), "TEST");
    EXPECT_STREQ(LogConfigurator::LogLevelToString(LogLevel::Perf), "PERF");
    struct Case {
        const char* text;
        LogLevel level;
    };
    for (const Case& c :
         {Case{"warn", LogLevel::Warn}, Case{"Info", LogLevel::Info}, Case{"ALL", LogLevel::Trace},
          Case{"debugdev", LogLevel::DebugDev}, Case{"PERF", LogLevel::Perf}, Case{"test", LogLevel::Test},
          Case{"verbose", LogLevel::NotSet}, Case{"NOTSET", LogLevel::NotSet}, Case{"", LogLevel::NotSet}}) {
        EXPECT_EQ(LogConfigurator::StringToLogLevel(c.text), c.level) << c.text;
    }
}

// A Logger on a null implementation acts as empty: no name, NotSet, nothing enabled. Copying and
// assigning take over the other object's name, including going back to empty.
TEST(LoggerObject, CopiesAndNullImplementation) {
    Logger empty(static_cast<void*>(nullptr));
    EXPECT_EQ(empty.GetName(), "");
    EXPECT_EQ(empty.GetLogLevelHelper(), LogLevel::NotSet);
    EXPECT_FALSE(empty.IsEnabledFor(LogLevel::Fatal));
    Logger copy(empty);
    EXPECT_EQ(copy.GetName(), "");

    Logger named("Copied");
    Logger second(named);
    EXPECT_EQ(second.GetName(), "Copied");
    copy = named;
    EXPECT_EQ(copy.GetName(), "Copied");
    copy = empty;
    EXPECT_EQ(copy.GetName(), "");
    EXPECT_EQ(Logger::GetRoot().GetName(), "root");
}

// An implementation built without a log4cplus logger (adopted by the constructor from a pointer)
// names nothing, has no level and writes nothing; it must never touch the empty log4cplus logger.
TEST_F(FacadeTest, ImplementationWithoutLog4cplusLoggerDoesNothing) {
    // The capture on the root shows that nothing reaches log4cplus through an implementation that
    // has no log4cplus logger.
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new CaptureAppender(&events)));
    Logger adopted(static_cast<void*>(new LoggerImp()));
    EXPECT_EQ(adopted.GetName(), "");
    EXPECT_EQ(adopted.GetLogLevelHelper(), LogLevel::NotSet);
    // There is no log4cplus logger to set, so the level still reads NotSet afterwards.
    adopted.SetLogLevelHelper(LogLevel::Info);
    EXPECT_EQ(adopted.GetLogLevelHelper(), LogLevel::NotSet);
    EXPECT_FALSE(adopted.IsEnabledFor(LogLevel::Fatal));
    adopted.Log("dropped", LogLevel::Fatal);
    Logger copy(adopted);
    EXPECT_EQ(copy.GetName(), "");
    EXPECT_TRUE(events.empty());
    log4cplus::Logger::getRoot().removeAllAppenders();
}

TEST(LoggerObject, CurrentLoggersAfterInit) {
    Logger::InitInstance(LogComponent{"Listed", false, {}, {}});
    // getInstance creates the log4cplus logger, so loggers made outside the facade are listed too.
    log4cplus::Logger::getInstance("Other");
    Logger* loggers = nullptr;
    // The array comes back owned by the caller, which frees it with delete[] below.
    const int count = Logger::GetCurrentLoggers(loggers);
    ASSERT_NE(loggers, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(loggers[i].GetName());
    }
    delete[] loggers;
    EXPECT_NE(std::find(names.begin(), names.end(), "Listed"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Other"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "root"), names.end());
}

// ---- Configurator ----------------------------------------------------------------------------

class ConfigureTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, so config and log files from different tests do not
    // collide.
    void SetUp() override { folder = qvtest::MakeTempDir(); }
    std::string folder;
};

// Configure sets the given variables only while the file is read, so ${...} expands, then restores
// each one: a value set before comes back, and a variable unset before is unset again.
TEST_F(ConfigureTest, VariablesHoldDuringLoadAndEnvironmentIsRestoredExactly) {
    setenv("LogPath", "before", 1);
    unsetenv("AppName");
    const std::string config = folder + "/qv.logconfig";
    qvtest::WriteFile(config,
                      "log4cplus.logger.Conf=INFO, F\n"
                      "log4cplus.appender.F=log4cplus::FileAppender\n"
                      "log4cplus.appender.F.File=${LogPath}\n"
                      "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
                      "log4cplus.appender.F.layout.ConversionPattern=${AppName}|%p|%m%n\n");
    const std::string logFile = folder + "/conf.log";
    EXPECT_TRUE(LogConfigurator::Configure(config.c_str(), {{"LogPath", logFile}, {"AppName", "Boot Run"}}));
    ASSERT_NE(std::getenv("LogPath"), nullptr);
    EXPECT_STREQ(std::getenv("LogPath"), "before");
    EXPECT_EQ(std::getenv("AppName"), nullptr);

    // The file appender comes from the configuration, so the banner goes to the file with
    // ${AppName} already expanded at load time.
    Logger::InitInstance(LogComponent{"Conf", false, {}, {}});
    Logger::GenericLog("configured", LogLevel::Info);
    // Debug is below the INFO level the file set, so "hidden" never reaches the file.
    Logger::GenericLog("hidden", LogLevel::Debug);
    // The appender is detached before the file is read back.
    log4cplus::Logger::getInstance("Conf").removeAllAppenders();
    EXPECT_EQ(qvtest::ReadFile(logFile),
              "Boot Run|INFO|======================== Start Conf ========================\n"
              "Boot Run|INFO|configured\n");
}

// ThreadSanitizer runs a thread of its own from the first thread the program starts on.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kRuntimeThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr size_t kRuntimeThreads = 1;
#else
constexpr size_t kRuntimeThreads = 0;
#endif
#else
constexpr size_t kRuntimeThreads = 0;
#endif

// Threads of this process besides the calling one (and the sanitizer's own, once the pool has
// started one).
size_t OtherThreads() {
    // Each entry in /proc/self/task is one thread of this process.
    size_t count = 0;
    for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    // Worked example: 3 entries with no sanitizer give 3 - 1 - 0 = 2 other threads; the guard
    // turns any count of 1 + kRuntimeThreads or less into 0 instead of letting the unsigned
    // subtraction wrap.
    return count > 1 + kRuntimeThreads ? count - 1 - kRuntimeThreads : 0;
}

// Waits until the number of other threads is expected (workers leave the pool on their own).
size_t AwaitOtherThreads(size_t expected) {
    // The wait is capped at ten seconds, and the last count is returned even if it never matched,
    // so the caller's check reports the real number.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t count = OtherThreads();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = OtherThreads();
    }
    return count;
}

// Appenders write on the calling thread, so log4cplus's worker pool is cut to its one-worker minimum
// after a configuration is read, unless the configuration sizes the pool itself.
TEST_F(ConfigureTest, WorkerPoolKeepsOneWorkerUnlessTheFileSizesIt) {
    // The cases run in order on one process-wide pool: a default file gives 1 worker, a file with
    // threadPoolSize=3 gives 3, and the next default file brings it back to 1.
    const struct {
        const char* text;
        size_t workers;
    } cases[] = {
        {"log4cplus.logger.Pool=WARN\n", 1},
        {"log4cplus.threadPoolSize=3\nlog4cplus.logger.Pool=WARN\n", 3},
        {"log4cplus.logger.Pool=INFO\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string config = folder + "/qv.logconfig";
        qvtest::WriteFile(config, c.text);
        EXPECT_TRUE(LogConfigurator::Configure(config.c_str()));
        EXPECT_EQ(AwaitOtherThreads(c.workers), c.workers);
    }
}

// With no variables passed, Configure leaves the environment untouched.
TEST_F(ConfigureTest, EmptyEnvironmentLeavesEnvironmentAlone) {
    unsetenv("LogPath");
    const std::string config = folder + "/qv.logconfig";
    qvtest::WriteFile(config, "log4cplus.logger.Plain=WARN\n");
    EXPECT_TRUE(LogConfigurator::Configure(config.c_str()));
    EXPECT_EQ(std::getenv("LogPath"), nullptr);
    // Logger(name) wraps the log4cplus logger of that name, so the level the file set is read back
    // through the facade.
    EXPECT_EQ(Logger("Plain").GetLogLevelHelper(), LogLevel::Warn);
}

// The configurator accepts the custom level names in the file in any case, and a logger the file
// does not name reads NotSet.
TEST_F(ConfigureTest, CustomLevelNamesCanBeUsedInTheFile) {
    const std::string config = folder + "/qv.logconfig";
    qvtest::WriteFile(config,
                      "log4cplus.logger.A=PERF\n"
                      "log4cplus.logger.B=DEBUGDEV\n"
                      "log4cplus.logger.C=test\n");
    EXPECT_TRUE(LogConfigurator::Configure(config.c_str()));
    EXPECT_EQ(Logger("A").GetLogLevelHelper(), LogLevel::Perf);
    EXPECT_EQ(Logger("B").GetLogLevelHelper(), LogLevel::DebugDev);
    EXPECT_EQ(Logger("C").GetLogLevelHelper(), LogLevel::Test);
    EXPECT_EQ(Logger("Unset").GetLogLevelHelper(), LogLevel::NotSet);
}

// A rolling log named as the checked log file rolls over inside its folder: renames move the
// entries themselves, links included, and the new log file is made plain; nothing outside changes.
// Files that are not the checked one keep log4cplus's own appenders.
TEST_F(ConfigureTest, CheckedLogFileRollsOverInsideItsFolder) {
    // The links .1 and .2 inside the log folder point at a file outside it, and that file must
    // come through the rollover unchanged.
    const std::string logs = folder + "/TOVR";
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    const std::string log = logs + "/Comp.log";
    const std::string outside = folder + "/outside";
    qvtest::WriteFile(outside, "keep\n", 0600);
    ASSERT_EQ(symlink(outside.c_str(), (log + ".1").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (log + ".2").c_str()), 0);
    const std::string config = folder + "/qv.logconfig";
    qvtest::WriteFile(config,
                      "log4cplus.logger.Roll=INFO, R, OTHER\n"
                      "log4cplus.appender.R=log4cplus::RollingFileAppender\n"
                      "log4cplus.appender.R.File=${LogPath}\n"
                      "log4cplus.appender.R.MaxFileSize=200KB\n"
                      "log4cplus.appender.R.MaxBackupIndex=2\n"
                      "log4cplus.appender.R.UseLockFile=true\n"
                      "log4cplus.appender.R.layout=log4cplus::PatternLayout\n"
                      "log4cplus.appender.R.layout.ConversionPattern=%m%n\n"
                      "log4cplus.appender.OTHER=log4cplus::FileAppender\n"
                      "log4cplus.appender.OTHER.File=" +
                          folder +
                          "/other.log\n"
                          "log4cplus.appender.OTHER.layout=log4cplus::PatternLayout\n"
                          "log4cplus.appender.OTHER.layout.ConversionPattern=%m%n\n");
    // The test closes this O_PATH descriptor right after Configure, and the rollover below still
    // stays in the folder.
    const int logsFd = open(logs.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(logsFd, 0);
    Quorvex::Log::CheckedLogFile checked;
    checked.path = log;
    checked.folder = logsFd;
    // After ${LogPath} expands, R's file equals checked.path, so R gets the checked rolling
    // behaviour; OTHER does not.
    EXPECT_TRUE(LogConfigurator::Configure(config.c_str(), {{"LogPath", log}}, checked));
    close(logsFd);

    log4cplus::Logger logger = log4cplus::Logger::getInstance("Roll");
    // 1023 'x' plus the newline from %m%n make each line exactly 1 KiB.
    const std::string line(1023, 'x');
    // 250 lines of 1 KiB pass the 200 KiB limit once.
    for (int i = 0; i < 250; ++i) {
        logger.forcedLog(log4cplus::INFO_LOG_LEVEL, line);
    }
    logger.removeAllAppenders();

    EXPECT_EQ(qvtest::ReadFile(outside), "keep\n");
    EXPECT_EQ(qvtest::ModeOf(outside), 0600u);
    struct stat info {};
    // With MaxBackupIndex=2, the .1 link itself is renamed to .2, replacing the old .2 link, and
    // the full log becomes .1.
    ASSERT_EQ(lstat((log + ".2").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link that was .1 moved to .2";
    ASSERT_EQ(lstat((log + ".1").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // Rollover happens on the write that passes 200 KiB, so .1 holds slightly more than the limit.
    EXPECT_GT(info.st_size, 200 * 1024);
    ASSERT_EQ(lstat(log.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // No line is lost across the rollover: the two files together hold all 250 KiB.
    EXPECT_EQ(static_cast<size_t>(info.st_size) + qvtest::ReadFile(log + ".1").size(), 250u * 1024u);
    // UseLockFile=true creates a lock file beside the log, and that file stays empty.
    EXPECT_EQ(qvtest::ReadFile(log + ".lock"), "");
    // The other file appender writes where it is told, by path, as log4cplus does.
    EXPECT_EQ(qvtest::ReadFile(folder + "/other.log").size(), 250u * 1024u);
}

// Both a missing path and a folder fail, and in each case the environment stays exactly as it was.
TEST_F(ConfigureTest, UnreadableFileAnswersFalseAndChangesNothing) {
    unsetenv("AppName");
    setenv("LogPath", "kept", 1);
    for (const std::string& file : {folder + "/missing.logconfig", folder}) {
        EXPECT_FALSE(LogConfigurator::Configure(file.c_str(), {{"LogPath", "x"}, {"AppName", "y"}})) << file;
        EXPECT_STREQ(std::getenv("LogPath"), "kept");
        EXPECT_EQ(std::getenv("AppName"), nullptr);
    }
}

// An appender added from code sets the logger's level and uses a default layout: UTC time with
// milliseconds, a bracketed number, logger name and level, then the message.
TEST_F(ConfigureTest, ProgrammaticAppendersUseTheDefaultPattern) {
    const std::string logFile = folder + "/rolling.log";
    EXPECT_TRUE(LogConfigurator::AddRollingFileAppender("Rolling", logFile.c_str(), LogLevel::Info, 1048576,
                                                        3, nullptr, false));
    EXPECT_EQ(Logger("Rolling").GetLogLevelHelper(), LogLevel::Info);
    EXPECT_TRUE(LogConfigurator::AddDebugAppender("Rolling", LogLevel::Trace, nullptr, false));
    // Adding an appender at Trace does not lower the logger's existing Info level.
    EXPECT_EQ(Logger("Rolling").GetLogLevelHelper(), LogLevel::Info);
    Logger::InitInstance(LogComponent{"Rolling", false, {}, {}});
    // The banner from InitInstance reached the file before the appenders were removed; the message
    // logged after removal does not.
    EXPECT_TRUE(LogConfigurator::RemoveAllAppenders("Rolling"));
    Logger::GenericLog("after removal", LogLevel::Info);
    const std::string text = qvtest::ReadFile(logFile);
    EXPECT_TRUE(qvtest::PathExists(logFile + ".lock"));
    EXPECT_EQ(text.find("after removal"), std::string::npos);
    const std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[\d+\] \[Rolling INFO\] =+ Start Rolling =+\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(ConfigureTest, ConsoleAppenderGoesToNamedOrRootLogger) {
    EXPECT_TRUE(LogConfigurator::AddConsoleAppender("Console", LogLevel::Error, "%m%n", true));
    EXPECT_EQ(Logger("Console").GetLogLevelHelper(), LogLevel::Error);
    EXPECT_EQ(log4cplus::Logger::getInstance("Console").getAllAppenders().size(), 1u);
    // A null name targets the root logger; 30000 is log4cplus's WARN.
    EXPECT_TRUE(LogConfigurator::AddConsoleAppender(nullptr, LogLevel::Warn, nullptr, true));
    EXPECT_EQ(log4cplus::Logger::getRoot().getLogLevel(), 30000);
    EXPECT_EQ(log4cplus::Logger::getRoot().getAllAppenders().size(), 1u);
    // An empty name also means the root logger.
    EXPECT_TRUE(LogConfigurator::RemoveAllAppenders(""));
    EXPECT_TRUE(log4cplus::Logger::getRoot().getAllAppenders().empty());
}

}  // namespace
