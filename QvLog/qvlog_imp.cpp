/*
 * Connects the facade to log4cplus. LoggerImp holds a log4cplus logger handle plus mbValid, which
 * is false when it has none, and translates the facade's bit levels to log4cplus's numbers and
 * back. The three custom levels get their names from methods pushed once onto log4cplus's level
 * manager. LogConfiguratorImp reads a properties file from memory while caller-given environment
 * variables are set, and can turn the checked log file's appenders into CheckedFileAppender; it
 * then restores the environment and trims log4cplus's thread pool. It also adds appenders by
 * program, and LogConfigurator only forwards to it.
 */
#include "qvlog_imp.h"

#include <log4cplus/config.hxx>
#include <log4cplus/configurator.h>
#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/loglevel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

#include "checked_log_file.h"
#include "qvlog_read_file.h"

using Quorvex::Log::LogLevel;

namespace {

// log4cplus numbers of the custom levels. They lie above OFF, so a logger set to one of them
// writes none of the ordinary levels.
const int DEBUGDEV_LOG_LEVEL = 70000;
// log4cplus compares levels by number, so among the custom levels TEST ranks highest and PERF lies
// between DEBUGDEV and TEST. The facade's bits put Perf above Test instead.
const int PERF_LOG_LEVEL = 80000;
const int TEST_LOG_LEVEL = 90000;

const std::string DEBUGDEV_LOG_LEVEL_STR = "DEBUGDEV";
const std::string TEST_LOG_LEVEL_STR = "TEST";
const std::string PERF_LOG_LEVEL_STR = "PERF";
const std::string UNKNOWN_LOG_LEVEL_STR = "";

// Layout of the appenders added by program.
const char* const kDefaultPattern = "%d{%Y-%m-%dT%H:%M:%S.%qZ} [%t] [%c %p] %m%n";

// log4cplus's appender classes that write to the file their File option names.
bool IsFileAppenderType(const std::string& type) {
    // Matching is on exact text: only these four fully qualified class names are recognized.
    return type == "log4cplus::FileAppender" || type == "log4cplus::RollingFileAppender" ||
           type == "log4cplus::DailyRollingFileAppender" || type == "log4cplus::TimeBasedRollingFileAppender";
}

// Reads a configuration like log4cplus's own configurator, but turns every file appender whose
// file is the checked log file into the appender that writes through the checked folder. The
// base class has already removed the "log4cplus." prefix and filled in ${} references.
class CheckedPropertyConfigurator : public log4cplus::PropertyConfigurator {
public:
    // The base constructor has already parsed the stream into properties, and configure() builds
    // the appenders later. Rewriting class names here therefore decides which class each appender
    // becomes.
    CheckedPropertyConfigurator(std::istream& stream, const std::string& logPath)
        : log4cplus::PropertyConfigurator(stream, log4cplus::Logger::getDefaultHierarchy(), 0) {
        const std::string prefix = "appender.";
        for (const std::string& key : properties.propertyNames()) {
            // Only keys of the form appender.NAME are kept, because their value is the class. Keys
            // such as appender.NAME.File have a second dot after the prefix and hold options.
            if (key.compare(0, prefix.size(), prefix) != 0 ||
                key.find('.', prefix.size()) != std::string::npos) {
                continue;
            }
            const std::string type = properties.getProperty(key);
            // The File value must equal logPath character for character: "logs/a.log" and
            // "./logs/a.log" do not match, and such an appender keeps its log4cplus class.
            if (IsFileAppenderType(type) && properties.getProperty(key + ".File") == logPath) {
                // Only log4cplus's rolling appender rolls by size; the others append only.
                properties.setProperty(key, type == "log4cplus::RollingFileAppender"
                                                ? Quorvex::Log::CheckedFileAppender::kRollingTypeName
                                                : Quorvex::Log::CheckedFileAppender::kPlainTypeName);
            }
        }
    }
};

// log4cplus runs a pool of worker threads for appenders that write in the background, and its
// configurator sizes the pool (four workers unless the configuration's threadPoolSize says
// otherwise). The program's appenders write on the calling thread, so unless the configuration
// asks for a size, the pool is cut to one idle worker (log4cplus keeps at least one): fewer threads
// make the short-lived launcher start and end faster. This runs after the configurator, which
// would otherwise start the workers again.
void ShrinkThreadPool(const log4cplus::PropertyConfigurator& configurator) {
    if (!configurator.getProperties().exists("threadPoolSize")) {
        log4cplus::setThreadPoolSize(1);
    }
}

}  // namespace

