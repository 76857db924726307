#include "file_system_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>
#include <boost/system/error_code.hpp>

#include "folder_walk.h"
#include "log_utils.h"
#include "string_utils.h"
#include "unique_fd.h"

namespace Quorvex {
namespace HXPUtils {
namespace FileSystemUtil {

namespace fs = boost::filesystem;

namespace {

// Each form of a family names itself in its log lines.
struct Labels {
    const char* narrow;
    const char* wide;
    const char* path;
};

const Labels kIsFileExists = {"IsFileExists<std::basic_string<char> >",
                              "IsFileExists<std::basic_string<wchar_t> >", nullptr};
const Labels kIsDirectory = {"IsDirectory<std::basic_string<char> >",
                             "IsDirectory<std::basic_string<wchar_t> >",
                             "IsDirectory<boost::filesystem::path>"};
const Labels kIsRegularFile = {"IsRegularFile<std::basic_string<char> >",
                               "IsRegularFile<std::basic_string<wchar_t> >",
                               "IsRegularFile<boost::filesystem::path>"};
const Labels kIsEmpty = {"IsEmpty<std::basic_string<char> >", "IsEmpty<std::basic_string<wchar_t> >",
                         "IsEmpty<boost::filesystem::path>"};
const Labels kIsEquivalent = {"IsEquivalent<std::basic_string<char> >",
                              "IsEquivalent<std::basic_string<wchar_t> >",
                              "IsEquivalent<boost::filesystem::path>"};
const Labels kCreateFolder = {"CreateFolder<std::basic_string<char> >",
                              "CreateFolder<std::basic_string<wchar_t> >",
                              "CreateFolder<boost::filesystem::path>"};
const Labels kRemoveAll = {"RemoveAll<std::basic_string<char> >", "RemoveAll<std::basic_string<wchar_t> >",
                           "RemoveAll<boost::filesystem::path>"};
const Labels kRemoveWithStatus = {"RemoveWithStatus<std::basic_string<char> >",
                                  "RemoveWithStatus<std::basic_string<wchar_t> >",
                                  "RemoveWithStatus<boost::filesystem::path>"};
const Labels kRemove = {"Remove<std::basic_string<char> >", "Remove<std::basic_string<wchar_t> >",
                        "Remove<boost::filesystem::path>"};

const char kIsPathEquivalentLabel[] = "IsPathEquivalent";
const char kCreateCompletePathLabel[] = "CreateCompletePath";

std::string Prefix(const char* label) {
    return UtilsLogStatementManager::LogStatement("[", label, "]");
}

void LogFileSystemError(const char* label, const std::string& logTag, const fs::filesystem_error& error) {
    LogUtils::Logging(LOGLEVEL_WARNING, Prefix(label), logTag,
                      "Exception occurred:", boost::diagnostic_information(error));
}

// A line that carries no log tag goes straight to the installed callback.
template <typename... Pieces>
void LogWithoutTag(LOGLEVEL level, const char* label, const Pieces&... pieces) {
    if (LogUtils::kLogMessageCallbackFn) {
        std::string line = UtilsLogStatementManager::LogStatement(Prefix(label), pieces...);
        LogUtils::kLogMessageCallbackFn(static_cast<int>(level), line.c_str());
    }
}

fs::path NarrowPath(const std::string& path, const std::string& logTag) {
    return fs::path(StringUtils::StringToOSString(path, logTag));
}

// The file-system library's own wide-to-narrow conversion; a text it cannot convert throws an
// error that is not a file-system error and reaches the caller.
fs::path WidePath(const std::wstring& path) {
    return fs::path(path);
}

[[noreturn]] void ThrowError(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path,
                               boost::system::error_code(error, boost::system::system_category()));
}

// Removes the path and everything below it from descriptors (see folder_walk.h): a folder swapped
// for a link meanwhile is removed as a link, never entered. Nothing at the path removes nothing
// and is no error. On failure code is set and failed names the entry that could not be removed.
std::uintmax_t RemoveTree(const fs::path& path, boost::system::error_code& code, fs::path& failed) {
    code.clear();
    failed = path;
    UniqueFd parent;
    std::string name;
    int error = FolderWalk::OpenParent(path.string(), false, parent, name);
    if (error == ENOENT || error == ENOTDIR) {
        return 0;
    }
    std::uintmax_t removed = 0;
    if (error == 0) {
        if (name == "." || name == "..") {
            error = EINVAL;
        } else {
            std::string below;
            error = FolderWalk::RemoveTreeAt(parent.Get(), name, removed, below);
            failed = path.parent_path() / below;
        }
    }
    if (error != 0) {
        code.assign(error, boost::system::system_category());
    }
    return removed;
}

// ---- The operations on a built path, reporting under the given label ----

bool DoIsFileExists(const fs::path& path, const char* label, const std::string& logTag) {
    try {
        return fs::exists(path);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(label, logTag, error);
    }
    return false;
}

bool DoIsDirectory(const fs::path& path, const char* label, const std::string& logTag) {
    try {
        return fs::is_directory(path);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(label, logTag, error);
    }
    return false;
}

bool DoIsRegularFile(const fs::path& path, const char* label, const std::string& logTag) {
    try {
        return fs::is_regular_file(path);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(label, logTag, error);
    }
    return false;
}

bool DoIsEmpty(const fs::path& path, const char* label, const std::string& logTag) {
    try {
        return fs::is_empty(path);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(label, logTag, error);
    }
    return false;
}

bool DoIsEquivalent(const fs::path& first, const fs::path& second, const char* label,
                    const std::string& logTag) {
    try {
        return fs::equivalent(first, second);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(label, logTag, error);
    }
    return false;
}

bool DoCreateFolder(const fs::path& path, const char* label, const std::string& logTag) {
    try {
        UniqueFd parent;
        std::string name;
        int error = FolderWalk::OpenParent(path.string(), false, parent, name);
        if (error == 0 && ::mkdirat(parent.Get(), name.c_str(), 0700) != 0) {
            error = errno;
            // Only an existing folder (or a link to one) is a silent "not created".
            struct stat info {};
            if (error == EEXIST && ::fstatat(parent.Get(), name.c_str(), &info, 0) == 0 &&
                S_ISDIR(info.st_mode)) {
                return false;
            }
        }
        if (error != 0) {
            ThrowError("boost::filesystem::create_directory", path, error);
        }
        // The new folder is open to everyone; the mode is set on the folder just made, so neither
        // the creation mask nor a link put in its place meanwhile changes what gets it.
        UniqueFd folder;
        error = FolderWalk::OpenFolderAt(parent.Get(), name, folder);
        if (error != 0 || ::fchmod(folder.Get(), 0777) != 0) {
            ThrowError("boost::filesystem::permissions", path, error != 0 ? error : errno);
        }
        return true;
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(label, logTag, error);
    }
    return false;
}

bool DoRemoveAll(const fs::path& path, const char* label, const std::string& logTag) {
    try {
        boost::system::error_code code;
        fs::path failed;
        const std::uintmax_t removed = RemoveTree(path, code, failed);
        if (code) {
            throw fs::filesystem_error("boost::filesystem::remove", failed, code);
        }
        return removed > 0;
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(label, logTag, error);
    }
    return false;
}

bool DoRemoveAllWithMessage(const fs::path& path, std::string& errorMessage) {
    boost::system::error_code code;
    fs::path failed;
    const std::uintmax_t removed = RemoveTree(path, code, failed);
    if (code) {
        // A removal that stopped part-way is a failure; the message says why.
        errorMessage = code.message();
        return false;
    }
    if (removed == 0) {
        return false;
    }
    errorMessage = code.message();
    return true;
}

// Whether the path could be examined at all. The path tests answer false both when nothing is
// there and when the status could not be read (having logged why); only the first means there is
// nothing left to remove, so a path that could not even be looked at is never reported as removed.
bool StatusCanBeRead(const fs::path& path) {
    boost::system::error_code code;
    return fs::status(path, code).type() != fs::status_error;
}

// Steps 2 and 3 of RemoveWithStatus, once the path is known to exist. The entry is found through
// its folder's descriptor and never followed. Removing an entry needs write and search permission
// on its folder, never on the entry itself, so the entry's mode is never touched (a second name of
// another user's file keeps its mode). With makeWritable, a folder of this user that lacks those
// bits gets them for the removal and its mode back afterwards; root needs none.
HXPStatus DoRemoveEntry(const fs::path& path, const bool& makeWritable, const char* label,
                        const std::string& logTag) {
    try {
        UniqueFd parent;
        std::string name;
        int error = FolderWalk::OpenParent(path.string(), false, parent, name);
        if (error != 0) {
            ThrowError("boost::filesystem::remove", path, error);
        }
        struct stat info {};
        if (::fstatat(parent.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            ThrowError("boost::filesystem::remove", path, errno);
        }
        struct stat folder {};
        const std::string self = "/proc/self/fd/" + std::to_string(parent.Get());
        const bool changeMode = makeWritable && ::geteuid() != 0 && ::fstat(parent.Get(), &folder) == 0 &&
                                folder.st_uid == ::geteuid() && (folder.st_mode & 0300) != 0300;
        // The folder's descriptor was opened with O_PATH, which fchmod does not take; its name in
        // /proc reaches the same folder.
        if (changeMode && ::chmod(self.c_str(), (folder.st_mode & 07777) | 0300) != 0) {
            ThrowError("boost::filesystem::permissions", path, errno);
        }
        error =
            ::unlinkat(parent.Get(), name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
        if (changeMode) {
            ::chmod(self.c_str(), folder.st_mode & 07777);
        }
        if (error == 0) {
            return HXP_STATUS_SUCCESS;
        }
        if (error == ENOENT) {
            return HXP_STATUS_FAILED;
        }
        ThrowError("boost::filesystem::remove", path, error);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(label, logTag, error);
    }
    return HXP_STATUS_FAILED;
}

}  // namespace

// ---- IsFileExists -------------------------------------------------------------------------------

template <>
bool IsFileExists<std::string>(const std::string& path, const std::string& logTag) {
    return DoIsFileExists(NarrowPath(path, logTag), kIsFileExists.narrow, logTag);
}

template <>
bool IsFileExists<std::wstring>(const std::wstring& path, const std::string& logTag) {
    return DoIsFileExists(WidePath(path), kIsFileExists.wide, logTag);
}

template <>
bool IsFileExists<fs::path>(const fs::path& path, const std::string& logTag) {
    return IsFileExists(path.native(), logTag);
}

// ---- IsDirectory --------------------------------------------------------------------------------

template <>
bool IsDirectory<std::string>(const std::string& path, const std::string& logTag) {
    return DoIsDirectory(NarrowPath(path, logTag), kIsDirectory.narrow, logTag);
}

template <>
bool IsDirectory<std::wstring>(const std::wstring& path, const std::string& logTag) {
    return DoIsDirectory(WidePath(path), kIsDirectory.wide, logTag);
}

template <>
bool IsDirectory<fs::path>(const fs::path& path, const std::string& logTag) {
    try {
        return IsDirectory(path.native(), logTag);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kIsDirectory.path, logTag, error);
    }
    return false;
}

// ---- IsRegularFile ------------------------------------------------------------------------------

template <>
bool IsRegularFile<std::string>(const std::string& path, const std::string& logTag) {
    return DoIsRegularFile(NarrowPath(path, logTag), kIsRegularFile.narrow, logTag);
}

template <>
bool IsRegularFile<std::wstring>(const std::wstring& path, const std::string& logTag) {
    return DoIsRegularFile(WidePath(path), kIsRegularFile.wide, logTag);
}

template <>
bool IsRegularFile<fs::path>(const fs::path& path, const std::string& logTag) {
    try {
        return IsRegularFile(path.native(), logTag);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kIsRegularFile.path, logTag, error);
    }
    return false;
}

// ---- IsEmpty ------------------------------------------------------------------------------------

template <>
bool IsEmpty<std::string>(const std::string& path, const std::string& logTag) {
    return DoIsEmpty(NarrowPath(path, logTag), kIsEmpty.narrow, logTag);
}

template <>
bool IsEmpty<std::wstring>(const std::wstring& path, const std::string& logTag) {
    return DoIsEmpty(WidePath(path), kIsEmpty.wide, logTag);
}

template <>
bool IsEmpty<fs::path>(const fs::path& path, const std::string& logTag) {
    try {
        // This form has always asked with an empty log tag.
        return IsEmpty(path.native(), std::string());
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kIsEmpty.path, logTag, error);
    }
    return false;
}

// ---- IsEquivalent -------------------------------------------------------------------------------

template <>
bool IsEquivalent<std::string>(const std::string& first, const std::string& second,
                               const std::string& logTag) {
    return DoIsEquivalent(NarrowPath(first, logTag), NarrowPath(second, logTag), kIsEquivalent.narrow,
                          logTag);
}

template <>
bool IsEquivalent<std::wstring>(const std::wstring& first, const std::wstring& second,
                                const std::string& logTag) {
    return DoIsEquivalent(WidePath(first), WidePath(second), kIsEquivalent.wide, logTag);
}

template <>
bool IsEquivalent<fs::path>(const fs::path& first, const fs::path& second, const std::string& logTag) {
    try {
        return IsEquivalent(first.native(), second.native(), logTag);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kIsEquivalent.path, logTag, error);
    }
    return false;
}

