// The installer's version file "tovrver.xml", read when "tovr.conf" names no version: the file is
// converted to JSON and the installer's folder and version are taken from model/delivery/hxp.
#include <cstddef>
#include <cstdint>
#include <string>

#include "file_utils.h"
#include "fuzz_support.h"

namespace {

std::string versionFile;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qvfuzz::EnterPrivateFolders();
    using Quorvex::HXPUtils::FileUtils;
    const std::string metaData = FileUtils::GetTOVRMetaDataLocation("");
    qvfuzz::MakeFolders(metaData);
    // An installer the version file can name (its folder is in the dictionary).
    const std::string installerFolder = FileUtils::GetTOVRInstallerLocation("");
    qvfuzz::MakeFolders(installerFolder);
    qvfuzz::WriteFileOrDie(installerFolder + "/Installer", reinterpret_cast<const uint8_t*>("#!/bin/sh\n"),
                           10);
    versionFile = metaData + "/tovrver.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Quorvex::HXPUtils::FileUtils;
    qvfuzz::WriteFileOrDie(versionFile, data, size);
    std::string location = "unchanged";
    std::string version;
    if (FileUtils::IsTOVRInstalledOnMachine(location, version, "")) {
        qvfuzz::Check(!version.empty());
        // The installer is started from there: only a folder given from "/" is accepted.
        qvfuzz::Check(!location.empty() && location[0] == '/');
    } else {
        qvfuzz::Check(location == "unchanged");
    }
    return 0;
}
