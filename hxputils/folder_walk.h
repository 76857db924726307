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
int RemoveTreeAt(int dirFd, const std::string& name, std::uintmax_t& removed, std::string& failedPath);

// Whether the folder at ancestor (links followed, as read) is the folder at path or one of the
// folders above it. Answers false when either cannot be opened.
bool IsSameOrAbove(const std::string& ancestor, const std::string& path);

}  // namespace FolderWalk
}  // namespace HXPUtils
}  // namespace Quorvex
