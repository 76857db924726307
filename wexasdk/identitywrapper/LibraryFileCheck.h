// The test every library file passes before the plug-in or its host side loads it.
#pragma once

#include <string>

#include "Path.h"

namespace Quorvex {
namespace WEXADesktopSDK {

// True when the file at the path (the last component not followed when it is a link) is a
// regular file owned by root or the effective user and writable by neither group nor others:
// nobody else can have put code there. Otherwise false, with the reason in words.
bool IsLoadableLibraryFile(const Path& file, std::string* reason);

}  // namespace WEXADesktopSDK
}  // namespace Quorvex
