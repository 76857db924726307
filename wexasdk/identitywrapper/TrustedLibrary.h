// The rule every library passes before the plug-in (or its host side) loads it: nobody but root
// and the effective user can change anything on its path, so what is checked is what gets loaded.
//
// The file is a regular file owned by root or the effective user and writable by neither group
// nor others. Every folder from "/" down to it, through every link on the way, is owned by root
// or the effective user and writable by neither group nor others; a folder others may write is
// allowed only when it is sticky and the entry the path goes through in it (folder, file or link)
// is owned by root or the effective user, since nobody else can then rename or remove that entry.
// The library is then loaded by its real path, so that its name, $ORIGIN and dladdr are its own,
// and the loaded object is confirmed to be the checked file.
#pragma once

#include <sys/types.h>

#include <string>

namespace Quorvex {
namespace WEXADesktopSDK {

struct TrustedLibraryFile {
    std::string realPath;
    dev_t device = 0;
    ino_t inode = 0;
};

// Checks the absolute path under the rule above, following links itself. True with the real path
// and the file's identity; otherwise false, with the reason in words that follow "The file ".
bool CheckTrustedLibrary(const std::string& path, TrustedLibraryFile* file, std::string* reason);

// Checks, loads by the real path (lazy binding) and confirms the loaded object is the checked
// file. The handle, or null with the reason in words ("The file ..." or the loader's error).
void* LoadTrustedLibrary(const std::string& path, std::string* error);

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
