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
#include <memory>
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
#include "process_utils.h"
#include "read_regular_file.h"
#include "string_utils.h"
#include "version_utils.h"
#include "xml2json.h"

// Orders strings by lowercased copies under the global locale, so ".ICC" and ".icc" compare equal
// and a set using this comparator keeps only one of them. Each call copies and lowercases both
// arguments.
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

// Both files sit directly in the metadata folder; the conf-path getters below join them onto
// GetTOVRMetaDataLocation.
const char kTOVRConfFileName[] = "tovr.conf";
const char kHarborConfFileName[] = "harbor.conf";

// boost::filesystem's / puts one separator between the parts. An empty folder gives just the bare
// name.
std::string JoinPath(const std::string& folder, const std::string& name) {
    return (boost::filesystem::path(folder) / name).string();
}

// The member of object called name when it is itself an object; null otherwise. Missing members,
// null, plain texts and repeated elements (arrays) all mean the version file has no usable entry.
const Json::Value* ObjectMember(const Json::Value& object, const std::string& name) {
    // The object check comes first because jsoncpp's find is meant only for object values.
    if (!object.isObject())
        return nullptr;
    const Json::Value* member = object.find(name.data(), name.data() + name.size());
    if (member == nullptr || !member->isObject())
        return nullptr;
    return member;
}

// True when some object of the JSON text names a member twice (or the text is no JSON at all).
bool HasDuplicateMembers(const std::string& jsonText) {
    // With rejectDupKeys set, this reader fails on a repeated member name. Only the success flag
    // is used and the parsed value is thrown away. Example: {"a":1,"a":2} gives true.
    Json::CharReaderBuilder builder;
    builder.settings_["rejectDupKeys"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value ignored;
    std::string errors;
    return !reader->parse(jsonText.data(), jsonText.data() + jsonText.size(), &ignored, &errors);
}

// Reads the installer's folder and version from "tovrver.xml". Non-zero status when the file
// cannot be read, is malformed, or lacks either text.
HXPStatus ReadTOVRVersionXml(const std::string& versionFilePath, std::string& location, std::string& version,
                             const std::string& logTag) {
    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "ReadTOVRVersionXml", "]");

    // Anything but a regular file (a folder, a named pipe) is unreadable. The converter parses in
    // place: hand it a private, NUL-terminated copy.
    std::string fileText;
    // Each status tells a different case apart: an unreadable file gives FILE_OPEN_FAILED,
    // malformed or ambiguous content gives INVALID_SCHEMA, and missing entries give
    // JSON_PARSE_ERROR.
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
    // An empty conversion result gives a general failure, kept apart from the malformed-XML
    // status.
    if (jsonText.empty()) {
        return HXP_STATUS_FAILED;
    }

    // A name given twice (an attribute repeated, or given both as attribute and as element) makes
    // the file ambiguous: which installer it names must not depend on which copy a reader keeps.
    if (HasDuplicateMembers(jsonText)) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "Duplicated value in the version file.");
        return HXP_STATUS_INVALID_SCHEMA;
    }

    // An empty value covers both a text that does not parse and a document with no members.
    const Json::Value document = JsonUtils::AsJson<std::string>(jsonText, logTag);
    if (document.empty()) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag,
                          "Unable to create Json object. Current json string:", jsonText);
        return HXP_STATUS_INVALID_SCHEMA;
    }

    // Each level must be an object, and the chain stops at the first level that is missing or not
    // an object. An hxp element given twice converts to an array and is therefore reported as
    // missing.
    const Json::Value* model = ObjectMember(document, QvTOVRInstallerConst::kModel);
    const Json::Value* delivery =
        model != nullptr ? ObjectMember(*model, QvTOVRInstallerConst::kDelivery) : nullptr;
    const Json::Value* hxp =
        delivery != nullptr ? ObjectMember(*delivery, QvTOVRInstallerConst::khxp) : nullptr;
    if (hxp == nullptr) {
        return HXP_STATUS_JSON_PARSE_ERROR;
    }

    // The const operator[] adds nothing to hxp; a missing name reads as a null value.
    const std::string readLocation =
        JsonUtils::JsonAs<std::string>((*hxp)[QvTOVRInstallerConst::kLocation], logTag);
    const std::string readVersion =
        JsonUtils::JsonAs<std::string>((*hxp)[QvTOVRInstallerConst::kVersion], logTag);
    // Location is checked before version, and both are checked before the absolute test, so
    // readLocation[0] is only read on a non-empty string.
    if (readLocation.empty()) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "TOVR Install location is missing.");
        return HXP_STATUS_JSON_PARSE_ERROR;
    }
    if (readVersion.empty()) {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag, "TOVR Installer version is missing.");
        return HXP_STATUS_JSON_PARSE_ERROR;
    }
    // The installer is started from this folder as root: a relative one would depend on the
    // working folder of whoever starts the launcher.
    if (readLocation[0] != '/') {
        LogUtils::Logging(LOGLEVEL_WARNING, prefix, logTag,
                          "TOVR Install location is not absolute:", readLocation);
        return HXP_STATUS_JSON_PARSE_ERROR;
    }
    // The outputs are written only on full success; after any failure the caller's strings keep
    // their earlier contents.
    location = readLocation;
    version = readVersion;
    return HXP_STATUS_SUCCESS;
}

}  // namespace

