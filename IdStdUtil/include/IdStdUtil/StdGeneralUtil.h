// Platform and path functions of the identity utility library: home, module, executable and XDG
// user folders, canonical paths, finding a file in a list of folders, and path variables written
// between two "%" signs (%AppData%, %ExePath%, ...).
//
// Paths are wide texts. All functions are static and keep no state between calls.
#pragma once

#include <functional>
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
};

}  // namespace StdUtil
}  // namespace Quorvex