// ---- CreateFolder -------------------------------------------------------------------------------

template <>
bool CreateFolder<std::string>(const std::string& path, const std::string& logTag) {
    return DoCreateFolder(NarrowPath(path, logTag), kCreateFolder.narrow, logTag);
}

template <>
bool CreateFolder<std::wstring>(const std::wstring& path, const std::string& logTag) {
    return DoCreateFolder(WidePath(path), kCreateFolder.wide, logTag);
}

template <>
bool CreateFolder<fs::path>(const fs::path& path, const std::string& logTag) {
    try {
        return CreateFolder(path.native(), logTag);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kCreateFolder.path, logTag, error);
    }
    return false;
}

// ---- RemoveAll ----------------------------------------------------------------------------------

template <>
bool RemoveAll<std::string>(const std::string& path, const std::string& logTag) {
    return DoRemoveAll(NarrowPath(path, logTag), kRemoveAll.narrow, logTag);
}

template <>
bool RemoveAll<std::wstring>(const std::wstring& path, const std::string& logTag) {
    return DoRemoveAll(WidePath(path), kRemoveAll.wide, logTag);
}

template <>
bool RemoveAll<fs::path>(const fs::path& path, const std::string& logTag) {
    try {
        return RemoveAll(path.native(), logTag);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kRemoveAll.path, logTag, error);
    }
    return false;
}

