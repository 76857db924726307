// Shared constants of the launcher and the HXP utility library.
//
// Every object here is a namespace-scope constant with internal linkage, so each source file that
// includes this header builds its own copy during its static initialisation, in declaration
// order. Composed constants copy texts declared before them: keep the order.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// Outcome of an operation of the delivery framework. Each group of statuses owns its own range of
// numbers; functions also pass these values around as plain int.
enum HXPStatus : std::int32_t {
    // Zero, so a status used as a truth value is false exactly on success. Because the underlying
    // type is fixed to std::int32_t, casting any int in that range to HXPStatus is valid C++ even
    // when the number names no status.
    HXP_STATUS_SUCCESS = 0,
    HXP_STATUS_NOT_IMPLEMENTED = 1,
    HXP_STATUS_FAILED = 2,
    HXP_STATUS_INVALID_ID = 3,
    HXP_STATUS_BAD_ARGS = 4,
    HXP_STATUS_FILE_NOT_FOUND = 5,
    HXP_STATUS_NOT_FOUND = 6,
    HXP_STATUS_INVALID_SCHEMA = 7,
    HXP_STATUS_INVALID_MANIFEST = 8,
    HXP_STATUS_INVALID_TYPE = 9,
    HXP_STATUS_ANOTHER_INSTALL_IN_PROGRESS = 10,
    HXP_STATUS_INTERNAL_ERROR = 11,
    HXP_STATUS_ACTION_INTERRUPTED = 12,
    HXP_STATUS_CANCEL = 13,
    HXP_STATUS_ROLLBACK_IN_PROGRESS = 14,
    HXP_STATUS_INVALID_DIGITAL_SIGNATURE = 15,
    HXP_STATUS_CANCEL_DISABLED = 16,
    HXP_STATUS_USER_EXIT = 17,
    HXP_STATUS_CANCEL_IN_PROGRESS = 18,
    HXP_STATUS_UP_TO_DATE = 19,
    HXP_STATUS_PLUGIN_MANAGER_INSTANCE_NOT_FOUND = 20,
    HXP_STATUS_DB_MANAGER_INSTANCE_NOT_FOUND = 21,
    HXP_STATUS_INVALID_INSTALL_LOCATION = 22,
    // The general group stops at 23 here and goes on at 27. So 24, 25 and 26 name no status and
    // have no entry in kHXPStatusMap: find on a status cast from 25 returns end(), and at() throws
    // std::out_of_range.
    HXP_STATUS_PATH_IS_DIRECTORY = 23,
    HXP_STATUS_USER_CANCELLED = 27,
    // The database group runs without a gap from 100 through 130. Any int in that closed range
    // names exactly one of these statuses and has a printable name in kHXPStatusMap.
    HXP_STATUS_DB_RECORD_NOT_FOUND = 100,
    HXP_STATUS_DB_ERROR = 101,
    HXP_STATUS_DB_INTERNAL = 102,
    HXP_STATUS_DB_PERM = 103,
    HXP_STATUS_DB_ABORT = 104,
    HXP_STATUS_DB_BUSY = 105,
    HXP_STATUS_DB_LOCKED = 106,
    HXP_STATUS_DB_NOMEM = 107,
    HXP_STATUS_DB_READONL = 108,
    HXP_STATUS_DB_INTERRUPT = 109,
    HXP_STATUS_DB_IOERR = 110,
    HXP_STATUS_DB_CORRUPT = 111,
    HXP_STATUS_DB_NOTFOUND = 112,
    HXP_STATUS_DB_FULL = 113,
    HXP_STATUS_DB_CANTOPEN = 114,
    HXP_STATUS_DB_PROTOCOL = 115,
    HXP_STATUS_DB_EMPTY = 116,
    HXP_STATUS_DB_SCHEMA = 117,
    HXP_STATUS_DB_TOOBIG = 118,
    HXP_STATUS_DB_CONSTRAINT = 119,
    HXP_STATUS_DB_MISMATCH = 120,
    HXP_STATUS_DB_MISUSE = 121,
    HXP_STATUS_DB_NOLFS = 122,
    HXP_STATUS_DB_AUTH = 123,
    HXP_STATUS_DB_FORMAT = 124,
    HXP_STATUS_DB_RANGE = 125,
    HXP_STATUS_DB_NOTADB = 126,
    HXP_STATUS_DB_INTERNAL_ERROR = 127,
    HXP_STATUS_DB_NOT_INITIALIZED = 128,
    HXP_STATUS_DB_HIGHER_VERSION_EXISTS = 129,
    HXP_STATUS_DB_NO_HIGHER_VERSION_EXISTS = 130,
    // The JSON group holds only 200 through 204, so 205 to 299 name nothing.
    HXP_STATUS_JSON_KEY_NOT_FOUND = 200,
    HXP_STATUS_JSON_CONVERSION_ERROR = 201,
    HXP_STATUS_JSON_PARSE_ERROR = 202,
    HXP_STATUS_JSON_ARRAY_EXPECTED = 203,
    HXP_STATUS_JSON_NULL_VALUE = 204,
    // This group starts at 301, not 300. Nothing names 300, and a cast from 300 finds no entry in
    // kHXPStatusMap.
    HXP_STATUS_CE_INCORRECT_CONDITION_SYNTAX = 301,
    HXP_STATUS_CE_INCORRECT_NO_OF_OPERANDS = 302,
    HXP_STATUS_CE_DATA_CONVERSION_FAILURE = 303,
    HXP_STATUS_CE_DIVIDE_BY_ZERO = 304,
    HXP_STATUS_CE_MISMATCHING_PROPERTY_SYMBOL = 305,
    HXP_STATUS_CE_PROPERTY_DOES_NOT_EXIST = 306,
    HXP_STATUS_CE_EMPTY_CONDITION = 307,
    HXP_STATUS_CE_INCORRECT_ESCAPING = 308,
    // The manifest resource group runs from 350 through 355. Its last member concerns a parent
    // manifest rather than resources, but it shares the same range.
    HXP_STATUS_MANIFEST_UNABLE_TO_PARSE_RESOURCES = 350,
    HXP_STATUS_MANIFEST_RESOURCE_FILE_NOT_FOUND = 351,
    HXP_STATUS_MANIFEST_INVALID_LANAGUAGE_CODE = 352,
    HXP_STATUS_MANIFEST_RESOURCE_LIST_EMPTY = 353,
    HXP_STATUS_MANIFEST_PARSER_NOT_FOUND = 354,
    HXP_STATUS_PARENT_MANIFEST_NOT_FOUND = 355,
    // File and library statuses run from 450 through 454. Both 453 here and 550 below name a
    // failed library load in different groups, so a test for one value does not catch the other.
    HXP_STATUS_INVALID_FILE_PATH = 450,
    HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER = 451,
    HXP_STATUS_PATH_ALREADY_EXISTS = 452,
    HXP_STATUS_FAILED_TO_LOAD_LIB = 453,
    HXP_STATUS_FILE_OPEN_FAILED = 454,
    // The deployment group covers 550 to 557 and then 560 and 561. Nothing names 558 or 559.
    HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_LIB = 550,
    HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_SCHEMA = 551,
    HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_MANIFEST = 552,
    HXP_STATUS_DEPLOYMENT_FAIL_TO_VALIDATE_MANIFEST = 553,
    HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_LOGGING_SETTINGS = 554,
    HXP_STATUS_DEPLOYMENT_FAIL_TO_CHECK_EULA = 555,
    HXP_STATUS_DEPLOYMENT_FAIL_TO_CHECK_UPI2 = 556,
    HXP_STATUS_DEPLOYMENT_FAIL_TO_CHECK_APPINFO = 557,
    HXP_STATUS_DEPLOYMENT_FAILURE_GENERIC_READ = 560,
    HXP_STATUS_DEPLOYMENT_FAIL_TO_INITIALIZE = 561,
    // Only 650, 651 and 652 are named in this group.
    HXP_STATUS_FAILED_TO_RETRIEVE_TARGET_PATH = 650,
    HXP_STATUS_INSTALL_STATE_NOT_INSTALLED = 651,
    HXP_STATUS_FAILED_TO_COPY_WEXA_WHITELIST_XML = 652,
    // The operating-system version group holds just 750 and 751.
    HXP_STATUS_OS_VERSION_NOT_SUPPORTED = 750,
    HXP_STATUS_OS_VERSION_IS_LOWER = 751,
    // This group starts at 801, so 800 names no status.
    HXP_STATUS_TARGET_BUNDLE_NOT_FOUND = 801,
    HXP_STATUS_DEPENDENCY_NOT_FOUND = 802,
    HXP_STATUS_MERGE_EXTENSION_FAILED = 803,
    // The precheck group starts at 3000 and ends at 3003. The launcher's own exit codes 3050 and
    // 3051 lie above it. They are not HXPStatus values and have no name in kHXPStatusMap.
    HXP_STATUS_PRECHECKS_GENERIC_ERROR = 3000,
    HXP_STATUS_PRECHECKS_SYSTEM_REQUIREMENT_ERROR = 3001,
    HXP_STATUS_PRECHECKS_PREREQUISITE_ERROR = 3002,
    HXP_STATUS_PRECHECKS_MUTUAL_EXCLUSION_ERROR = 3003,
};

