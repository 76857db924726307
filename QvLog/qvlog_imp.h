// Implementation classes of the logging facade, the only place that sees log4cplus.
#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/helpers/pointer.h>
#include <log4cplus/logger.h>

#include <map>
#include <string>

#include "qvlog.h"

// Wraps one log4cplus::Logger for the facade's Quorvex::Log::Logger. The facade's LogLevel values
// and log4cplus's int levels are converted through the two ConvertLogLevel overloads.
class LoggerImp {
public:
    LoggerImp();
    explicit LoggerImp(const char* name);
    explicit LoggerImp(const Quorvex::Log::Logger& logger);
    explicit LoggerImp(const log4cplus::Logger& logger);
    LoggerImp& operator=(const Quorvex::Log::Logger& logger);
    ~LoggerImp();

    void Log(const char* text, Quorvex::Log::LogLevel level);
    void LogFatal(const char* text);
    void LogError(const char* text);
    void LogWarn(const char* text);
    void LogInfo(const char* text);
    void LogDebug(const char* text);
    void LogTrace(const char* text);

    std::string GetName() const;
    Quorvex::Log::LogLevel GetLogLevel() const;
    void SetLogLevel(Quorvex::Log::LogLevel level);
    bool IsEnabledFor(Quorvex::Log::LogLevel level) const;

    static Quorvex::Log::Logger GetInstance(log4cplus::Logger logger);
    static Quorvex::Log::Logger GetRoot();
    static int GetCurrentLoggers(Quorvex::Log::Logger*& out);
    // The two overloads differ only by parameter type: a LogLevel gives a log4cplus level number,
    // and an int gives the facade's LogLevel.
    static int ConvertLogLevel(Quorvex::Log::LogLevel level);
    static Quorvex::Log::LogLevel ConvertLogLevel(int level);
    static void RegisterCustomLogLevels();
    // These match the shapes of log4cplus's level-to-text and text-to-level callbacks, taking an
    // int level and a text reference. Because a reference is returned, the text must outlive the
    // call.
    static const std::string& LogLevelToStringMethod(int level);
    static int StringToLogLevelMethod(const std::string& text);
    static const char* LogLevelToString(Quorvex::Log::LogLevel level);
    static Quorvex::Log::LogLevel StringToLogLevel(const char* text);

    // Source position reported to log4cplus for the events of each level.
    static constexpr const char* kSourceFile = __FILE__;
    static constexpr int kFatalLine = 105;
    static constexpr int kErrorLine = 110;
    static constexpr int kWarnLine = 115;
    static constexpr int kInfoLine = 120;
    static constexpr int kDebugLine = 125;
    static constexpr int kTraceLine = 130;

private:
    // Takes a log4cplus level number rather than the facade's LogLevel, along with the source line
    // to report with the event.
    void ForcedLog(int log4cplusLevel, const char* text, int line);

    log4cplus::Logger mLogger;
    bool mbValid;

    // Because it is static, one flag is shared by every LoggerImp in the process.
    static bool mbCustomLogLevelRegistered;
};

// Has only static members and no fields, so it holds no state between calls.
class LogConfiguratorImp {
public:
    static bool Configure(const char* file);
    static bool Configure(const char* file, const std::map<std::string, std::string>& environment);
    // logFile null: the configuration's file appenders open their files by path.
    static bool Configure(const char* file, const std::map<std::string, std::string>& environment,
                          const Quorvex::Log::CheckedLogFile* logFile);
    static bool AddRollingFileAppender(const char* loggerName, const char* fileName,
                                       Quorvex::Log::LogLevel level, long maxFileSize, int maxBackupIndex,
                                       const char* pattern, bool additivity);
    static bool AddConsoleAppender(const char* loggerName, Quorvex::Log::LogLevel level, const char* pattern,
                                   bool additivity);
    static bool AddDebugAppender(const char* loggerName, Quorvex::Log::LogLevel level, const char* pattern,
                                 bool additivity);
    static bool RemoveAllAppenders(const char* loggerName);
    static const char* LogLevelToString(Quorvex::Log::LogLevel level);
    static Quorvex::Log::LogLevel StringToLogLevel(const char* text);

    // SharedObjectPtr is log4cplus's reference-counted pointer, so the appender stays alive while
    // any holder still keeps it, whether the caller or a logger it is attached to.
    static bool AddAppender(const char* loggerName,
                            log4cplus::helpers::SharedObjectPtr<log4cplus::Appender> appender,
                            Quorvex::Log::LogLevel level, const char* pattern, bool additivity);
    // Sets every variable; when saved is given, first stores each one's current value there (the
    // empty text for a variable that is not set).
    static void SetEnvironmentVariables(const std::map<std::string, std::string>& variables,
                                        std::map<std::string, std::string>* saved);
    // Takes the same map type as SetEnvironmentVariables, so a map used there, or the saved map it
    // filled, can be passed here.
    static void DeleteEnvironmentVariables(const std::map<std::string, std::string>& variables);
};
