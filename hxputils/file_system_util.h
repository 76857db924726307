// Path tests and elementary file-system changes of the HXP utility library.
//
// The path tests are a thin layer over Boost.Filesystem; everything that removes, creates, copies,
// merges or changes modes works from descriptors of folders it opened itself (folder_walk.h): a
// link on the caller's path is followed only in a folder of root or of this user that nobody else
// may write, and a folder swapped for a link while a walk runs is never entered or written through.
// Every operation takes the caller's log tag last, answers with a bool (or an HXPStatus) instead of
// throwing, and writes a warning line through LogUtils::Logging when the file system reports an
// error. Only
// boost::filesystem::filesystem_error is caught; anything else (memory exhaustion, a wide text that
// cannot be converted to a path) reaches the caller. Nothing is cached: every call asks the file
// system again.
//
// Most operations are templates with exactly three forms: std::string (UTF-8, the main form),
// std::wstring (converted to a narrow path by the file-system library) and boost::filesystem::path
// (forwarding to the std::string form).
#pragma once

#include <string>
#include <unordered_map>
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

// Removes one entry (a file, a link itself or an empty folder); the entry's own mode is never
// changed, since removing it needs none of its bits. With makeWritable set, a caller other than root
// whose own folder holding the entry lacks the owner's write or search bit adds them for the removal
// and puts the folder's mode back afterwards. Nothing at the path counts as removed; a path whose
// status cannot be read (a folder above it that may not be searched) fails.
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

// Creates path and every missing folder above it (modes from the creation mask), one folder at a time
// from descriptors; nothing is made inside a link's target. True when no error occurred, so also for
// an existing folder.
bool CreateCompletePath(const boost::filesystem::path& path, const std::string& logTag);

// ---- Folder copy, merge and removal -------------------------------------------------------------
//
// The copies read through symbolic links (a link to a folder is copied as a folder) but never write
// through one: a link standing where a file or folder is to be written makes that entry fail.
//
// Second names: in a folder that anyone but this process's effective user may write, an existing
// regular file with more than one name is written, or has its mode changed, only when it belongs
// to the folder's owner and nobody else may write the folder; otherwise it is left as it is and a
// warning line ("Left unchanged: ...") names it, and the call answers its failure. Such a name may
// have been linked there to a file its maker could not change. Walks of any depth hold a few
// descriptors and memory that grows with the depth alone (folder_walk.h). A walk names the first
// few entries of one kind it reports (left unchanged, failed, too long a path) in lines of their
// own and counts the others in one closing line, so its log stays small at any depth.

// Copies one regular file. An existing destination stays when overwrite is false (success).
// HXP_STATUS_FILE_NOT_FOUND for a missing source; HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER when the
// source is no regular file or the copy fails.
HXPStatus CopyFileToPath(const std::string& source, const std::string& destination, const bool& overwrite,
                         const std::string& logTag);

// Copies a file or a whole tree. A folder onto an existing destination needs overwrite (the old
// destination is removed first). A destination that is the source's folder or one above it is
// refused (HXP_STATUS_FAILED, a warning) before anything is removed. A failing entry does not stop
// the copy; the first failure is the answer.
HXPStatus CopyFolder(const std::string& source, const std::string& destination, const bool& overwrite,
                     const std::string& logTag);

// Copies a tree into a destination that may hold files already; destinations in skipList (absolute
// paths, compared as paths: a trailing or doubled "/" and "." elements make no difference, ".."
// does) are left alone. Nothing is removed. A destination holding the source is refused as
// by CopyFolder. The first failure is the answer.
HXPStatus MergeFolder(const std::string& source, const std::string& destination,
                      const std::vector<std::string>& skipList, const std::string& logTag);

// Appends the regular files (and links to them) of the tree below folder, depth first, at any
// depth. A file whose path is longer than the system takes (PATH_MAX) is reported in a warning
// instead (the first few named, the others counted), and the answer is then HXP_STATUS_FAILED.
HXPStatus GetFilesInFolder(const std::string& folder, std::vector<std::string>& files,
                           const std::string& logTag);

// Removes every entry of folder except pipes, sockets and devices; links are removed, not followed.
// Throws boost::filesystem::filesystem_error when the folder cannot be walked.
void DeleteContentsOfDirectory(const boost::filesystem::path& folder, const std::string& logTag);

// Removes the empty folders above path, from the bottom up, stopping at the first that is not empty.
void RemoveDirectoryIfEmpty(const std::string& path, const std::string& logTag);

// Moves a file, by rename or, across file systems, by a copy beside the destination that is renamed
// over it once the source has been set aside. A failed move leaves source and destination as they
// were; a destination that existed before the call is only ever replaced whole, never removed.
HXPStatus RenameFilePath(const std::string& source, const std::string& destination,
                         const std::string& logTag);

// The same move; when it fails, appends the programs holding the source open and answers 28 when
// there are any.
HXPStatus RenameFilePath(const std::string& source, const std::string& destination,
                         std::vector<std::string>& processes, const std::string& logTag);

