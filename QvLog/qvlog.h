// The program's one door to its log: a facade over log4cplus with its own level scale, masking of
// secret values and a start banner per component.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "fs_identity.h"
#include "log_component.h"

class LoggerImp;

namespace Quorvex {
namespace Log {

// Each level is one bit. Only Fatal to Trace are written by Logger::GenericLog; the three custom
// levels exist so that a configuration can name them.
enum LogLevel : int {
    NotSet = -1,
    Off = 0,
    Fatal = 1,
    Error = 2,
    Warn = 4,
    Info = 8,
    Debug = 16,
    Trace = 32,
    DebugDev = 64,
    Test = 128,
    Perf = 256,
};

class Logger {
public:
    // A logger without implementation: every operation does nothing or answers its neutral value.
    Logger();
    // Adopts impl, a LoggerImp allocated with new; null gives a logger without implementation.
    explicit Logger(void* impl);
    // Wraps the log4cplus logger of that name (created in the default hierarchy when new).
    explicit Logger(const char* name);
    // Wraps the same log4cplus logger; the component is not copied.
    Logger(const Logger& other);
    ~Logger();
    // Replaces the implementation only; the component stays.
    Logger& operator=(const Logger& other);

    // Gives the process-wide logger the component's log4cplus logger, keeps the component and
    // writes the start banner.
    static void InitInstance(Quorvex::PlimUtils::LogComponent&& component);
    // Masks and writes one line through the process-wide logger; dropped before InitInstance.
    static void GenericLog(const char* text, LogLevel level);
    static void SetLogLevel(LogLevel level);
    static LogLevel GetLogLevel();
    static Logger GetRoot();
    // Number of loggers in log4cplus's default hierarchy (root excluded); out receives an array
    // allocated with new[] that the caller frees with delete[]. 0 and out untouched before
    // InitInstance.
    static int GetCurrentLoggers(Logger*& out);

    // Under the logger's mutex: masks text and writes it at level.
    void Log(const char* text, LogLevel level);
    std::string GetName() const;
    LogLevel GetLogLevelHelper() const;
    void SetLogLevelHelper(LogLevel level);
    bool IsEnabledFor(LogLevel level) const;
    // The start banner, written at INFO without masking.
    void LogHeader() const;
    // A copy of text in which the value after every mask key is replaced by "*****".
    std::string MaskMessage(const std::string& text) const;

private:
    friend class ::LoggerImp;

    LoggerImp* mpImpl;
    std::mutex mMutex;
    Quorvex::PlimUtils::LogComponent mComponent;
};

// The log file a configuration may write, reached only through a descriptor of its folder, which
// the caller has checked. The configuration's file appenders that name path write through that
// descriptor: no open by path, no symbolic link followed, only a regular file with one name, new
// files made with identity and mode 0644, roll-over renames inside the folder.
struct CheckedLogFile {
    std::string path;  // as the configuration's File option names it, after ${} references
    int folder = -1;   // open descriptor of the file's folder (O_PATH is enough); -1: write nothing
    FsIdentity identity;
};

// Sets up where the facade's lines go: a log4cplus properties file, or appenders added by program.
class LogConfigurator {
public:
    static bool Configure(const char* file);
    // Reads the properties file while the given environment variables are set (the file refers
    // to them as ${name}); afterwards the environment is exactly as before. False when the file
    // cannot be read.
    static bool Configure(const char* file, const std::map<std::string, std::string>& environment);
    // The same, with the file appenders of logFile.path writing through its checked folder.
    static bool Configure(const char* file, const std::map<std::string, std::string>& environment,
                          const CheckedLogFile& logFile);
    static bool AddRollingFileAppender(const char* loggerName, const char* fileName, LogLevel level,
                                       long maxFileSize, int maxBackupIndex, const char* pattern,
                                       bool additivity);
    // Standard output, without immediate flush.
    static bool AddConsoleAppender(const char* loggerName, LogLevel level, const char* pattern,
                                   bool additivity);
    // Has no target on this platform: does nothing.
    static bool AddDebugAppender(const char* loggerName, LogLevel level, const char* pattern,
                                 bool additivity);
    // Of the root logger when loggerName is null or empty.
    static bool RemoveAllAppenders(const char* loggerName);
    static const char* LogLevelToString(LogLevel level);
    static LogLevel StringToLogLevel(const char* text);
};

}  // namespace Log
}  // namespace Quorvex

// The process-wide logger behind the facade's static operations.
extern Quorvex::Log::Logger loggerObj;