template <>
bool RemoveAll<std::string>(const std::string& path, std::string& errorMessage, const std::string& logTag) {
    try {
        return DoRemoveAllWithMessage(NarrowPath(path, logTag), errorMessage);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kRemoveAll.narrow, logTag, error);
    }
    return false;
}

template <>
bool RemoveAll<std::wstring>(const std::wstring& path, std::string& errorMessage, const std::string& logTag) {
    const fs::path narrow = WidePath(path);
    try {
        boost::system::error_code code;
        fs::path failed;
        RemoveTree(narrow, code, failed);
        if (code) {
            throw fs::filesystem_error("boost::filesystem::remove", failed, code);
        }
        // Also reached when there was nothing to remove: the removal itself met no error.
        errorMessage = boost::system::error_code().message();
        return true;
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kRemoveAll.wide, logTag, error);
    }
    return false;
}

template <>
bool RemoveAll<fs::path>(const fs::path& path, std::string& errorMessage, const std::string& logTag) {
    try {
        return RemoveAll(path.native(), errorMessage, logTag);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kRemoveAll.path, logTag, error);
    }
    return false;
}

// ---- RemoveWithStatus and Remove ----------------------------------------------------------------

template <>
HXPStatus RemoveWithStatus<std::string>(const std::string& path, const bool& makeWritable,
                                        const std::string& logTag) {
    if (!IsFileExists(path, std::string()) && !IsDirectory(path, std::string())) {
        if (!StatusCanBeRead(NarrowPath(path, logTag))) {
            return HXP_STATUS_FAILED;
        }
        LogUtils::Logging(LOGLEVEL_WARNING, Prefix(kRemoveWithStatus.narrow), logTag,
                          "Path to remove does not exist", path);
        return HXP_STATUS_SUCCESS;
    }
    return DoRemoveEntry(NarrowPath(path, logTag), makeWritable, kRemoveWithStatus.narrow, logTag);
}

