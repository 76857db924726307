/*
 * Formats a printf-style plug-in line only once LoggerTakingLines has found a logger that takes
 * it, then passes the text to that logger.
 */
#include "PluginLog.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "RequestGate.h"

namespace Quorvex {
namespace WEXADesktopSDK {

Logger* LoggerTakingLines(Logger::LogLevel level, Singleton::SingletonFlag flag) {
    Logger* logger = Logger::GetInstance(flag);
    if (logger == nullptr || !logger->IsLogEnabled(level)) {
        return nullptr;
    }
    // An enabled level alone is not enough: the line also needs the host's installed function or
    // console output.
    if (HostLogGuard::IsInstalled() || logger->IsConsoleLoggingEnabled()) {
        return logger;
    }
    return nullptr;
}

void PluginLog(Logger::LogLevel level, const char* format, ...) {
    Logger* logger = LoggerTakingLines(level);
    if (logger == nullptr) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    va_list sizing;
    // Sizing reads a copy, since a va_list used once cannot be read again; a negative length logs
    // nothing.
    va_copy(sizing, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length >= 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, arguments);
        logger->Log(text.data(), level);
    }
    va_end(arguments);
}

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
