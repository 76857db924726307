// Bootrun: the launcher an update bundle carries beside its manifest "setup.xml". It finds the
// installed TOVR installer, checks that it is recent enough and starts it on the bundle's manifest,
// or reports why it cannot.
#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

#include "bootrun.h"
#include "file_utils.h"
#include "launcher_log.h"
#include "qv_constants.h"
#include "qvlog.h"
#include "version_utils.h"
#include "xplat_hxp_log_helper.h"

// The maker's marker, as the desktop tooling expects it at the end of every version text.
#define BOOTRUN_COMPANY_MARKER "Quorvex Co Ltd"

// Read from the program file's symbol table by the maker's tooling: keep it, and keep it unstripped.
static const char version[] __attribute__((used)) =
    "$Id: Bootrun, v3.8.0.22 " __DATE__ " " __TIME__ " " BOOTRUN_COMPANY_MARKER " $";

namespace {

using Quorvex::Log::Logger;
using Quorvex::Log::LogLevel;

// Exit codes of a run that never got to start the installer.
constexpr int kInstallerMissingOrCorrupted = 3051;
constexpr int kInstallerTooOld = 3050;

// Installers older than this cannot install the bundles this launcher ships with.
const char kDefaultMinimumVersion[] = "1.16";

const char kWaitOption[] = "--wait";
const char kSilentOption[] = "--silent";
const char kShowEulaOption[] = "--show_eula";
const char kCompatibleVersionOption[] = "--compatible_version";

}  // namespace

int main(int argc, char** argv) {
    using namespace Quorvex::HXPUtils;

    const std::vector<std::string> arguments(argv, argv + argc);

    // Without a log the run still goes on; its lines are dropped then.
    HXPLogHelper logHelper;
    const bool detailedHeader = true;
    logHelper.BootrunLogSetup("Bootrun", detailedHeader, "");

    std::string minimumVersion = kDefaultMinimumVersion;
    Bootrun::LaunchProcessMetaData options{false, false, true};
    std::string parameters = "Printing parameters [\n";
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        parameters += argument + " ";
        if (argument == kWaitOption) {
            options.wait = true;
        } else if (argument == kSilentOption) {
            options.wait = true;
            options.silent = true;
        } else if (argument == kShowEulaOption) {
            options.hideEula = false;
        } else if (argument == kCompatibleVersionOption && i + 1 < arguments.size()) {
            minimumVersion = arguments[++i];
        } else {
            // Includes "--compatible_version" without a value: it changes nothing.
            LauncherLog(LogLevel::Error, "main", "Argument(", argument, ") is not supported.");
        }
    }
    if (argc > 1) {
        LauncherLog(LogLevel::Debug, "main", parameters, "\n]");
    }

    int exitCode = 0;
    Bootrun bootrun;
    std::string installerFolder;
    std::string installedVersion;
    if (!FileUtils::IsTOVRInstalledOnMachine(installerFolder, installedVersion, "")) {
        exitCode = kInstallerMissingOrCorrupted;
        LauncherLog(LogLevel::Fatal, "main", "TOVR installer is either missing or corrupted. ErrorCode: ",
                    kInstallerMissingOrCorrupted);
        if (!options.silent) {
            bootrun.DisplayErrorMessage(std::to_string(kInstallerMissingOrCorrupted));
        }
        return exitCode;
    }

    const std::string installerPath =
        (boost::filesystem::path(installerFolder) / QvTOVRInstallerConst::kTOVRInstallerFile).string();
    const int comparison = VersionUtils::CompareVersions(installedVersion, minimumVersion, "");
    LauncherLog(LogLevel::Info, "main", "Minimum compatible TOVR Installer:", minimumVersion);
    if (comparison == -1) {
        exitCode = kInstallerTooOld;
        LauncherLog(LogLevel::Fatal, "main", "The installed TOVR version:", installedVersion,
                    "is not able to support the installation of this update. ErrorCode: ", kInstallerTooOld);
        if (!options.silent) {
            bootrun.DisplayErrorMessage(std::to_string(kInstallerTooOld));
        }
        return exitCode;
    }

    LauncherLog(LogLevel::Info, "main", "Launching TOVR Installer:", installerPath);
    const int launchStatus = bootrun.LaunchInstalledTOVR(installerPath, options, exitCode);
    if (launchStatus == 0) {
        LauncherLog(LogLevel::Info, "main", "Successfully launched TOVR Installer");
    }
    // A failed launch means the installer never ran: report the launch status even to a caller that
    // waits, so that a broken installer never looks like a successful installation.
    if (!options.wait || launchStatus != 0) {
        exitCode = launchStatus;
    }
    return exitCode;
}
