// The plug-in's own log lines. Inside the plug-in a line is taken only by the host's log function
// or, at DEV level with console output on, by the console: the plug-in registers no log target.
// A line nobody takes is neither formatted nor masked.
#pragma once

#include "Logger.h"

namespace Quorvex {
namespace WEXADesktopSDK {

// The logger (got with the flag, created only with 0) when a line of the level would be taken,
// else null.
Logger* LoggerTakingLines(Logger::LogLevel level, Singleton::SingletonFlag flag = Singleton::kGetOrCreate);

// printf-style line at the level, formatted only when it is taken.
void PluginLog(Logger::LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
