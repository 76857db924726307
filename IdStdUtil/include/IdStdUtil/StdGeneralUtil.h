// Platform and path functions of the identity utility library: home, module, executable and XDG
// user folders, canonical paths, finding a file in a list of folders, and path variables written
// between two "%" signs (%AppData%, %ExePath%, ...).
//
// Paths are wide texts. All functions are static and keep no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace Quorvex {
namespace StdUtil {

// Answers one path variable: receives the name (without the "%" signs) and an empty value; answers
// true after storing the value, false when it does not know the name. Copied before each use.
using PathVariableResolver = std::function<bool(std::wstring name, std::wstring& value)>;

class StdGeneralUtil {
public:
    // --- Folders -----------------------------------------------------------------------------

    // A normal user with HOME set: HOME (even when empty; not well-formed UTF-8 gives "").
    // The superuser, or HOME unset: the user database's home folder for the real user id.
    // Throws std::runtime_error("passwd struct invalid.") when the user database has no entry and
    // std::runtime_error("Home invalid") when the entry has no home folder.
    static std::wstring GetHomeDirectory();

    // Canonical path of the file (library or program) that holds this library's code; moduleName
    // is not used.
    static std::wstring GetModulePath(const std::wstring& moduleName);
    static std::wstring GetModuleDirPath(const std::wstring& moduleName);
    static bool HasModulePath();

    // From "/proc/self/exe"; "" when the link cannot be read.
    static std::wstring GetExecutablePath();
    static std::wstring GetExecutableName();
    static std::wstring GetExecutableBaseName();
    static std::wstring GetExecutableDirectory();

    // Canonical form of an existing path; the input unchanged when it is empty or a file-system
    // error prevents it.
    static std::wstring GetCanonicalPath(const std::wstring& path);

    // The first dir/fileName that exists (any kind of entry, links followed); found is "" and the
    // answer false when none does.
    static bool FindFileInPaths(const std::wstring& fileName, const std::vector<std::wstring>& dirs,
                                std::wstring& found);

    // The value of name in the XDG folder table: the defaults XDG_DATA_HOME (home + "/.local/share")
    // and XDG_DEFAULT_INSTALLPATH ("/usr/bin"), overridden by the user's "user-dirs.dirs"
    // ($XDG_CONFIG_HOME, else home + "/.config"). "" for an empty or unknown name. Passes on the
    // errors of GetHomeDirectory.
    static std::wstring GetXdgUserDirectory(const std::string& name);
    static std::wstring GetUserDataDirectory();
    static std::wstring GetDefaultInstallDirectory();

    static bool IsWow64Process();                // always false
    static std::string GetBuildConfiguration();  // "x64-Release"

    // --- Path variables ------------------------------------------------------------------------

    // Replaces every "%name%" token that the resolver answers (a token holds no line terminator;
    // tokens do not overlap; values are inserted literally). Returns the number of tokens found,
    // answered or not; text is changed only when there was at least one. An empty resolver throws
    // std::bad_function_call at the first token; resolver errors leave text untouched.
    static unsigned ReplacePathVariables(std::wstring& text, PathVariableResolver resolver);

    // ProgramFiles, ExePath, AppPath, AppData, LocalAppData (any case); "" for other names.
    static std::wstring ResolvePathVariable(const std::wstring& name);

    // ReplacePathVariables (with the default variables when no resolver is given; a default whose
    // value is empty stays as written), then GetCanonicalPath. Returns the token count.
    static unsigned ExpandPathVariables(std::wstring& path);
    static unsigned ExpandPathVariables(std::wstring& path, PathVariableResolver resolver);
    // Every element with a fresh copy of the resolver, then every element made canonical.
    static void ExpandPathVariables(std::vector<std::wstring>& paths);
    static void ExpandPathVariables(std::vector<std::wstring>& paths, PathVariableResolver resolver);

    // --- System facts ------------------------------------------------------------------------

    static bool GetOsName(std::string& name);        // "Linux"
    static bool GetOsRelease(std::string& release);  // uname's kernel release; false when uname fails
    static bool GetMachineName(std::string& machine);
    // uname's system name, "/", the kernel release; std::runtime_error("Unable to fetch Linux OS
    // version.") when uname fails.
    static std::string GetOsVersion();
    static std::string GetArchitectureName();  // "x64"
    static std::wstring GetHostName();
    // Whether "libQvWebServicesUI.so" is mapped into this process (read from /proc/<pid>/maps).
    static bool IsQvWebServicesUILoaded();

    // "LANG" as language-COUNTRY (de_DE.UTF-8 -> de-DE); "en-US" when it is not set.
    static std::wstring GetUserLocale();
    // The whole locale in the alias table, else its language part in the language table (exact,
    // case-sensitive). False and supported unchanged when neither knows it.
    static bool MapToSupportedLocale(const std::wstring& locale, std::wstring& supported);
    // "QvxIdDesktopClient/1.11.4.8 (<os version>;<user locale>;<extra>) ".
    static std::string GetUserAgent(const std::string& extra);

    // --- Path texts --------------------------------------------------------------------------