std::string FileUtils::GetTOVRInstallerLocation(const std::string& logTag) {
    // The fixed installer folder is /usr/local, then the Quorvex, TOVR path and TOVR version
    // names, one path level each.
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
    // The metadata folder under /var/lib. The conf files, the version XML and the backup folders
    // all hang below it.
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
    // An empty tag is passed to every helper here, so their log lines carry no caller tag.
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
    // A missing conf file returns false and leaves value untouched. A document that does not parse
    // instead clears value.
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
    // A key missing from the object still gives false, since only a non-empty value counts as
    // found.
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

// Installed here means harbor.conf exists, parses as an object and holds a non-empty version.
bool FileUtils::IsHarborPackageInstalledOnMachine(const std::string& logTag) {
    std::string version;
    return GetHarborPackageInstalledVersion(version, logTag);
}

std::string FileUtils::GetTOVRPackageSetupDirPath(const std::string& logTag) {
    std::string location;
    // The status is ignored. When no location is configured, location stays empty and the result
    // is just the setup folder name with no parent.
    GetTOVRPackageInstalledLocation(location, logTag);
    return JoinPath(location, QvSetup::kSetupDir);
}

bool FileUtils::IsTOVRInstalledOnMachine(std::string& location, std::string& version,
                                         const std::string& logTag) {
    const std::string prefix = UtilsLogStatementManager::LogStatement("[", "IsTOVRInstalledOnMachine", "]");
    const std::string noTag;

    // The conf file wins over the version XML. Once it names a version, the XML is never read,
    // even when the installer file is absent.
    if (GetTOVRPackageInstalledVersion(version, logTag)) {
        // The configuration names a version: only the installer at its fixed place counts.
        const boost::filesystem::path installer = boost::filesystem::path(GetTOVRInstallerLocation(logTag)) /
                                                  QvTOVRInstallerConst::kTOVRInstallerFile;
        if (FileSystemUtil::IsFileExists(installer.string(), noTag)) {
            LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "TOVR is Installed in machine");
            // location becomes the folder that holds the installer file, and version keeps the
            // value read from the conf file. On the false return below, version also still holds
            // that configured value.
            location = installer.parent_path().string();
            return true;
        }
        LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "TOVR is not Installed in machine");
        return false;
    }

    // This is the fallback when tovr.conf gives no version: the version XML in the metadata folder
    // names both the folder and the version.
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

    // Unlike the conf path, this looks for the installer in the folder the XML names, which
    // ReadTOVRVersionXml has already required to be absolute.
    const boost::filesystem::path installer =
        boost::filesystem::path(readLocation) / QvTOVRInstallerConst::kTOVRInstallerFile;
    if (!FileSystemUtil::IsFileExists(installer.string(), logTag)) {
        LogUtils::Logging(LOGLEVEL_ERROR, prefix, logTag, "File not found:", installer.string());
        LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "TOVR is not Installed in machine");
        return false;
    }
    LogUtils::Logging(LOGLEVEL_DEBUG, prefix, logTag, "TOVR is Installed in machine");
    location = installer.parent_path().string();
    // Location and version are both taken from the XML only on this path.
    version = readVersion;
    return true;
}