template <>
HXPStatus RemoveWithStatus<std::wstring>(const std::wstring& path, const bool& makeWritable,
                                         const std::string& logTag) {
    if (!IsFileExists(path, std::string()) && !IsDirectory(path, std::string())) {
        return StatusCanBeRead(WidePath(path)) ? HXP_STATUS_SUCCESS : HXP_STATUS_FAILED;
    }
    return DoRemoveEntry(WidePath(path), makeWritable, kRemoveWithStatus.wide, logTag);
}

template <>
HXPStatus RemoveWithStatus<fs::path>(const fs::path& path, const bool& makeWritable,
                                     const std::string& logTag) {
    try {
        return RemoveWithStatus(path.native(), makeWritable, logTag);
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kRemoveWithStatus.path, logTag, error);
    }
    return HXP_STATUS_FAILED;
}

template <>
bool Remove<std::string>(const std::string& path, const bool& makeWritable, const std::string& logTag) {
    return RemoveWithStatus(path, makeWritable, logTag) == HXP_STATUS_SUCCESS;
}

template <>
bool Remove<std::wstring>(const std::wstring& path, const bool& makeWritable, const std::string& logTag) {
    return RemoveWithStatus(path, makeWritable, logTag) == HXP_STATUS_SUCCESS;
}

template <>
bool Remove<fs::path>(const fs::path& path, const bool& makeWritable, const std::string& logTag) {
    try {
        return RemoveWithStatus(path, makeWritable, logTag) == HXP_STATUS_SUCCESS;
    } catch (const fs::filesystem_error& error) {
        LogFileSystemError(kRemove.path, logTag, error);
    }
    return false;
}

