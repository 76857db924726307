/*
 * Finds per-user and per-process locations (the home folder, the module and executable paths, and
 * XDG user folders) and expands %Name% tokens in paths into them. GetXdgUserDirectory starts from
 * a table of defaults for the data and install folders and lets entries in user-dirs.dirs replace
 * or add keys. ResolvePathVariable maps token names onto these lookups, and ExpandPathVariables
 * replaces tokens with ReplacePathVariables before it canonicalizes each path. HOME and
 * XDG_CONFIG_HOME are read with secure_getenv, and the password database is the fallback for the
 * home folder.
 */
#include "IdStdUtil/StdGeneralUtil.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <cwchar>
#include <locale>
#include <map>
#include <stdexcept>

#include "FileDescriptor.h"
#include "WidePath.h"
#include "IdStdUtil/StdStringUtil.h"

namespace fs = boost::filesystem;

namespace Quorvex {
namespace StdUtil {

namespace {

// "user-dirs.dirs" is a few lines; anything larger is not the settings file.
constexpr size_t kMaxUserDirsBytes = 1024 * 1024;

// Decodes the settings file in the process's global locale. Decoding stops at a byte sequence the
// locale cannot read; only the complete lines before it are kept.
std::wstring DecodeSettings(const std::string& bytes) {
    using Codecvt = std::codecvt<wchar_t, char, std::mbstate_t>;
    // A default-constructed std::locale is a copy of the global locale, so decoding follows
    // whatever locale the process has set.
    const std::locale locale;
    const Codecvt& codecvt = std::use_facet<Codecvt>(locale);
    std::wstring out(bytes.size(), L'\0');
    std::mbstate_t state{};
    const char* fromNext = bytes.data();
    wchar_t* toNext = &out[0];
    const auto result = codecvt.in(state, bytes.data(), bytes.data() + bytes.size(), fromNext, out.data(),
                                   out.data() + out.size(), toNext);
    out.resize(static_cast<size_t>(toNext - out.data()));
    // noconv means the locale does no conversion, so each byte is widened into one wchar_t and the
    // partial output is dropped.
    if (result == Codecvt::noconv) {
        return std::wstring(bytes.begin(), bytes.end());
    }
    if (result != Codecvt::ok) {
        // On partial or error, the unfinished last line is cut off. For example, when the bytes
        // after "B=" in "A=1\nB=..." cannot be decoded, only "A=1\n" is kept.
        const size_t lastLineEnd = out.rfind(L'\n');
        out.resize(lastLineEnd == std::wstring::npos ? 0 : lastLineEnd + 1);
    }
    return out;
}

bool IsLineTerminator(wchar_t c) {
    // Besides '\n' and '\r', U+2028 (line separator) and U+2029 (paragraph separator) also count.
    return c == L'\n' || c == L'\r' || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::wstring StdGeneralUtil::GetHomeDirectory() {
    const uid_t uid = ::getuid();
    // secure_getenv: a set-user-id run does not take its folders from the caller's environment.
    const char* home = ::secure_getenv("HOME");
    // Root always goes to the password database, even when HOME is set; so does any user whose
    // HOME is unset.
    if (uid != 0 && home != nullptr) {
        return StdStringUtil::NarrowToWide(home);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed limit, and 16384 bytes is used in that case.
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    struct passwd entry {};
    struct passwd* found = nullptr;
    int rc;
    // The buffer doubles for as long as getpwuid_r reports ERANGE, up to 1 MiB; past that, rc
    // stays ERANGE and the check below throws.
    while ((rc = ::getpwuid_r(uid, &entry, &buffer[0], buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // found stays null when there is no entry for the uid.
    if (rc != 0 || found == nullptr) {
        throw std::runtime_error("passwd struct invalid.");
    }
    if (found->pw_dir == nullptr || *found->pw_dir == '\0') {
        throw std::runtime_error("Home invalid");
    }
    return StdStringUtil::NarrowToWide(found->pw_dir);
}

std::wstring StdGeneralUtil::GetModulePath(const std::wstring& /*moduleName*/) {
    Dl_info info{};
    // The address of this function locates the loaded object that contains this code, so
    // moduleName plays no part in the result.
    if (::dladdr(reinterpret_cast<void*>(&StdGeneralUtil::GetModulePath), &info) == 0 ||
        info.dli_fname == nullptr) {
        return std::wstring();
    }
    return GetCanonicalPath(StdStringUtil::NarrowToWide(info.dli_fname));
}

std::wstring StdGeneralUtil::GetModuleDirPath(const std::wstring& moduleName) {
    return FromPath(ToPath(GetModulePath(moduleName)).parent_path());
}

bool StdGeneralUtil::HasModulePath() {
    return !GetModulePath(std::wstring()).empty();
}

std::wstring StdGeneralUtil::GetExecutablePath() {
    // ReadLinkText yields "" on failure, so this getter and the name, base-name and folder getters
    // built on it all return empty text then.
    return StdStringUtil::NarrowToWide(ReadLinkText("/proc/self/exe"));
}

std::wstring StdGeneralUtil::GetExecutableName() {
    return FromPath(ToPath(GetExecutablePath()).filename());
}

std::wstring StdGeneralUtil::GetExecutableBaseName() {
    // stem drops the last extension: "tool.bin" gives "tool".
    return FromPath(ToPath(GetExecutablePath()).stem());
}

std::wstring StdGeneralUtil::GetExecutableDirectory() {
    return FromPath(ToPath(GetExecutablePath()).parent_path());
}

std::wstring StdGeneralUtil::GetCanonicalPath(const std::wstring& path) {
    if (path.empty()) {
        return path;
    }
    boost::system::error_code error;
    // fs::canonical needs the path to exist and resolves links; on any error the input comes back
    // unchanged.
    const fs::path canonical = fs::canonical(ToPath(path), error);
    if (error) {
        return path;
    }
    return FromPath(canonical);
}

bool StdGeneralUtil::FindFileInPaths(const std::wstring& fileName, const std::vector<std::wstring>& dirs,
                                     std::wstring& found) {
    found.clear();
    for (const auto& dir : dirs) {
        const fs::path candidate = ToPath(dir) / ToPath(fileName);
        // status follows links, so a dangling link reads as file_not_found and is passed over; any
        // other type, a folder included, counts as found.
        if (fs::status(candidate).type() != fs::file_not_found) {
            found = FromPath(candidate);
            return true;
        }
    }
    return false;
}

std::wstring StdGeneralUtil::GetXdgUserDirectory(const std::string& name) {
    if (name.empty()) {
        return std::wstring();
    }
    const std::wstring home = GetHomeDirectory();
    // These defaults stay unless the settings file holds a key of the same name.
    std::map<std::string, std::wstring> table{
        {"XDG_DATA_HOME", home + L"/.local/share"},
        {"XDG_DEFAULT_INSTALLPATH", L"/usr/bin"},
    };

    std::wstring location;
    // An XDG_CONFIG_HOME that is set but empty is still used, which gives "/user-dirs.dirs".
    if (const char* configHome = ::secure_getenv("XDG_CONFIG_HOME")) {
        location = StdStringUtil::NarrowToWide(configHome) + L"/user-dirs.dirs";
    } else {
        location = home + L"/.config" + L"/user-dirs.dirs";
    }
    std::string bytes;
    // A missing, unreadable or oversized settings file leaves only the defaults.
    if (ReadRegularFile(StdStringUtil::WideToNarrow(location), kMaxUserDirsBytes, bytes) == ReadResult::kOk) {
        const std::wstring text = DecodeSettings(bytes);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(L'\n', start);
            if (end == std::wstring::npos) {
                end = text.size();
            }
            const std::wstring line = text.substr(start, end - start);
            start = end + 1;
            // Nothing is trimmed, so a line with spaces before '#' is parsed as an entry.
            if (line.empty() || line[0] == L'#') {
                continue;
            }
            // KEY="value": the value starts after '=' and the opening quote and ends before the last
            // character. A line without '=' is a key whose value is the line without its ends.
            const size_t equals = line.find(L'=');
            std::wstring key;
            size_t valueStart;
            if (equals == std::wstring::npos) {
                key = line;
                valueStart = 1;
            } else {
                key = line.substr(0, equals);
                // For XDG_DATA_HOME="$HOME/x", '=' sits at 13, the value starts at 15 and ends
                // before the closing quote, which gives $HOME/x taken literally.
                valueStart = equals + 2;
            }
            const size_t valueEnd = line.size() - 1;
            // An empty quoted value such as KEY="" gives valueStart equal to valueEnd, and so an
            // empty value.
            const std::wstring value =
                valueStart < valueEnd ? line.substr(valueStart, valueEnd - valueStart) : L"";
            // When a key appears again, the later line replaces the earlier one.
            table[StdStringUtil::WideToNarrow(key)] = value;
        }
    }
    const auto it = table.find(name);
    return it == table.end() ? std::wstring() : it->second;
}

std::wstring StdGeneralUtil::GetUserDataDirectory() {
    return GetXdgUserDirectory("XDG_DATA_HOME");
}

std::wstring StdGeneralUtil::GetDefaultInstallDirectory() {
    return GetXdgUserDirectory("XDG_DEFAULT_INSTALLPATH");
}

bool StdGeneralUtil::IsWow64Process() {
    return false;
}

std::string StdGeneralUtil::GetBuildConfiguration() {
    return std::string("x64") + "-" + "Release";
}

// Copies the text into result piece by piece, and only keeps result once at least one token was
// found. For "%A%/b%" with A resolving to "/x", the first token gives "/x", the lone '%' that
// follows has no close, and the text becomes "/x/b%" with a count of 1.
unsigned StdGeneralUtil::ReplacePathVariables(std::wstring& text, PathVariableResolver resolver) {
    std::wstring result;
    unsigned count = 0;
    size_t position = 0;  // start of the text not yet copied
    size_t open = text.find(L'%', position);
    while (open != std::wstring::npos) {
        // The token ends at the next '%'; a line terminator before it means no token starts here,
        // and the search goes on from that next '%'.
        size_t close = open + 1;
        while (close < text.size() && text[close] != L'%' && !IsLineTerminator(text[close])) {
            ++close;
        }
        // When the '%' is never closed, the text from position onward is copied unchanged after
        // the loop.
        if (close >= text.size()) {
            break;
        }
        if (text[close] != L'%') {
            open = text.find(L'%', close);
            continue;
        }
        result.append(text, position, open - position);
        std::wstring value;
        if (resolver(text.substr(open + 1, close - open - 1), value)) {
            result += value;
        } else {
            // An unresolved token stays as written, percent signs included, and it still counts.
            result.append(text, open, close - open + 1);
        }
        ++count;
        position = close + 1;
        open = text.find(L'%', position);
    }
    // With no tokens found, the text is not touched.
    if (count > 0) {
        result.append(text, position, std::wstring::npos);
        text = std::move(result);
    }
    return count;
}

std::wstring StdGeneralUtil::ResolvePathVariable(const std::wstring& name) {
    // Names are compared without regard to case. An unknown name gives "", which DefaultResolver
    // treats as unresolved, so the token stays in place.
    if (StdStringUtil::CompareNoCase(name, L"ProgramFiles") == 0) {
        return GetDefaultInstallDirectory();
    }
    if (StdStringUtil::CompareNoCase(name, L"ExePath") == 0 ||
        StdStringUtil::CompareNoCase(name, L"AppPath") == 0) {
        return GetExecutableDirectory();
    }
    if (StdStringUtil::CompareNoCase(name, L"AppData") == 0 ||
        StdStringUtil::CompareNoCase(name, L"LocalAppData") == 0) {
        return GetUserDataDirectory();
    }
    return std::wstring();
}

namespace {

bool DefaultResolver(std::wstring name, std::wstring& value) {
    value = StdGeneralUtil::ResolvePathVariable(name);
    return !value.empty();
}

}  // namespace

unsigned StdGeneralUtil::ExpandPathVariables(std::wstring& path) {
    return ExpandPathVariables(path, PathVariableResolver(DefaultResolver));
}

unsigned StdGeneralUtil::ExpandPathVariables(std::wstring& path, PathVariableResolver resolver) {
    const unsigned count = ReplacePathVariables(path, resolver);
    // The path is canonicalized even when nothing was replaced; a path that does not exist comes
    // back as it is.
    path = GetCanonicalPath(path);
    return count;
}

void StdGeneralUtil::ExpandPathVariables(std::vector<std::wstring>& paths) {
    ExpandPathVariables(paths, PathVariableResolver(DefaultResolver));
}

// All paths have their tokens replaced first, then all are canonicalized; unlike the single-path
// overload, no count is returned.
void StdGeneralUtil::ExpandPathVariables(std::vector<std::wstring>& paths, PathVariableResolver resolver) {
    for (auto& path : paths) {
        ReplacePathVariables(path, resolver);
    }
    for (auto& path : paths) {
        path = GetCanonicalPath(path);
    }
}

}  // namespace StdUtil
}  // namespace Quorvex
