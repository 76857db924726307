// Path: the value type, its text operations, full and canonical forms, comparison, entry tests and
// the special folders.
#include "Path.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "StdStringUtil.h"
#include "UniqueFd.h"

namespace {

// Removes trailing "/" characters, never the first character (the root stays "/").
std::string TrimTrailingSlashes(std::string text) {
    // Example: "/a/b//" becomes "/a/b" and "///" becomes "/".
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Converts between the wide and the 8-bit encodings with the C library's converter. The output
// buffer is zeroed and the result is cut at its first zero byte, as a C text would be.
bool ConvertText(const char* to, const char* from, const char* input, size_t inputBytes, size_t outputBytes,
                 std::string& output) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::unique_ptr<void, int (*)(iconv_t)> closer(converter, iconv_close);
    std::string buffer(outputBytes, '\0');
    char* in = const_cast<char*>(input);
    size_t inLeft = inputBytes;
    char* out = &buffer[0];
    size_t outLeft = outputBytes;
    // Fails on an invalid sequence or when the output runs out of room; any partial output is
    // discarded.
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
        return false;
    }
    output.assign(buffer.data(), outputBytes - outLeft);
    return true;
}

std::string WideToUtf8(const wchar_t* text, size_t length) {
    std::string result;
    // A code point needs at most 4 UTF-8 bytes, so 3 wide characters get 16 bytes; the result is
    // then cut at its first zero.
    if (!ConvertText("UTF-8", "WCHAR_T", reinterpret_cast<const char*>(text), length * sizeof(wchar_t),
                     length * 4 + 4, result)) {
        return std::string();
    }
    const size_t zero = result.find('\0');
    return zero == std::string::npos ? result : result.substr(0, zero);
}

std::string HomeOfName(const char* name) {
    // Scratch space for the entry's strings; if it is too small, the call returns an error and the
    // home is empty.
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return std::string();
    }
    return found->pw_dir;
}

std::string HomeOfUid(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return std::string();
    }
    return found->pw_dir;
}

Path HomeFolder() {
    // A process running as root keeps its per-user files in root's own home: the login name of its
    // terminal names the user who started it (through sudo, for instance), whose home that user
    // controls.
    const char* login = geteuid() == 0 ? nullptr : getlogin();
    std::string home;
    if (login != nullptr && *login != '\0') {
        home = HomeOfName(login);
    }
    // Falls back from the login name to the effective user's entry, then to HOME, and stays empty
    // if all three fail.
    if (home.empty()) {
        home = HomeOfUid(geteuid());
    }
    if (home.empty()) {
        const char* variable = getenv("HOME");
        if (variable != nullptr) {
            home = variable;
        }
    }
    return Path(home);
}

}  // namespace

Path::Path(const std::wstring& text) : mPath(WideToUtf8(text.c_str(), text.size())) {}

Path::Path(const wchar_t* text) {
    if (text != nullptr) {
        mPath = WideToUtf8(text, wcslen(text));
    }
}

Path::operator std::wstring() const {
    std::string converted;
    // Each UTF-8 byte yields at most one wide character, so 2 bytes get room for 3 wide
    // characters.
    if (!ConvertText("WCHAR_T", "UTF-8", mPath.data(), mPath.size(), (mPath.size() + 1) * sizeof(wchar_t),
                     converted)) {
        return std::wstring();
    }
    std::wstring result(converted.size() / sizeof(wchar_t), L'\0');
    memcpy(&result[0], converted.data(), result.size() * sizeof(wchar_t));
    const size_t zero = result.find(L'\0');
    return zero == std::wstring::npos ? result : result.substr(0, zero);
}

// Example: "/x/a.txt" gives "a.txt" and "x/" gives the empty path; a text with no "/" is returned
// whole.
Path Path::FileName() const {
    const size_t slash = mPath.rfind('/');
    return slash == std::string::npos ? *this : Path(mPath.substr(slash + 1));
}

Path Path::FileNameWithoutExt() const {
    return FileName().RenameExtension(nullptr);
}

// Example: "/a/b/" gives "/a", "/a" and "/" give "/", and "a" gives the empty path; "a//b" gives
// "a" because trailing slashes are trimmed again.
Path Path::Parent() const {
    if (mPath.empty()) {
        return Path();
    }
    std::string text = TrimTrailingSlashes(mPath);
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        text.clear();
    } else {
        text.resize(slash);
    }
    if (text.empty()) {
        return mPath[0] == '/' ? Path("/") : Path();
    }
    return Path(TrimTrailingSlashes(text));
}

