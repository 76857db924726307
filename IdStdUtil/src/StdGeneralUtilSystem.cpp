// System facts, locale and user agent, path texts, sorting and small helpers.
#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "FileDescriptor.h"
#include "WidePath.h"
#include "IdStdUtil/StdGeneralUtil.h"
#include "IdStdUtil/StdLocaleTables.h"
#include "IdStdUtil/StdStringUtil.h"

namespace fs = boost::filesystem;

namespace Quorvex {
namespace StdUtil {

namespace {

// The version text placed right after "QvxIdDesktopClient/" in the user agent that GetUserAgent
// builds.
const char kSdkVersionText[] = "1.11.4.8";
// IsQvWebServicesUILoaded matches this as a substring of a mapping's path, so
// "/opt/lib/libQvWebServicesUI.so.2" also counts.
const char kWebServicesUILibrary[] = "libQvWebServicesUI.so";
// A process's memory map is a few thousand lines; far larger is not read.
constexpr size_t kMaxMapsBytes = 64 * 1024 * 1024;

}  // namespace

// A fixed answer with no system call, so the result is always true.
bool StdGeneralUtil::GetOsName(std::string& name) {
    name = "Linux";
    return true;
}

// On a uname failure the result is false and release keeps its old value.
bool StdGeneralUtil::GetOsRelease(std::string& release) {
    struct utsname info {};
    if (::uname(&info) != 0) {
        return false;
    }
    release = info.release;
    return true;
}

bool StdGeneralUtil::GetMachineName(std::string& machine) {
    struct utsname info {};
    if (::uname(&info) != 0) {
        return false;
    }
    machine = info.machine;
    return true;
}

// Unlike the bool getters, a uname failure throws here. The result is sysname, a slash and
// release, for example "Linux/6.1.0". GetUserAgent puts it into its template.
std::string StdGeneralUtil::GetOsVersion() {
    struct utsname info {};
    if (::uname(&info) != 0) {
        throw std::runtime_error("Unable to fetch Linux OS version.");
    }
    return std::string(info.sysname) + "/" + info.release;
}

std::string StdGeneralUtil::GetArchitectureName() {
    return "x64";
}

std::wstring StdGeneralUtil::GetHostName() {
    // Only 255 of the 256 zeroed bytes are offered, so the last byte stays zero and ends the text
    // even when the name is cut short.
    char name[256] = {};
    if (::gethostname(name, 255) != 0) {
        return std::wstring();
    }
    return StdStringUtil::NarrowToWide(name);
}

// Reads this process's memory map through ReadRegularFile, capped at kMaxMapsBytes. A read that
// fails or hits the cap answers false, the same as "not loaded".
bool StdGeneralUtil::IsQvWebServicesUILoaded() {
    // The path column (the sixth) of every mapping of this process.
    std::string maps;
    if (ReadRegularFile("/proc/" + std::to_string(::getpid()) + "/maps", kMaxMapsBytes, maps) !=
        ReadResult::kOk) {
        return false;
    }
    size_t start = 0;
    // One pass per line. A last line without '\n' ends at the text's end, and start then moves
    // past the size, which stops the loop.
    while (start < maps.size()) {
        size_t end = maps.find('\n', start);
        if (end == std::string::npos) {
            end = maps.size();
        }
        // Fields are separated by runs of blanks; the sixth begins after the fifth separator run.
        size_t pos = start;
        // Skips address, permissions, offset, device and inode. An anonymous mapping has no sixth
        // field, so pos reaches end and the path checked is empty.
        for (int field = 0; field < 5 && pos < end; ++field) {
            while (pos < end && maps[pos] != ' ' && maps[pos] != '\t') {
                ++pos;
            }
            while (pos < end && (maps[pos] == ' ' || maps[pos] == '\t')) {
                ++pos;
            }
        }
        size_t pathEnd = pos;
        // The path stops at the next blank, so a suffix after a space, such as " (deleted)", is
        // not part of the match.
        while (pathEnd < end && maps[pathEnd] != ' ' && maps[pathEnd] != '\t') {
            ++pathEnd;
        }
        if (std::string(maps, pos, pathEnd - pos).find(kWebServicesUILibrary) != std::string::npos) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// "de_DE.UTF-8" becomes "de-DE": underscores turn into dashes and everything from the first dot is
// dropped. Only an unset LANG gives kDefaultLocale; an empty or "C" value is returned as it is.
std::wstring StdGeneralUtil::GetUserLocale() {
    const char* lang = std::getenv("LANG");
    if (lang == nullptr) {
        return kDefaultLocale;
    }
    std::string value(lang);
    std::replace(value.begin(), value.end(), '_', '-');
    value = value.substr(0, value.find('.'));
    return StdStringUtil::NarrowToWide(value);
}

// An exact alias wins first. Otherwise only the language part is looked up: a tag containing "Han"
// is cut at its last dash ("zh-Hans-SG" becomes "zh-Hans", then "zh-CN"), and any other tag is cut
// at its first dash ("de-AT" becomes "de", then "de-DE"). A miss returns false and leaves
// supported unchanged.
bool StdGeneralUtil::MapToSupportedLocale(const std::wstring& locale, std::wstring& supported) {
    const auto& aliases = LocaleAliasMap();
    const auto alias = aliases.find(locale);
    if (alias != aliases.end()) {
        supported = alias->second;
        return true;
    }
    std::wstring language = locale;
    if (locale.find(L"Han") != std::wstring::npos) {
        language = locale.substr(0, locale.rfind(L'-'));
    } else {
        language = locale.substr(0, locale.find(L'-'));
    }
    const auto& languages = LanguageToLocaleMap();
    const auto found = languages.find(language);
    if (found == languages.end()) {
        return false;
    }
    supported = found->second;
    return true;
}

// The template is "QvxIdDesktopClient/<version> (<os version>;%1%;%2%) ". If GetOsVersion throws,
// the guard still unlocks and the template stays empty, so the next call tries again.
std::string StdGeneralUtil::GetUserAgent(const std::string& extra) {
    // Built once; the lock keeps two first callers from building it at the same time.
    static std::mutex lock;
    static std::string userAgentTemplate;
    std::string pattern;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (userAgentTemplate.empty()) {
            userAgentTemplate = std::string("QvxIdDesktopClient/") + kSdkVersionText + " (" + GetOsVersion() +
                                ";" + "%1%" + ";" + "%2%) ";
        }
        pattern = userAgentTemplate;
    }
    // The locale is read again on each call, so a later LANG change shows up. %1% takes it as
    // UTF-8 and %2% takes extra.
    return (boost::format(pattern) % StdStringUtil::ToUtf8(GetUserLocale()) % extra).str();
}

std::wstring StdGeneralUtil::RecodePathText(const std::wstring& path) {
    return FromPath(ToPath(path));
}

bool StdGeneralUtil::HasRootDirectory(const std::wstring& path) {
    return ToPath(path).has_root_directory();
}

bool StdGeneralUtil::HasNoRootDirectory(const std::wstring& path) {
    return !HasRootDirectory(path);
}

// The result is false only when the first ':' sits at index 0 or 1. "C:\x" and ":x" give false,
// while "ab:c" and "x" give true.
bool StdGeneralUtil::HasNoDrivePrefix(const std::wstring& path) {
    const size_t colon = path.find(L':');
    return !(colon == 0 || colon == 1);
}

// The prefix runs up to and including the first colon of the canonical form, for example "C:". A
// path with no colon gives an empty text.
std::wstring StdGeneralUtil::GetDrivePrefix(const std::wstring& path) {
    const std::wstring canonical = GetCanonicalPath(path);
    const size_t colon = canonical.find(L':');
    return colon == std::wstring::npos ? std::wstring() : canonical.substr(0, colon + 1);
}

// Only the first two characters count, with backslashes read as slashes, so "\\\\srv", "//srv" and
// "\\/srv" are all true. Text shorter than two characters is false.
bool StdGeneralUtil::IsNetworkPath(const std::wstring& path) {
    std::wstring start = path.substr(0, 2);
    std::replace(start.begin(), start.end(), L'\\', L'/');
    return start == L"//";
}

// Both sides are made canonical. A root base is cleared so that any longer path starting with '/'
// lies under it. The character right after the base must be '/', so "/data2" is not under "/data".
// A path equal to the base is not a sub path, because the sizes must differ.
bool StdGeneralUtil::IsSubPath(const std::wstring& base, const std::wstring& path) {
    std::wstring b = GetCanonicalPath(base);
    if (b == L"/") {
        b.clear();
    }
    const std::wstring p = GetCanonicalPath(path);
    return b.size() < p.size() && (b.empty() || StdStringUtil::StartsWith(p, b, false)) &&
           p[b.size()] == L'/';
}

// Adds the equal case to IsSubPath, comparing the canonical forms without regard to case.
bool StdGeneralUtil::IsSameOrSubPath(const std::wstring& base, const std::wstring& path) {
    return IsSubPath(base, path) ||
           StdStringUtil::CompareNoCase(GetCanonicalPath(base), GetCanonicalPath(path)) == 0;
}

// For "/a/b" and "/a/b/c/d", the base part and the leading slashes are cut, giving "c/d". Equal
// paths give the canonical form of an empty text. A path outside the base is returned, made
// canonical, with nothing taken off.
std::wstring StdGeneralUtil::MakeRelativePath(const std::wstring& base, const std::wstring& path) {
    std::wstring b = GetCanonicalPath(base);
    const std::wstring p = GetCanonicalPath(path);
    std::wstring result;
    if (IsSubPath(base, path)) {
        // The root folder counts as the empty base, as in IsSubPath.
        if (b == L"/") {
            b.clear();
        }
        result = p.substr(b.size());
        StdStringUtil::TrimLeftInPlace(result, '/');
    } else if (StdStringUtil::CompareNoCase(b, p) != 0) {
        result = path;
    }
    return GetCanonicalPath(result);
}

// A rooted path is only made canonical. A relative one is resolved against base, which is itself
// first made absolute against the working folder. Any exception returns path unchanged.
std::wstring StdGeneralUtil::MakeAbsolutePath(const std::wstring& path, const std::wstring& base) {
    try {
        if (HasRootDirectory(path)) {
            return GetCanonicalPath(path);
        }
        return GetCanonicalPath(FromPath(fs::absolute(ToPath(path), fs::absolute(ToPath(base)))));
    } catch (...) {
        return path;
    }
}

void StdGeneralUtil::CanonicalizePaths(std::vector<std::wstring>& paths) {
    for (auto& path : paths) {
        path = GetCanonicalPath(path);
    }
}

// Equal strings compare false both ways in either direction, which keeps the ordering std::sort
// needs. std::sort is not stable, so strings equal under the chosen comparison end in any order.
void StdGeneralUtil::SortStrings(std::vector<std::string>& list, bool ignoreCase, bool descending) {
    std::sort(list.begin(), list.end(), [=](const std::string& a, const std::string& b) {
        const int order = ignoreCase ? strcasecmp(a.c_str(), b.c_str()) : strcmp(a.c_str(), b.c_str());
        return descending ? order > 0 : order < 0;
    });
}

void StdGeneralUtil::SortStrings(std::vector<std::wstring>& list, bool ignoreCase, bool descending) {
    std::sort(list.begin(), list.end(), [=](const std::wstring& a, const std::wstring& b) {
        const int order = ignoreCase ? wcscasecmp(a.c_str(), b.c_str()) : wcscmp(a.c_str(), b.c_str());
        return descending ? order > 0 : order < 0;
    });
}

// Single bits come out from low to high: 0x13 gives {1, 2, 16}. The uint32 view makes -1 give all
// 32 bits, the last one being the sign bit.
std::vector<int> StdGeneralUtil::SplitBitFlags(int flags) {
    std::vector<int> bits;
    const auto value = static_cast<uint32_t>(flags);
    for (int bit = 0; bit < 32; ++bit) {
        if (value & (1u << bit)) {
            bits.push_back(static_cast<int>(1u << bit));
        }
    }
    return bits;
}

// Copies min(dstSize, count) bytes. memmove allows the two areas to overlap. A null pointer or a
// zero size copies nothing, and dst is returned in every case.
void* StdGeneralUtil::CopyMemoryBounded(void* dst, size_t dstSize, const void* src, size_t count) {
    const size_t n = std::min(dstSize, count);
    if (n > 0 && dst != nullptr && src != nullptr) {
        std::memmove(dst, src, n);
    }
    return dst;
}

std::string StdGeneralUtil::RecodeAsUtf8(const std::string& text) {
    // A round trip through the wide form. The result is whatever those two conversions make of the
    // text.
    return StdStringUtil::WideToNarrow(StdStringUtil::NarrowToWide(text));
}

// Reverses in place. A null buffer is ignored, but length must lie within the buffer.
void StdGeneralUtil::ReverseBuffer(char* buffer, size_t length) {
    if (buffer != nullptr) {
        std::reverse(buffer, buffer + length);
    }
}

long StdGeneralUtil::GetMonotonicMilliseconds() {
    struct timespec now {};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    return now.tv_nsec / 1000000;
}

uint64_t SequenceIdGenerator::Next() {
    // The counter runs 1 to 255 and then wraps to 1, so it is never 0 after a call. Ids taken in
    // the same nanosecond differ in the low 8 bits, which hold the counter; the shifted clock
    // fills the bits above.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_counter = m_counter >= 255 ? 1 : static_cast<uint16_t>(m_counter + 1);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return (static_cast<uint64_t>(nanoseconds) << 8) | m_counter;
}

// One mutex per printer serialises the narrow and the wide streams alike, so lines from different
// threads do not interleave. PrintLine always flushes; Print flushes only when it adds the
// newline.
void ConsolePrinter::PrintLine(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::cout << text << std::cout.widen('\n') << std::flush;
}

void ConsolePrinter::Print(const std::string& text, bool newLine) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::cout << text;
    if (newLine) {
        std::cout << std::cout.widen('\n') << std::flush;
    }
}

void ConsolePrinter::PrintLine(const std::wstring& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::wcout << text << std::wcout.widen('\n') << std::flush;
}

void ConsolePrinter::Print(const std::wstring& text, bool newLine) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::wcout << text;
    if (newLine) {
        std::wcout << std::wcout.widen('\n') << std::flush;
    }
}

}  // namespace StdUtil
}  // namespace Quorvex
