// Installer locations, the installer's configuration files and the detection of an installed
// TOVR installer.
//
// "tovr.conf" and "harbor.conf" are JSON objects in the installer's metadata folder; "tovrver.xml"
// beside them names the installer's folder and version under model/delivery/hxp, either as
// attributes of "hxp" or as its child elements.
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <locale>
#include <set>
#include <vector>

#include <json/json.h>
#include <boost/filesystem/path.hpp>

#include "qv_constants.h"
// The installer's database and registry vocabulary is held once, here.
#include "qv_installer_db_constants.h"

#include "file_system_util.h"
#include "file_utils.h"
#include "json_utils.h"
#include "log_utils.h"
#include "read_regular_file.h"
#include "xml2json.h"

bool InsensitiveCompare::operator()(const std::string& a, const std::string& b) const {
    const std::locale locale;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    std::string lowerA(a);
    std::string lowerB(b);
    for (char& c : lowerA)
        c = ctype.tolower(c);
    for (char& c : lowerB)
        c = ctype.tolower(c);
    return lowerA < lowerB;
}

namespace {

// Font signatures: the first four bytes of a font file read as one little-endian number.
const std::uint32_t OTFTAG = 0x4F54544F;   // "OTTO"
const std::uint32_t T1TAG = 0x31707974;    // "typ1"
const std::uint32_t MACTAG = 0x65757274;   // "true"
const std::uint32_t MORTAG = 0x30726F6D;   // "mor0"
const std::uint32_t TTFTag = 256;          // 0, 1, 0, 0
const std::uint32_t headTag = 0x64616568;  // "head"

// Extensions of colour-profile files; the last object of this file, so the first destroyed.
const std::set<std::string, InsensitiveCompare> colorProfileExtensionList = {".icm", ".csf", ".icc", ".pf"};

}  // namespace

namespace Quorvex {
namespace HXPUtils {

namespace {

const char kTOVRConfFileName[] = "tovr.conf";
const char kHarborConfFileName[] = "harbor.conf";

std::string JoinPath(const std::string& folder, const std::string& name) {
    return (boost::filesystem::path(folder) / name).string();
}

// The member of object called name when it is itself an object; null otherwise. Missing members,
// null, plain texts and repeated elements (arrays) all mean the version file has no usable entry.
const Json::Value* ObjectMember(const Json::Value& object, const std::string& name) {
    if (!object.isObject())
        return nullptr;
    const Json::Value* member = object.find(name.data(), name.data() + name.size());
    if (member == nullptr || !member->isObject())
        return nullptr;
    return member;
}

// Reads the installer's folder and version from "tovrver.xml". Non-zero status when the file
// cannot be read, is malformed, or lacks either text.
HXPStatus ReadTOVRVersionXml(const std::string& versionFilePath, std::string& location, std::string& version,
                             const std::string& logTag) {
    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "ReadTOVRVersionXml", "]");

    // Anything but a regular file (a folder, a named pipe) is unreadable. The converter parses in
    // place: hand it a private, NUL-terminated copy.
    std::string fileText;
    if (!ReadRegularFile(versionFilePath, fileText)) {
        return HXP_STATUS_FILE_OPEN_FAILED;
    }
    std::vector<char> xmlText(fileText.begin(), fileText.end());
    xmlText.push_back('\0');

    std::string jsonText;
    try {
        jsonText = Xml2Json::xml2json(xmlText.data());
    } catch (const std::exception&) {
        // Malformed XML (or nesting too deep to convert) is an unreadable version file.
        return HXP_STATUS_INVALID_SCHEMA;
    }
    if (jsonText.empty()) {
        return HXP_STATUS_FAILED;
    }

    const Json::Value document = JsonUtils::AsJson<std::string>(jsonText, logTag);
    if (document.empty()) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag,
                          "Unable to create Json object. Current json string:", jsonText);
        return HXP_STATUS_INVALID_SCHEMA;
    }

    const Json::Value* model = ObjectMember(document, QvTOVRInstallerConst::kModel);
    const Json::Value* delivery =
        model != nullptr ? ObjectMember(*model, QvTOVRInstallerConst::kDelivery) : nullptr;
    const Json::Value* hxp =
        delivery != nullptr ? ObjectMember(*delivery, QvTOVRInstallerConst::khxp) : nullptr;
    if (hxp == nullptr) {
        return HXP_STATUS_JSON_PARSE_ERROR;
    }

    const std::string readLocation =
        JsonUtils::JsonAs<std::string>((*hxp)[QvTOVRInstallerConst::kLocation], logTag);
    const std::string readVersion =
        JsonUtils::JsonAs<std::string>((*hxp)[QvTOVRInstallerConst::kVersion], logTag);
    if (readLocation.empty()) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "TOVR Install location is missing.");
        return HXP_STATUS_JSON_PARSE_ERROR;
    }
    if (readVersion.empty()) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "TOVR Installer version is missing.");
        return HXP_STATUS_JSON_PARSE_ERROR;
    }
    location = readLocation;
    version = readVersion;
    return HXP_STATUS_SUCCESS;
}

}  // namespace

std::string FileUtils::GetTOVRInstallerLocation(const std::string& logTag) {
    boost::filesystem::path folder(GetUsrLocalDirectory(logTag));
    folder /= QvConst::kQuorvex;
    folder /= QvConst::kTOVRPath;
    folder /= QvConst::kTOVRVersion;
    return folder.string();
}

std::string FileUtils::GetTOVRSetupDirPath(const std::string& logTag) {
    return JoinPath(GetTOVRInstallerLocation(logTag), QvSetup::kSetupDir);
}