bool FileUtils::IsFileTypeColorProfile(const std::string& path, const std::string& /*logTag*/) {
    // extension() keeps the dot and takes only the last one: "a.tar.ICC" gives ".ICC", which the
    // case-insensitive set matches. A name with no dot gives an empty text, which is never in the
    // set.
    const std::string extension = boost::filesystem::path(path).extension().string();
    return colorProfileExtensionList.count(extension) != 0;
}

// ---- Virtual operations ------------------------------------------------------------------------

int FileUtils::FileSearch(const std::string& /*text*/, std::string& /*output*/,
                          const std::string& /*logTag*/) {
    return 0;
}

std::string FileUtils::GetPackageBackupLocation(const std::string& /*logTag*/) {
    // The tag is not passed on. Package backups sit under the metadata folder's IM directory.
    return (boost::filesystem::path(GetTOVRMetaDataLocation(std::string())) / QvIMConst::kIMDirName /
            QvIMConst::kBackups)
        .string();
}

std::string FileUtils::GetPackageBackupLocation(const std::string& logTag, const std::string& packageFolder) {
    // Appends one package folder to the backup root above.
    return (boost::filesystem::path(GetPackageBackupLocation(logTag)) / packageFolder).string();
}

// ---- File types and versions --------------------------------------------------------------------

namespace {

// Writes the prefix into the caller's storage and returns a pointer into it, so the pointer is
// valid only while storage lives and is not changed.
const char* FileUtilsPrefix(const char* label, std::string& storage) {
    storage = UtilsLogStatementManager::LogStatement("[", label, "]");
    return storage.c_str();
}

// The "[label]" prefix is built in a local string that outlives the Logging call it is passed to.
template <typename... Pieces>
void LogReader(LOGLEVEL level, const char* label, const std::string& logTag, const Pieces&... pieces) {
    std::string prefix;
    LogUtils::Logging(level, FileUtilsPrefix(label, prefix), logTag, pieces...);
}

// Different lengths fail at once. Otherwise each pair of characters is compared after uppercasing
// under the global locale, so "FONTS" matches "fonts".
bool EqualsIgnoringCase(const std::string& text, const char* word) {
    const std::string other(word);
    if (text.size() != other.size()) {
        return false;
    }
    const std::locale locale;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ctype.toupper(text[i]) != ctype.toupper(other[i])) {
            return false;
        }
    }
    return true;
}

// Reading through unsigned char makes bytes of 0x80 and above give 128 to 255 rather than negative
// numbers.
unsigned int Byte(const std::vector<char>& buffer, std::size_t at) {
    return static_cast<unsigned char>(buffer[at]);
}

// Example: bytes 0x01, 0x02 give 258. No bounds are checked here; every caller first checks that
// the buffer is long enough.
unsigned int BigEndian16(const std::vector<char>& buffer, std::size_t at) {
    return (Byte(buffer, at) << 8) | Byte(buffer, at + 1);
}

std::uint32_t BigEndian32(const std::vector<char>& buffer, std::size_t at) {
    return (static_cast<std::uint32_t>(BigEndian16(buffer, at)) << 16) | BigEndian16(buffer, at + 2);
}