// Printable name of every named status, in ascending numeric order.
static const std::map<HXPStatus, std::string> kHXPStatusMap = {
    {HXP_STATUS_SUCCESS, "HXP_STATUS_SUCCESS"},
    {HXP_STATUS_NOT_IMPLEMENTED, "HXP_STATUS_NOT_IMPLEMENTED"},
    {HXP_STATUS_FAILED, "HXP_STATUS_FAILED"},
    {HXP_STATUS_INVALID_ID, "HXP_STATUS_INVALID_ID"},
    {HXP_STATUS_BAD_ARGS, "HXP_STATUS_BAD_ARGS"},
    {HXP_STATUS_FILE_NOT_FOUND, "HXP_STATUS_FILE_NOT_FOUND"},
    {HXP_STATUS_NOT_FOUND, "HXP_STATUS_NOT_FOUND"},
    {HXP_STATUS_INVALID_SCHEMA, "HXP_STATUS_INVALID_SCHEMA"},
    {HXP_STATUS_INVALID_MANIFEST, "HXP_STATUS_INVALID_MANIFEST"},
    {HXP_STATUS_INVALID_TYPE, "HXP_STATUS_INVALID_TYPE"},
    {HXP_STATUS_ANOTHER_INSTALL_IN_PROGRESS, "HXP_STATUS_ANOTHER_INSTALL_IN_PROGRESS"},
    {HXP_STATUS_INTERNAL_ERROR, "HXP_STATUS_INTERNAL_ERROR"},
    {HXP_STATUS_ACTION_INTERRUPTED, "HXP_STATUS_ACTION_INTERRUPTED"},
    {HXP_STATUS_CANCEL, "HXP_STATUS_CANCEL"},
    {HXP_STATUS_ROLLBACK_IN_PROGRESS, "HXP_STATUS_ROLLBACK_IN_PROGRESS"},
    {HXP_STATUS_INVALID_DIGITAL_SIGNATURE, "HXP_STATUS_INVALID_DIGITAL_SIGNATURE"},
    {HXP_STATUS_CANCEL_DISABLED, "HXP_STATUS_CANCEL_DISABLED"},
    {HXP_STATUS_USER_EXIT, "HXP_STATUS_USER_EXIT"},
    {HXP_STATUS_CANCEL_IN_PROGRESS, "HXP_STATUS_CANCEL_IN_PROGRESS"},
    {HXP_STATUS_UP_TO_DATE, "HXP_STATUS_UP_TO_DATE"},
    {HXP_STATUS_PLUGIN_MANAGER_INSTANCE_NOT_FOUND, "HXP_STATUS_PLUGIN_MANAGER_INSTANCE_NOT_FOUND"},
    {HXP_STATUS_DB_MANAGER_INSTANCE_NOT_FOUND, "HXP_STATUS_DB_MANAGER_INSTANCE_NOT_FOUND"},
    {HXP_STATUS_INVALID_INSTALL_LOCATION, "HXP_STATUS_INVALID_INSTALL_LOCATION"},
    {HXP_STATUS_PATH_IS_DIRECTORY, "HXP_STATUS_PATH_IS_DIRECTORY"},
    {HXP_STATUS_USER_CANCELLED, "HXP_STATUS_USER_CANCELLED"},
    {HXP_STATUS_DB_RECORD_NOT_FOUND, "HXP_STATUS_DB_RECORD_NOT_FOUND"},
    {HXP_STATUS_DB_ERROR, "HXP_STATUS_DB_ERROR"},
    {HXP_STATUS_DB_INTERNAL, "HXP_STATUS_DB_INTERNAL"},
    {HXP_STATUS_DB_PERM, "HXP_STATUS_DB_PERM"},
    {HXP_STATUS_DB_ABORT, "HXP_STATUS_DB_ABORT"},
    {HXP_STATUS_DB_BUSY, "HXP_STATUS_DB_BUSY"},
    {HXP_STATUS_DB_LOCKED, "HXP_STATUS_DB_LOCKED"},
    {HXP_STATUS_DB_NOMEM, "HXP_STATUS_DB_NOMEM"},
    {HXP_STATUS_DB_READONL, "HXP_STATUS_DB_READONL"},
    {HXP_STATUS_DB_INTERRUPT, "HXP_STATUS_DB_INTERRUPT"},
    {HXP_STATUS_DB_IOERR, "HXP_STATUS_DB_IOERR"},
    {HXP_STATUS_DB_CORRUPT, "HXP_STATUS_DB_CORRUPT"},
    {HXP_STATUS_DB_NOTFOUND, "HXP_STATUS_DB_NOTFOUND"},
    {HXP_STATUS_DB_FULL, "HXP_STATUS_DB_FULL"},
    {HXP_STATUS_DB_CANTOPEN, "HXP_STATUS_DB_CANTOPEN"},
    {HXP_STATUS_DB_PROTOCOL, "HXP_STATUS_DB_PROTOCOL"},
    {HXP_STATUS_DB_EMPTY, "HXP_STATUS_DB_EMPTY"},
    {HXP_STATUS_DB_SCHEMA, "HXP_STATUS_DB_SCHEMA"},
    {HXP_STATUS_DB_TOOBIG, "HXP_STATUS_DB_TOOBIG"},
    {HXP_STATUS_DB_CONSTRAINT, "HXP_STATUS_DB_CONSTRAINT"},
    {HXP_STATUS_DB_MISMATCH, "HXP_STATUS_DB_MISMATCH"},
    {HXP_STATUS_DB_MISUSE, "HXP_STATUS_DB_MISUSE"},
    {HXP_STATUS_DB_NOLFS, "HXP_STATUS_DB_NOLFS"},
    {HXP_STATUS_DB_AUTH, "HXP_STATUS_DB_AUTH"},
    {HXP_STATUS_DB_FORMAT, "HXP_STATUS_DB_FORMAT"},
    {HXP_STATUS_DB_RANGE, "HXP_STATUS_DB_RANGE"},
    {HXP_STATUS_DB_NOTADB, "HXP_STATUS_DB_NOTADB"},
    {HXP_STATUS_DB_INTERNAL_ERROR, "HXP_STATUS_DB_INTERNAL_ERROR"},
    {HXP_STATUS_DB_NOT_INITIALIZED, "HXP_STATUS_DB_NOT_INITIALIZED"},
    {HXP_STATUS_DB_HIGHER_VERSION_EXISTS, "HXP_STATUS_DB_HIGHER_VERSION_EXISTS"},
    {HXP_STATUS_DB_NO_HIGHER_VERSION_EXISTS, "HXP_STATUS_DB_NO_HIGHER_VERSION_EXISTS"},
    {HXP_STATUS_JSON_KEY_NOT_FOUND, "HXP_STATUS_JSON_KEY_NOT_FOUND"},
    {HXP_STATUS_JSON_CONVERSION_ERROR, "HXP_STATUS_JSON_CONVERSION_ERROR"},
    {HXP_STATUS_JSON_PARSE_ERROR, "HXP_STATUS_JSON_PARSE_ERROR"},
    {HXP_STATUS_JSON_ARRAY_EXPECTED, "HXP_STATUS_JSON_ARRAY_EXPECTED"},
    {HXP_STATUS_JSON_NULL_VALUE, "HXP_STATUS_JSON_NULL_VALUE"},
    {HXP_STATUS_CE_INCORRECT_CONDITION_SYNTAX, "HXP_STATUS_CE_INCORRECT_CONDITION_SYNTAX"},
    {HXP_STATUS_CE_INCORRECT_NO_OF_OPERANDS, "HXP_STATUS_CE_INCORRECT_NO_OF_OPERANDS"},
    {HXP_STATUS_CE_DATA_CONVERSION_FAILURE, "HXP_STATUS_CE_DATA_CONVERSION_FAILURE"},
    {HXP_STATUS_CE_DIVIDE_BY_ZERO, "HXP_STATUS_CE_DIVIDE_BY_ZERO"},
    {HXP_STATUS_CE_MISMATCHING_PROPERTY_SYMBOL, "HXP_STATUS_CE_MISMATCHING_PROPERTY_SYMBOL"},
    {HXP_STATUS_CE_PROPERTY_DOES_NOT_EXIST, "HXP_STATUS_CE_PROPERTY_DOES_NOT_EXIST"},
    {HXP_STATUS_CE_EMPTY_CONDITION, "HXP_STATUS_CE_EMPTY_CONDITION"},
    {HXP_STATUS_CE_INCORRECT_ESCAPING, "HXP_STATUS_CE_INCORRECT_ESCAPING"},
    {HXP_STATUS_MANIFEST_UNABLE_TO_PARSE_RESOURCES, "HXP_STATUS_MANIFEST_UNABLE_TO_PARSE_RESOURCES"},
    {HXP_STATUS_MANIFEST_RESOURCE_FILE_NOT_FOUND, "HXP_STATUS_MANIFEST_RESOURCE_FILE_NOT_FOUND"},
    {HXP_STATUS_MANIFEST_INVALID_LANAGUAGE_CODE, "HXP_STATUS_MANIFEST_INVALID_LANAGUAGE_CODE"},
    {HXP_STATUS_MANIFEST_RESOURCE_LIST_EMPTY, "HXP_STATUS_MANIFEST_RESOURCE_LIST_EMPTY"},
    {HXP_STATUS_MANIFEST_PARSER_NOT_FOUND, "HXP_STATUS_MANIFEST_PARSER_NOT_FOUND"},
    {HXP_STATUS_PARENT_MANIFEST_NOT_FOUND, "HXP_STATUS_PARENT_MANIFEST_NOT_FOUND"},
    {HXP_STATUS_INVALID_FILE_PATH, "HXP_STATUS_INVALID_FILE_PATH"},
    {HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER, "HXP_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER"},
    {HXP_STATUS_PATH_ALREADY_EXISTS, "HXP_STATUS_PATH_ALREADY_EXISTS"},
    {HXP_STATUS_FAILED_TO_LOAD_LIB, "HXP_STATUS_FAILED_TO_LOAD_LIB"},
    {HXP_STATUS_FILE_OPEN_FAILED, "HXP_STATUS_FILE_OPEN_FAILED"},
    {HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_LIB, "HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_LIB"},
    {HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_SCHEMA, "HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_SCHEMA"},
    {HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_MANIFEST, "HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_MANIFEST"},
    {HXP_STATUS_DEPLOYMENT_FAIL_TO_VALIDATE_MANIFEST, "HXP_STATUS_DEPLOYMENT_FAIL_TO_VALIDATE_MANIFEST"},
    {HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_LOGGING_SETTINGS,
     "HXP_STATUS_DEPLOYMENT_FAIL_TO_LOAD_LOGGING_SETTINGS"},
    {HXP_STATUS_DEPLOYMENT_FAIL_TO_CHECK_EULA, "HXP_STATUS_DEPLOYMENT_FAIL_TO_CHECK_EULA"},
    {HXP_STATUS_DEPLOYMENT_FAIL_TO_CHECK_UPI2, "HXP_STATUS_DEPLOYMENT_FAIL_TO_CHECK_UPI2"},
    {HXP_STATUS_DEPLOYMENT_FAIL_TO_CHECK_APPINFO, "HXP_STATUS_DEPLOYMENT_FAIL_TO_CHECK_APPINFO"},
    {HXP_STATUS_DEPLOYMENT_FAILURE_GENERIC_READ, "HXP_STATUS_DEPLOYMENT_FAILURE_GENERIC_READ"},
    {HXP_STATUS_DEPLOYMENT_FAIL_TO_INITIALIZE, "HXP_STATUS_DEPLOYMENT_FAIL_TO_INITIALIZE"},
    {HXP_STATUS_FAILED_TO_RETRIEVE_TARGET_PATH, "HXP_STATUS_FAILED_TO_RETRIEVE_TARGET_PATH"},
    {HXP_STATUS_INSTALL_STATE_NOT_INSTALLED, "HXP_STATUS_INSTALL_STATE_NOT_INSTALLED"},
    {HXP_STATUS_FAILED_TO_COPY_WEXA_WHITELIST_XML, "HXP_STATUS_FAILED_TO_COPY_WEXA_WHITELIST_XML"},
    {HXP_STATUS_OS_VERSION_NOT_SUPPORTED, "HXP_STATUS_OS_VERSION_NOT_SUPPORTED"},
    {HXP_STATUS_OS_VERSION_IS_LOWER, "HXP_STATUS_OS_VERSION_IS_LOWER"},
    {HXP_STATUS_TARGET_BUNDLE_NOT_FOUND, "HXP_STATUS_TARGET_BUNDLE_NOT_FOUND"},
    {HXP_STATUS_DEPENDENCY_NOT_FOUND, "HXP_STATUS_DEPENDENCY_NOT_FOUND"},
    {HXP_STATUS_MERGE_EXTENSION_FAILED, "HXP_STATUS_MERGE_EXTENSION_FAILED"},
    {HXP_STATUS_PRECHECKS_GENERIC_ERROR, "HXP_STATUS_PRECHECKS_GENERIC_ERROR"},
    {HXP_STATUS_PRECHECKS_SYSTEM_REQUIREMENT_ERROR, "HXP_STATUS_PRECHECKS_SYSTEM_REQUIREMENT_ERROR"},
    {HXP_STATUS_PRECHECKS_PREREQUISITE_ERROR, "HXP_STATUS_PRECHECKS_PREREQUISITE_ERROR"},
    {HXP_STATUS_PRECHECKS_MUTUAL_EXCLUSION_ERROR, "HXP_STATUS_PRECHECKS_MUTUAL_EXCLUSION_ERROR"},
};

