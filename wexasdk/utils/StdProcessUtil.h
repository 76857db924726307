// Static process functions of the desktop SDK utility library: identity of the current process and
// thread, error texts, condition waits, the tracer test and console output; other processes,
// libraries and the crash handler; time texts; named timers. The groups are defined in separate
// source files.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "Path.h"
#include "STLUtils.h"

// Identity of a loaded module sought by GetModulePath: the file name sought and the path found.
struct ModuleInfo {
    std::string fileName;
    std::string fullPath;
};

class StdProcessUtil {
public:
    // ---- Current process, errors, waits, tracer and console ----
    static long long GetPid();
    static long long GetThreadId();
    static void SetThreadName(const char* name);
    static void BringProcessToFront();
    static bool IsProcessRunningInSandnoxMode(const char* name);
    static bool Is64BitOS();
    static bool Is64BitBinary(const Path& path, bool* is64Bit);
    static bool IsProcessRunningAsAdminMode(long long pid);
    static bool IsProcessRunningAsSystem(long long pid);
    // The first loaded object whose file name equals the given text (a bare file name).
    static Path GetModulePath(long long pid, const Path& fileName);

    // "Error code: <code> (0x<hex>) - <description>"; a code whose low 32 bits are all ones means
    // the calling thread's current error number.
    static std::string GetLastErrorString(unsigned long code);

    // Tests condition(data) until it holds or the time-out passes; pollMs below 1 derives the poll
    // interval from the time-out.
    static bool WaitForCondition(const STLUtils::TFunction<bool, void*, StdProcessUtil>& condition,
                                 void* data, long long timeoutMs, long long pollMs);

    static bool IsDebuggerPresent();
    static void OutputDebugString(const char* text, bool newline);

    // ---- Other processes, libraries, crash handler, authenticity ----
    typedef unsigned int LaunchOption;

    static std::string RunChildProcessAndReadOutput(const char* format, ...);
    static long long LaunchProcess(const std::string& program, const std::vector<std::string>& arguments,
                                   LaunchOption option);
    static long long LaunchProcess(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                   LaunchOption option);
    static bool IsProcessRunning(long long pid, long* exitCode, long long timeoutMs);
    static bool WaitToQuit(long long pid, long long timeoutMs, long* exitCode);
    static bool KillProcess(long long pid, long long timeoutMs);
    static bool KillProcess(const std::string& executableName, long long timeoutMs);
    static bool KillProcess(const std::wstring& executableName, long long timeoutMs);
    static Path GetProcessPath(long long pid);
    static std::vector<long long> GetPidOfExecutable(const Path& executable, bool all, bool excludeSelf);
    static long long GetProcessStartTime(long long pid);

    static void LibrarySetPath(const Path& path);
    static void* LibraryLoad(const Path& path, const char** error);
    static void* LibraryGetAddress(void* handle, const char* symbol);
    static void LibraryUnLoad(void* handle);

    static void SetCrashHandler(const STLUtils::TFunction<void, void*, StdProcessUtil>& handler);

    static bool VerifyCertificate(const std::string& filePath);

    // ---- Time texts and durations ----
    // 0 seconds, 1 milliseconds, 2 microseconds, 3 nanoseconds.
    typedef int Time_SecondPrecision;

    static long long GetTickCount();
    static void Sleep(long long ms);
    static long long TimeToOtherTimePrecision(long long value, Time_SecondPrecision from,
                                              Time_SecondPrecision to);
    static long long GetLocalTime(Time_SecondPrecision precision);
    static std::string GetLocalTimeString(Time_SecondPrecision precision, long long time, const char* format);
    static long long StringToTime(const std::string& text, const char* format,
                                  Time_SecondPrecision precision);
    static long long mktime(const tm* localTime);
    static long long UTCTimeDiff(Time_SecondPrecision precision);
    static long long TimeConvert(long long time, bool toUTC, Time_SecondPrecision precision);
    static long long GetUTCTime(long long time, Time_SecondPrecision precision);
    static long long GetDurationFromString(const char* text);
    static long long GetNextHourlyDurationInSeconds();

    // ---- Named timers ----
    static bool ScheduleTimer(const std::string& name, long long intervalSeconds,
                              STLUtils::TFunction<void, std::string, StdProcessUtil> callback);
    static bool IsTimerScheduled(const std::string& name);
};
