// A registry-style store of named values kept in INI files. A value path is "section/key" (split
// at "/" only, so section names may hold dots) or a top-level name. Every call reads the whole
// file; every change rewrites it.
//
// An empty file name stands for the per-user file, home folder + "/.config/Quorvex/
// QvxIdentityManager.ini", whose name is computed once when the library is loaded. When the home
// folder cannot be found then, the per-user name is empty: reads give their defaults and writes
// to it answer false.
//
// Changes are saved atomically, keeping the file's owner, group and mode: the new content is
// written to a temporary file beside the file and renamed over it, so a reader never sees a
// half-written file and a failed save leaves the old file as it was. Writers answer false when
// the change was not saved.
//
// Writes refuse (answer false, file unchanged) what the INI text cannot give back exactly: a line
// end or NUL anywhere; blanks at either end of a value or name; in a section or key name also "[",
// "]", "=", "#" or ";", an empty name, or a second "/" in the path; a name that is a key and would
// become a section too (or the reverse).
//
// Errors: a file that exists but is not valid INI text makes the reads and writes throw
// boost::property_tree::ini_parser_error; a folder that cannot be created throws as well. A
// missing or unreadable file (or anything but a regular file) reads as empty. Callers that cross
// a C interface must catch.
//
// Locking: one process-wide mutex serialises every read and write (not EnumValueNames); nothing
// protects a file against other processes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Quorvex {
namespace StdUtil {

class StdRegistryUtil {
public:
    // Every "section/key" in file order; top-level keys and empty sections add nothing.
    static std::vector<std::wstring> EnumValueNames(const std::wstring& file);
    // Every "section/key" with the value ReadString gives for it, from one read of the file.
    static std::vector<std::pair<std::wstring, std::wstring>> ReadAllValues(const std::wstring& file);

    // The value at valuePath, or defaultValue when it names nothing. A path naming a whole section
    // gives "".
    static std::wstring ReadString(const std::wstring& file, const std::wstring& valuePath,
                                   const std::wstring& defaultValue);
    // ReadString split at every ";" (empty items kept); defaultValue when the value is empty or
    // missing. flag does not change the result.
    static std::vector<std::wstring> ReadMultiString(std::wstring file, std::wstring valuePath,
                                                     std::vector<std::wstring> defaultValue, bool flag);
    // A decimal long long (surrounding white space allowed, nothing else); else defaultValue.
    static long long ReadQWORD(const std::wstring& file, const std::wstring& valuePath,
                               long long defaultValue);
    static long long ReadDWORD(const std::wstring& file, const std::wstring& valuePath, int defaultValue);

    // Sets (or creates, with its section and missing folders) the value and saves.
    static bool WriteString(const std::wstring& file, const std::wstring& valuePath,
                            const std::wstring& text);
    // The items joined by ";" (no escaping).
    static bool WriteMultiString(const std::wstring& file, const std::wstring& valuePath,
                                 const std::vector<std::wstring>& values);
    static bool WriteQWORD(const std::wstring& file, const std::wstring& valuePath, long long value);
    static bool WriteDWORD(const std::wstring& file, const std::wstring& valuePath, int value);
    // Removes the first top-level entry (section or key) named exactly name, then saves (also when
    // nothing was removed).
    static bool DeleteKey(const std::wstring& file, const std::wstring& name);

    // The per-user file name computed at load ("" when the home folder could not be found).
    static const std::wstring& GetDefaultFileName();
};

}  // namespace StdUtil
}  // namespace Quorvex