// General vocabulary: the maker's and the installer's folder and file names, text pieces, keys and
// platform names.
namespace QvConst {

// Kinds of package the installer keeps its own configuration file for.
enum TOVRPackageType {
    // These enumerators are unscoped, so TOVR, HARBOR, UIFRAMEWORK and MONOLITHIC become names of
    // QvConst itself. Any other QvConst member spelled the same way would clash with them, which
    // is why the text constants carry the k prefix, as kTOVR does.
    TOVR = 0,
    HARBOR = 1,
    UIFRAMEWORK = 2,
    // kTOVRPackageTypeStringMap spells each kind in capitals, exactly as its enumerator. That text
    // differs from kHarbor "Harbor" and kUIFramework "UIFramework", and std::string comparison is
    // case-sensitive, so a lookup must use the table that matches its source.
    MONOLITHIC = 3,
};

// This text equals QvDialogUtilityConst::kQuorvexInstaller. The two are written out separately, so
// changing one leaves the other as it was.
static const std::string kApplicationName = "Quorvex Installer";
static const std::string kQuorvex = "Quorvex";
static const std::string kTOVRPath = "QvTOVR";
static const std::string kTOVRVersion = "V1";
static const std::string kTOVRVersionXml = "tovrver.xml";
// This path is written out in full. kInitialInstallLocationCatalinaOnwards also ends in
// "/Applications" but has no "/Quorvex" folder, and neither constant is built from the other.
static const std::string kMacDefaultInstallPath = "/Applications/Quorvex";
static const std::string kEmptyString = "";
static const std::string kEmptyOSString = "";
// The short locale is the part of kDefaultLocale before kSeparator's "-". Both are literal texts,
// so a change to one must be made to the other by hand.
static const std::string kDefaultLocale = "en-US";
static const std::string kDefaultLocaleShort = "en";
// This holds only the name of the environment variable that X11 clients read to find their
// display, not its value.
static const std::string kDisplayEnvVariable = "DISPLAY";
static const std::string kDummy = "Dummy";
// The text is the same as kOSHyphen below.
static const std::string kSeparator = "-";
static const std::string kInstallationMode = "installMode";
static const std::string kManifestPath = "manifest";
// kSpace equals kOSSpace byte for byte, and kUnderScore equals kOSUnderScore, so either form
// yields the same std::string.
static const std::string kSpace = " ";
static const std::string kUnderScore = "_";
// The OS-string forms: the platform's native string type is std::string here.
static const std::string kOSSpace = " ";
static const std::string kOSUnderScore = "_";
static const std::string kOSColon = ":";
static const std::string kOSHyphen = "-";
// The text is in mixed case, unlike the "HARBOR" that kTOVRPackageTypeStringMap gives for the
// HARBOR kind.
static const std::string kHarbor = "Harbor";
static const std::string kUIFramework = "UIFramework";
// These keys are capitalised ("Location", "Version"), while QvTOVRInstallerConst::kLocation and
// kVersion are lower-case. std::string comparison is case-sensitive, so the two sets are not
// interchangeable.
static const std::string kLocationKey = "Location";
static const std::string kVersionKey = "Version";
// This is only the forward slash; QvPropertyConst::kBackSlash holds the other separator.
static const std::string kPathSeparator = "/";
static const std::string kExecutableSuffix = "";
// The leading period is part of the text, so appending it to "Name" gives "Name.app" without
// adding a dot.
static const std::string kAppSuffix = ".app";
static const std::string kConfigJson = "configuration.json";
static const std::string kAdvancedConfigurationSchema = "advancedConfiguration.xsd";
// The text equals kDefaultVolumeCatalinaOnwards followed by "/Applications". It is written out
// rather than composed, so the two must be kept in step by hand.
static const std::string kInitialInstallLocationCatalinaOnwards = "/System/Volumes/Data/Applications";
// Also the default of every upgrade-code column of the install database.
static const std::string kDefaultUpgradeCode = "5c1e3f0a-8b2d-4e67-9a14-3f7d2c6b8e90";
// The text begins with a separator and has none at the end. "X.app" followed by this text gives
// "X.app/Contents/Helper", while a folder that already ends in "/" would get a doubled slash.
static const std::string kAppContentHelperDir = "/Contents/Helper";
static const std::string kSynthetic = "Synthetic";
// QvManifestConst::kPreRequisite holds "pre-requisite" while this one holds "PreRequisite". An
// unqualified kPreRequisite inside either namespace picks that namespace's text.
static const std::string kPreRequisite = "PreRequisite";
// The colour is kept as text, with its leading "#".
static const std::string kThemeColorDefault = "#58C6BA";
static const std::string kLocaleMap = "localeMap";
static const std::string kStringsJson = "strings.json";
// kInitialInstallLocationCatalinaOnwards repeats this text followed by "/Applications".
static const std::string kDefaultVolumeCatalinaOnwards = "/System/Volumes/Data";
static const std::string kQvXUninstallerToolName = "QvxUninstallHelper";
static const std::string kIF = "IF";
// This text equals QvIMConst::kTOVRDirName and the TOVR entry of kTOVRPackageTypeStringMap, but
// each is written separately.
static const std::string kTOVR = "TOVR";
static const std::string kTOVRSettingsFileName = "tovr_settings.json";
// These are the lower-case architecture texts. QvManifestConst::kX64 is "X64", and
// ClientState::kOSArchitectureMap gives "ARCHTYPE_X86_64" and "ARCHTYPE_ARM64", so each naming
// scheme needs its own constant.
static const std::string kX86_64 = "x86_64";
static const std::string kArm64 = "arm64";
// kOSMac shares its text "Mac" with QvManifestConst::kMac. kOSLinux "LNUX64" and kOSWindows
// "WIN64" differ from QvManifestConst::kLinux and kWindows, so a platform check must use the set
// its input comes from.
static const std::string kOSMac = "Mac";
static const std::string kOSLinux = "LNUX64";
static const std::string kOSWindows = "WIN64";
static const std::string kTOVRStandAloneInstallerPropertyName = "VRQ_ALWAYS_INSTALL";
static const std::string kAmznXrayVersion = "1";
static const std::string kTovrDownloadDest = "tovr_download_dest";
// The key is the enum, so iterating visits TOVR, HARBOR, UIFRAMEWORK and MONOLITHIC in numeric
// order 0 to 3. A find on a value cast from 4 returns end().
static const std::map<TOVRPackageType, std::string> kTOVRPackageTypeStringMap = {
    {TOVR, "TOVR"},
    {HARBOR, "HARBOR"},
    {UIFRAMEWORK, "UIFRAMEWORK"},
    {MONOLITHIC, "MONOLITHIC"},
};
// Workflow names are lower case with underscores, as are kPackageUninstallWorkflow and
// kComponentStandaloneInstall below. A differently cased text does not compare equal.
static const std::string kSelfUpdateMtovrWorkflow = "self_update_mtovr";
static const std::string kSkipDownload = "skipDownload";
static const std::string kPackageUninstallWorkflow = "package_uninstall";
static const std::string kServiceFeatureJson = "service-feature.json";
static const std::string kComponentStandaloneInstall = "component_standalone_install";
static const std::string kNetworkComputer = "networkComputer";
static const std::string kNetworkShare = "networkShare";

}  // namespace QvConst

