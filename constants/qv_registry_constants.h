// Registry and install-operation vocabulary of the installer: the value names of an uninstall
// entry, command-line pieces, registry paths, disk-space units and the keys of the records of
// install operations on files, fonts, shortcuts and registry values.
//
// Only the file utilities include this header, after the install-database vocabulary.
#pragma once

#include "qv_constants.h"

#include <map>
#include <string>

namespace QvIMRegistryConst {

// Uninstall-entry value names.
static const std::string kUninstallString = "UninstallString";
// Each of these constants is declared static in a header, so every source file that includes it
// gets its own copy with internal linkage. Comparing the addresses of two copies across files
// therefore never matches, so compare the string contents instead.
static const std::string kModifyPath = "ModifyPath";
static const std::string kPublisher = "Publisher";
static const std::string kInstallDate = "InstallDate";
static const std::string kInstallLocation = "InstallLocation";
static const std::string kEstimatedSize = "EstimatedSize";
static const std::string kDisplayVersion = "DisplayVersion";
static const std::string kDisplayName = "DisplayName";
static const std::string kDisplayIcon = "DisplayIcon";
static const std::string kLanguage = "Language";
static const std::string kNoModify = "NoModify";
static const std::string kNoRemove = "NoRemove";
static const std::string kSystemComponent = "SystemComponent";
static const std::string kParentDisplayName = "ParentDisplayName";
static const std::string kParentKeyName = "ParentKeyName";

// Command-line pieces.
static const std::string kUninstallParams = " -i uninstall";
// Like the uninstall piece above it, this starts with a blank so it can be appended straight onto
// an executable path. For example, a path followed by kModifyParams gives the path, a space, then
// "-i modify".
static const std::string kModifyParams = " -i modify";
static const std::string kTriggerPointParams = " --trigger_point system";
// Both manifest pieces begin and end with a blank, so the file path that is appended after them
// stays a separate argument. The result reads as the option, a space, then the path.
static const std::string kExtensionManifestParams = " --extension_manifest ";
static const std::string kExtensionSchemaParams = " --extension_manifest_xsd ";

// Registry paths.
static const std::string kBundleRegistryPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Every registry path here is relative and names no root key. The caller chooses the hive and
// joins it on, and the backslashes are the escaped single separators Windows expects between
// subkeys.
static const std::string kOZKPackageUPI2RegistryPath = "SOFTWARE\\Quorvex\\UPI2";
// The WOW6432Node segment addresses the 32-bit view of the registry on 64-bit Windows. Reading the
// same data through the 64-bit view needs a path without it.
static const std::string kSharedPackageIFRegistryPath =
    "SOFTWARE\\WOW6432Node\\Quorvex\\Installer\\SharedComponents";
static const std::string kRebootRequiredRegistryPath =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired";
static const std::string kJQERegistryPath = "SOFTWARE\\Quorvex\\JQE";

// Package value names.
static const std::string kBuildNumber = "BuildNumber";
static const std::string kCategory = "Category";
static const std::string kGuid = "Guid";
// Some of these names are upper case and others mixed case, and each is used exactly as written.
// Windows registry value names are matched without regard to case, but a plain std::string
// comparison in code is case-sensitive.
static const std::string kInstallDir = "INSTALLDIR";
static const std::string kMaver = "MAVER";
static const std::string kPackageUPI = "PACKAGEUPI";
static const std::string kProductCode = "ProductCode";
static const std::string kProductLine = "PRODUCTLINE";
static const std::string kProductName = "ProductName";
static const std::string kRelease = "RELEASE";
static const std::string kSharedRequisite = "SHAREDREQUISITE";
static const std::string kShortcutName = "SHORTCUT_NAME";
static const std::string kUnitType = "UnitType";
static const std::string kUpgradeCode = "UpgradeCode";

}  // namespace QvIMRegistryConst

// Units of a disk-space figure, each with the blank that separates it from the number.
namespace QvDiskSpaceConst {
// Each unit starts with its separating blank, so a number converted to text plus a unit reads like
// "12 GB" with no extra joining step.
static const std::string kGigaByte = " GB";
static const std::string kMegaByte = " MB";
static const std::string kKiloByte = " KB";
}  // namespace QvDiskSpaceConst