// This flag is process-wide and is set by the first RegisterCustomLogLevels call, so the name
// methods reach log4cplus's level manager only once.
bool LoggerImp::mbCustomLogLevelRegistered = false;

// An implementation with no log4cplus logger: with mbValid false, every operation does nothing.
LoggerImp::LoggerImp() : mLogger(), mbValid(false) {
    RegisterCustomLogLevels();
}

// getInstance returns the logger of that name from the default hierarchy and creates it when it is
// new, so equal names share one logger.
LoggerImp::LoggerImp(const char* name) : mLogger(log4cplus::Logger::getInstance(name)), mbValid(true) {
    RegisterCustomLogLevels();
}

// Takes over the log4cplus logger and the validity of the source's implementation. A source
// without an implementation yields an invalid one.
LoggerImp::LoggerImp(const Quorvex::Log::Logger& logger) : mLogger(), mbValid(false) {
    if (logger.mpImpl != nullptr) {
        mLogger = logger.mpImpl->mLogger;
        mbValid = logger.mpImpl->mbValid;
    }
    RegisterCustomLogLevels();
}

LoggerImp::LoggerImp(const log4cplus::Logger& logger) : mLogger(logger), mbValid(true) {
    RegisterCustomLogLevels();
}

// A source without an implementation, or this object itself, leaves the current logger in place.
LoggerImp& LoggerImp::operator=(const Quorvex::Log::Logger& logger) {
    if (logger.mpImpl != nullptr && logger.mpImpl != this) {
        mLogger = logger.mpImpl->mLogger;
        mbValid = logger.mpImpl->mbValid;
    }
    return *this;
}

LoggerImp::~LoggerImp() = default;

// Dispatches by exact value: a combination of bits such as Warn|Info (12) matches no case and is
// dropped.
void LoggerImp::Log(const char* text, LogLevel level) {
    if (!mbValid) {
        return;
    }
    switch (level) {
        case LogLevel::Fatal:
            LogFatal(text);
            break;
        case LogLevel::Error:
            LogError(text);
            break;
        case LogLevel::Warn:
            LogWarn(text);
            break;
        case LogLevel::Info:
            LogInfo(text);
            break;
        case LogLevel::Debug:
            LogDebug(text);
            break;
        case LogLevel::Trace:
            LogTrace(text);
            break;
        default:
            // Off, the custom levels, NotSet and values that are no level are never written.
            break;
    }
}

// forcedLog writes without looking at the level, so the level check is done here first. The
// event's source location is kSourceFile with a fixed line per level, not the caller's location.
void LoggerImp::ForcedLog(int log4cplusLevel, const char* text, int line) {
    if (!mbValid || !mLogger.isEnabledFor(log4cplusLevel)) {
        return;
    }
    mLogger.forcedLog(log4cplusLevel, text, kSourceFile, line, "");
}

void LoggerImp::LogFatal(const char* text) {
    ForcedLog(log4cplus::FATAL_LOG_LEVEL, text, kFatalLine);
}
void LoggerImp::LogError(const char* text) {
    ForcedLog(log4cplus::ERROR_LOG_LEVEL, text, kErrorLine);
}
void LoggerImp::LogWarn(const char* text) {
    ForcedLog(log4cplus::WARN_LOG_LEVEL, text, kWarnLine);
}
void LoggerImp::LogInfo(const char* text) {
    ForcedLog(log4cplus::INFO_LOG_LEVEL, text, kInfoLine);
}
void LoggerImp::LogDebug(const char* text) {
    ForcedLog(log4cplus::DEBUG_LOG_LEVEL, text, kDebugLine);
}
void LoggerImp::LogTrace(const char* text) {
    ForcedLog(log4cplus::TRACE_LOG_LEVEL, text, kTraceLine);
}