// Theme names of the error-reporting component.
namespace QvDWKConst {
// Theme names start with a capital letter, so a case-sensitive comparison with "dark" finds no
// theme.
static const std::string kLightTheme = "Light";
static const std::string kBlueTheme = "Blue";
static const std::string kDarkTheme = "Dark";
}  // namespace QvDWKConst

// Kinds of manifest entity.
enum ManifestEntity {
    // The values rise by one from 0 to 5. kManifestEntityMap is keyed by text, so iterating it
    // visits Application, ApplicationExtension, Bundle, BundleExtension, Package and
    // PackageExtension in byte order, whatever the initialiser's order.
    MANIFEST_ENTITY_BUNDLE = 0,
    MANIFEST_ENTITY_PACKAGE = 1,
    MANIFEST_ENTITY_APPLICATION = 2,
    MANIFEST_ENTITY_BUNDLE_EXTENSION = 3,
    MANIFEST_ENTITY_APPLICATION_EXTENSION = 4,
    MANIFEST_ENTITY_PACKAGE_EXTENSION = 5,
};

// Element names, attribute names and fixed attribute values of the installation manifests. Texts
// are case-sensitive; several constants share one text on purpose.
namespace QvManifestConst {

// Package and payload formats.
static const std::string kAPPI = "APPINSTALLER";
// "APPX" is a prefix of kAPPXB's "APPXBUNDLE", so a prefix test instead of equality would take one
// format for the other.
static const std::string kAPPX = "APPX";
static const std::string kAPPXB = "APPXBUNDLE";
// "MSI" is a prefix of kMSIX's "MSIX", and "MS" starts kMSU and kMSP too. Only whole-text equality
// keeps the four apart.
static const std::string kMSI = "MSI";
static const std::string kMSIX = "MSIX";
static const std::string kQVIX = "QVIX";
static const std::string kMSU = "MSU";
static const std::string kMSP = "MSP";
static const std::string kEXE = "EXE";
static const std::string kDMG = "DMG";
static const std::string kPKG = "PKG";
static const std::string kRPM = "RPM";
static const std::string kZIP = "ZIP";
static const std::string kLZMA = "LZMA";
static const std::string kTAR = "TAR";
static const std::string kGZIP = "GZIP";
static const std::string kAPP = "APP";
static const std::string kSEVENZ = "7Z";
// This is the one mixed-case value among the upper-case format texts, so "CUSTOM" does not equal
// it.
static const std::string kCustom = "Custom";

// Architectures.
static const std::string kX86 = "X86";
// "X64" and kX86 "X86" differ in their last two characters only. kIsx86 below is the lower-case
// "x86" and does not equal kX86.
static const std::string kX64 = "X64";
static const std::string kNeutral = "Neutral";

// Operating systems.
static const std::string kWindows = "Windows";
// This text equals QvConst::kOSMac.
static const std::string kMac = "Mac";
// "Linux" does not equal QvConst::kOSLinux "LNUX64".
static const std::string kLinux = "Linux";

// Bundle and identity.
static const std::string kBundles = "Bundles";
// "Bundle" is a key of kManifestEntityMap but not of kElement. A find for it in kElement returns
// end(), even though kBundles exists.
static const std::string kBundle = "Bundle";
static const std::string kSeqNo = "SeqNo";
static const std::string kSchemaVersion = "SchemaVersion";
static const std::string kIdentity = "Identity";
static const std::string kData = "Data";
// "Name" is capitalised, while kSearchName, kSettingName, kPropertyAttributeName and kPlatformName
// are all lower-case "name".
static const std::string kName = "Name";
static const std::string kDisplayName = "DisplayName";
static const std::string kUPI2 = "UPI2";
static const std::string kAllUPI2 = "AllUPI2";
static const std::string kConstantId = "ConstantId";
static const std::string kProductLine = "ProductLine";
static const std::string kPLC = "PLC";
static const std::string kRelease = "Release";
// "Version" is capitalised, while kBundleVersion, kVersionNumber and
// QvTOVRInstallerConst::kVersion are all lower-case "version".
static const std::string kVersion = "Version";
static const std::string kLaunch = "Launch";
// This text is a key of both kManifestEntityMap and kElement; kElement maps it to kApplications
// "Applications".
static const std::string kApplication = "Application";

// Resources, images, EULA texts and style.
static const std::string kResources = "Resources";
static const std::string kLocalizedResources = "LocalizedResources";
static const std::string kInstallConfig = "InstallConfig";
static const std::string kInstallStrings = "InstallStrings";
static const std::string kString = "String";
static const std::string kLogo = "Logo";
// kResourceFileItem and kPayloadFile are also "File". The text alone does not tell which element
// is meant.
static const std::string kResourceFile = "ResourceFile";
static const std::string kSource = "Source";
static const std::string kImages = "Images";
static const std::string kImage = "Image";
// "id" is shared with kFileId, kFeatureId and kIdLCase.
static const std::string kImageId = "id";
static const std::string kEulas = "Eulas";
// This text equals kLanguageID "langId".
static const std::string kEulaLangId = "langId";
static const std::string kThemeColor = "ThemeColor";
static const std::string kUIStyle = "UIStyle";
static const std::string kStyle = "style";

// Properties and searches.
static const std::string kProperties = "Properties";
static const std::string kProperty = "Property";
// This is lower-case "property", unlike the element name kProperty "Property".
static const std::string kPropertyName = "property";
static const std::string kPropertyAttributeName = "name";
static const std::string kRegistrySearch = "RegistrySearch";
static const std::string kFileSearch = "FileSearch";
static const std::string kMsiSearch = "MsiSearch";
static const std::string kGraphicsCheck = "GraphicsCheck";
static const std::string kInstallDBSearch = "InstallDBSearch";
static const std::string kDefaultValue = "defaultValue";
static const std::string kRefreshRequired = "refreshRequired";
static const std::string kProductCode = "productCode";
// "upgradeCode" is shared with kAttributeUpgradeCode and kTargetMethodUpgradeCode. kUpgradeCode
// "UpgradeCode" differs in its first letter only.
static const std::string kMSIUpgradeCode = "upgradeCode";
static const std::string kRoot = "root";
static const std::string kKey = "key";
static const std::string kSearchName = "name";
// This is lower-case "win64", unlike QvConst::kOSWindows "WIN64".
static const std::string kWin64 = "win64";
static const std::string kPreSelected = "preSelected";

// Target platform.
static const std::string kTargetPlatform = "TargetPlatform";
static const std::string kOS = "OS";
static const std::string kMinVersion = "minVersion";
static const std::string kArchitecture = "architecture";
static const std::string kUnsupportedVersions = "unsupportedVersions";
static const std::string kUseNTVersion = "useNTVersion";
static const std::string kInstallAs = "installAs";
static const std::string kLaunchAfterCore = "launchAfterCore";
static const std::string kRelaunchRequired = "relaunchRequired";
static const std::string kPlatformName = "name";

// Settings.
static const std::string kSettings = "Settings";
static const std::string kSettingName = "name";
// "defaultVal" is a prefix of kDefaultValue "defaultValue", so a prefix match for this name would
// also accept the other attribute.
static const std::string kSettingDefault = "defaultVal";
static const std::string kSettingDeployment = "deployment";
static const std::string kSettingStandalone = "standalone";
static const std::string kCaseInsensitiveVolumes = "caseInsensitiveVolumes";
static const std::string kDefaultInstallPath = "DefaultInstallPath";
static const std::string kBundleID = "BundleID";
static const std::string kCreateArp = "createARP";
static const std::string kSupportUninstall = "supportUninstall";
static const std::string kTargetDisplayName = "targetDisplayName";
static const std::string kTargetVersion = "targetVersion";
static const std::string kTargetUPI2 = "targetUPI2";
static const std::string kTargetUpgradeCode = "targetUpgradeCode";
static const std::string kUpi2Hash = "upi2Hash";
static const std::string kConstantIdHash = "constantIdHash";
static const std::string kUpdatePackageUpgradeCode = "updatePackageUpgradeCode";
static const std::string kIsx86 = "x86";
static const std::string kAllowCancel = "allowCancel";
static const std::string kTermsOfUseLink = "TermsOfUseLink";
// "custom" is shared with kEulaCustom. kCustom is the capitalised "Custom".
static const std::string kTermsOfUseLinkCustom = "custom";
static const std::string kProductInstallerName = "ProductInstallerName";
static const std::string kUseParentValue = "useParentValue";

// Actions and resource files.
static const std::string kAction = "Action";
// "type" is shared with kConditionType, kType and kCustomCommandType, while kIdentityType is
// "Type".
static const std::string kActionType = "type";
static const std::string kActionFileId = "fileId";
static const std::string kActionParams = "params";
static const std::string kActionTimeout = "timeout";
static const std::string kActionTypeBash = "Bash";
static const std::string kResourceFileGroup = "Files";
static const std::string kResourceFileItem = "File";
static const std::string kFileId = "id";
// "#value" is shared with kElementValue. Element text under the other key is kElementText "#text".
static const std::string kFilePath = "#value";

// Manifest type codes and update type codes.
static const std::string kTypeAPP = "APP";
// This text equals the format constant kAPP "APP".
static const std::string kTypeUPD = "UPD";
// "LP" equals kUpdateTypeLP, so kManifestTypeMap holds a single "LP" entry that answers for both.
static const std::string kTypeLP = "LP";
static const std::string kTypeCOM = "COM";
static const std::string kUpdateTypeHF = "HF";
static const std::string kUpdateTypeUP = "UP";
static const std::string kUpdateTypeSF = "SF";
static const std::string kUpdateTypeCU = "CU";
static const std::string kUpdateTypeAD = "AD";
static const std::string kUpdateTypeLP = "LP";
// This is an update type code, yet kManifestTypeMap also uses it as a key, with the display text
// "PLG - Plug-In".
static const std::string kUpdateTypePLG = "PLG";

// Upper-case setting names.
static const std::string kContentPath = "CONTENT_PATH";
// The compact form is kContentPath without its underscore: "CONTENTPATH" against "CONTENT_PATH".
// Either spelling has to be checked for.
static const std::string kContentPath_Compact = "CONTENTPATH";
static const std::string kPreviousBundleSettingNames = "PREVIOUS_BUNDLE_SETTING_NAMES";
static const std::string kRequireCaseInsensitiveVolume = "REQUIRE_CASE_INSENSITIVE_VOLUME";
static const std::string kUsePreviousInstalledLocation = "USE_PREVIOUS_INSTALLED_LOCATION";
static const std::string kInstallOnDefaultVolumeOnly = "INSTALL_ON_DEFAULT_VOLUME_ONLY";

// Packages, payload, checksums and disk space.
static const std::string kPackages = "Packages";
static const std::string kPackageRefs = "PackageRefs";
static const std::string kDependencies = "Dependencies";
static const std::string kSupersedes = "Supersedes";
static const std::string kApplicationDependencies = "ApplicationDependencies";
static const std::string kPackage = "Package";
static const std::string kPublisher = "Publisher";
static const std::string kPayload = "Payload";
static const std::string kThirdParty = "thirdParty";
static const std::string kFunction = "Function";
static const std::string kCheckSum = "checkSum";
static const std::string kFileCheckSum = "FileCheckSum";
static const std::string kPriority = "priority";
// Priority values are lower case, so "Standard" or "CRITICAL" match neither constant.
static const std::string kPriorityStandard = "standard";
static const std::string kPriorityCritical = "critical";
static const std::string kCompressedFileSize = "compressedFileSize";
static const std::string kUnCompressedFileSize = "uncompressedFileSize";
static const std::string kDiskSpaceRequired = "diskSpaceRequired";
static const std::string kDiskSpaceInstall = "install";
static const std::string kDiskSpaceDownload = "download";
static const std::string kDiskSpaceContent = "content";
static const std::string kDiskSpaceReserved = "reserved";
static const std::string kSize = "size";
// These upper-case names differ from QvConst::kTovrDownloadDest "tovr_download_dest".
static const std::string kInstallDest = "INSTALL_DEST";
static const std::string kDownloadDest = "DOWNLOAD_DEST";
static const std::string kURL = "url";
static const std::string kRequiredPackage = "RequiredPackage";

// Conditions and processes.
static const std::string kConditions = "Conditions";
static const std::string kCondition = "Condition";
static const std::string kState = "state";
static const std::string kConditionType = "type";
static const std::string kRun = "Run";
static const std::string kProcess = "Process";
static const std::string kParam = "Param";
static const std::string kCommandlineProperties = "CommandlineProperties";
static const std::string kIgnoreErrorCode = "IgnoreErrorCode";

// Configuration, platforms, languages and package inclusion.
static const std::string kConfiguration = "Configuration";
static const std::string kPlatforms = "Platforms";
static const std::string kPlatform = "Platform";
static const std::string kLanguages = "Languages";
static const std::string kLanguage = "Language";
static const std::string kLanguageID = "langId";
static const std::string kAllowRollback = "allowRollback";
static const std::string kPermanent = "permanent";
static const std::string kComponent = "component";
static const std::string kShared = "Shared";
static const std::string kIncludePackage = "IncludePackage";
static const std::string kPackageId = "identifier";
static const std::string kUpgradeId = "upgrade";
static const std::string kVersionNumber = "version";
static const std::string kPackageInstallLocation = "installLocation";
static const std::string kMsiTransform = "MsiTransform";
static const std::string kMsiProperties = "MsiProperties";
static const std::string kMsiProperty = "MsiProperty";
static const std::string kValue = "value";
static const std::string kInstallFile = "InstallFile";
static const std::string kFile = "file";
static const std::string kPayloadFile = "File";

// Custom commands.
static const std::string kPreInstallAction = "preInstall";
static const std::string kPostInstallAction = "postInstall";
static const std::string kPreUninstallAction = "preUninstall";
static const std::string kPostUninstallAction = "postUninstall";
static const std::string kCustomCommands = "CustomCommands";
static const std::string kInstallParams = "installParams";
static const std::string kInstallSuccessCodes = "InstallSuccessCodes";
// "path" is shared with kPath and kCustomCommandPath, while kMonitorProcessListPath and kLogPath
// are "Path".
static const std::string kCustomCommandPath = "path";
// "params" is shared with kActionParams and kParams.
static const std::string kCustomCommandParams = "params";
static const std::string kCustomCommandType = "type";
static const std::string kSuccessCode = "SuccessCode";
static const std::string kUnInstallParams = "uninstallParams";
static const std::string kMountPoint = "mountPoint";

// Attributes.
static const std::string kAttributes = "Attributes";
static const std::string kAdditionalBundleInfo = "AdditionalBundleInfo";
static const std::string kDiskCost = "diskCost";
static const std::string kSizePacked = "sizePacked";
static const std::string kSizeUnpacked = "sizeUnpacked";
static const std::string kSuppressARP = "suppressARP";
static const std::string kAdditionalInstallLocations = "AdditionalInstallLocations";
static const std::string kAdditionalTargetIds = "AdditionalTargetIds";
static const std::string kTargetName = "targetName";
static const std::string kTargets = "Targets";
static const std::string kReservedDiskCost = "reservedDiskCost";
static const std::string kForceInstall = "forceInstall";
static const std::string kEnabled = "enabled";
static const std::string kCustomizations = "Customizations";
static const std::string kInstallPathMappings = "InstallPathMappings";
// "source" is lower-case and does not equal the element name kSource "Source".
static const std::string kSourcePath = "source";
static const std::string kTargetPath = "target";
static const std::string kParentBundleUPI2 = "ParentBundleUPI2";
static const std::string kAutoUpdate = "AutoUpdate";
static const std::string kLockId = "lockId";
static const std::string kMonitorProcessList = "MonitorProcessList";
static const std::string kMonitorProcessListPath = "Path";
static const std::string kMonitorAppBundleIdentifierList = "MonitorAppBundleIdentifierList";
static const std::string kAppBundleIdentifier = "AppBundleIdentifier";
static const std::string kMonitorProcessDisplayName = "displayName";
static const std::string kLegacy = "legacy";
static const std::string kRestricted = "restricted";
static const std::string kLocalizedDescriptions = "LocalizedDescriptions";
static const std::string kReleaseNotes = "ReleaseNotes";
static const std::string kTimeoutInterval = "TimeoutInterval";
static const std::string kInstallContext = "installContext";

// Applications.
static const std::string kApplications = "Applications";
static const std::string kApplicationsToInstall = "ApplicationsToInstall";
static const std::string kInstalledApplications = "InstalledApplications";
static const std::string kType = "type";
// "Type" is capitalised, unlike kType "type".
static const std::string kIdentityType = "Type";
static const std::string kUpdateType = "UpdateType";
// "core" is a prefix of kCoreAddOn "core-addon" and kCoreUpdate "core-update", so only equality
// tells the three apart.
static const std::string kCore = "core";
static const std::string kCoreAddOn = "core-addon";
static const std::string kCoreUpdate = "core-update";
static const std::string kEssential = "essential";
static const std::string kOptional = "optional";
static const std::string kLaunchApp = "launchApp";
static const std::string kLaunchApplication = "LaunchApplication";
static const std::string kLaunchShortcut = "LaunchShortcut";
static const std::string kShortcut = "shortcut";
static const std::string kExePath = "exePath";
static const std::string kPath = "path";
static const std::string kIsSelectable = "IsSelectable";
static const std::string kIsSelectedByDefault = "IsSelectedByDefault";
static const std::string kIsConfigurable = "IsConfigurable";
// This text equals QvPropertyConst::kPropertySymbol "%".
static const std::string kLangCodeDelimiter = "%";
static const std::string kExternal = "external";
static const std::string kIdLCase = "id";

// Product images.
static const std::string kProductLogoImage = "ProductLogoImage";
static const std::string kProductIconImage = "ProductIconImage";
static const std::string kProductBrandImage = "ProductBrandImage";
static const std::string kProductInitializationImage = "ProductInitializationImage";
static const std::string kProductThumbUrl = "ProductThumbUrl";
static const std::string kProductARPIcon = "ProductARPIcon";

// Element text, truth values and further attributes.
static const std::string kElementValue = "#value";
static const std::string kElementText = "#text";
static const std::string kHref = "href";
// kTrue and kFalse are lower-case. std::string equality does not match "True" or "FALSE" against
// them.
static const std::string kTrue = "true";
static const std::string kMessageId = "messageId";
static const std::string kFalse = "false";
// "size" is shared with kSize.
static const std::string kBundleSize = "size";
static const std::string kUninstallCommand = "uninstallCommand";
static const std::string kAdditionalPackageInfo = "AdditionalPackageInfo";
static const std::string kParallelizable = "parallelizable";
static const std::string kLogFile = "LogFile";
static const std::string kLogFilePath = "LogFilePath";
static const std::string kSupportCustomPath = "supportCustomPath";
static const std::string kErrorCode = "errorCode";
static const std::string kOrder = "order";
static const std::string kParams = "params";
static const std::string kUpgradeCode = "UpgradeCode";
static const std::string kAttributeUpgradeCode = "upgradeCode";
static const std::string kBuildNumber = "BuildNumber";
static const std::string kMajorUpgrade = "majorUpgrade";
static const std::string kDowngrade = "downgrade";
// "update" is shared with kUpdate in the update-targeting group.
static const std::string kPatchUpdate = "update";
static const std::string kInstalledFor3P = "installedFor3P";
static const std::string kAllowManualUninstall = "allowManualUninstall";
static const std::string kArpIconPath = "arpIconPath";
static const std::string kCollection = "Collection";
static const std::string kInstallPath = "InstallPath";
static const std::string kInstallType = "InstallType";

// EULA and status.
static const std::string kEula = "Eula";
// This text equals kTermsOfUseLinkCustom "custom".
static const std::string kEulaCustom = "custom";
static const std::string kStatus = "Status";
static const std::string kProductVersion = "ProductVersion";
static const std::string kConfigFile = "ConfigFile";

// Logging settings and fixed versions.
static const std::string kLoggingSettings = "LoggingSettings";
static const std::string kLogging = "Logging";
// kLogPath "Path" equals kMonitorProcessListPath, and kLogName "Name" equals kName.
static const std::string kLogPath = "Path";
static const std::string kLogName = "Name";
static const std::string kVersion1_0 = "1.0";
static const std::string kBundleVersion = "version";
static const std::string kLanguageNeutral = "languageNeutral";
static const std::string kSequence = "sequence";

// Deployment status and identifiers.
static const std::string kCustomProperties = "CustomProperties";
static const std::string kDeploymentStatus = "DeploymentStatus";
static const std::string kPreChecksStatus = "PreChecksStatus";
static const std::string kAutoUpdateReadyStatus = "PreChecksStatus";
static const std::string kRevisionNumber = "RevisionNumber";
static const std::string kPortalSessionId = "PortalSessionId";
static const std::string kAnalyticsId = "AnalyticsId";
static const std::string kConfigurationID = "ConfigurationID";
static const std::string kDownloadId = "DownloadId";
// This name is upper case, like the setting names kContentPath and kInstallDest.
static const std::string kTrustLevel = "TRUST_LEVEL";

// Extensions.
static const std::string kBundleExtension = "BundleExtension";
static const std::string kApplicationExtension = "ApplicationExtension";
static const std::string kPackageExtension = "PackageExtension";
// "upgi2" is not the text; the text "upi2" is shared with kTargetMethodUpi2, while kUPI2 is
// upper-case "UPI2".
static const std::string kUpi2 = "upi2";
// "Add" and kReplace "Replace" are capitalised, while kToReplace is "toReplace".
static const std::string kAdd = "Add";
static const std::string kReplace = "Replace";
static const std::string kToReplace = "toReplace";
static const std::string kSourceDir = "sourceDir";
static const std::string kIsExtensionPackage = "isExtensionPackage";
static const std::string kIsExtensionPatchPackage = "isExtensionPatchPackage";
static const std::string kIsExtensionTarget = "isExtensionTarget";

// Advanced configuration.
static const std::string kAdvancedConfiguration = "AdvancedConfiguration";
static const std::string kPreCheckTool = "PreCheckTool";
static const std::string kControls = "Controls";
static const std::string kOptions = "Options";
static const std::string kRadioButtonList = "RadioButtonList";
static const std::string kCheckBoxGroup = "CheckBoxGroup";
static const std::string kOption = "Option";
static const std::string kSubSection = "SubSection";
static const std::string kSections = "Sections";
static const std::string kCustomCallbacks = "CustomCallbacks";
static const std::string kFeatureData = "data";
static const std::string kFeatureId = "id";

// Update targeting.
static const std::string kUpdate = "update";
static const std::string kAddOn = "addon";
static const std::string kNone = "none";
static const std::string kInstaller = "installer";
static const std::string kTargetId = "targetId";
static const std::string kTargetMethod = "targetMethod";
static const std::string kUpdateBundle = "updateBundle";
static const std::string kNoTargets = "noTargets";
static const std::string kTargetMethodUpi2 = "upi2";
static const std::string kTargetMethodUpgradeCode = "upgradeCode";
static const std::string kUpdatePackage = "updatePackage";
static const std::string kUpdateBundleUpi2 = "updateBundleUPI2";
static const std::string kUpgradePackages = "UpgradePackages";
// "Target" is not kTargets "Targets". kMultiTargetId "TargetId" differs from kTargetId "targetId"
// only in case.
static const std::string kMultiTarget = "Target";
static const std::string kMultiTargetId = "TargetId";
static const std::string kMultiTargetMethod = "TargetMethod";
static const std::string kMultiTargetDisplayName = "TargetDisplayName";
static const std::string kShowInstallPathPage = "showInstallPathPage";

// Install-manager message keys.
static const std::string kTAVIErrorCode = "im_error_code";
// All six keys share the prefix "im_", so the capitalised kTAVI in their names is not part of the
// text.
static const std::string kTAVIErrorType = "im_error_type";
static const std::string kTAVIIgnorable = "im_ignorable";
static const std::string kTAVIMessageID = "im_message_id";
static const std::string kTAVIMessagePriority = "im_message_priority";
static const std::string kTAVIMessageTitle = "im_message_title";

// Analytics and environment.
static const std::string kAnalytics = "analytics";
static const std::string kDisableCollection = "disableCollection";
static const std::string kSie = "sie";
static const std::string kSieEnv = "env";
// Each environment code is three lower-case letters.
static const std::string kSieDev = "dev";
static const std::string kSieStg = "stg";
static const std::string kSiePrd = "prd";

// Prerequisites and separator.
static const std::string kPreRequisite = "pre-requisite";
static const std::string kIsPreRequisiteApplication = "isPreRequisiteApplication";
static const std::string kPreRequisiteInstallInProgress = "preRequisiteInstallInProgress";
static const std::string kManifestPeriod = ".";

// The tables copy the texts above, so they come after all of them.
static const std::map<std::string, ManifestEntity> kManifestEntityMap = {
    {kBundle, MANIFEST_ENTITY_BUNDLE},
    {kApplication, MANIFEST_ENTITY_APPLICATION},
    {kPackage, MANIFEST_ENTITY_PACKAGE},
    {kBundleExtension, MANIFEST_ENTITY_BUNDLE_EXTENSION},
    {kApplicationExtension, MANIFEST_ENTITY_APPLICATION_EXTENSION},
    {kPackageExtension, MANIFEST_ENTITY_PACKAGE_EXTENSION},
};

// Plural element name of an element name.
static const std::unordered_map<std::string, std::string> kElement = {
    {kApplication, kApplications},
    {kPackage, kPackages},
};

}  // namespace QvManifestConst

