// Reading a whole file that comes from outside the program, and writing a whole text to a file,
// shared by the logging layer and the utilities built on it.
#pragma once

#include <cstddef>
#include <string>

namespace Quorvex {
namespace Log {

// Largest file ReadRegularFile reads: configuration, version, strings and manifest files are far
// smaller, so anything larger is not one of them and is not taken into memory.
constexpr std::size_t kMaxReadFileSize = 16 * 1024 * 1024;

// Reads the whole file at path into text. The file is opened without blocking and read only when
// it is a regular file of at most kMaxReadFileSize bytes: a named pipe, a device, a folder or a
// larger file in its place counts as unreadable, so nothing can hold the program up or exhaust its
// memory. False, with text empty, when the file cannot be read.
bool ReadRegularFile(const std::string& path, std::string& text);

// Writes size bytes of data to fd, again after a short or interrupted write. False when a write
// fails or writes nothing at all (a full device may answer so for ever): the rest is dropped
// instead of being tried without end.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace Log
}  // namespace Quorvex
