// Reading a whole file that comes from outside the program (configuration, version file, strings,
// manifest).
#pragma once

#include <string>

namespace Quorvex {
namespace HXPUtils {

// Reads the whole file at path into text. The file is opened without blocking and read only when
// it is a regular file of at most 16 MiB: a named pipe, a device, a folder or a larger file in its
// place counts as unreadable, so nothing can hold the program up or exhaust its memory. False,
// with text empty, when the file cannot be read.
bool ReadRegularFile(const std::string& path, std::string& text);

}  // namespace HXPUtils
}  // namespace Quorvex
