// The installer's configuration file "tovr.conf" as the utility library reads it from the
// installer's metadata folder: the JSON file reader, the property readers over it and the
// installer detection that starts from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

#include "file_utils.h"
#include "fuzz_support.h"
#include "json_utils.h"

namespace {

std::string confFile;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qvfuzz::EnterPrivateFolders();
    using Quorvex::HXPUtils::FileUtils;
    qvfuzz::MakeFolders(FileUtils::GetTOVRMetaDataLocation(""));
    // An installer at its fixed place, so that a configuration naming a version is accepted.
    const std::string installerFolder = FileUtils::GetTOVRInstallerLocation("");
    qvfuzz::MakeFolders(installerFolder);
    qvfuzz::WriteFileOrDie(installerFolder + "/Installer", reinterpret_cast<const uint8_t*>("#!/bin/sh\n"),
                           10);
    confFile = FileUtils::GetTOVRPackageConfPath("");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Quorvex::HXPUtils;
    qvfuzz::WriteFileOrDie(confFile, data, size);

    bool parsed = false;
    const Json::Value document = JsonUtils::ParseJson(confFile, parsed, "");
    (void)JsonUtils::Json2Qvstring(document, "");

    std::string version = "unchanged";
    const bool hasVersion = FileUtils::GetTOVRPackageInstalledVersion(version, "");
    qvfuzz::Check(hasVersion == !version.empty());
    std::string location;
    (void)FileUtils::GetTOVRPackageInstalledLocation(location, "");
    (void)FileUtils::GetTOVRPackageSetupDirPath("");

    std::string installerFolder;
    std::string installedVersion;
    if (FileUtils::IsTOVRInstalledOnMachine(installerFolder, installedVersion, "")) {
        qvfuzz::Check(!installedVersion.empty());
        qvfuzz::Check(installerFolder == FileUtils::GetTOVRInstallerLocation(""));
    }
    return 0;
}