// Display text of a manifest type code.
static const std::unordered_map<std::string, std::string> kManifestTypeMap = {
    {QvManifestConst::kTypeCOM, "COM - Component"},     {QvManifestConst::kTypeUPD, "UPD - Update"},
    {QvManifestConst::kTypeAPP, "APP - Application"},   {QvManifestConst::kTypeLP, "LP - Language Pack"},
    {QvManifestConst::kUpdateTypePLG, "PLG - Plug-In"},
};

// Keys of the installer's meta JSON document.
namespace QvTOVRMetaJsonConst {
// kManifestPath here is "manifestPath", while QvConst::kManifestPath is "manifest". The namespace
// qualifier decides which text is used.
static const std::string kIsAbsolutePath = "isAbsolutePath";
static const std::string kPayloadPath = "payloadPath";
static const std::string kManifestPath = "manifestPath";
}  // namespace QvTOVRMetaJsonConst

// Folder names of a setup.
namespace QvSetup {
// "Setup" is a prefix of kSetupResourceDir "SetupRes", so folder names must be compared whole.
static const std::string kSetupDir = "Setup";
static const std::string kSetupResourceDir = "SetupRes";
static const std::string kResourcesDir = "resources";
static const std::string kSetupLocaleDir = "locale";
}  // namespace QvSetup