// ---- File contents --------------------------------------------------------------------------------

// Writes contents and one line feed to the file (created 0666 less the creation mask; the folder must
// exist). HXP_STATUS_FILE_OPEN_FAILED when it cannot be opened (a link or anything but a regular file
// at the path included), HXP_STATUS_FAILED when the write fails.
HXPStatus CreateFileWithContentsAtPath(const std::string& path, const std::string& contents,
                                       const bool& append, const std::string& logTag);

// Creates the folder (one level) when missing and writes folder/fileName: replaced when append is
// false, appended to when true.
HXPStatus CreateFileFromString(const std::string& folder, const std::string& fileName,
                               const std::string& contents, const bool& append, const std::string& logTag);

// Reads a whole regular file. HXP_STATUS_FILE_NOT_FOUND (content untouched) for nothing at the path,
// HXP_STATUS_FILE_OPEN_FAILED (content empty) when it cannot be opened or read or is not a regular
// file.
HXPStatus LoadContentOfFileAtPath(const std::string& path, std::string& content, const std::string& logTag);

// Reads the first min(maxBytes, size) bytes of a regular file into buffer. HXP_STATUS_FILE_NOT_FOUND
// (buffer untouched) for nothing at the path; HXP_STATUS_FAILED for a file that cannot be opened, is
// not regular, is empty, or gives fewer bytes.
HXPStatus LoadContentOfFileAtPath(const std::string& path, const unsigned long& maxBytes,
                                  std::vector<char>& buffer, const std::string& logTag);

// modified becomes true when the file's status changed more than 2 seconds after its contents.
// HXP_STATUS_FILE_NOT_FOUND / HXP_STATUS_FAILED (modified false) when its status cannot be read.
HXPStatus IsFileModified(std::string path, bool& modified, const std::string& logTag);

// ---- Permissions -----------------------------------------------------------------------------------
//
// Permission changes never follow a symbolic link: a link is neither changed nor entered, and a
// link given as the path is refused.

// Adds 0755 to a folder, 0644 to anything else. HXP_STATUS_FAILED when it cannot.
HXPStatus SetUserReadWritePermissionsHelper(const boost::filesystem::path& path, const std::string& logTag);

// Sets exactly 0777 on everything below a folder (not the folder), or on a file itself. A folder
// gets its new mode after its contents; one of the caller's own that the caller may not enter gets
// the owner's read and search bits meanwhile (put back if the walk stops before it is done).
// HXP_STATUS_FILE_NOT_FOUND at the first error, and when a second name was left alone (the walk
// goes on past it).
HXPStatus SetUserPermission(const std::string& path, const std::string& logTag);

// SetUserReadWritePermissionsHelper on everything below a folder (recursive) or on the path itself.
// Entries that fail or are left alone are logged; the answer is HXP_STATUS_FAILED only when the
// folder cannot be walked.
HXPStatus SetUserReadWritePermissions(const std::string& path, const bool& recursive,
                                      const std::string& logTag);

// True when path is a folder whose owner has read, write and search permission.
bool ValidateR_W_EFolderPermissions(const boost::filesystem::path& path, const std::string& logTag);

// An existing path must be a real folder (not a link) owned by this process's effective user or by
// root, with owner read, write and search; a missing one is created (mode 01777). True when the
// folder is ready for use.
bool CreateOrValidateFolderPermissions(const boost::filesystem::path& path, const std::string& logTag);

// For each of the masks 0777, 0200, 0400, 0100, 0700, 020, 040, 010, 070, 02, 04, 01, 07: whether all
// its bits are set. Empty for a missing path.
std::unordered_map<int, bool> GetPermissionsForFile(const std::string& path, const std::string& logTag);

// ---- Temporary folder selection ----------------------------------------------------------------------

// True when the folder exists and its file system is not found to be mounted "noexec" (asked of df,
// tail, mount and grep; the folder is one argument of df and of grep).
bool IsExecDir(const boost::filesystem::path& folder, const std::string& logTag);

// The first of candidates, the temporary folders (TMPDIR, TMP, TEMP, TEMPDIR, then "/tmp", "/tmp",
// "/var/tmp") and the settings file's "tmp_dir" that passes IsExecDir; empty when none does.
std::string GetTovrTempDir(const std::vector<boost::filesystem::path>& candidates, const std::string& logTag);

// Creates base/"tovr_download_dest"/<sub-folder or random name> (falling back to a random name
// beside a refused folder) and writes the folder into outputFolder. Both folders belong to this
// process's effective user alone (mode 0700): a new one is made so, an existing one is used only
// when it is so already. True when the folder is ready for use.
bool CreateTOVRTempDirectory(boost::filesystem::path& outputFolder, const std::string& baseFolder,
                             const std::string& subFolderName, const std::string& logTag);

}  // namespace FileSystemUtil
}  // namespace HXPUtils
}  // namespace Quorvex