// An implementation without a log4cplus logger (mbValid false) has nothing to name or to set; the
// empty log4cplus logger must not be touched.
std::string LoggerImp::GetName() const {
    return mbValid ? mLogger.getName() : std::string();
}

LogLevel LoggerImp::GetLogLevel() const {
    // A number that ConvertLogLevel(int) does not list, such as NOT_SET for a logger that inherits
    // its level, comes back as NotSet.
    return mbValid ? ConvertLogLevel(static_cast<int>(mLogger.getLogLevel())) : LogLevel::NotSet;
}

void LoggerImp::SetLogLevel(LogLevel level) {
    if (mbValid) {
        mLogger.setLogLevel(ConvertLogLevel(level));
    }
}

bool LoggerImp::IsEnabledFor(LogLevel level) const {
    return mbValid && mLogger.isEnabledFor(ConvertLogLevel(level));
}

// The new LoggerImp is owned by the returned Logger, which deletes it.
Quorvex::Log::Logger LoggerImp::GetInstance(log4cplus::Logger logger) {
    return Quorvex::Log::Logger(static_cast<void*>(new LoggerImp(logger)));
}

Quorvex::Log::Logger LoggerImp::GetRoot() {
    return GetInstance(log4cplus::Logger::getRoot());
}

// Each entry starts without an implementation and then gets its own LoggerImp. unique_ptr frees
// the array and the LoggerImps made so far if an allocation throws midway, and release hands
// ownership to out. An empty hierarchy still yields a zero-length array that the caller must
// delete[].
int LoggerImp::GetCurrentLoggers(Quorvex::Log::Logger*& out) {
    log4cplus::LoggerList loggers = log4cplus::Logger::getCurrentLoggers();
    std::unique_ptr<Quorvex::Log::Logger[]> array(new Quorvex::Log::Logger[loggers.size()]);
    for (size_t i = 0; i < loggers.size(); ++i) {
        array[i].mpImpl = new LoggerImp(loggers[i]);
    }
    out = array.release();
    return static_cast<int>(loggers.size());
}

// Example: Warn (4) becomes WARN_LOG_LEVEL, and Perf (256) becomes 80000.
int LoggerImp::ConvertLogLevel(LogLevel level) {
    switch (level) {
        case LogLevel::Off:
            return log4cplus::OFF_LOG_LEVEL;
        case LogLevel::Fatal:
            return log4cplus::FATAL_LOG_LEVEL;
        case LogLevel::Error:
            return log4cplus::ERROR_LOG_LEVEL;
        case LogLevel::Warn:
            return log4cplus::WARN_LOG_LEVEL;
        case LogLevel::Info:
            return log4cplus::INFO_LOG_LEVEL;
        case LogLevel::Debug:
            return log4cplus::DEBUG_LOG_LEVEL;
        case LogLevel::Trace:
            return log4cplus::TRACE_LOG_LEVEL;
        case LogLevel::DebugDev:
            return DEBUGDEV_LOG_LEVEL;
        case LogLevel::Test:
            return TEST_LOG_LEVEL;
        case LogLevel::Perf:
            return PERF_LOG_LEVEL;
        case LogLevel::NotSet:
        default:
            // Only a programming error passes another value; it leaves a logger inheriting.
            return log4cplus::NOT_SET_LOG_LEVEL;
    }
}

// The inverse mapping. Any other number, including NOT_SET_LOG_LEVEL and values between the named
// levels, gives NotSet.
LogLevel LoggerImp::ConvertLogLevel(int level) {
    switch (level) {
        case log4cplus::OFF_LOG_LEVEL:
            return LogLevel::Off;
        case log4cplus::FATAL_LOG_LEVEL:
            return LogLevel::Fatal;
        case log4cplus::ERROR_LOG_LEVEL:
            return LogLevel::Error;
        case log4cplus::WARN_LOG_LEVEL:
            return LogLevel::Warn;
        case log4cplus::INFO_LOG_LEVEL:
            return LogLevel::Info;
        case log4cplus::DEBUG_LOG_LEVEL:
            return LogLevel::Debug;
        case log4cplus::TRACE_LOG_LEVEL:
            return LogLevel::Trace;
        case DEBUGDEV_LOG_LEVEL:
            return LogLevel::DebugDev;
        case PERF_LOG_LEVEL:
            return LogLevel::Perf;
        case TEST_LOG_LEVEL:
            return LogLevel::Test;
        default:
            return LogLevel::NotSet;
    }
}

