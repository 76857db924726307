/*
 * Implements the facade over LoggerImp. Each Logger owns at most one LoggerImp, makes a new one
 * when copied and deletes it with itself. The static operations all go through loggerObj, which
 * has no implementation until InitInstance gives it one. Text passed to Log is masked with the
 * component's masks before it reaches log4cplus.
 */
#include "qvlog.h"

#include "qvlog_imp.h"

namespace {

const char* const kMaskText = "*****";

}  // namespace

Quorvex::Log::Logger loggerObj;

namespace Quorvex {
namespace Log {

Logger::Logger() : mpImpl(nullptr) {}

Logger::Logger(void* impl) : mpImpl(static_cast<LoggerImp*>(impl)) {}

Logger::Logger(const char* name) : mpImpl(new LoggerImp(name)) {}

// A source without an implementation gives a copy without one too.
Logger::Logger(const Logger& other) : mpImpl(other.mpImpl != nullptr ? new LoggerImp(other) : nullptr) {}

Logger::~Logger() {
    delete mpImpl;
}

Logger& Logger::operator=(const Logger& other) {
    if (this == &other) {
        return *this;
    }
    // The new implementation is made before the old one is deleted, so an allocation that throws
    // leaves this logger as it was.
    LoggerImp* replacement = other.mpImpl != nullptr ? new LoggerImp(other) : nullptr;
    delete mpImpl;
    mpImpl = replacement;
    return *this;
}

// The implementation of named is copied into loggerObj, and named's own is deleted on return. The
// component is moved in as a separate step because assignment carries over only the
// implementation.
void Logger::InitInstance(Quorvex::PlimUtils::LogComponent&& component) {
    Logger named(component.name.c_str());
    loggerObj = named;
    loggerObj.mComponent = std::move(component);
    loggerObj.LogHeader();
}

void Logger::GenericLog(const char* text, LogLevel level) {
    loggerObj.Log(text, level);
}

void Logger::SetLogLevel(LogLevel level) {
    loggerObj.SetLogLevelHelper(level);
}

LogLevel Logger::GetLogLevel() {
    return loggerObj.GetLogLevelHelper();
}

Logger Logger::GetRoot() {
    return LoggerImp::GetRoot();
}

int Logger::GetCurrentLoggers(Logger*& out) {
    if (loggerObj.mpImpl == nullptr) {
        return 0;
    }
    return LoggerImp::GetCurrentLoggers(out);
}

void Logger::Log(const char* text, LogLevel level) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mpImpl == nullptr) {
        return;
    }
    // Masking works on a copy while the mutex is held, so lines from threads that share this
    // logger are masked and handed over one at a time.
    std::string masked = MaskMessage(std::string(text));
    mpImpl->Log(masked.c_str(), level);
}

std::string Logger::GetName() const {
    return mpImpl != nullptr ? mpImpl->GetName() : std::string();
}

LogLevel Logger::GetLogLevelHelper() const {
    return mpImpl != nullptr ? mpImpl->GetLogLevel() : LogLevel::NotSet;
}

void Logger::SetLogLevelHelper(LogLevel level) {
    if (mpImpl != nullptr) {
        mpImpl->SetLogLevel(level);
    }
}

bool Logger::IsEnabledFor(LogLevel level) const {
    return mpImpl != nullptr && mpImpl->IsEnabledFor(level);
}

void Logger::LogHeader() const {
    if (mpImpl == nullptr) {
        return;
    }
    // With the name "agent" the first line is 24 '=' characters, then " Start agent ", then 24
    // more.
    const std::string run(24, '=');
    mpImpl->LogInfo((run + " Start " + mComponent.name + " " + run).c_str());
    if (!mComponent.detailedHeader) {
        return;
    }
    for (const auto& item : mComponent.headerItems) {
        mpImpl->LogInfo((item.first + " : " + item.second).c_str());
    }
    mpImpl->LogInfo(std::string(66, '=').c_str());
}

std::string Logger::MaskMessage(const std::string& text) const {
    std::string result = text;
    for (const auto& mask : mComponent.masks) {
        const std::string& key = mask.first;
        const std::string& terminators = mask.second;
        if (key.empty()) {
            // An empty key would match everywhere; such an entry hides nothing.
            continue;
        }
        std::string::size_type position = 0;
        // Example with key "pwd=" and terminators "&": "a=1&pwd=secret&b=2" becomes
        // "a=1&pwd=*****&b=2". An empty value, as in "pwd=&", is still replaced, so the mask is
        // inserted.
        while ((position = result.find(key, position)) != std::string::npos) {
            const std::string::size_type valueStart = position + key.size();
            std::string::size_type valueEnd =
                terminators.empty() ? std::string::npos : result.find_first_of(terminators, valueStart);
            if (valueEnd == std::string::npos) {
                valueEnd = result.size();
            }
            result.replace(valueStart, valueEnd - valueStart, kMaskText);
            // The search resumes after the five characters of kMaskText, so the same key is not
            // searched for inside the inserted mask.
            position = valueStart + 5;
        }
    }
    return result;
}

}  // namespace Log
}  // namespace Quorvex
