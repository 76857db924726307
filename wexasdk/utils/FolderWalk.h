// Reaching a file's folder without following a link on the way, and the whole-file changes made
// from that folder: whoever can change a folder on the path cannot send what the library creates,
// replaces or removes anywhere else.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "UniqueFd.h"

namespace FolderWalk {

// Opens the folder that holds `path` for creating entries in it: every folder from "/" (or from
// the working folder for a relative path) is opened without following a link. With makeMissing,
// missing folders are made, each given madeMode on the new folder itself (never through the
// umask); a folder that someone else put in a new one's place meanwhile is left as it is. A link
// anywhere on the way refuses the whole path. `leaf` receives the file's own name; a path without
// one (empty, ending in "/", ".", "..") is refused. Invalid when refused, with errno telling why.
UniqueFd OpenHoldingFolder(const std::string& path, std::string& leaf, bool makeMissing, mode_t madeMode);

// Replaces the file at `path` with `length` bytes of `data`: a temporary file named after it with
// `suffix` (".saving" when null or empty) is created anew in the same folder (a leftover one is
// removed first, never followed), written whole, closed, and renamed over the file. Missing
// folders are made. The file and new folders get the process-wide file mode when one is set, and
// otherwise the usual modes left by the creation mask. False when any step fails; the temporary
// file is then removed and the file left as it was.
bool ReplaceFile(const std::string& path, const void* data, size_t length, const char* suffix);

// Removes the entry at `path` (a file, a link itself, or an empty folder) from its folder reached
// without following a link. True when it is gone or was never there.
bool RemoveFile(const std::string& path);

}  // namespace FolderWalk