// Pushing the methods twice would put each one on the manager twice, so the flag makes every later
// call return at once.
void LoggerImp::RegisterCustomLogLevels() {
    if (mbCustomLogLevelRegistered) {
        return;
    }
    mbCustomLogLevelRegistered = true;
    log4cplus::LogLevelManager& manager = log4cplus::getLogLevelManager();
    manager.pushToStringMethod(&LoggerImp::LogLevelToStringMethod);
    manager.pushFromStringMethod(&LoggerImp::StringToLogLevelMethod);
}

// Names only the three custom levels; every other level gets UNKNOWN_LOG_LEVEL_STR. The returned
// reference points to a namespace-scope string that lives as long as the program.
const std::string& LoggerImp::LogLevelToStringMethod(int level) {
    switch (level) {
        case DEBUGDEV_LOG_LEVEL:
            return DEBUGDEV_LOG_LEVEL_STR;
        case PERF_LOG_LEVEL:
            return PERF_LOG_LEVEL_STR;
        case TEST_LOG_LEVEL:
            return TEST_LOG_LEVEL_STR;
        default:
            return UNKNOWN_LOG_LEVEL_STR;
    }
}

// The comparison is exact and case-sensitive: "PERF" gives 80000, while "perf" gives
// NOT_SET_LOG_LEVEL.
int LoggerImp::StringToLogLevelMethod(const std::string& text) {
    if (text == DEBUGDEV_LOG_LEVEL_STR) {
        return DEBUGDEV_LOG_LEVEL;
    }
    if (text == TEST_LOG_LEVEL_STR) {
        return TEST_LOG_LEVEL;
    }
    if (text == PERF_LOG_LEVEL_STR) {
        return PERF_LOG_LEVEL;
    }
    return log4cplus::NOT_SET_LOG_LEVEL;
}

// Registers first, so the custom levels have names even before any LoggerImp exists.
const char* LoggerImp::LogLevelToString(LogLevel level) {
    RegisterCustomLogLevels();
    // The manager hands out references to texts that live as long as the process.
    return log4cplus::getLogLevelManager().toString(ConvertLogLevel(level)).c_str();
}

LogLevel LoggerImp::StringToLogLevel(const char* text) {
    RegisterCustomLogLevels();
    // Text that names no known level ends as NotSet through ConvertLogLevel's default.
    return ConvertLogLevel(static_cast<int>(log4cplus::getLogLevelManager().fromString(text)));
}

// ---------------------------------------------------------------------------------------------

bool LogConfiguratorImp::Configure(const char* file) {
    // No variables are passed, so the file is read with the environment as it is.
    return Configure(file, std::map<std::string, std::string>());
}

bool LogConfiguratorImp::Configure(const char* file, const std::map<std::string, std::string>& environment) {
    // nullptr means there is no checked log file, so log4cplus's own configurator builds every
    // appender.
    return Configure(file, environment, nullptr);
}

