/*
 * Carries out the launcher's actions: starting the installed installer with an argument list built
 * from fixed constants and the caller's options, showing the localised error box through the
 * ErrorDialog interface, and reading the bundle's XML manifest. GetJsonFromXml reads the manifest
 * whole, converts it with Xml2Json and parses the resulting text as JSON; IsUpdateMode builds on
 * it and walks three fixed levels down to one flag. Every method that answers a status returns an
 * HXPStatus value, and a failed start is logged under the status's name.
 */
#include "bootrun.h"

#include <boost/filesystem/operations.hpp>

#include <iterator>
#include <memory>
#include <vector>

#include "file_system_util.h"
#include "json_utils.h"
#include "launcher_log.h"
#include "linux_dialog_box.h"
#include "process_utils.h"
#include "qv_constants.h"
#include "qvlog.h"
#include "read_regular_file.h"
#include "string_utils.h"
#include "xml2json.h"

namespace {

using Quorvex::Log::Logger;
using Quorvex::Log::LogLevel;

// Name of a launch status for the log; a status without a name is written as its number.
std::string StatusName(int status) {
    // Looks the status up in kHXPStatusMap after casting it to HXPStatus; a value with no entry,
    // such as 9999, is logged as "9999".
    const auto found = kHXPStatusMap.find(static_cast<HXPStatus>(status));
    return found != kHXPStatusMap.end() ? found->second : std::to_string(status);
}

}  // namespace

Bootrun::Bootrun() {}

Bootrun::~Bootrun() {}

int Bootrun::LaunchInstalledTOVR(const std::string& installerPath, const LaunchProcessMetaData& options,
                                 int& exitCode) {
    namespace fs = boost::filesystem;
    using namespace Quorvex::HXPUtils;

    // The update bundle keeps its manifest beside the launcher; the installer keeps the manifest's
    // schema in its own resource folder.
    const fs::path launcherFolder(ProcessUtils::GetAppParentPath(""));
    // The schema path is derived from this folder, so it follows wherever the installer program
    // lies rather than the launcher.
    const fs::path installerFolder = fs::path(installerPath).parent_path();

    // Order of the list: install mode and its value, manifest path, schema path, then the optional
    // silent and hide-EULA switches; the offline switch is always added last.
    std::vector<std::string> args;
    args.push_back(QvTOVRInstallerConst::kInstallModeParam);
    args.push_back("install");
    args.push_back(QvTOVRInstallerConst::kManifestParam);
    args.push_back((launcherFolder / QvTOVRInstallerConst::kSetupXml).string());
    args.push_back(QvTOVRInstallerConst::kManifestSchemaParam);
    args.push_back((installerFolder / QvSetup::kSetupResourceDir / QvIMConst::kSchemaFileName).string());
    if (options.silent) {
        args.push_back(QvTOVRInstallerConst::kSilentModeParam);
    }
    if (options.hideEula) {
        args.push_back(QvTOVRInstallerConst::kHideEulaParam);
    }
    args.push_back(QvTOVRInstallerConst::kOfflineModeParam);

    LauncherLog(LogLevel::Info, "LaunchInstalledTOVR", "Executable:", installerPath);
    LauncherLog(LogLevel::Info, "LaunchInstalledTOVR", "Arguments:");
    for (const std::string& arg : args) {
        LauncherLog(LogLevel::Info, "LaunchInstalledTOVR", arg);
    }

    // The process helper takes the opposite sense of options.wait, so true here means start the
    // installer and return at once.
    const bool noWait = !options.wait;
    const int status = ProcessUtils::LaunchProcessWithSamePrivilege(installerPath, args, true, &exitCode,
                                                                    noWait, nullptr, "");
    if (status != HXP_STATUS_SUCCESS) {
        LauncherLog(LogLevel::Error, "LaunchInstalledTOVR",
                    "Failed to launch TOVR installer:", StatusName(status));
    }
    return status;
}

void Bootrun::DisplayErrorMessage(const std::string& errorCode) {
    // The box is used only through the ErrorDialog interface, and the dialog object is released
    // when this method returns.
    std::unique_ptr<ErrorDialog> dialog = std::make_unique<LinuxDialogBox>();
    dialog->Display(errorCode);
}

int Bootrun::GetJsonFromXml(const std::string& xmlPath, Json::Value& json) {
    using namespace Quorvex::HXPUtils;

    if (!FileSystemUtil::IsFileExists(xmlPath, "")) {
        LauncherLog(LogLevel::Error, "GetJsonFromXml", "Path does not exist:", xmlPath);
        return HXP_STATUS_FILE_NOT_FOUND;
    }

    // A manifest that cannot be read (a folder or a named pipe of that name, a read error) reads
    // as an empty text.
    std::string xmlText;
    ReadRegularFile(xmlPath, xmlText);

    // The converter parses in place and rejects malformed XML by throwing.
    std::vector<char> buffer(xmlText.begin(), xmlText.end());
    // The converter takes a plain C string, so the copy needs a terminating zero byte; the vector
    // also gives it writable memory to parse in place.
    buffer.push_back('\0');
    std::string jsonText;
    try {
        jsonText = Xml2Json::xml2json(buffer.data());
    } catch (const std::exception&) {
        return HXP_STATUS_FAILED;
    }
    // A conversion that yields no text counts as a failure, and json is left untouched.
    if (jsonText.empty()) {
        return HXP_STATUS_FAILED;
    }
    json = JsonUtils::AsJson(jsonText, "");
    return HXP_STATUS_SUCCESS;
}

int Bootrun::IsUpdateMode(boost::filesystem::path manifestPath, bool& isUpdate) {
    using namespace Quorvex::HXPUtils;

    isUpdate = false;
    Json::Value manifest;
    // A manifest that converts to an empty JSON value is treated the same as one that cannot be
    // read.
    if (GetJsonFromXml(manifestPath.string(), manifest) != HXP_STATUS_SUCCESS || manifest.empty()) {
        LauncherLog(LogLevel::Debug, "IsUpdateMode",
                    "Failed to convert manifest xml to json:", manifestPath.string());
        return HXP_STATUS_FAILED;
    }

    // Only a flag given as plain text counts; anything shaped otherwise leaves the bundle a
    // non-update.
    const Json::Value* node = &manifest;
    // Walks Bundle, then Configuration, then Attributes; if any level is missing or is not an
    // object, the answer is success with isUpdate still false.
    for (const std::string& name :
         {QvManifestConst::kBundle, QvManifestConst::kConfiguration, QvManifestConst::kAttributes}) {
        if (!node->isObject() || !node->isMember(name)) {
            return HXP_STATUS_SUCCESS;
        }
        node = &(*node)[name];
    }
    if (!node->isObject() || !node->isMember(QvManifestConst::kUpdate)) {
        return HXP_STATUS_SUCCESS;
    }
    const Json::Value& update = (*node)[QvManifestConst::kUpdate];
    // A flag that is not a string, such as a JSON boolean true, leaves isUpdate false; text that
    // StrToBool cannot read also gives false.
    if (update.isString()) {
        std::string text = update.asString();
        isUpdate = StringUtils::StrToBool(text, false, "");
    }
    return HXP_STATUS_SUCCESS;
}
