// File access of the identity SDK: owners of descriptors and library handles, and reading a
// configuration file safely. (The check a plug-in module passes before it is loaded is the
// identity utility library's CheckBinaryPath.)
#pragma once

#include <string>

#include <IdStdUtil/UniqueFd.h>

namespace Quorvex {
namespace IdentityServices {

using StdUtil::UniqueFd;

// Configuration files larger than this are not read.
constexpr size_t kMaxConfigFileSize = 1024 * 1024;

// Reads a configuration file: opened without blocking and used
// only when it is a regular file of at most kMaxConfigFileSize bytes. False (with the reason)
// otherwise.
bool ReadConfigFile(const std::string& path, std::string& content, std::string& reason);

}  // namespace IdentityServices
}  // namespace Quorvex
