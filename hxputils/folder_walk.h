// Reaching and changing folders through descriptors the library opened itself.
//
// A path a caller gives is resolved one element at a time from "/" (or the current folder) with
// O_NOFOLLOW. A symbolic link on the way is followed only when the folder holding it is owned by
// root or by this process's effective user and may not be written by group or others: such a link
// ("/var/run", for example) could only have been put there by someone already trusted, while a link
// a user planted in a folder of their own is never followed. Walks below the start go from folder
// descriptors (openat, unlinkat, mkdirat with O_NOFOLLOW at every step), so a folder swapped for a
// link while a walk runs is never entered or written through.
//
// Every function answers 0 or an errno value; none logs, none throws.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "unique_fd.h"

namespace Quorvex {
namespace HXPUtils {
namespace FolderWalk {

// Whether a link found in the folder open as dirFd may be followed (see above).
bool IsTrustedHolder(int dirFd);

// Opens the folder that holds the last element of path (a search-only descriptor) and gives the
// element's name; the element itself is not looked at. With create set, missing folders on the
// way are made (mode 0777 less the creation mask). "/" gives the root folder and the name ".".
int OpenParent(const std::string& path, bool create, UniqueFd& folder, std::string& name);

// Opens the folder at path for listing; the last element is handled like every other one (a link
// there is followed only when trusted). With create set, missing folders are made: with mode
// newMode (set with fchmod on the new folder) when it is not negative, else 0777 less the mask.
int OpenFolder(const std::string& path, bool create, int newMode, UniqueFd& folder);

// Opens the entry name of dirFd as a folder for listing, never following a link.
int OpenFolderAt(int dirFd, const std::string& name, UniqueFd& folder);

// The names in the folder open as dirFd, without "." and "..".
int ListNames(int dirFd, std::vector<std::string>& names);

// Removes the entry name of dirFd and, for a folder, everything below it. Links are removed, never
// followed or entered. Stops at the first failure: failedPath then names the entry that could not
// be removed, relative to dirFd. removed counts the entries removed. Nothing there is success.
// Any depth is removed with a few descriptors (see FolderStack).
int RemoveTreeAt(int dirFd, const std::string& name, std::uintmax_t& removed, std::string& failedPath);

// Whether this process may change the mode, owner or content of the file described by file, found
// in the folder described by folder. A file with a second name elsewhere may be anybody's: where
// someone else may write the folder, that name could have been linked there to have this process
// change the file behind it. So a regular file with more than one name in a folder that anyone but
// this process's effective user (or a group) may write is changed only when it belongs to the
// folder's owner and the folder is the owner's alone. Anything else may be changed.
bool MayChangeFileIn(const struct stat& folder, const struct stat& file);

// Changes the mode of the entry name of dirFd (whose status is folder) to mode. A link is never
// followed (ELOOP); a file MayChangeFileIn refuses is left as it is (EMLINK). 0 or an errno value.
int ChangeModeAt(int dirFd, const struct stat& folder, const std::string& name, mode_t mode);

// The same for an entry already open as entryFd (O_PATH is enough) whose status is info.
int ChangeModeOf(int entryFd, const struct stat& folder, const struct stat& info, mode_t mode);

// Opens the folder open as entryFd (O_PATH is enough; its status info, found in the folder whose
// status is folder) for listing. Where the caller may not list or search it but may change its mode
// (a folder of the caller's own), the owner's read and search bits it lacks are added first; added
// tells which, for the caller to take back or replace once done below it. 0 or an errno value (the
// refusal to open when the bits could not be added); nothing is changed on failure.
int OpenFolderToWalk(int entryFd, const struct stat& folder, const struct stat& info, UniqueFd& opened,
                     mode_t& added);

// The folders from a walk's start down to the folder it is in. However deep the walk goes, at most
// kOpenLevels of them hold a descriptor, besides those a followed link made necessary (at most
// kMaxLinks): a folder whose descriptor was closed is reopened on the way back up through ".." of
// the folder below it, and used only when it is still the folder it was (device and inode) and
// still holds the folder below under the same name. A folder entered through a link cannot be left
// by "..", so the folder above it keeps its descriptor. Memory grows with the depth alone: each
// level keeps its name, its status and the names still to visit in it, never a full path.
class FolderStack {
public:
    static const size_t kOpenLevels = 16;
    static const size_t kMaxLinks = 40;

    // Starts at the folder open as top (which the stack takes over). 0 or an errno value.
    int Start(UniqueFd top);

    // Levels below the start (0 at the start).
    size_t Depth() const { return mLevels.size() - 1; }
    // The descriptor of the current folder: always open.
    int Fd() const { return mLevels.back().fd.Get(); }
    // The status of the current folder, as read when it was entered.
    const struct stat& Info() const { return mLevels.back().info; }
    // The name of the current folder in the one above it (empty at the start).
    const std::string& Name() const { return mLevels.back().name; }
    // Names to visit in the current folder, last first: the walk fills and takes from it.
    std::vector<std::string>& Pending() { return mLevels.back().pending; }

    // Lists the current folder into Pending (in listing order, taken from the back). 0 or errno.
    int ListPending();

    // Enters child, the folder open as the entry name of the current folder; throughLink says it
    // was reached through a symbolic link. ELOOP when that link is one too many; 0 or errno.
    int Enter(UniqueFd child, const std::string& name, bool throughLink);

    // Goes back to the folder above. ESTALE when that folder can no longer be confirmed (it or the
    // folder left was moved meanwhile): the walk cannot go on. 0 or errno.
    int Leave();

    // The path of the current folder relative to the start ("" at the start), and of an entry in
    // it: made only for messages.
    std::string Path() const;
    std::string PathOf(const std::string& entry) const;

private:
    struct Level {
        std::string name;
        struct stat info;
        UniqueFd fd;
        // The level below was entered through a link: this descriptor stays open.
        bool keep = false;
        std::vector<std::string> pending;
    };
    std::vector<Level> mLevels;
    size_t mKept = 0;
};

// Whether the folder at ancestor (links followed, as read) is the folder at path or one of the
// folders above it. Answers false when either cannot be opened.
bool IsSameOrAbove(const std::string& ancestor, const std::string& path);

}  // namespace FolderWalk
}  // namespace HXPUtils
}  // namespace Quorvex
