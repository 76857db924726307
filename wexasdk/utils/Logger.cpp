#include "Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "FolderWalk.h"
#include "StdProcessUtil.h"
#include "UniqueFd.h"

namespace {

const char kLoggerName[] = "Logger";
constexpr int kLoggerOrder = 1;

const char* const logLevelStrings[] = {"", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "DEV"};

// The summary keeps about the last 4 to 8 KiB of fatal errors, errors and warnings.
constexpr size_t kSummaryLimit = 8192;
constexpr size_t kSummaryCut = 4096;

// Microseconds, as every log line shows its time.
constexpr StdProcessUtil::Time_SecondPrecision kLineTimePrecision = 2;

// A marker in the shared temporary folder counts only when it is a plain file of the superuser or
// of this process's own user: anyone may create files there, and a marker planted by someone else
// must not raise what a privileged process shows.
bool MarkerExists(const char* name) {
    struct stat st;
    if (::lstat(Path::GetTempPath().Append(Path(name)).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

void AppendHex(std::string& out, unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence of two to four bytes that starts the text, or 0 when
// none does (a stray continuation byte, a truncated sequence, an overlong form, a surrogate or a
// code point beyond U+10FFFF).
size_t Utf8SequenceLength(const unsigned char* text, size_t available) {
    const unsigned char lead = text[0];
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (available < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            return 0;
        }
    }
    if ((lead == 0xE0 && text[1] < 0xA0) || (lead == 0xED && text[1] > 0x9F) ||
        (lead == 0xF0 && text[1] < 0x90) || (lead == 0xF4 && text[1] > 0x8F)) {
        return 0;
    }
    return length;
}

// Characters a terminal or viewer may take as a command or a line break although they are valid
// UTF-8: the C1 controls U+0080 to U+009F and the line and paragraph separators U+2028, U+2029.
bool IsControlSequence(const unsigned char* text, size_t length) {
    if (length == 2) {
        return text[0] == 0xC2 && text[1] <= 0x9F;
    }
    return length == 3 && text[0] == 0xE2 && text[1] == 0x80 && (text[2] == 0xA8 || text[2] == 0xA9);
}

// Keeps the summary within kSummaryLimit bytes: its oldest kSummaryCut bytes go, as many times as it
// takes (one long entry may exceed the limit by itself), and the cut then moves on to the start
// of the next character, so that no lone continuation byte (which a terminal may take for a C1
// control) is left at the front.
void TrimSummary(std::string& summary) {
    if (summary.size() <= kSummaryLimit)
        return;
    const size_t excess = summary.size() - kSummaryLimit;
    size_t cut = (excess + kSummaryCut - 1) / kSummaryCut * kSummaryCut;
    while (cut < summary.size() && (static_cast<unsigned char>(summary[cut]) & 0xC0) == 0x80)
        ++cut;
    summary.erase(0, cut);
}

}  // namespace

std::string Logger_EscapeText(const char* text) {
    std::string out;
    if (text == nullptr)
        return out;
    size_t length = std::strlen(text);
    // A message's own line end at its very end (many messages have one) is kept: nothing can follow
    // it, so it cannot start a forged line.
    size_t lineEnd = 0;
    if (length >= 1 && text[length - 1] == '\n')
        lineEnd = length >= 2 && text[length - 2] == '\r' ? 2 : 1;
    length -= lineEnd;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    out.reserve(length + lineEnd);
    for (size_t i = 0; i < length;) {
        const unsigned char c = bytes[i];
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            AppendHex(out, c);
        } else if (c >= 0x80) {
            const size_t sequence = Utf8SequenceLength(bytes + i, length - i);
            if (sequence == 0) {
                // Not UTF-8: a single byte 0x80 to 0x9F is a C1 control to many terminals.
                AppendHex(out, c);
            } else if (IsControlSequence(bytes + i, sequence)) {
                for (size_t k = 0; k < sequence; ++k)
                    AppendHex(out, bytes[i + k]);
                i += sequence;
                continue;
            } else {
                out.append(text + i, sequence);
                i += sequence;
                continue;
            }
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out.append(text + length, lineEnd);
    return out;
}

Logger::LogLevel Logger_GetDefaultLogLevel(Logger::LogLevel requested) {
    if (StdProcessUtil::IsDebuggerPresent())
        return Logger::LOGLEVEL_DEV;
    const bool debug = MarkerExists("wexadebug");
    const bool dev = MarkerExists("wexadev");
    if (dev)
        return Logger::LOGLEVEL_DEV;
    if (debug)
        return Logger::LOGLEVEL_DEBUG;
    if (requested < 0)
        return Logger::LOGLEVEL_INFO;
    return requested;
}

bool Logger_GetAddPID(bool requested) {
    return requested || MarkerExists("wexapid");
}

// ---- Logger ----

Singleton* Logger::InstanceFunctionImpl(Singleton*& slot, SingletonFlag flag) {
    if (flag == kGetOrCreate && slot == nullptr)
        slot = new Logger();
    return slot;
}

Logger* Logger::GetInstance(SingletonFlag flag) {
    return static_cast<Logger*>(
        Singleton::GetInstanceImpl(&Logger::InstanceFunctionImpl, flag, kLoggerName, kLoggerOrder));
}

Logger::Logger()
    : mLevel(Logger_GetDefaultLogLevel(-1)),
      mConsole(MarkerExists("wexaverbose")),
      mProgramName(Path::GetModuleFilePath(nullptr, false).FileNameWithoutExt().str()) {}

Logger::~Logger() {}

const char* Logger::GetLogLevelString(LogLevel level) {
    if (level < LOGLEVEL_OFF || level > LOGLEVEL_DEV)
        return "UNKNOWN";
    return logLevelStrings[level];
}

bool Logger::IsLogEnabled(LogLevel level) const {
    return mLevel != LOGLEVEL_OFF && mLevel >= level;
}

bool Logger::IsConsoleLoggingEnabled() const {
    return mConsole && mLevel == LOGLEVEL_DEV;
}

Logger::LogLevel Logger::SetLogLevel(LogLevel level) {
    const LogLevel previous = mLevel;
    mLevel = Logger_GetDefaultLogLevel(level);
    return previous;
}

void Logger::Log(LogLevel level, const char* format, ...) {
    if (mLevel == LOGLEVEL_OFF || level > mLevel || format == nullptr || *format == '\0')
        return;
    va_list sizing;
    va_start(sizing, format);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length < 0)
        return;
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    va_end(arguments);
    if (written < 0)
        return;
    Log(buffer.data(), level);
}

void Logger::Log(const char* text, LogLevel level) {
    Deliver(text, level, false);
}

void Logger::Deliver(const char* text, LogLevel level, bool escaped) {
    // Every message that reaches this point goes to an installed host function, which filters it.
    // The host receives records, one per call: it gets the message as composed, line breaks and
    // all.
    RedirectionFunction redirection = mRedirectionFunction.load();
    if (redirection != nullptr && reinterpret_cast<void*>(redirection) !=
                                      reinterpret_cast<void*>(&Logger::DefaultRedirectionFunction)) {
        redirection(text, level, &Logger::DefaultRedirectionFunction);
        return;
    }
    // The logger's own lines go into streams (a file, the console) where a line break or a
    // terminal control in outside text (entry names, message fields) could forge or hide a line:
    // they are shown as escapes there.
    if (!escaped && text != nullptr) {
        WriteLine(Logger_EscapeText(text).c_str(), level);
        return;
    }
    WriteLine(text, level);
}

void Logger::DefaultRedirectionFunction(const char* text, LogLevel level) {
    Logger* logger = GetInstance(kGetOnly);
    if (logger != nullptr && text != nullptr)
        logger->WriteLine(Logger_EscapeText(text).c_str(), level);
}

void Logger::WriteLine(const char* text, LogLevel level) {
    if (mLevel == LOGLEVEL_OFF || level > mLevel || text == nullptr || *text == '\0')
        return;

    std::string line = GetLogLevelString(level);
    line += " | ";
    line += StdProcessUtil::GetLocalTimeString(kLineTimePrecision, 0, nullptr);
    line += " | exe: ";
    line += mProgramName;
    line += " | pid:";
    line += std::to_string(StdProcessUtil::GetPid());
    line += " | tid:";
    line += std::to_string(StdProcessUtil::GetThreadId());
    line += " | ";
    line += text;
    line += "\r\n";

    {
        StdAutoMutexLock hold(mLock);
        if (level >= LOGLEVEL_FATAL && level <= LOGLEVEL_WARN) {
            if (!mSummary.empty())
                mSummary += "\r\n";
            mSummary += GetLogLevelString(level);
            mSummary += ": ";
            mSummary += text;
            TrimSummary(mSummary);
            ++mCounts[level - 1];
        }
        for (const auto& target : mTargets)
            target.second->Log(line.c_str());
    }

    if (IsConsoleLoggingEnabled())
        StdProcessUtil::OutputDebugString(line.c_str(), false);
}

void Logger::LogSummary(bool force) {
    // Taken and cleared under the lock, so that messages logged meanwhile on other threads are
    // neither lost nor counted twice; the banner itself is written outside it.
    std::string summary;
    int counts[3];
    {
        StdAutoMutexLock hold(mLock);
        summary.swap(mSummary);
        std::memcpy(counts, mCounts, sizeof counts);
        std::memset(mCounts, 0, sizeof mCounts);
    }
    if (!force && summary.empty())
        return;
    Log("-------------------------------------- Summary --------------------------------------",
        LOGLEVEL_INFO);
    // The summary's entries were escaped when they were logged; only the line breaks between them
    // are the logger's own.
    Deliver(summary.c_str(), LOGLEVEL_INFO, true);
    Log(LOGLEVEL_INFO, " - %d fatal error(s), %d error(s), %d warning(s)", counts[0], counts[1], counts[2]);
    if (!summary.empty())
        Log("Please search the above error/warning string(s) to find when the error occurred.",
            LOGLEVEL_INFO);
}

LogTarget* Logger::AddTarget(const std::string& name, LogTarget* target, bool onlyIfUnregistered) {
    StdAutoMutexLock hold(mLock);
    LogTarget* previous = nullptr;
    const auto existing = mTargets.find(name);
    if (existing != mTargets.end())
        previous = existing->second;
    if (target == nullptr) {
        mTargets.erase(name);
        return previous;
    }
    for (auto it = mTargets.begin(); it != mTargets.end(); ++it) {
        if (it->second == target) {
            if (onlyIfUnregistered)
                return previous;
            mTargets.erase(it);
            break;
        }
    }
    mTargets[name] = target;
    return previous;
}

void Logger::RemoveTarget(const std::string& name) {
    if (name.empty())
        return;
    StdAutoMutexLock hold(mLock);
    mTargets.erase(name);
}

void Logger::RemoveTarget(LogTarget* target) {
    StdAutoMutexLock hold(mLock);
    for (auto it = mTargets.begin(); it != mTargets.end(); ++it) {
        if (it->second == target) {
            mTargets.erase(it);
            return;
        }
    }
}

LogTarget* Logger::GetTarget(const std::string& name) const {
    StdAutoMutexLock hold(mLock);
    const auto found = mTargets.find(name);
    return found == mTargets.end() ? nullptr : found->second;
}

std::string Logger::HasTarget(LogTarget* target) const {
    StdAutoMutexLock hold(mLock);
    for (const auto& entry : mTargets) {
        if (entry.second == target)
            return entry.first;
    }
    return std::string();
}

void Logger::Reset() {
    StdAutoMutexLock hold(mLock);
    for (const auto& entry : mTargets)
        entry.second->Reset();
}

// ---- LogTarget ----

LogTarget::LogTarget(const char* name) {
    if (name != nullptr && *name != '\0') {
        Logger* logger = Logger::GetInstance(Singleton::kGetOrCreate);
        if (logger != nullptr)
            logger->AddTarget(name, this, false);
    }
}

LogTarget::~LogTarget() {
    Logger* logger = Logger::GetInstance(Singleton::kGetOnly);
    if (logger != nullptr)
        logger->RemoveTarget(this);
}

// ---- LogTargetFile ----

// Registered only once the whole object exists: other threads may log through the logger at any
// moment, and would otherwise reach a target whose file part is not built yet.
LogTargetFile::LogTargetFile(const char* fileName, bool addPid, const char* targetName)
    : LogTarget(nullptr), mPath(fileName), mAddPid(Logger_GetAddPID(addPid)) {
    if (targetName != nullptr && *targetName != '\0') {
        Logger* logger = Logger::GetInstance(Singleton::kGetOrCreate);
        if (logger != nullptr)
            logger->AddTarget(targetName, this, false);
    }
}

LogTargetFile::~LogTargetFile() {
    bool open = false;
    {
        StdAutoMutexLock hold(mLock);
        open = mFile != nullptr;
    }
    Logger* logger = Logger::GetInstance(Singleton::kGetOnly);
    if (open && logger != nullptr)
        logger->LogSummary(true);
    // Unregistered before anything of this object goes: the logger calls its targets under its
    // lock, so once this returns no other thread is inside Log and none will enter it.
    if (logger != nullptr)
        logger->RemoveTarget(this);
    Close(true);
}

void LogTargetFile::SetLogFile(const char* fileName, bool addPid) {
    mAddPid = Logger_GetAddPID(addPid);
    OpenLogFile(fileName);
}

namespace {

// Creates the log file anew for writing, in a folder opened by FolderWalk::OpenHoldingFolder. A link or
// anything but a plain file in the file's place is never written to.
void* CreateLogFile(int folder, const std::string& leaf) {
    UniqueFd fd(::openat(folder, leaf.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                         0644));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    FILE* file = ::fdopen(fd.Get(), "wb");
    if (file != nullptr)
        fd.Release();  // the stream owns it now
    return file;
}

}  // namespace

bool LogTargetFile::OpenLogFile(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        Close(true);
        return false;
    }
    Path wanted(fileName);
    if (mAddPid) {
        wanted = wanted.Parent().Append(Path(wanted.FileNameWithoutExt().str() + "_" +
                                             std::to_string(StdProcessUtil::GetPid()) +
                                             wanted.GetExtension().str()));
    }
    OpenWantedFile(wanted);
    return false;
}

void LogTargetFile::OpenWantedFile(const Path& wanted) {
    {
        StdAutoMutexLock hold(mLock);
        if (mFile != nullptr && mPath == wanted)
            return;
    }

    Close(true);
    std::string registrationName;
    {
        StdAutoMutexLock hold(mLock);
        if (mFile != nullptr && mPath == wanted)
            return;
        mPath = wanted;
        mPathIsFinal = true;
        Logger* logger = Logger::GetInstance(Singleton::kGetOrCreate);
        if (logger != nullptr && logger->GetLogLevel() > Logger::LOGLEVEL_OFF) {
            static const unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
            std::string leaf;
            // Reached without following a link anywhere on the path, so no one who can change a
            // folder on it can send the log elsewhere; missing folders are made with mode 0755.
            const UniqueFd folder = FolderWalk::OpenHoldingFolder(mPath.str(), leaf, true, 0755);
            if (folder.Valid()) {
                mFile = CreateLogFile(folder.Get(), leaf);
                if (mFile == nullptr || Path::WriteFile(mFile, kByteOrderMark, sizeof kByteOrderMark) !=
                                            static_cast<long long>(sizeof kByteOrderMark)) {
                    if (mFile != nullptr)
                        Path::CloseFile(mFile);
                    ::unlinkat(folder.Get(), leaf.c_str(), 0);
                    mFile = CreateLogFile(folder.Get(), leaf);
                    if (mFile != nullptr)
                        Path::WriteFile(mFile, kByteOrderMark, sizeof kByteOrderMark);
                }
            }
            registrationName = mPath.FileNameWithoutExt().str();
        }
    }
    if (!registrationName.empty()) {
        Logger* logger = Logger::GetInstance(Singleton::kGetOrCreate);
        if (logger != nullptr)
            logger->AddTarget(registrationName, this, true);
    }
}

bool LogTargetFile::Close(bool clearPath) {
    StdAutoMutexLock hold(mLock);
    if (mFile == nullptr)
        return false;
    Path::CloseFile(mFile);
    mFile = nullptr;
    if (clearPath) {
        mPath = Path();
        mPathIsFinal = false;
    }
    return true;
}

void LogTargetFile::Reset() {
    Close(false);
}

bool LogTargetFile::Write(const char* text) {
    StdAutoMutexLock hold(mLock);
    if (text == nullptr) {
        if (mFile != nullptr)
            Path::CloseFile(mFile);
        mFile = nullptr;
        return true;
    }
    return Path::WriteFile(mFile, text, static_cast<long long>(std::strlen(text))) > 0;
}

void LogTargetFile::Log(const char* text) {
    if (text == nullptr || *text == '\0')
        return;
    // A target closed by Reset reopens the file it had, its process-id suffix included (the suffix
    // is not added a second time). The reopening takes the lock itself.
    Path reopen;
    bool pathIsFinal = false;
    {
        StdAutoMutexLock hold(mLock);
        if (mFile == nullptr && !mPath.str().empty()) {
            reopen = mPath;
            pathIsFinal = mPathIsFinal;
        }
    }
    if (!reopen.str().empty()) {
        if (pathIsFinal)
            OpenWantedFile(reopen);
        else
            OpenLogFile(reopen.c_str());
    }
    StdAutoMutexLock hold(mLock);
    if (mFile != nullptr && Write(text))
        Path::FlushFile(mFile);
}
