// Path helpers of the logging layer: where the running program lives and where a component's log
// folder lies by default. Built directly on the C library; nothing here throws or logs.
#pragma once

#include <string>

namespace Quorvex {
namespace PlimUtils {

class FileUtils {
public:
    // Always "/usr/share".
    static std::string GetProgramFilesPath();
    // Full path of the running program (the target of /proc/<pid>/exe), at most 4095 characters;
    // the empty text when the link cannot be read.
    static std::string GetAppPath();
    // GetAppPath() cut before its last '/'.
    static std::string GetAppParentPath();
    // The login user's home folder + ".quorvex"; the empty text when that home is empty. Without a
    // login name, or when the login user's home does not exist or is not given from "/",
    // /opt/Quorvex for root and GetUserDefaultLogLocation() for everybody else.
    static std::string GetDefaultLogLocation();
    // The real user's home folder + ".quorvex"; empty for root and for an unknown, empty, missing
    // or relative home.
    static std::string GetUserDefaultLogLocation();
    // "/opt/Quorvex".
    static std::string GetRootDefaultLogLocation();
    // Creates one folder (no parents) with mode 0775 unless something exists at path already.
    static bool CreateDirectoryAtPath(const std::string& path);
    // Joins part onto base with exactly one '/' between them; false and base unchanged when
    // either is empty.
    static bool AppendPath(std::string& base, const std::string& part);
    // True when stat() succeeds (symbolic links are followed).
    static bool PathExists(const std::string& path);
    // Replaces path by its POSIX dirname; false and path unchanged when it is empty.
    static bool GetParentDirectory(std::string& path);
};

}  // namespace PlimUtils
}  // namespace Quorvex