// Example: bytes 01 02 03 04 give 0x04030201.
std::uint32_t LittleEndian32(const std::vector<char>& buffer, std::size_t at) {
    return Byte(buffer, at) | (Byte(buffer, at + 1) << 8) | (Byte(buffer, at + 2) << 16) |
           (static_cast<std::uint32_t>(Byte(buffer, at + 3)) << 24);
}

// Tests the six C white-space characters directly, so the result does not depend on the global
// locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Finds the first "/CMapVersion", white space, a number, ".", up to two more numbers each after an
// optional ".", white space and "def" in data, and gives its four number texts (the last two may be
// empty). Every digit-and-dot run after the first "." is taken whole, so the match is decided in
// one pass over the text.
bool FindCMapVersion(const char* data, std::size_t size, std::string groups[4]) {
    // After each miss the search restarts one byte past the previous hit, so a later
    // "/CMapVersion" is still tried.
    static const char kKey[] = "/CMapVersion";
    const std::size_t keySize = sizeof kKey - 1;
    const std::string text(data, size);
    for (std::size_t at = text.find(kKey); at != std::string::npos; at = text.find(kKey, at + 1)) {
        std::size_t q = at + keySize;
        const std::size_t spaceStart = q;
        while (q < size && IsSpace(data[q])) {
            ++q;
        }
        // At least one white-space character must follow the key.
        if (q == spaceStart) {
            continue;
        }
        const std::size_t first = q;
        while (q < size && IsDigit(data[q])) {
            ++q;
        }
        // The first number needs at least one digit and must be followed by a dot.
        if (q == first || q >= size || data[q] != '.') {
            continue;
        }
        ++q;
        const std::size_t rest = q;
        int dots = 0;
        while (q < size && (IsDigit(data[q]) || data[q] == '.')) {
            dots += data[q] == '.' ? 1 : 0;
            ++q;
        }
        // The run after the dot must start with a digit and may hold at most two more dots, which
        // gives at most four numbers.
        if (q == rest || !IsDigit(data[rest]) || dots > 2) {
            continue;
        }
        const std::size_t restEnd = q;
        while (q < size && IsSpace(data[q])) {
            ++q;
        }
        // At least one white-space character must come before "def". Checking size - q first keeps
        // "def" inside the searched bytes.
        if (q == restEnd || size - q < 3 || text.compare(q, 3, "def") != 0) {
            continue;
        }
        // The first number leaves out the dot at rest - 1. Worked: "/CMapVersion 1.2.3 def" gives
        // "1", "2", "3", "" and "/CMapVersion 10.001 def" gives "10", "001", "", "".
        groups[0] = text.substr(first, rest - 1 - first);
        std::size_t p = rest;
        for (int group = 1; group < 4; ++group) {
            // Groups two and three each skip one dot before their digits. Group one starts at
            // rest, which is known to be a digit.
            if (group > 1 && p < restEnd && data[p] == '.') {
                ++p;
            }
            const std::size_t start = p;
            while (p < restEnd && IsDigit(data[p])) {
                ++p;
            }
            groups[group] = text.substr(start, p - start);
        }
        return true;
    }
    return false;
}

}  // namespace

FileType FileUtils::GetFileType(const std::string& path, const std::string& logTag) {
    // The extension wins over the folder, so "/x/Fonts/a.icc" is a colour profile. Otherwise only
    // the name of the immediate parent folder decides, ignoring case.
    if (IsFileTypeColorProfile(path, logTag)) {
        return FILE_TYPE_COLOR_PROFILE;
    }
    const std::string folder = boost::filesystem::path(path).parent_path().filename().string();
    if (EqualsIgnoringCase(folder, "Fonts")) {
        return FILE_TYPE_FONT;
    }
    if (EqualsIgnoringCase(folder, "CMap")) {
        return FILE_TYPE_CMAP;
    }
    if (EqualsIgnoringCase(folder, "icu")) {
        return FILE_TYPE_ICU;
    }
    return FILE_TYPE_OTHER;
}

