// Linux roots of the installer's folders.
#include <sys/vfs.h>

#include <exception>
#include <sstream>

#include "file_system_util.h"
#include "file_utils.h"
#include "log_utils.h"
#include "process_runner_linux.h"

namespace Quorvex {
namespace HXPUtils {

// Fixed roots that ignore the tag: GetTOVRMetaDataLocation builds the installer's metadata folder
// under /var/lib.
std::string FileUtils::GetVarLibDirectory(const std::string& /*logTag*/) {
    return "/var/lib";
}

// Fixed root that ignores the tag: GetTOVRInstallerLocation builds the installed folder under
// /usr/local.
std::string FileUtils::GetUsrLocalDirectory(const std::string& /*logTag*/) {
    return "/usr/local";
}

// ---- Volumes ------------------------------------------------------------------------------------

Json::Value FileUtils::GetListOfVolumes(const std::string& logTag) {
    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "GetListOfVolumes", "]");
    // These lines go to the callback without the caller's log tag.
    auto logDebug = [&prefix](const std::string& what, const std::string& device,
                              const std::string& mountPoint) {
        // Debug lines are written only when a message callback is installed; otherwise they are
        // dropped without a trace.
        if (LogUtils::kLogMessageCallbackFn) {
            const std::string line =
                UtilsLogStatementManager::LogStatement(prefix, what, device, "at", mountPoint);
            LogUtils::kLogMessageCallbackFn(static_cast<int>(LOGLEVEL_DEBUG), line.c_str());
        }
    };
    Json::Value result;
    try {
        std::string output;
        // lsblk is asked for no heading (-n), sizes in bytes (-b) and raw space-separated output
        // (-r), with only the name, mount point and label columns (-o). Every chunk it prints is
        // appended to one string, and parsing starts only after the command has finished.
        ProcessRunner::RunPipeline(
            {{ProcessRunner::FindProgram("lsblk", false), "-nbro", "NAME,MOUNTPOINT,LABEL"}},
            [&output](const char* data, size_t size) { output.append(data, size); });
        std::istringstream lines(output);
        std::string line;
        // Reading stops at the first empty line, not only at the end of the output.
        while (std::getline(lines, line) && !line.empty()) {
            std::istringstream words(line);
            std::string device;
            std::string mountPoint;
            std::string label;
            // The words are split on white space and fill the three fields in order, so a line
            // with fewer words leaves the later fields empty.
            words >> device >> mountPoint >> label;
            // Unmounted devices (no mount point) and swap areas have no folder to query, so they
            // are skipped.
            if (mountPoint.empty() || mountPoint == "[SWAP]") {
                logDebug("Ignored volume:", device, mountPoint);
                continue;
            }
            struct statfs info;
            if (::statfs(mountPoint.c_str(), &info) != 0) {
                // Without an answer there is no free space to report.
                logDebug("Ignored volume:", device, mountPoint);
                continue;
            }
            // A zero f_frsize falls back to f_bsize. Example: 1000 free blocks with a size of 4096
            // give a freeMemory of 4096000.
            const Json::UInt64 blockSize = info.f_frsize != 0 ? static_cast<Json::UInt64>(info.f_frsize)
                                                              : static_cast<Json::UInt64>(info.f_bsize);
            Json::Value volume(Json::objectValue);
            volume["path"] = mountPoint;
            // A volume with no label is shown under its device name.
            volume["label"] = label.empty() ? device : label;
            volume["identifier"] = device;
            // f_bfree counts every free block, including those that only the superuser may use.
            volume["freeMemory"] = Json::Value(static_cast<Json::UInt64>(info.f_bfree) * blockSize);
            result.append(volume);
            logDebug("Retrieved volume:", device, mountPoint);
        }
    } catch (const std::exception& exception) {
        // Volumes appended before an exception are still returned. An empty result can therefore
        // mean no volumes or a failure, and only this warning tells the two apart.
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Exception caught()",
                          std::string(exception.what()));
    } catch (...) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag,
                          "Some exception occured during command execution");
    }
    return result;
}

HXPStatus FileUtils::GetVolumeNameOfPath(const std::string& path, std::string& volumeName,
                                         const std::string& logTag) {
    // A missing path is rejected before any volume lookup, so the Impl is reached only for paths
    // that exist.
    if (!FileSystemUtil::IsFileExists(path, logTag)) {
        LogUtils::Logging(LOGLEVEL_WARNING,
                          UtilsLogStatementManager::LogStatement("[", "GetVolumeNameOfPath", "]"), logTag,
                          "File path :", path, "doesn't exist.");
        return HXP_STATUS_INVALID_FILE_PATH;
    }
    return GetVolumeNameOfPathImpl(path, volumeName, logTag);
}

HXPStatus FileUtils::GetPathInitialsWithVolumeForPath(const std::string& path, std::string& initials,
                                                      const std::string& logTag) {
    if (!FileSystemUtil::IsFileExists(path, logTag)) {
        LogUtils::Logging(
            LOGLEVEL_WARNING,
            UtilsLogStatementManager::LogStatement("[", "GetPathInitialsWithVolumeForPath", "]"), logTag,
            "File path :", path, "doesn't exist.");
        return HXP_STATUS_INVALID_FILE_PATH;
    }
    std::string volumeName;
    // A failed volume lookup passes its status back unchanged and leaves initials as it was.
    const HXPStatus status = GetVolumeNameOfPathImpl(path, volumeName, logTag);
    if (status != HXP_STATUS_SUCCESS) {
        return status;
    }
    initials = GetPathInitialsWithVolumeForPathImpl(volumeName, logTag);
    return HXP_STATUS_SUCCESS;
}

HXPStatus FileUtils::GetVolumeNameOfPathImpl(const std::string& /*path*/, std::string& /*volumeName*/,
                                             const std::string& /*logTag*/) {
    return HXP_STATUS_SUCCESS;
}

std::string FileUtils::GetPathInitialsWithVolumeForPathImpl(const std::string& /*volumeName*/,
                                                            const std::string& /*logTag*/) {
    return std::string();
}

}  // namespace HXPUtils
}  // namespace Quorvex