// The install manager's vocabulary: folders below the installer's metadata location, manifest,
// metadata, collection and extension files, the uninstaller and the database analytics words.
namespace QvIMConst {

// Identity of an installed package, as far as its log folder needs it.
struct PackageInfo {
    std::string logTag;  // log tag of the operations done on the package's behalf
    std::string name;    // the log folder name is made from it
    std::string version;
    std::string suffix;  // appended to the log folder name after "_" unless already in it
};

// Package types; only the kinds from PACKAGE_TYPE_EXE on report a mock progress.
enum PackageType {
    // Zero, so a value-initialised PackageType is PACKAGE_TYPE_NONE, which has no entry in
    // kMockProgressValueMap.
    PACKAGE_TYPE_NONE = 0,
    PACKAGE_TYPE_MSI = 1,
    PACKAGE_TYPE_MSP = 2,
    PACKAGE_TYPE_EXE = 3,
    PACKAGE_TYPE_MSU = 4,
    PACKAGE_TYPE_DMG = 5,
    PACKAGE_TYPE_PKG = 6,
    PACKAGE_TYPE_RPM = 7,
    PACKAGE_TYPE_ZIP = 8,
    PACKAGE_TYPE_TAR = 9,
    PACKAGE_TYPE_APP = 10,
    PACKAGE_TYPE_CUSTOM = 11,
};

// Points at which a custom command runs.
enum CustomCommandType {
    // These enumerators are unscoped, so PreInstall and its siblings are names of QvIMConst.
    // kCustomCommandTypeMap spells them with a capital letter, unlike the manifest attribute
    // QvManifestConst::kPreInstallAction "preInstall".
    PreInstall = 0,
    PostInstall = 1,
    PreUninstall = 2,
    PostUninstall = 3,
};

// This text equals QvConst::kTOVR.
static const std::string kTOVRDirName = "TOVR";
static const std::string kIMDirName = "IM";
static const std::string kTOVRMetaDataDirName = "metadata";
static const std::string kTOVRQvIXDirName = "QvIX";
static const std::string kTOVRAssetsDirName = "Assets";
static const std::string kManifestFileName = "bundleManifest.xml";
static const std::string kMetadataFileName = "metadata.xml";
static const std::string kSchemaFileName = "manifest.xsd";
static const std::string kCollectionFileName = "deploymentCollection.xml";
static const std::string kCollectionSchemaFileName = "collection.xsd";
static const std::string kExtensionManifestFileName = "setup_ext.xml";
static const std::string kExtensionSchemaFileName = "manifest_ext.xsd";
static const std::string kFeatureJson = "feature.json";
// This is a wide string, like kLog4cplusDll, unlike the rest of the namespace. A std::wstring
// cannot be joined to or compared with a std::string without a conversion.
static const std::wstring kSolutionLib = L"SolutionProvider.dll";
static const std::string kTOVRUninstallerExe = "tovr_uninstaller";
static const std::wstring kLog4cplusDll = L"liblog4cplus.so.3";
static const std::string kUninstallers = "Uninstallers";
static const std::string kExtract = "extract";
// The source doubles each backslash, so the stored text has single backslashes between its five
// parts.
static const std::string kBundleRegistryPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
static const std::string kBackups = "BackUps";
static const std::string kScript = "Script";
static const std::string kStopService = "stop_service.bat";
static const std::string kDefaultLogDirectoryPath = "defaultLogDirectoryPath";
static const std::string kIsCustomAction = "isCustomAction";
static const std::string kCustomActionType = "customActionType";
static const std::string kAnalyticsInstallDB = "install_db";
static const std::string kAnalyticsInstallBackupDB = "install_db_backup";
static const std::string kAnalyticsPackageDB = "package_db";
static const std::string kAnalyticsPackageBackupDB = "package_db_backup";
static const std::string kAnalyticsFreshInstall = "freshinstall";
static const std::string kAnalyticsCopyFailed = "copyfailed";
static const std::string kAnalyticsCorrupted = "corrupted";
// The stored text is "good", not "loaded", so code must compare with this constant rather than
// with a word taken from its name.
static const std::string kAnalyticsLoaded = "good";
static const std::string kAnalyticsMissing = "missing";
static const std::string kAnalyticsInstallDBCreationStatus = "install_db_creation_status";
static const std::string kAnalyticsPackageDBCreationStatus = "package_db_creation_status";
static const std::string kAnalyticsSuccess = "success";
static const std::string kAnalyticsFail = "fail";
static const std::string kPZW = "PZW";
// The map holds eight entries, each 3.0f. PACKAGE_TYPE_NONE, MSI, MSP and MSU have no entry, so
// find returns end() for them and at() throws std::out_of_range.
static const std::map<PackageType, float> kMockProgressValueMap = {
    {PACKAGE_TYPE_EXE, 3.0f}, {PACKAGE_TYPE_DMG, 3.0f}, {PACKAGE_TYPE_PKG, 3.0f}, {PACKAGE_TYPE_RPM, 3.0f},
    {PACKAGE_TYPE_ZIP, 3.0f}, {PACKAGE_TYPE_TAR, 3.0f}, {PACKAGE_TYPE_APP, 3.0f}, {PACKAGE_TYPE_CUSTOM, 3.0f},
};
// The key is the enum, so iterating visits PreInstall through PostUninstall in numeric order 0 to
// 3.
static const std::map<CustomCommandType, std::string> kCustomCommandTypeMap = {
    {PreInstall, "PreInstall"},
    {PostInstall, "PostInstall"},
    {PreUninstall, "PreUninstall"},
    {PostUninstall, "PostUninstall"},
};

}  // namespace QvIMConst