std::string FileUtils::GetTOVRMetaDataLocation(const std::string& logTag) {
    boost::filesystem::path folder(GetVarLibDirectory(logTag));
    folder /= QvConst::kQuorvex;
    folder /= QvIMConst::kTOVRDirName;
    return folder.string();
}

std::string FileUtils::GetTOVRPackageConfPath(const std::string& logTag) {
    return JoinPath(GetTOVRMetaDataLocation(logTag), kTOVRConfFileName);
}

std::string FileUtils::GetHarborPackageConfPath(const std::string& logTag) {
    return JoinPath(GetTOVRMetaDataLocation(logTag), kHarborConfFileName);
}

bool FileUtils::GetPropertyOfAnTOVRPackage(const QvConst::TOVRPackageType& packageType,
                                           const std::string& key, std::string& value) {
    const std::string noTag;
    std::string confPath;
    switch (packageType) {
        case QvConst::TOVR:
            confPath = GetTOVRPackageConfPath(noTag);
            break;
        case QvConst::HARBOR:
            confPath = GetHarborPackageConfPath(noTag);
            break;
        default:
            return false;
    }
    if (!FileSystemUtil::IsFileExists(confPath, noTag)) {
        return false;
    }

    // A document the reader could not read whole gives no value, even when it filled part of it.
    bool parsed = false;
    const Json::Value document = JsonUtils::ParseJson(confPath, parsed, noTag);
    if (!parsed || !document.isObject()) {
        value.clear();
        return false;
    }
    value = JsonUtils::JsonAs<std::string>(document[key], noTag);
    return !value.empty();
}

bool FileUtils::GetTOVRPackageProperty(const std::string& key, std::string& value) {
    return GetPropertyOfAnTOVRPackage(QvConst::TOVR, key, value);
}

bool FileUtils::GetHarborPackageProperty(const std::string& key, std::string& value) {
    return GetPropertyOfAnTOVRPackage(QvConst::HARBOR, key, value);
}

bool FileUtils::GetTOVRPackageInstalledVersion(std::string& version, const std::string& /*logTag*/) {
    return GetTOVRPackageProperty(QvConst::kVersionKey, version);
}

bool FileUtils::GetHarborPackageInstalledVersion(std::string& version, const std::string& /*logTag*/) {
    return GetHarborPackageProperty(QvConst::kVersionKey, version);
}

bool FileUtils::GetTOVRPackageInstalledLocation(std::string& location, const std::string& /*logTag*/) {
    return GetTOVRPackageProperty(QvConst::kLocationKey, location);
}

bool FileUtils::GetHarborPackageInstalledLocation(std::string& location, const std::string& /*logTag*/) {
    return GetHarborPackageProperty(QvConst::kLocationKey, location);
}

bool FileUtils::IsHarborPackageInstalledOnMachine(const std::string& logTag) {
    std::string version;
    return GetHarborPackageInstalledVersion(version, logTag);
}

std::string FileUtils::GetTOVRPackageSetupDirPath(const std::string& logTag) {
    std::string location;
    GetTOVRPackageInstalledLocation(location, logTag);
    return JoinPath(location, QvSetup::kSetupDir);
}

bool FileUtils::IsTOVRInstalledOnMachine(std::string& location, std::string& version,
                                         const std::string& logTag) {
    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "IsTOVRInstalledOnMachine", "]");
    const std::string noTag;

    if (GetTOVRPackageInstalledVersion(version, logTag)) {
        // The configuration names a version: only the installer at its fixed place counts.
        const boost::filesystem::path installer = boost::filesystem::path(GetTOVRInstallerLocation(logTag)) /
                                                  QvTOVRInstallerConst::kTOVRInstallerFile;
        if (FileSystemUtil::IsFileExists(installer.string(), noTag)) {
            LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "TOVR is Installed in machine");
            location = installer.parent_path().string();
            return true;
        }
        LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "TOVR is not Installed in machine");
        return false;
    }

    const std::string versionFile = JoinPath(GetTOVRMetaDataLocation(logTag), QvConst::kTOVRVersionXml);
    LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "InstalledTOVRVerFile:", versionFile);
    if (!FileSystemUtil::IsFileExists(versionFile, logTag)) {
        LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "TOVR is not Installed in machine");
        return false;
    }

    std::string readLocation;
    std::string readVersion;
    if (ReadTOVRVersionXml(versionFile, readLocation, readVersion, logTag) != HXP_STATUS_SUCCESS) {
        LogUtils::Logging(LOGLEVEL_ERROR, prefix, logTag, "Error reading the file:", versionFile);
        LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "TOVR is not Installed in machine");
        return false;
    }

    const boost::filesystem::path installer =
        boost::filesystem::path(readLocation) / QvTOVRInstallerConst::kTOVRInstallerFile;
    if (!FileSystemUtil::IsFileExists(installer.string(), logTag)) {
        LogUtils::Logging(LOGLEVEL_ERROR, prefix, logTag, "File not found:", installer.string());
        LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "TOVR is not Installed in machine");
        return false;
    }
    LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "TOVR is Installed in machine");
    location = installer.parent_path().string();
    version = readVersion;
    return true;
}

bool FileUtils::IsFileTypeColorProfile(const std::string& path, const std::string& /*logTag*/) {
    const std::string extension = boost::filesystem::path(path).extension().string();
    return colorProfileExtensionList.count(extension) != 0;
}

}  // namespace HXPUtils
}  // namespace Quorvex