namespace QvIOLConst {

// Display name of a registry operation.
static const std::map<int, std::string> RegistryOperationMap = {
    {1, "Registry Create"},
    {2, "Registry Replace"},
    {3, "No Operation"},
};

// Handler names.
static const std::string kFileHandler = "FileHandler";
// These handler names are plain text, so they must be spelled the same wherever a handler is
// looked up by name.
static const std::string kFontHandler = "FontHandler";
static const std::string kShortcutHandler = "ShortcutHandler";
static const std::string kRegistryHandler = "RegistryHandler";

// Registry record keys.
static const std::string kRegistryRoot = "root";
static const std::string kRegistryPath = "registryPath";
static const std::string kRegistryType = "type";
static const std::string kRegistryKeyValueJson = "keyvaluejson";
static const std::string kRegistryKeys = "registryKeys";
static const std::string kRegistryKey = "key";
static const std::string kRegistryValue = "value";
// Record key names differ in case style; for example, "dataLength" here sits beside
// "oldregistryrecord" and "iscreated". The exact spelling is what must match between a record that
// is written and one that is read.
static const std::string kRegistryDataLength = "dataLength";
static const std::string kRegistryOldRegistryRecord = "oldregistryrecord";
// This type name is compared as text, so "Binary" will not match "binary" in a record.
static const std::string kRegistryTypeBinary = "Binary";
static const std::string kIsCreated = "iscreated";

// File record keys.
static const std::string kTargetRootDir = "TargetRootDir";
static const std::string kSourceRootDir = "SourceRootDir";
static const std::string kRelativeFilePath = "RelativeFilePath";
static const std::string kSourceFileVersion = "SourceFileVersion";
static const std::string kTargetFileVersion = "TargetFileVersion";
static const std::string kIsSourceFileUnversioned = "IsSourceFileUnversioned";
static const std::string kCheckSum = "checksum";
static const std::string kVersion = "version";
static const std::string kIsPendingVersion = "IsPendingVersion";
static const std::string kCommandLine = "CommandLine";
static const std::string kSubDirectory = "SubDirectory";
static const std::string kIsMoved = "IsMoved";

// Operation keys.
static const std::string kFileOperation = "FileOperation";
static const std::string kRegistryOperation = "RegistryOperation";
static const std::string kIsUpdated = "IsUpdated";
static const std::string kOldRegistryValue = "oldRegistryValue";
static const std::string kOldRegistryDataLength = "oldRegistryDataLength";
static const std::string kIsUserDataFile = "isUserDataFile";
static const std::string kIsUserData = "isUserData";

// Collections and kinds.
static const std::string kFiles = "files";
static const std::string kFonts = "fonts";
static const std::string kRegistries = "registries";
static const std::string kVirtual = "virtual";
static const std::string kPhysical = "physical";
static const std::string kHash = "hash";

// Fonts.
static const std::string kFontFileName = "FontFileName";
static const std::string kFontRemoveCount = "fontRemoveCount";
// This is the standard Windows key where installed fonts are registered, given without its root
// like the other paths.
static const std::string kFontRegistryPath = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// JSON file names.
static const std::string kFileJson = "file.json";
// Each record kind (file, registry, shortcut, font, shared component, package) has its own file
// name here.
static const std::string kRegistryJson = "registry.json";
static const std::string kShortcutJson = "shortcut.json";
static const std::string kFontJson = "font.json";
static const std::string kSharedComponentsJson = "sharedComponents.json";
static const std::string kPackageJson = "package.json";

// Delimiters.
static const std::string kRegistryPathDelimiter = "\\\\";
// In C++ source "\\\\" is two backslash characters and "\\" is one. The path delimiter above is
// therefore a doubled backslash, while the root delimiter is a single one.
static const std::string kRegistryRootDelimiter = "\\";

// Shared components.
static const std::string kMsiComponentRegistryPath =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components";
// SharedDLLs is the standard Windows key for shared-library entries. The next constant is the same
// key seen through the 32-bit registry view.
static const std::string kSharedDllRegistryPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
static const std::string k32BitSharedDllRegistryPath =
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
static const std::string kIsKeyPath = "isKeyPath";
static const std::string kKeyName = "keyName";
static const std::string kComponentId = "componentId";
static const std::string kIsSharedDll = "isSharedDll";
static const std::string kIs32Bit = "is32Bit";

// Record types.
static const std::string kTypeFile = "file";
// The record types are singular, unlike the plural collection names "files", "fonts" and
// "registries" above, so the two sets must not be used in place of each other.
static const std::string kTypeFont = "font";
static const std::string kTypeRegistry = "registry";

}  // namespace QvIOLConst
