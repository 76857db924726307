// Reading a whole file that comes from outside the program, shared by the logging layer and the
// utilities built on it.
#pragma once

#include <string>

namespace Quorvex {
namespace Log {

// Reads the whole file at path into text. The file is opened without blocking and read only when
// it is a regular file: a named pipe, a device or a folder in its place counts as unreadable, so
// nothing can hold the program up. False, with text empty, when the file cannot be read.
bool ReadRegularFile(const std::string& path, std::string& text);

}  // namespace Log
}  // namespace Quorvex