// Example: "/a/" with "/b/c/" gives "/a/b/c". The root "/" gets no second slash, and an empty left
// side adds no "/", so a relative path stays relative.
Path Path::Append(const Path& other) const {
    std::string text = TrimTrailingSlashes(mPath);
    if (!text.empty() && text.back() != '/') {
        text += '/';
    }
    const size_t first = other.mPath.find_first_not_of('/');
    if (first != std::string::npos) {
        text.append(other.mPath, first, std::string::npos);
    }
    return Path(TrimTrailingSlashes(text));
}

// The first component with its leading slash: "/usr/lib" gives "/usr", "usr/lib" gives "usr" and
// "~/x" gives "~".
Path Path::GetRoot() const {
    const size_t slash = mPath.size() > 1 ? mPath.find('/', 1) : std::string::npos;
    return slash == std::string::npos ? *this : Path(mPath.substr(0, slash));
}

// Example: "/usr/lib/" gives "lib", "//x" gives "x" and "/usr" gives the empty path.
Path Path::RemoveRoot() const {
    const size_t slash = mPath.size() > 1 ? mPath.find('/', 1) : std::string::npos;
    if (slash == std::string::npos) {
        return Path();
    }
    const size_t rest = mPath.find_first_not_of('/', slash);
    if (rest == std::string::npos) {
        return Path();
    }
    std::string text = mPath.substr(rest);
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return Path(text);
}

// Only the file name is searched, dot included: "/d.x/a.tar.gz" gives ".gz" and ".bashrc" gives
// itself.
Path Path::GetExtension() const {
    const std::string name = FileName().mPath;
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? Path() : Path(name.substr(dot));
}

// A null, empty or "." ext leaves no extension, and a leading dot in ext is optional: "/d/a.txt"
// with "md" gives "/d/a.md".
Path Path::RenameExtension(const char* ext) const {
    std::string name = FileName().mPath;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.resize(dot);
    }
    if (ext != nullptr && *ext != '\0' && strcmp(ext, ".") != 0) {
        name += '.';
        name += (*ext == '.') ? ext + 1 : ext;
    }
    return Parent().Append(Path(name));
}

// Case-insensitive and without leading dots, so ".TXT" matches "txt"; a name without an extension
// matches "" as 0.
int Path::CompareExtension(const char* ext) const {
    if (ext == nullptr) {
        return -1;
    }
    const std::string own = GetExtension().mPath;
    const char* mine = own.c_str();
    if (*mine == '.')
        ++mine;
    if (*ext == '.')
        ++ext;
    return strcasecmp(mine, ext);
}

bool Path::IsRelativePath() const {
    return mPath.empty() || (mPath[0] != '/' && mPath[0] != '~');
}

Path Path::UNCToDriveLetter() const {
    return *this;
}

// "~" is replaced by the home folder plus the rest. realpath succeeds only for an existing entry,
// and when it fails, the text built above is kept.
Path Path::Canonicalize() const {
    Path result(*this);
    if (!mPath.empty() && mPath[0] == '~') {
        result = HomeFolder().Append(RemoveRoot());
    }
    if (!mPath.empty()) {
        char* resolved = realpath(mPath.c_str(), nullptr);
        if (resolved != nullptr) {
            result = Path(resolved);
            free(resolved);
        }
    }
    return result;
}

Path Path::MakeFullPath() const {
    if (IsRelativePath()) {
        // If the current folder cannot be read, CurrentDir is empty and Append leaves the relative
        // text.
        return CurrentDir().Append(*this).Canonicalize();
    }
    return Canonicalize();
}

// Drops leading components that both paths share. This "/a/b/c" with base "/a" gives "b/c"; if
// base still has components left, the result is the empty path.
Path Path::GetRelativePath(const Path& base) const {
    Path remainder(*this);
    Path rest(base);
    while (!remainder.empty() && remainder.GetRoot().Compare(rest.GetRoot()) == 0) {
        remainder = remainder.RemoveRoot();
        rest = rest.RemoveRoot();
    }
    return rest.empty() ? remainder : Path();
}

// Case-insensitive over canonical full texts, so "/A" and "/a" compare equal whatever the file
// system does.
int Path::Compare(const Path& other) const {
    return strcasecmp(MakeFullPath().mPath.c_str(), other.MakeFullPath().mPath.c_str());
}

