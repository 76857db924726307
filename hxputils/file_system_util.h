// Path tests and elementary file-system changes of the HXP utility library.
//
// Every operation is a thin layer over Boost.Filesystem: it takes the caller's log tag last, answers
// with a bool (or an HXPStatus) instead of throwing, and writes a warning line through
// LogUtils::Logging when the file-system library reports an error. Only
// boost::filesystem::filesystem_error is caught; anything else (memory exhaustion, a wide text that
// cannot be converted to a path) reaches the caller. Nothing is cached: every call asks the file
// system again.
//
// Most operations are templates with exactly three forms: std::string (UTF-8, the main form),
// std::wstring (converted to a narrow path by the file-system library) and boost::filesystem::path
// (forwarding to the std::string form).
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qv_constants.h"

namespace Quorvex {
namespace HXPUtils {
namespace FileSystemUtil {

// The families exist for std::string, std::wstring and boost::filesystem::path only; any other
// argument type (a C string, for example) is refused at compile time.

// True when anything at all is at the path (symbolic links followed). Nothing there: false, silent.
template <typename T>
bool IsFileExists(const T& path, const std::string& logTag) = delete;

// True when the path is a folder or a link to one.
template <typename T>
bool IsDirectory(const T& path, const std::string& logTag) = delete;

// True when the path is a regular file or a link to one.
template <typename T>
bool IsRegularFile(const T& path, const std::string& logTag) = delete;

// True for a folder without entries and for a non-folder of size 0. Nothing at the path is an error
// (warning line, false).
template <typename T>
bool IsEmpty(const T& path, const std::string& logTag) = delete;

// True when both paths name the same file (device and file number, links followed).
template <typename T>
bool IsEquivalent(const T& first, const T& second, const std::string& logTag) = delete;

// Creates one folder (its parent must exist) and gives it exactly 0777. True only when this call
// created the folder; an existing folder gives false silently and keeps its permissions.
template <typename T>
bool CreateFolder(const T& path, const std::string& logTag) = delete;

// Removes the path and, for a folder, everything below it; links are removed, never followed.
// True when at least one entry was removed.
template <typename T>
bool RemoveAll(const T& path, const std::string& logTag) = delete;

// The same removal, reporting through errorMessage instead of the log (see the source for how each
// form fills the message).
template <typename T>
bool RemoveAll(const T& path, std::string& errorMessage, const std::string& logTag) = delete;

// Removes one entry (a file, a link itself or an empty folder), after adding write permission for
// everyone when makeWritable is set (a link's target is left alone). Nothing at the path counts as
// removed; a path whose status cannot be read (a folder above it that may not be searched) fails.
template <typename T>
HXPStatus RemoveWithStatus(const T& path, const bool& makeWritable, const std::string& logTag) = delete;

// RemoveWithStatus answering true exactly for HXP_STATUS_SUCCESS.
template <typename T>
bool Remove(const T& path, const bool& makeWritable, const std::string& logTag) = delete;

// The three forms of each family, defined in file_system_util.cpp.
#define QV_FSU_DECLARE_FORMS(T)                                                                        \
    template <>                                                                                        \
    bool IsFileExists<T>(const T& path, const std::string& logTag);                                    \
    template <>                                                                                        \
    bool IsDirectory<T>(const T& path, const std::string& logTag);                                     \
    template <>                                                                                        \
    bool IsRegularFile<T>(const T& path, const std::string& logTag);                                   \
    template <>                                                                                        \
    bool IsEmpty<T>(const T& path, const std::string& logTag);                                         \
    template <>                                                                                        \
    bool IsEquivalent<T>(const T& first, const T& second, const std::string& logTag);                  \
    template <>                                                                                        \
    bool CreateFolder<T>(const T& path, const std::string& logTag);                                    \
    template <>                                                                                        \
    bool RemoveAll<T>(const T& path, const std::string& logTag);                                       \
    template <>                                                                                        \
    bool RemoveAll<T>(const T& path, std::string& errorMessage, const std::string& logTag);            \
    template <>                                                                                        \
    HXPStatus RemoveWithStatus<T>(const T& path, const bool& makeWritable, const std::string& logTag); \
    template <>                                                                                        \
    bool Remove<T>(const T& path, const bool& makeWritable, const std::string& logTag);

QV_FSU_DECLARE_FORMS(std::string)
QV_FSU_DECLARE_FORMS(std::wstring)
QV_FSU_DECLARE_FORMS(boost::filesystem::path)

#undef QV_FSU_DECLARE_FORMS

// Purely textual: true when folder equals candidate or one of candidate's ancestors, compared element
// by element ("." and ".." are not resolved). Touches no file; the log tag is only passed along.
bool IsSubDirectory(const boost::filesystem::path& candidate, const boost::filesystem::path& folder,
                    const std::string& logTag);

// False for empty or relative paths; for two existing paths whether they name the same file;
// otherwise whether the texts are equal element by element (case-sensitive).
bool IsPathEquivalent(const std::string& first, const std::string& second);

// True when list holds an entry equal to path character for character and path is absolute.
bool DoesPathExistsInList(const std::string& path, const std::vector<std::string>& list);

// Creates path and every missing folder above it (modes from the creation mask). True when no error
// occurred, so also for an existing folder.
bool CreateCompletePath(const boost::filesystem::path& path, const std::string& logTag);

}  // namespace FileSystemUtil
}  // namespace HXPUtils
}  // namespace Quorvex