std::string FileUtils::GetFileVersion(const std::string& path, const std::string& logTag) {
    // Types without a reader, and every failed read, give an empty version; the reader's status is
    // not passed on.
    const FileType type = GetFileType(path, logTag);
    std::string version;
    HXPStatus status = HXP_STATUS_FAILED;
    switch (type) {
        case FILE_TYPE_OTHER:
            return std::string();
        case FILE_TYPE_FONT:
            status = GetFontVersion(path, version, logTag);
            break;
        case FILE_TYPE_COLOR_PROFILE:
            status = GetColorProfileVersion(path, version, logTag);
            break;
        case FILE_TYPE_ICU:
            status = GetICUFileVersion(path, version, logTag);
            break;
        case FILE_TYPE_CMAP:
            status = GetCMAPFileVersion(path, version, logTag);
            break;
        default:
            LogReader(LOGLEVEL_WARNING, "GetFileVersion", logTag, "File type:", static_cast<int>(type),
                      "for path:", path, "is not supported");
            return QvConst::kEmptyString;
    }
    return status == HXP_STATUS_SUCCESS ? version : QvConst::kEmptyString;
}

HXPStatus FileUtils::GetFontVersion(const std::string& path, std::string& version,
                                    const std::string& logTag) {
    const char* label = "GetFontVersion";
    // Only the first 8192 bytes are loaded at first. More is read only when the head table ends
    // beyond them.
    const unsigned long kFirstBytes = 8192;
    std::vector<char> buffer;
    HXPStatus status = FileSystemUtil::LoadContentOfFileAtPath(path, kFirstBytes, buffer, logTag);
    // A failed load that still filled some bytes returns its status. A failed load with nothing
    // read falls through and is reported as a corrupted font below.
    if (status != HXP_STATUS_SUCCESS && !buffer.empty()) {
        return status;
    }
    // A file too short for a signature is as good as empty.
    if (buffer.size() < 4) {
        LogReader(LOGLEVEL_DEBUG, label, logTag, "Font file:", path, "is found as corrupted");
        return HXP_STATUS_FONT_FILE_CORRUPTED;
    }
    // The first four bytes are read little-endian to match the tag constants above.
    const std::uint32_t signature = LittleEndian32(buffer, 0);
    if (signature != OTFTAG && signature != T1TAG && signature != MACTAG && signature != MORTAG &&
        signature != TTFTag) {
        LogReader(LOGLEVEL_DEBUG, label, logTag, "The signature (", static_cast<unsigned int>(signature),
                  ") of current font (", path, ") is not supported");
        return HXP_STATUS_FONT_NOT_SUPPORTED;
    }
    // The table count is big-endian at bytes 4 and 5. The 16-byte table records start at byte 12,
    // each holding its tag first, its offset at +8 and its length at +12.
    const unsigned int tableCount = buffer.size() >= 6 ? BigEndian16(buffer, 4) : 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // Only records that lie wholly within the loaded bytes are read.
    for (unsigned int i = 0; i < tableCount; ++i) {
        const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
        if (record + 16 > buffer.size()) {
            break;
        }
        if (LittleEndian32(buffer, record) == headTag) {
            offset = BigEndian32(buffer, record + 8);
            // Only the low 16 bits of the length are kept, so a head table is taken as at most
            // 65535 bytes long.
            length = BigEndian32(buffer, record + 12) & 0xFFFFu;
            break;
        }
    }
    // An offset of 0 covers both a missing head record and one that points at the file start; both
    // are reported as missing.
    if (offset == 0) {
        LogReader(LOGLEVEL_DEBUG, label, logTag, "Header information is missing in font file:", path,
                  "is found as corrupted");
        return HXP_STATUS_FONT_HEADER_MISSING;
    }
    const std::uint64_t end = offset + length;
    // Example: offset 9000 and length 54 give an end of 9054, past 8192, so the first 9054 bytes
    // are loaded again. An end within 8192 reuses the bytes already loaded.
    if (end > kFirstBytes) {
        status =
            FileSystemUtil::LoadContentOfFileAtPath(path, static_cast<unsigned long>(end), buffer, logTag);
        if (status != HXP_STATUS_SUCCESS) {
            return status;
        }
        if (buffer.size() < end) {
            LogReader(LOGLEVEL_DEBUG, label, logTag, "Unable to read head table in font file:", path);
            return HXP_STATUS_FONT_FILE_CORRUPTED;
        }
    }
    // The version needs bytes offset+4 through offset+7, so at least offset+8 bytes must be
    // present.
    if (buffer.size() < offset + 8) {
        LogReader(LOGLEVEL_DEBUG, label, logTag, "Unable to read head table in font file:", path);
        return HXP_STATUS_FONT_FILE_CORRUPTED;
    }
    const unsigned int major = BigEndian16(buffer, static_cast<std::size_t>(offset) + 4);
    // The 16-bit fraction is scaled to thousandths and rounded. 0x8000 gives 32768 * 1000 / 65536
    // = 500, so a major of 2 yields {2, 500}; 0x0001 gives about 0.015, which rounds to 0.
    float fraction = static_cast<float>(BigEndian16(buffer, static_cast<std::size_t>(offset) + 6));
    fraction = fraction * 1000.0f;
    fraction = fraction * (1.0f / 65536.0f);
    const unsigned int minor = static_cast<unsigned int>(static_cast<double>(fraction) + 0.5);
    version = VersionUtils::CreateVersionString({major, minor}, logTag);
    return HXP_STATUS_SUCCESS;
}