    static std::wstring RecodePathText(const std::wstring& path);
    static bool HasRootDirectory(const std::wstring& path);
    static bool HasNoRootDirectory(const std::wstring& path);
    // False only when the first ':' is the first or second character.
    static bool HasNoDrivePrefix(const std::wstring& path);
    static std::wstring GetDrivePrefix(const std::wstring& path);
    // The first two characters are each '/' or '\'.
    static bool IsNetworkPath(const std::wstring& path);
    // path lies strictly inside base (canonical forms, case ignored).
    static bool IsSubPath(const std::wstring& base, const std::wstring& path);
    static bool IsSameOrSubPath(const std::wstring& base, const std::wstring& path);
    static std::wstring MakeRelativePath(const std::wstring& base, const std::wstring& path);
    static std::wstring MakeAbsolutePath(const std::wstring& path, const std::wstring& base);
    static void CanonicalizePaths(std::vector<std::wstring>& paths);

    static void SortStrings(std::vector<std::string>& list, bool ignoreCase, bool descending);
    static void SortStrings(std::vector<std::wstring>& list, bool ignoreCase, bool descending);

    // --- Small functions -----------------------------------------------------------------------

    // One element per set bit, lowest first, each the bit's value.
    static std::vector<int> SplitBitFlags(int flags);
    // Copies min(count, dstSize) bytes; returns dst.
    static void* CopyMemoryBounded(void* dst, size_t dstSize, const void* src, size_t count);
    static std::string RecodeAsUtf8(const std::string& text);
    static void ReverseBuffer(char* buffer, size_t length);
    // The millisecond part (0-999) of the monotonic clock's reading; 0 when it cannot be read.
    static long GetMonotonicMilliseconds();

    // --- File contents, listings and unique names ------------------------------------------------
    // Files are opened without blocking and used only when they are regular files.

    // Appends the file's lines (split at line feeds; a final line feed gives a final empty line).
    // The file must exist and be writable. False when it cannot be opened, or when a byte
    // sequence the global locale cannot decode ends the reading (the lines before it are kept).
    static bool ReadLines(const std::wstring& path, std::list<std::wstring>& lines);
    // Every line and a line feed, replacing (overwrite) or appending to the file, which is created
    // when missing. A link in the file's place is not followed. False when it cannot be opened.
    static bool WriteLines(const std::wstring& path, const std::list<std::wstring>& lines, bool overwrite);
    // The whole file. The wide form throws std::range_error for a path UTF-8 cannot express.
    static bool ReadFileBytes(const std::wstring& path, std::vector<char>& bytes);
    static bool ReadFileBytes(const std::string& path, std::vector<char>& bytes);
    // CRC-32 (ISO 3309); 0 for no bytes or a file that cannot be read.
    static uint32_t ComputeCrc32(const std::vector<char>& bytes);
    static uint32_t GetFileCrc32(const std::string& path);
    static int64_t GetFileModificationTime(const std::wstring& path);  // 0 when stat fails
    // Cuts the file at path to 0 bytes; nothing there: nothing done. A link is not followed.
    // Always true; throws boost::filesystem::filesystem_error when the entry cannot be cut.
    static bool TruncateFile(const std::wstring& path);
    // Creates the folders above filePath; false (and two lines on the console) on failure.
    static bool CreateParentDirectories(const std::wstring& filePath);
    // flags: 1 folders, 2 regular files (3 both); links are followed, but a folder already
    // visited (same device and inode) is not entered again. Errors end that folder's listing.
    static std::vector<std::wstring> ListDirectory(const std::wstring& dir, int flags, bool recursive);
    // path made absolute when nothing exists there; else the first free
    // <folder>/<stem><suffix><extension> (or <suffix><stem>), the suffix being firstSuffix first
    // when given, then counterFormat ("%1%" when empty) with firstCounter, firstCounter + 1, ...
    // "" when the counter runs out. Format errors of counterFormat are thrown.
    static std::wstring GetUniqueFilePath(const std::wstring& path, const std::wstring& counterFormat,
                                          const std::wstring& firstSuffix, bool suffixAfterStem,
                                          int firstCounter);
    // Each of \ / : * ? " < > | replaced by replacement (ECMAScript replacement rules: "$&" is
    // the character, "$$" a dollar sign).
    static std::wstring ReplaceInvalidFileNameCharacters(const std::wstring& name,
                                                         const std::wstring& replacement);
};

// A source of increasing identifiers: the system clock's nanoseconds shifted left by 8 bits, with a
// counter running 1 to 255 in the low 8 bits.
class SequenceIdGenerator {
public:
    uint64_t Next();

private:
    std::recursive_mutex m_lock;
    uint16_t m_counter = 0;
};

// Writes whole texts to the console, one writer at a time.
class ConsolePrinter {
public:
    void PrintLine(const std::string& text);
    void Print(const std::string& text, bool newLine);
    void PrintLine(const std::wstring& text);
    void Print(const std::wstring& text, bool newLine);

private:
    std::mutex m_lock;
};

}  // namespace StdUtil
}  // namespace Quorvex