// Whole components are compared, so "/a/b" is a prefix of "/a/b/c" but not of "/a/bc".
bool Path::IsPreFixOf(const Path& other) const {
    std::vector<std::string> mine;
    std::vector<std::string> theirs;
    StdStringUtil::SplitString(mine, MakeFullPath().mPath, "/", false, -1);
    StdStringUtil::SplitString(theirs, other.MakeFullPath().mPath, "/", false, -1);
    if (mine.empty()) {
        return true;
    }
    if (mine.size() > theirs.size()) {
        return false;
    }
    for (size_t i = 0; i < mine.size(); ++i) {
        if (strcasecmp(mine[i].c_str(), theirs[i].c_str()) != 0) {
            return false;
        }
    }
    return true;
}

bool operator==(const Path& a, const Path& b) {
    return a.Compare(b) == 0;
}

bool operator!=(const Path& a, const Path& b) {
    return a.Compare(b) != 0;
}

bool Path::Exists() const {
    struct stat status;
    // lstat does not follow links, so a link whose target is gone still exists.
    return !mPath.empty() && lstat(mPath.c_str(), &status) == 0;
}

bool Path::IsDir() const {
    struct stat status;
    return !mPath.empty() && stat(mPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Path::IsDirSymLink() const {
    struct stat status;
    // lstat reports the link itself, so any symbolic link answers true, whatever it points to.
    return !mPath.empty() && lstat(mPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

Path Path::CurrentDir() {
    char* current = get_current_dir_name();
    if (current == nullptr) {
        return Path();
    }
    Path result(current);
    free(current);
    return result;
}

bool Path::SetCurrentDir(const Path& path) {
    return chdir(path.mPath.c_str()) == 0;
}

Path Path::GetTempPath() {
    return Path("/tmp");
}

Path Path::GetSpecialFolderPath(SpecialFolderPath kind, bool create) {
    Path result;
    switch (kind) {
        case 0:
        case 1:
            result = HomeFolder();
            break;
        case 2:
        case 9:
            result = Path("/opt");
            break;
        case 3:
        case 6:
            result = GetModuleFilePath(nullptr);
            break;
        case 4:
        case 5:
            result = GetModuleFilePath(reinterpret_cast<void*>(&TrimTrailingSlashes));
            break;
        case 7:
        case 8:
            result = GetModuleFilePath(nullptr).Parent();
            break;
        default:
            break;
    }
    if (create && !result.empty()) {
        result.CreateDir();
    }
    return result;
}

Path Path::GetModuleFilePath(void* address, bool) {
    if (address == nullptr) {
        char link[64];
        snprintf(link, sizeof(link), "/proc/%d/exe", static_cast<int>(getpid()));
        char target[4096];
        const ssize_t length = readlink(link, target, sizeof(target));
        // readlink writes no zero byte, so the returned length is used; a length that fills the
        // buffer may be cut short and gives the empty path.
        if (length <= 0 || static_cast<size_t>(length) >= sizeof(target)) {
            return Path();
        }
        return Path(std::string(target, static_cast<size_t>(length)));
    }
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return Path();
    }
    const std::string name = info.dli_fname;
    if (!name.empty() && (name[0] == '/' || name[0] == '~')) {
        return Path(name);
    }
    // A module loaded by a bare name: find its full path in the process's memory map.
    const std::string needle = "/" + Path(name).FileName().str();
    UniqueFd fd(open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return Path(name);
    }
    std::unique_ptr<FILE, int (*)(FILE*)> maps(fdopen(fd.Get(), "r"), fclose);
    if (!maps) {
        return Path(name);
    }
    // The stream now owns the descriptor, so fclose closes it once and UniqueFd does not close it
    // again.
    fd.Release();
    char line[4096];
    while (fgets(line, sizeof(line), maps.get()) != nullptr) {
        const std::string text = StdStringUtil::Trim(line, " \t\r\n", true, true);
        const size_t at = text.find(needle);
        // The name must end the trimmed line, so "/libx.so" does not match "/libx.so.1".
        if (at == std::string::npos || at + needle.size() != text.size()) {
            continue;
        }
        const size_t blank = text.rfind(" /", at);
        if (blank == std::string::npos) {
            continue;
        }
        return Path(text.substr(blank + 1));
    }
    return Path(name);
}
