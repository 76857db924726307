// The process-wide logger of the desktop SDK utility library.
//
// Messages at or below the logger's level go to an installed host log function when there is one;
// otherwise the logger formats one line per message
//     <LEVEL> | <local time> | exe: <program> | pid:<pid> | tid:<tid> | <text>\r\n
// and hands it to every registered log target, and to standard output while console output is on.
// Fatal errors, errors and warnings are also kept in a bounded summary with counts.
//
// The starting level comes from marker files in "/tmp": "wexadev" (6), "wexadebug" (5), else 4;
// an attached tracer gives 6. "wexaverbose" present when the logger is created switches console
// output on at level 6. A marker counts only when it is a plain file (not a link) owned by the
// superuser or by the process's effective user.
//
// An installed host function receives each message as it was composed, one record per call. The
// lines the logger writes itself (targets, console) show the message's control characters and
// anything that is not valid UTF-8 as escapes (see Logger_EscapeText), so outside text cannot
// forge or hide a line there.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "Path.h"
#include "SingletonManager.h"
#include "StdMutex.h"

// An output of log lines. A target built with a name registers itself with the logger; destroying
// it unregisters it. The logger never owns its targets.
//
// The logger calls Log from any thread that logs. A derived target that other threads may log to
// while it is built or destroyed passes no name here, registers itself (Logger::AddTarget) at the
// end of its own constructor and unregisters itself (Logger::RemoveTarget) first in its destructor,
// as LogTargetFile does: once RemoveTarget returns, no thread is inside its Log.
class LogTarget {
public:
    explicit LogTarget(const char* name);
    virtual void Log(const char* text) = 0;
    virtual void Reset() {}
    virtual ~LogTarget();

    LogTarget(const LogTarget&) = delete;
    LogTarget& operator=(const LogTarget&) = delete;
};

// A log file. The file is created anew (with a UTF-8 byte order mark) on the first line written
// after it was named; with the process-id flag the file name gets "_<pid>" before its extension.
class LogTargetFile : public LogTarget {
public:
    LogTargetFile(const char* fileName, bool addPid, const char* targetName);
    ~LogTargetFile() override;

    void SetLogFile(const char* fileName, bool addPid);
    // Opens, switches or (with a null or empty name) closes the file. Answers false on every path.
    bool OpenLogFile(const char* fileName);
    // Closes an open file, and with clearPath forgets its name; false when no file was open.
    bool Close(bool clearPath);
    void Reset() override;
    // Writes the text to the open file; a null text closes it instead.
    bool Write(const char* text);
    void Log(const char* text) override;

private:
    void OpenWantedFile(const Path& wanted);

    Path mPath;
    bool mPathIsFinal = false;  // mPath already holds the process-id suffix when one is wanted
    void* mFile = nullptr;
    bool mAddPid = false;
    StdMutex mLock;
};

class Logger : public Singleton {
public:
    typedef int LogLevel;
    enum : int {
        LOGLEVEL_OFF = 0,
        LOGLEVEL_FATAL = 1,
        LOGLEVEL_ERROR = 2,
        LOGLEVEL_WARN = 3,
        LOGLEVEL_INFO = 4,
        LOGLEVEL_DEBUG = 5,
        LOGLEVEL_DEV = 6,
    };

    // The default function handed to a host's log function. It writes the message to the logger's
    // own targets (and console), never back into the host's function.
    typedef void (*DefaultFunction)(const char* text, LogLevel level);
    // A host's log function: text, level and the default function; its result is ignored.
    typedef void (*RedirectionFunction)(const char* text, int level, DefaultFunction defaultFunction);

    // The registry's factory: flag 0 with an empty slot creates the logger.
    static Singleton* InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag);
    // The logger through the registry ("Logger", order 1): flag 0 creates it when missing, flag 1
    // only gets it (null when there is none).
    static Logger* GetInstance(SingletonFlag flag);

    // printf-style entry: formats only when the level passes.
    void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Writes one message: to the host's function when one is installed, otherwise as a line.
    void Log(const char* text, LogLevel level);

    bool IsLogEnabled(LogLevel level) const;
    bool IsConsoleLoggingEnabled() const;
    // Sets the level, with the tracer and the marker files still deciding first; returns the old one.
    LogLevel SetLogLevel(LogLevel level);
    LogLevel GetLogLevel() const { return mLevel; }

    // Writes the summary banner (always with force, else only when the summary holds something),
    // then empties the summary and zeroes the counts.
    void LogSummary(bool force);

    static void DefaultRedirectionFunction(const char* text, LogLevel level);
    static const char* GetLogLevelString(LogLevel level);

    // Target registry. AddTarget returns the target registered under the name before the call.
    LogTarget* AddTarget(const std::string& name, LogTarget* target, bool onlyIfUnregistered);
    void RemoveTarget(const std::string& name);
    void RemoveTarget(LogTarget* target);
    LogTarget* GetTarget(const std::string& name) const;
    std::string HasTarget(LogTarget* target) const;
    void Reset();

    ~Logger() override;

    // Installed by the plug-in's initialisation (written directly); null when none. Atomic: a host
    // may initialise again while other threads log.
    std::atomic<RedirectionFunction> mRedirectionFunction{nullptr};

private:
    Logger();
    // The text form of Log; `escaped` tells that the text's control characters are already escaped.
    void Deliver(const char* text, LogLevel level, bool escaped);
    // Steps after the host's function, for escaped text: level test, line, summary, targets, console.
    void WriteLine(const char* text, LogLevel level);

    std::map<std::string, LogTarget*> mTargets;
    LogLevel mLevel;
    bool mConsole;
    std::string mSummary;
    std::string mProgramName;
    int mCounts[3] = {0, 0, 0};
    mutable StdMutex mLock;
};

// The starting level for a requested one: a tracer or "wexadev" gives 6, "wexadebug" 5, a negative
// request 4, anything else the request unchanged.
Logger::LogLevel Logger_GetDefaultLogLevel(Logger::LogLevel requested);
// Whether log file names get the process id: always when asked, else when "/tmp/wexapid" exists.
bool Logger_GetAddPID(bool requested);
// The text with its control characters shown as escapes: "\n", "\r" and "\t" for line feed,
// carriage return and tab, "\xNN" for the other bytes below 0x20 and 0x7F; the C1 controls U+0080
// to U+009F and the separators U+2028 and U+2029 as "\xNN" of each of their UTF-8 bytes; every
// byte that is not part of a well-formed UTF-8 sequence (a single byte 0x80 to 0xFF, a truncated or
// overlong sequence, a surrogate) as "\xNN". One line end ("\n" or "\r\n") at the very end of
// the text is kept as it is. Other text, valid UTF-8 included, is unchanged; escaping twice
// changes nothing more.
std::string Logger_EscapeText(const char* text);