// Signer subject names and executable names.
namespace QvCertificateConst {
static const std::string kQuorvexSubjectSignature = "Quorvex, Inc";
static const std::string kQuorvexAsiaSubjectSignature = "Quorvex Asia Pte. Ltd";
// This text equals QvTOVRInstallerConst::kTOVRInstallerFile "Installer", which main joins to the
// installer folder.
static const std::string kHXPExecutableName = "Installer";
// Unlike kHXPExecutableName, this name carries its ".exe" suffix in the text.
static const std::string kProcessManagerExecutableName = "ProcessManager.exe";
}  // namespace QvCertificateConst

// Names of installer properties, with the folder names, patterns and defaults that go with them.
namespace QvPropertyConst {
static const std::string kWinDir = "windir";
static const std::string kSystem32 = "System32";
static const std::string kSysWOW64 = "SysWOW64";
static const std::string kMsiDLL = "msi.dll";
// Whatever the K or k spelling of the constant's name, every property text in this run starts with
// "QVX_" and is upper case.
static const std::string KQvx_MsiVersion = "QVX_MSI_VERSION";
static const std::string KQvx_Win_Installed_Msi = "QVX_WIN_INSTALLED_MSI";
static const std::string KQvx_Win_Default_Sys_Locale = "QVX_WIN_DEFAULT_SYS_LOCALE";
static const std::string KQvx_Running_Process_List = "QVX_RUNNING_PROC_LIST";
static const std::string KQvx_Running_App_Bundle_Id_List = "QVX_RUNNING_APP_BUNDLE_IDENTIFIER_LIST";
static const std::string KQvx_Is_Default_Disk_Case_Insensitive = "QVX_IS_DEFAULT_DISK_CASE_INSENSITIVE";
static const std::string KQvx_Case_Insensitive_Disk_List = "QVX_CASE_INSENSITIVE_DISK_LIST";
static const std::string kQvx_Previous_Installed_Location = "QVX_PREVIOUS_INSTALLED_LOCATION";
static const std::string KQvx_Memory_Ram = "QVX_MEMORY_RAM";
static const std::string KQvx_Is_TOVR_Installed = "QVX_IS_TOVR_INSTALLED";
static const std::string KQvx_Is_Latest_Tovr_Installed = "QVX_IS_LATEST_TOVR_INSTALLED";
static const std::string KQvx_Installed_TOVR_Version = "QVX_INSTALLED_TOVR_VERSION";
static const std::string KQvx_Tovr_Install_Location = "QVX_TOVR_INSTALL_LOCATION";
static const std::string KQvx_Tovr_MetaData_Base_Location = "QVX_TOVR_METADATA_BASE_LOCATION";
static const std::string KQvx_Os_Version = "QVX_OS_VERSION";
static const std::string KQvx_Default_Volume = "QVX_DEFAULT_VOLUME";
static const std::string kQvx_Tovr_Service_Enabled = "QVX_TOVR_SERVICE_ENABLED";
static const std::string kQvx_Harbor_Active = "QVX_HARBOR_ACTIVE";
static const std::string kQvx_OEM_Install = "QVX_OEM_INSTALL";
// kFilePathRegEx below encloses its class in this symbol. The class excludes only '/' and '\', not
// '%', so a greedy match over "%A%x%B%" spans the whole text.
static const std::string kPropertySymbol = "%";
// A property reference that holds no path separator, such as %INSTALL_DIR%.
static const std::string kFilePathRegEx = "%[^/\\\\]*%";
// Version and property defaults here are texts, not numbers.
static const std::string kDefaultFileVersion = "0";
static const std::string kDefaultGraphicsCardFeatureLevel = "100";
// This is the two-character text "-1". Comparing it with the int -1 needs a conversion first.
static const std::string kDefaultPropertyValue = "-1";
// The literal "\\" holds a single backslash character.
static const std::string kBackSlash = "\\";
// The reference has a kPropertySymbol on each side and no separator inside, so kFilePathRegEx
// matches it whole.
static const std::string kInstallSourceProperty = "%INSTALL_SOURCE%";
}  // namespace QvPropertyConst