HXPStatus FileUtils::GetColorProfileVersion(const std::string& path, std::string& version,
                                            const std::string& logTag) {
    // A path without a colour-profile extension is refused, even when this is called directly.
    if (!IsFileTypeColorProfile(path, logTag)) {
        return HXP_STATUS_BAD_ARGS;
    }
    std::vector<char> buffer;
    const HXPStatus status = FileSystemUtil::LoadContentOfFileAtPath(path, 1024, buffer, logTag);
    // As with fonts, an empty buffer is reported as corrupted, even when the load also failed.
    if (status != HXP_STATUS_SUCCESS && !buffer.empty()) {
        return status;
    }
    if (buffer.empty()) {
        LogReader(LOGLEVEL_DEBUG, "GetColorProfileVersion", logTag, "Color Profile file:", path,
                  "is found as corrupted");
        return HXP_STATUS_COLOR_PROFILE_CORRUPTED;
    }
    // A non-empty header shorter than 36 bytes fails plainly, without the corrupted status.
    if (buffer.size() < 36) {
        return HXP_STATUS_FAILED;
    }
    // Six big-endian 16-bit numbers sit at bytes 24 to 35: year, month and day, then three more
    // that are folded into one count.
    const unsigned int year = BigEndian16(buffer, 24);
    const unsigned int month = BigEndian16(buffer, 26);
    const unsigned int day = BigEndian16(buffer, 28);
    // The count is the fourth number times 60, plus the fifth, plus the sixth plus one divided by
    // 60 in whole numbers. Example: 13, 45, 59 give 780 + 45 + 1 = 826, while 13, 45, 30 give 825.
    const unsigned int minutes =
        BigEndian16(buffer, 30) * 60 + BigEndian16(buffer, 32) + (BigEndian16(buffer, 34) + 1) / 60;
    version = VersionUtils::CreateVersionString({year, month, day, minutes}, logTag);
    return HXP_STATUS_SUCCESS;
}

