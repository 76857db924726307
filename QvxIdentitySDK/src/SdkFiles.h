// File access of the identity SDK: owners of descriptors and library handles, reading a
// configuration file safely, and the check a plug-in module passes before it is loaded.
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

// Opens a plug-in module for loading after checking it: an absolute path; the file a regular file
// (a final link is not followed), owned by root or the effective user and not writable by group
// or others; its folder not writable by group or others. Returns the open descriptor, whose
// "/proc/self/fd/<n>" name loads exactly the file checked, or an invalid one and the reason.
UniqueFd OpenModuleForLoading(const std::string& path, std::string& reason);

}  // namespace IdentityServices
}  // namespace Quorvex