namespace QvConditionEvaluatorConst {
// The pattern is anchored at the start and needs an ASCII letter or digit right after the first
// "%". Its greedy ".*" runs to the last "%", so "%RAM% > %MIN%" matches in full, while "% RAM%"
// fails on the space.
static const std::string kPropertyRegEx = "^%[a-zA-Z0-9].*%";
// An escaped double quote inside a condition's text.
static const std::string kEscapeSequence = "\\\"";
}  // namespace QvConditionEvaluatorConst

namespace QvMemorySizeConst {
// Kept as text: it is substituted into condition texts like any other property value.
static const std::string kDefaultRamSize = "1000";
}  // namespace QvMemorySizeConst

// Option names of the dialog utility.
namespace QvDialogUtilityConst {
// Option names are lower case, and kCmdLineShortCuts gives each of the six a one-letter form.
static const std::string kTitle = "title";
static const std::string kDialogHeader = "dialogheader";
static const std::string kMessage = "message";
static const std::string kIconLevel = "iconlevel";
static const std::string kLockName = "lockname";
static const std::string kOkText = "oktext";
// The prefix ends in an underscore, so "DU_" followed by a name gives "DU_name".
static const std::string kLockPrefix = "DU_";
// This text equals QvConst::kApplicationName.
static const std::string kQuorvexInstaller = "Quorvex Installer";
// The icon levels are lower-case words, so "Warning" matches neither.
static const std::string kIconLevelWarning = "warning";
static const std::string kIconLevelInfo = "info";
// One-letter short form of each option name; keys are copies of the option names above.
static const std::unordered_map<std::string, std::string> kCmdLineShortCuts = {
    {kTitle, "t"}, {kDialogHeader, "d"}, {kMessage, "m"}, {kOkText, "o"}, {kLockName, "l"}, {kIconLevel, "i"},
};
static const std::string kTOVRDialogUtility = "QvxHarborDialogUtility";
}  // namespace QvDialogUtilityConst

// The installer's executable, its version file and its command line.
namespace QvTOVRInstallerConst {
// main joins the installer folder and this name with boost::filesystem. For a folder "/opt/q" the
// result is "/opt/q/Installer", and a trailing slash on the folder does not double.
static const std::string kTOVRInstallerFile = "Installer";
static const std::string kModel = "model";
static const std::string kDelivery = "delivery";
static const std::string khxp = "hxp";
static const std::string kLocation = "location";
static const std::string kVersion = "version";
// This is the same text as the launcher's own silent option, "--silent".
static const std::string kSilentModeParam = "--silent";
static const std::string kOfflineModeParam = "--offline_mode";
static const std::string kInstallModeParam = "--install_mode";
// The launcher itself takes the opposite option, "--show_eula", which clears its hideEula flag,
// whose default is true.
static const std::string kHideEulaParam = "--hide_eula";
// "--manifest" is a prefix of kManifestSchemaParam "--manifest_xsd", so only whole-argument
// equality tells them apart.
static const std::string kManifestParam = "--manifest";
// main's header names this same file as the manifest that sits beside the launcher in an update
// bundle.
static const std::string kSetupXml = "setup.xml";
static const std::string kManifestSchemaParam = "--manifest_xsd";
}  // namespace QvTOVRInstallerConst

// Client types and the operating-system enumerations.
namespace ClientState {

// kOSArchitectureMap spells each value exactly as its enumerator name.
enum OSArchitecture {
    ARCHTYPE_X86_64 = 0,
    ARCHTYPE_ARM64 = 1,
};

// kOSTypeMap gives the enumerator names, such as "OSTYPE_LIN", not QvConst::kOSLinux "LNUX64" or
// the other QvConst platform texts.
enum OSType {
    OSTYPE_WIN64 = 0,
    OSTYPE_MAC = 1,
    OSTYPE_LIN = 2,
};

static const std::string CLIENT_TYPE_HARBOR_STR = "CLIENTTYPE_HARBOR";
static const std::string CLIENT_TYPE_KESTRO_STR = "KESTRO";
// The key is the enum, so iteration runs in numeric order, and find on an unnamed value such as a
// cast from 2 returns end().
static const std::map<OSArchitecture, std::string> kOSArchitectureMap = {
    {ARCHTYPE_X86_64, "ARCHTYPE_X86_64"},
    {ARCHTYPE_ARM64, "ARCHTYPE_ARM64"},
};
// The map has three entries, one per OSType value 0 to 2; any other cast value finds none.
static const std::map<OSType, std::string> kOSTypeMap = {
    {OSTYPE_WIN64, "OSTYPE_WIN64"},
    {OSTYPE_MAC, "OSTYPE_MAC"},
    {OSTYPE_LIN, "OSTYPE_LIN"},
};

}  // namespace ClientState