bool LogConfiguratorImp::Configure(const char* file, const std::map<std::string, std::string>& environment,
                                   const Quorvex::Log::CheckedLogFile* logFile) {
    // A configuration may name the custom levels, so they must be known before it is read.
    LoggerImp::RegisterCustomLogLevels();

    std::string text;
    // On failure nothing has changed yet: the environment and log4cplus are untouched.
    if (file == nullptr || !Quorvex::Log::ReadRegularFile(file, text)) {
        return false;
    }
    // The file is parsed from this in-memory copy and is not opened again by log4cplus.
    std::istringstream stream(text);

    // Remember whether each variable existed, so that one which was not set is removed again
    // afterwards instead of being left behind empty for child processes.
    std::map<std::string, std::optional<std::string>> previous;
    // The old values must be read before SetEnvironmentVariables overwrites them.
    for (const auto& variable : environment) {
        const char* value = std::getenv(variable.first.c_str());
        previous[variable.first] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    // No saved map is passed, because previous already holds the old values, including which
    // variables were unset.
    SetEnvironmentVariables(environment, nullptr);

    if (logFile != nullptr) {
        // Register makes the class names known to the factory before the configurator looks them
        // up. SetTarget must come before configure() because each CheckedFileAppender takes the
        // target when it is built. ClearTarget afterwards keeps appenders made later from getting
        // it.
        Quorvex::Log::CheckedFileAppender::Register();
        Quorvex::Log::CheckedFileAppender::SetTarget(
            logFile->folder, boost::filesystem::path(logFile->path).filename().string(), logFile->identity);
        CheckedPropertyConfigurator configurator(stream, logFile->path);
        configurator.configure();
        Quorvex::Log::CheckedFileAppender::ClearTarget();
        ShrinkThreadPool(configurator);
    } else {
        log4cplus::PropertyConfigurator configurator(stream, log4cplus::Logger::getDefaultHierarchy(), 0);
        configurator.configure();
        ShrinkThreadPool(configurator);
    }

    // Each variable returns to its state before the call: one that was set gets its old value
    // back, and one that was unset is removed. Example: FOO is unset, is passed as "/x", holds
    // "/x" while the file is read and is unset afterwards.
    for (const auto& variable : previous) {
        if (variable.second) {
            ::setenv(variable.first.c_str(), variable.second->c_str(), 1);
        } else {
            ::unsetenv(variable.first.c_str());
        }
    }
    // The result reports only that the file was read, not what configure() built from it.
    return true;
}

bool LogConfiguratorImp::AddRollingFileAppender(const char* loggerName, const char* fileName, LogLevel level,
                                                long maxFileSize, int maxBackupIndex, const char* pattern,
                                                bool additivity) {
    log4cplus::helpers::Properties properties;
    // These keys take the form the appender expects once getPropertySubset strips
    // "appender.FILE.", leaving File, MaxFileSize, MaxBackupIndex and UseLockFile.
    properties.setProperty("appender.FILE.MaxBackupIndex", std::to_string(maxBackupIndex));
    properties.setProperty("appender.FILE.MaxFileSize", std::to_string(maxFileSize));
    properties.setProperty("appender.FILE.File", fileName);
    properties.setProperty("appender.FILE.UseLockFile", "true");
    // This appender opens fileName by path, unlike the checked appender that Configure can use.
    log4cplus::SharedAppenderPtr appender(
        new log4cplus::RollingFileAppender(properties.getPropertySubset("appender.FILE.")));
    return AddAppender(loggerName, appender, level, pattern, additivity);
}

bool LogConfiguratorImp::AddConsoleAppender(const char* loggerName, LogLevel level, const char* pattern,
                                            bool additivity) {
    log4cplus::SharedAppenderPtr appender(new log4cplus::ConsoleAppender(false, false));
    return AddAppender(loggerName, appender, level, pattern, additivity);
}

bool LogConfiguratorImp::AddDebugAppender(const char* /*loggerName*/, LogLevel /*level*/,
                                          const char* /*pattern*/, bool /*additivity*/) {
    // Reports success although no appender is added.
    return true;
}

bool LogConfiguratorImp::RemoveAllAppenders(const char* loggerName) {
    // A null or empty name selects the root logger; any other name is created when it is new.
    log4cplus::Logger logger = (loggerName != nullptr && *loggerName != '\0')
                                   ? log4cplus::Logger::getInstance(loggerName)
                                   : log4cplus::Logger::getRoot();
    logger.removeAllAppenders();
    return true;
}

const char* LogConfiguratorImp::LogLevelToString(LogLevel level) {
    return LoggerImp::LogLevelToString(level);
}

LogLevel LogConfiguratorImp::StringToLogLevel(const char* text) {
    return LoggerImp::StringToLogLevel(text);
}

bool LogConfiguratorImp::AddAppender(const char* loggerName,
                                     log4cplus::helpers::SharedObjectPtr<log4cplus::Appender> appender,
                                     LogLevel level, const char* pattern, bool additivity) {
    // A null pattern takes kDefaultPattern, and the appender owns the layout from here on.
    appender->setLayout(std::unique_ptr<log4cplus::Layout>(
        new log4cplus::PatternLayout(pattern != nullptr ? pattern : kDefaultPattern)));
    log4cplus::Logger logger = (loggerName != nullptr && *loggerName != '\0')
                                   ? log4cplus::Logger::getInstance(loggerName)
                                   : log4cplus::Logger::getRoot();
    // With additivity false, this logger's lines stay out of its ancestors' appenders, the root's
    // included.
    logger.setAdditivity(additivity);
    logger.addAppender(appender);
    // The level belongs to the logger, so the last call for a logger decides it for all its
    // appenders.
    logger.setLogLevel(LoggerImp::ConvertLogLevel(level));
    return true;
}

// When saved is given, it receives each variable's value before the overwrite, with an unset
// variable recorded as the empty text. Setting always replaces an existing value.
void LogConfiguratorImp::SetEnvironmentVariables(const std::map<std::string, std::string>& variables,
                                                 std::map<std::string, std::string>* saved) {
    for (const auto& variable : variables) {
        if (saved != nullptr) {
            const char* value = std::getenv(variable.first.c_str());
            (*saved)[variable.first] = value != nullptr ? value : "";
        }
        ::setenv(variable.first.c_str(), variable.second.c_str(), 1);
    }
}

// Removes every named variable whatever its earlier value; the map's values are not used.
void LogConfiguratorImp::DeleteEnvironmentVariables(const std::map<std::string, std::string>& variables) {
    for (const auto& variable : variables) {
        ::unsetenv(variable.first.c_str());
    }
}

// ---------------------------------------------------------------------------------------------

namespace Quorvex {
namespace Log {

// The public class holds no state, and every call forwards to LogConfiguratorImp.
bool LogConfigurator::Configure(const char* file) {
    return LogConfiguratorImp::Configure(file);
}

bool LogConfigurator::Configure(const char* file, const std::map<std::string, std::string>& environment) {
    return LogConfiguratorImp::Configure(file, environment);
}

bool LogConfigurator::Configure(const char* file, const std::map<std::string, std::string>& environment,
                                const CheckedLogFile& logFile) {
    // The address is only used during the call, and SetTarget duplicates the folder, so logFile
    // need not outlive this call.
    return LogConfiguratorImp::Configure(file, environment, &logFile);
}

bool LogConfigurator::AddRollingFileAppender(const char* loggerName, const char* fileName, LogLevel level,
                                             long maxFileSize, int maxBackupIndex, const char* pattern,
                                             bool additivity) {
    return LogConfiguratorImp::AddRollingFileAppender(loggerName, fileName, level, maxFileSize,
                                                      maxBackupIndex, pattern, additivity);
}

bool LogConfigurator::AddConsoleAppender(const char* loggerName, LogLevel level, const char* pattern,
                                         bool additivity) {
    return LogConfiguratorImp::AddConsoleAppender(loggerName, level, pattern, additivity);
}

bool LogConfigurator::AddDebugAppender(const char* loggerName, LogLevel level, const char* pattern,
                                       bool additivity) {
    return LogConfiguratorImp::AddDebugAppender(loggerName, level, pattern, additivity);
}

bool LogConfigurator::RemoveAllAppenders(const char* loggerName) {
    return LogConfiguratorImp::RemoveAllAppenders(loggerName);
}

const char* LogConfigurator::LogLevelToString(LogLevel level) {
    return LogConfiguratorImp::LogLevelToString(level);
}

LogLevel LogConfigurator::StringToLogLevel(const char* text) {
    return LogConfiguratorImp::StringToLogLevel(text);
}

}  // namespace Log
}  // namespace Quorvex