// ---- Single-form operations ---------------------------------------------------------------------

bool IsSubDirectory(const fs::path& candidate, const fs::path& folder, const std::string& /*logTag*/) {
    const fs::path empty;
    for (fs::path current = candidate; current != empty; current = current.parent_path()) {
        if (current == folder) {
            return true;
        }
    }
    return false;
}

bool IsPathEquivalent(const std::string& first, const std::string& second) {
    if (first.empty() || second.empty()) {
        return false;
    }
    try {
        const fs::path firstPath(first);
        const fs::path secondPath(second);
        // A relative path depends on the working folder, so it never names a known place.
        if (!firstPath.has_root_directory() || !secondPath.has_root_directory()) {
            return false;
        }
        if (IsFileExists(first, std::string()) && IsFileExists(second, std::string())) {
            return IsEquivalent(firstPath, secondPath, std::string());
        }
        LogWithoutTag(LOGLEVEL_DEBUG, kIsPathEquivalentLabel, "Comparing paths:", first, "and", second,
                      "as case-sensitive");
        return firstPath == secondPath;
    } catch (const fs::filesystem_error& error) {
        LogWithoutTag(LOGLEVEL_WARNING, kIsPathEquivalentLabel, error.what());
    }
    return false;
}

bool DoesPathExistsInList(const std::string& path, const std::vector<std::string>& list) {
    // A set keyed by the text's hash whose entries are told apart by IsPathEquivalent: a path is
    // found only under the hash of its own text.
    const std::hash<std::string> hasher;
    std::vector<std::pair<std::size_t, const std::string*>> entries;
    entries.reserve(list.size());
    auto find = [&entries](std::size_t hash, const std::string& text) {
        for (const auto& entry : entries) {
            if (entry.first == hash && IsPathEquivalent(text, *entry.second)) {
                return true;
            }
        }
        return false;
    };
    for (const std::string& entry : list) {
        const std::size_t hash = hasher(entry);
        if (!find(hash, entry)) {
            entries.emplace_back(hash, &entry);
        }
    }
    return find(hasher(path), path);
}

bool CreateCompletePath(const fs::path& path, const std::string& logTag) {
    // Made one folder at a time from descriptors, so a folder on the way swapped for a link is
    // never built through.
    UniqueFd folder;
    const int error = path.empty() ? EINVAL : FolderWalk::OpenFolder(path.string(), true, -1, folder);
    if (error == 0) {
        return true;
    }
    LogUtils::Logging(LOGLEVEL_WARNING, Prefix(kCreateCompletePathLabel), logTag, "Exception occurred:",
                      boost::system::error_code(error, boost::system::system_category()).message());
    return false;
}

}  // namespace FileSystemUtil
}  // namespace HXPUtils
}  // namespace Quorvex