HXPStatus FileUtils::GetICUFileVersion(const std::string& path, std::string& version,
                                       const std::string& logTag) {
    std::vector<char> buffer;
    const HXPStatus status = FileSystemUtil::LoadContentOfFileAtPath(path, 4096, buffer, logTag);
    // Unlike the font, colour-profile and CMap readers, this returns any load failure, even when
    // some bytes were read.
    if (status != HXP_STATUS_SUCCESS) {
        return status;
    }
    if (buffer.size() < 25) {
        return HXP_STATUS_FAILED;
    }
    // The four-character tag sits at bytes 12 to 15; only the two tags below are recognised.
    const std::string tag(buffer.data() + 12, 4);
    if (tag == "cnvt" || tag == "CmnD") {
        // Each group of four bytes is folded as if each byte were one decimal digit, so bytes 6,
        // 1, 0, 0 give 6100. Bytes above 9 carry into higher places: 1, 12, 0, 0 gives 2200.
        const unsigned int format =
            Byte(buffer, 16) * 1000 + Byte(buffer, 17) * 100 + Byte(buffer, 18) * 10 + Byte(buffer, 19);
        const unsigned int data =
            Byte(buffer, 20) * 1000 + Byte(buffer, 21) * 100 + Byte(buffer, 22) * 10 + Byte(buffer, 23);
        version = VersionUtils::CreateVersionString({format, data}, logTag);
        return HXP_STATUS_SUCCESS;
    }
    LogReader(LOGLEVEL_DEBUG, "GetICUFileVersion", logTag, "Unable to recognize ICU file:", path);
    return HXP_STATUS_ICU_FILE_NOT_RECOGNIZED;
}

HXPStatus FileUtils::GetCMAPFileVersion(const std::string& path, std::string& version,
                                        const std::string& logTag) {
    std::vector<char> buffer;
    // Both "begincmap" and the version must appear within the first 8192 bytes.
    const HXPStatus status = FileSystemUtil::LoadContentOfFileAtPath(path, 8192, buffer, logTag);
    if (status != HXP_STATUS_SUCCESS && !buffer.empty()) {
        return status;
    }
    if (buffer.empty()) {
        LogReader(LOGLEVEL_DEBUG, "GetCMAPFileVersion", logTag, "CMap file:", path, "is found as corrupted");
        return HXP_STATUS_CMAP_FILE_CORRUPTED;
    }
    // The marker is searched for in every loaded byte.
    if (std::string(buffer.data(), buffer.size()).find("begincmap") == std::string::npos) {
        return HXP_STATUS_FAILED;
    }
    // The last loaded byte is not searched.
    std::string groups[4];
    if (!FindCMapVersion(buffer.data(), buffer.size() - 1, groups)) {
        return HXP_STATUS_FAILED;
    }
    // All numbers start at 0. The loop stops at the first group StringToInt rejects, so that group
    // and every later one stay 0 while earlier ones keep their values.
    std::vector<unsigned int> numbers(4, 0);
    for (int i = 0; i < 4; ++i) {
        int number = 0;
        if (!StringUtils::StringToInt(groups[i], number, logTag)) {
            break;
        }
        numbers[static_cast<std::size_t>(i)] = static_cast<unsigned int>(number);
    }
    version = VersionUtils::CreateVersionString(numbers, logTag);
    return HXP_STATUS_SUCCESS;
}

// ---- Backups and work sizing --------------------------------------------------------------------

std::string FileUtils::GetTOVRBackupsLocation(const std::string& logTag) {
    // Backups of TOVR itself live under the metadata folder's own metadata subfolder.
    // GetPackageBackupLocation uses the IM subfolder instead.
    return (boost::filesystem::path(GetTOVRMetaDataLocation(logTag)) / QvIMConst::kTOVRMetaDataDirName /
            QvIMConst::kBackups)
        .string();
}

// The QvIX folder shares the same metadata subfolder as the TOVR backups.
std::string FileUtils::GetQvIXMetaDataLocation(const std::string& logTag) {
    return (boost::filesystem::path(GetTOVRMetaDataLocation(logTag)) / QvIMConst::kTOVRMetaDataDirName /
            QvIMConst::kTOVRQvIXDirName)
        .string();
}

EntityBatch FileUtils::GetMaxThreadsAndBatchSizePerRequest(const EntityBatch& batch,
                                                           const unsigned int entityCount,
                                                           const std::string& /*logTag*/) {
    EntityBatch scaled = batch;
    // A batch not marked for scaling is returned exactly as given.
    if (!scaled.scaleToSystem) {
        return scaled;
    }
    const unsigned int budget = static_cast<unsigned int>(ProcessUtils::GetMaxThreadCountForSystem());
    // Scaling happens only when two rounds of the current batches cannot cover entityCount and the
    // thread count is below the system budget. Example: batch 50, 2 threads, budget 8 and 1000
    // entities give 200 < 1000, so batchSize becomes 50 + 6 * 100 = 650 and threadCount becomes 8.
    if (2u * scaled.batchSize * scaled.threadCount < entityCount && scaled.threadCount < budget) {
        scaled.batchSize += (budget - scaled.threadCount) * 100u;
        scaled.threadCount = budget;
    }
    return scaled;
}

unsigned int FileUtils::GetMaxExtractionThreadCount(const EntityBatch& batch, const unsigned int entityCount,
                                                    const std::string& logTag) {
    const EntityBatch scaled = GetMaxThreadsAndBatchSizePerRequest(batch, entityCount, logTag);
    // A batch size of 0 would divide by zero; it counts as batches of one.
    const unsigned int batchSize = scaled.batchSize != 0 ? scaled.batchSize : 1u;
    // Example: 1000 entities in batches of 650 give 1001 / 650 = 1 batch.
    const unsigned int batches = (entityCount + 1u) / batchSize;
    // More batches than threads are capped at the thread count.
    if (batches > scaled.threadCount) {
        return scaled.threadCount;
    }
    if (entityCount == 1) {
        return 1;
    }
    // Two or more entities that fit in one batch still get two threads, so the 1000 entities above
    // in 1 batch return 2.
    if (entityCount >= 2 && batches <= 1) {
        return 2;
    }
    // Otherwise there is one thread per batch: 2000 entities in batches of 650 give 2001 / 650 =
    // 3.
    return batches;
}

unsigned int FileUtils::GetMaxExtractionThreadCount(const EntityBatch& batch, const unsigned int entityCount,
                                                    unsigned int& batchSize, unsigned int& passThroughValue,
                                                    const std::string& logTag) {
    const EntityBatch scaled = GetMaxThreadsAndBatchSizePerRequest(batch, entityCount, logTag);
    // The inner call scales the already scaled batch again. With the same budget this changes
    // nothing, since either the condition was false or threadCount now equals the budget.
    const unsigned int threads = GetMaxExtractionThreadCount(scaled, entityCount, logTag);
    passThroughValue = scaled.passThroughValue;
    unsigned int result = 0;
    // Between 2 and 2 * batchSize - 1 entities are split into two halves, rounded up. Example: 9
    // entities with batch 10 give a batchSize of 5 and, since 5 <= 5, one thread; 30 entities with
    // batch 20 give 15 and the computed thread count.
    if (1 < entityCount && entityCount < 2u * scaled.batchSize) {
        batchSize = (entityCount + 1u) / 2u;
        result = batchSize <= 5 ? 1 : threads;
    } else if (entityCount == 1) {
        batchSize = 1;
        result = 1;
    } else {
        // This branch is also reached with 0 entities, which keep the scaled batch size.
        batchSize = scaled.batchSize;
        // A batch size of 5 or less always runs on one thread.
        result = batchSize <= 5 ? 1 : threads;
    }
    LogReader(LOGLEVEL_INFO, "GetMaxExtractionThreadCount", logTag, "Threads Allocated:", result,
              "BatchSize:", batchSize);
    return result;
}

}  // namespace HXPUtils
}  // namespace Quorvex
