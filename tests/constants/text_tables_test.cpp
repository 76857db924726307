/*
 * Checks the installer's constant tables and texts: maps between enumeration values and their
 * names, maps keyed by text, SQL statements built from pieces, and small text pieces whose
 * backslashes, quotes and blanks must be exact. Two file-scope strings copy composed SQL constants
 * during static initialisation, and a later test compares those copies with the same constants
 * read at run time. KeysOf lists a map's keys in iteration order, so comparing its result with a
 * literal vector checks which keys are present and their order together. Most checks use EXPECT,
 * so a single run reports every entry that differs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "qv_installer_db_constants.h"

namespace {

// Built during this file's static initialisation, right after the headers' objects: a composed
// text copied here must already be complete.
const std::string kBundleLayoutSeenAtStartup = QvDatabaseConst::kCreateBundleTableSchemaV9;
// The package database's version 6 update statement; CopiesAreCompleteAtStartup expects this copy
// to hold its full text.
const std::string kPackageDbSeenAtStartup =
    QvPackageDBConst::kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV6;

// Copies each key in the map's own iteration order, so an expected vector must list the keys in
// that order, not as they were written.
template <typename Map>
std::vector<typename Map::key_type> KeysOf(const Map& map) {
    std::vector<typename Map::key_type> keys;
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    return keys;
}

TEST(TextTables, OperatingSystemAndPackageTypeTables) {
    // The value 2 names the same entry as OSTYPE_LIN. The value 3 has no entry, so at() throws
    // std::out_of_range instead of returning a default text.
    EXPECT_EQ(ClientState::kOSTypeMap.at(ClientState::OSTYPE_LIN), "OSTYPE_LIN");
    EXPECT_EQ(ClientState::kOSTypeMap.at(static_cast<ClientState::OSType>(2)), "OSTYPE_LIN");
    EXPECT_THROW(ClientState::kOSTypeMap.at(static_cast<ClientState::OSType>(3)), std::out_of_range);
    EXPECT_EQ(ClientState::kOSArchitectureMap.size(), 2u);
    EXPECT_EQ(ClientState::kOSArchitectureMap.at(ClientState::ARCHTYPE_ARM64), "ARCHTYPE_ARM64");

    // Collects the texts in key order: TOVR is the first key and 3 the last, so the four texts run
    // from key TOVR up to key 3.
    std::vector<std::string> texts;
    for (const auto& entry : QvConst::kTOVRPackageTypeStringMap) {
        texts.push_back(entry.second);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"TOVR", "HARBOR", "UIFRAMEWORK", "MONOLITHIC"}));
    EXPECT_EQ(QvConst::kTOVRPackageTypeStringMap.begin()->first, QvConst::TOVR);
    EXPECT_EQ(QvConst::kTOVRPackageTypeStringMap.rbegin()->first, 3);
}

TEST(TextTables, InstallManagerTables) {
    // Exactly eight package types have a mock progress value, each 3.0. The numbers 0, 4 and 12
    // fall outside that set.
    ASSERT_EQ(QvIMConst::kMockProgressValueMap.size(), 8u);
    for (int missing : {0, 4, 12}) {
        EXPECT_EQ(QvIMConst::kMockProgressValueMap.count(static_cast<QvIMConst::PackageType>(missing)), 0u);
    }
    std::vector<int> types;
    for (const auto& entry : QvIMConst::kMockProgressValueMap) {
        types.push_back(entry.first);
        EXPECT_FLOAT_EQ(entry.second, 3.0f);
    }
    EXPECT_EQ(types, (std::vector<int>{3, 5, 6, 7, 8, 9, 10, 11}));

    // The value 0 reads as PreInstall, and PostUninstall is the largest of the four keys.
    EXPECT_EQ(QvIMConst::kCustomCommandTypeMap.at(QvIMConst::PostUninstall), "PostUninstall");
    EXPECT_EQ(QvIMConst::kCustomCommandTypeMap.at(static_cast<QvIMConst::CustomCommandType>(0)),
              "PreInstall");
    // Nothing beyond the four command types (4 itself is no value of the enumeration).
    EXPECT_EQ(QvIMConst::kCustomCommandTypeMap.size(), 4u);
    EXPECT_EQ(QvIMConst::kCustomCommandTypeMap.rbegin()->first, QvIMConst::PostUninstall);
}

TEST(TextTables, ManifestTables) {
    // Keys are case sensitive, so "bundle" is absent while "Bundle" maps to 0. The expected key
    // list is in byte order, which puts "Application" before "ApplicationExtension".
    EXPECT_EQ(QvManifestConst::kManifestEntityMap.count("bundle"), 0u);
    EXPECT_EQ(QvManifestConst::kManifestEntityMap.at("Bundle"), 0);
    EXPECT_EQ(QvManifestConst::kManifestEntityMap.at("PackageExtension"), 5);
    EXPECT_EQ(KeysOf(QvManifestConst::kManifestEntityMap),
              (std::vector<std::string>{"Application", "ApplicationExtension", "Bundle", "BundleExtension",
                                        "Package", "PackageExtension"}));

    // kElement maps an entity name to its plural element name and has no entry for Bundle.
    EXPECT_EQ(QvManifestConst::kElement.at("Application"), "Applications");
    EXPECT_EQ(QvManifestConst::kElement.at("Package"), "Packages");
    EXPECT_EQ(QvManifestConst::kElement.count("Bundle"), 0u);

    // Only the five type texts are keys. Update types such as HF or CU have no entry here.
    EXPECT_EQ(kManifestTypeMap.size(), 5u);
    EXPECT_EQ(kManifestTypeMap.at("LP"), "LP - Language Pack");
    EXPECT_EQ(kManifestTypeMap.at("PLG"), "PLG - Plug-In");
    for (const char* updateType : {"HF", "UP", "SF", "CU", "AD"}) {
        EXPECT_EQ(kManifestTypeMap.count(updateType), 0u) << updateType;
    }
}

TEST(TextTables, OptionShortCutsMatchWithLetterCase) {
    EXPECT_EQ(QvDialogUtilityConst::kCmdLineShortCuts.size(), 6u);
    // A long option name maps to its one-letter shortcut, and the match keeps letter case, so
    // "Title" is absent.
    EXPECT_EQ(QvDialogUtilityConst::kCmdLineShortCuts.at("title"), "t");
    EXPECT_EQ(QvDialogUtilityConst::kCmdLineShortCuts.at(QvDialogUtilityConst::kDialogHeader), "d");
    EXPECT_EQ(QvDialogUtilityConst::kCmdLineShortCuts.count("Title"), 0u);
}

TEST(TextTables, PackageDatabaseLookupTables) {
    // Entity types 4 and 5 name tables, while 0 and 6 lie outside the table. A table with no entry
    // in kPrimaryColumn has no single primary column listed.
    EXPECT_EQ(QvPackageDBConst::kTableForEntityType.at(5), "Package");
    EXPECT_EQ(QvPackageDBConst::kTableForEntityType.at(4), "Font");
    EXPECT_EQ(QvPackageDBConst::kTableForEntityType.count(0), 0u);
    EXPECT_EQ(QvPackageDBConst::kTableForEntityType.count(6), 0u);
    EXPECT_EQ(QvPackageDBConst::kRelationshipTable.at(2), "PackageRegistry");
    EXPECT_EQ(QvPackageDBConst::kRelationshipTable.count(5), 0u);
    EXPECT_EQ(QvPackageDBConst::kPrimaryColumn.at("Package"), "upi2");
    EXPECT_EQ(QvPackageDBConst::kPrimaryColumn.at("Shortcut"), "path");
    EXPECT_EQ(QvPackageDBConst::kPrimaryColumn.count("PackageFile"), 0u);
    EXPECT_EQ(QvPackageDBConst::kPrimaryColumn.count("MsiSharedKeyResource"), 0u);

    // Registry operations use the keys 1 to 3 only, with 3 meaning no operation.
    EXPECT_EQ(KeysOf(QvIOLConst::RegistryOperationMap), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(QvIOLConst::RegistryOperationMap.at(3), "No Operation");
    EXPECT_EQ(QvIOLConst::RegistryOperationMap.count(0), 0u);
}

TEST(ComposedConstants, DefaultUpgradeCodeIsOneLowerCaseGuid) {
    // Both namespaces hold the same text, and it must match a lower-case GUID pattern, with no
    // braces and no capitals.
    EXPECT_EQ(QvConst::kDefaultUpgradeCode, QvDatabaseConst::kDefaultUpgradeCode);
    EXPECT_TRUE(std::regex_match(QvConst::kDefaultUpgradeCode,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << QvConst::kDefaultUpgradeCode;
    // Every upgradecode column of the fresh schema defaults to it.
    const std::string def = "DEFAULT '" + QvConst::kDefaultUpgradeCode + "'";
    for (const std::string* sql :
         {&QvDatabaseConst::kCreatePackageTableQuery, &QvDatabaseConst::kCreateApplicationTableQuery,
          &QvDatabaseConst::kCreateBundleTableQuery}) {
        // The search text keeps the two blanks before NOT NULL that the statements contain, so the
        // column definition matches only as written.
        EXPECT_NE(sql->find("[upgradecode] nvarchar(2147483647)  NOT NULL " + def), std::string::npos)
            << *sql;
    }
}

TEST(ComposedConstants, CopiesAreCompleteAtStartup) {
    // The copy taken at startup from the V9 bundle schema equals the V9 bundle query, and it
    // already holds the default upgrade code. The later equalities show that one composed text
    // serves several schema versions.
    EXPECT_EQ(kBundleLayoutSeenAtStartup, QvDatabaseConst::kCreateBundleTableQueryV9);
    EXPECT_NE(kBundleLayoutSeenAtStartup.find(QvDatabaseConst::kDefaultUpgradeCode), std::string::npos);
    EXPECT_EQ(kPackageDbSeenAtStartup, "UPDATE GlobalData SET value = 6 WHERE key = 'schema_version'");
    EXPECT_EQ(QvDatabaseConst::kCreateBundleTableSchemaV6, QvDatabaseConst::kCreateBundleTableQueryV9);
    EXPECT_EQ(QvDatabaseConst::kCreatePackageTableSchemaV9, QvDatabaseConst::kCreatePackageTableQueryV9);
    EXPECT_EQ(QvPackageDBConst::kCreateFileTableQueryV3, QvPackageDBConst::kCreateFileTableQuery);
    EXPECT_EQ(QvPackageDBConst::kCreateRegistryTableQueryV4, QvPackageDBConst::kCreateRegistryTableQuery);
}

TEST(ComposedConstants, StatementsKeepTheirIrregularBlanks) {
    const std::string& package = QvDatabaseConst::kCreatePackageTableQuery;
    // The package statement ends in a blank after the closing parenthesis. 'false' runs straight
    // into CHECK with no blank between them.
    EXPECT_EQ(package.substr(package.size() - 22), "PRIMARY KEY([UPI2])); ");
    EXPECT_NE(package.find("DEFAULT 'false'CHECK (isinstalledfor3p <> '')"), std::string::npos);
    EXPECT_EQ(QvDatabaseConst::kCreateApplicationTableQuery.rfind("CREATE TABLE [Application] ( [UPI2]", 0),
              0u);
    EXPECT_NE(QvDatabaseConst::kCreateBundleTableQuery.find("(ismajorupgrade <> ''),[updatebundle]"),
              std::string::npos);
    // Unlike the package statement, the backup table statement ends exactly at its closing
    // parenthesis.
    EXPECT_EQ(QvDatabaseConst::kCreateBundleAppPackagesBackupTableQuery.back(), ')');
    EXPECT_EQ(QvDatabaseConst::kInsertSchemaVersionInGlobalDataTableQuery,
              "INSERT INTO GlobalData (key, value) VALUES ('schema_version',16)");
    // The main database writes version 16 and the package database version 6. The package
    // database's V2 constant is an INSERT with a blank after its comma.
    EXPECT_EQ(QvPackageDBConst::kInsertPackageDBSchemaVersionInGlobalDataTableQuery,
              "INSERT INTO GlobalData (key, value) VALUES ('schema_version',6)");
    EXPECT_EQ(QvPackageDBConst::kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV2,
              "INSERT INTO GlobalData (key, value) VALUES ('schema_version', 2)");
    EXPECT_EQ(QvPackageDBConst::kAlerPackageTableAddInstallPathMappingsV2,
              "ALTER TABLE Package Add installPathMappingsJson text");
    // Steps 11 to 16 all record the current version.
    for (const std::string* sql : {&QvDatabaseConst::kUpdateSchemaVersionInGlobalDataTableQueryV11,
                                   &QvDatabaseConst::kUpdateSchemaVersionInGlobalDataTableQueryV16}) {
        // Both the V11 and the V16 statement record version 16.
        EXPECT_EQ(*sql, "UPDATE GlobalData SET value = 16 WHERE key = 'schema_version'");
    }
    EXPECT_EQ(QvDatabaseConst::kColumnFileType, "fieltype");
    // substr(23) giving "Size" means this column name is 27 characters long.
    EXPECT_EQ(QvDatabaseConst::kColumnPayloadUnCompressedFileSize.substr(23), "Size");
}

TEST(ComposedConstants, InstallerLocationsJoinFromNames) {
    // The installer folder and the metadata backup folder are joined from separate name constants
    // with "/" between them.
    EXPECT_EQ("/usr/local/" + QvConst::kQuorvex + "/" + QvConst::kTOVRPath + "/" + QvConst::kTOVRVersion,
              "/usr/local/Quorvex/QvTOVR/V1");
    EXPECT_EQ("/var/lib/" + QvConst::kQuorvex + "/" + QvIMConst::kTOVRDirName + "/" +
                  QvIMConst::kTOVRMetaDataDirName + "/" + QvIMConst::kBackups,
              "/var/lib/Quorvex/TOVR/metadata/BackUps");
    EXPECT_EQ(QvSetup::kSetupResourceDir + "/" + QvIMConst::kSchemaFileName, "SetupRes/manifest.xsd");
}

TEST(TextPieces, BackslashesQuotesAndBlanksAreExact) {
    EXPECT_EQ(QvConditionEvaluatorConst::kEscapeSequence.size(), 2u);
    // Two characters: a backslash followed by a double quote.
    EXPECT_EQ(QvConditionEvaluatorConst::kEscapeSequence, std::string(1, '\\') + '"');
    EXPECT_EQ(QvPropertyConst::kBackSlash, std::string(1, '\\'));
    EXPECT_EQ(QvIOLConst::kRegistryPathDelimiter.size(), 2u);
    EXPECT_EQ(QvIOLConst::kRegistryRootDelimiter.size(), 1u);

    const std::string& uninstallKey = QvIMConst::kBundleRegistryPath;
    // The uninstall key is 51 characters with four backslashes, and the registry namespace holds
    // the same text.
    EXPECT_EQ(uninstallKey.size(), 51u);
    EXPECT_EQ(std::count(uninstallKey.begin(), uninstallKey.end(), '\\'), 4);
    EXPECT_EQ(QvIMRegistryConst::kBundleRegistryPath, uninstallKey);
    EXPECT_EQ(QvIMConst::kSolutionLib.size(), 20u);
    EXPECT_EQ(QvIMConst::kLog4cplusDll, L"liblog4cplus.so.3");

    // A property reference that names no folder is what the path pattern matches.
    const std::regex pathProperty(QvPropertyConst::kFilePathRegEx);
    // The pattern is 9 characters long. It accepts a %-enclosed name but rejects one that holds a
    // forward or a back slash.
    EXPECT_EQ(QvPropertyConst::kFilePathRegEx.size(), 9u);
    EXPECT_TRUE(std::regex_match("%INSTALL_DIR%", pathProperty));
    EXPECT_FALSE(std::regex_match("%a/b%", pathProperty));
    EXPECT_FALSE(std::regex_match("%a\\b%", pathProperty));

    // The uninstall parameters begin with a blank, so they can follow a program name directly. The
    // same holds for the extension manifest option and for the megabyte unit after a number.
    EXPECT_EQ("Installer" + QvIMRegistryConst::kUninstallParams, "Installer -i uninstall");
    EXPECT_EQ(QvIMRegistryConst::kExtensionManifestParams + "/x/setup_ext.xml",
              " --extension_manifest /x/setup_ext.xml");
    EXPECT_EQ(std::to_string(12) + QvDiskSpaceConst::kMegaByte, "12 MB");

    EXPECT_EQ(QvConst::kOSLinux, "LNUX64");
    // These three constants are empty, so code that appends them adds nothing.
    EXPECT_TRUE(QvConst::kEmptyString.empty());
    EXPECT_TRUE(QvConst::kEmptyOSString.empty());
    EXPECT_TRUE(QvConst::kExecutableSuffix.empty());
    EXPECT_EQ(QvIMConst::kAnalyticsLoaded, "good");
}

TEST(TextPieces, SharedTextsStaySeparateConstants) {
    // Pairs with equal texts stay separate constants. The two checksum keys differ in letter case,
    // "checksum" against "checkSum".
    EXPECT_EQ(QvManifestConst::kTypeLP, QvManifestConst::kUpdateTypeLP);
    EXPECT_EQ(QvManifestConst::kTypeAPP, QvManifestConst::kAPP);
    EXPECT_EQ(QvManifestConst::kPatchUpdate, "update");
    EXPECT_EQ(QvManifestConst::kUpdate, "update");
    EXPECT_EQ(QvManifestConst::kAutoUpdateReadyStatus, QvManifestConst::kPreChecksStatus);
    EXPECT_EQ(QvManifestConst::kFilePath, "#value");
    EXPECT_EQ(QvManifestConst::kSEVENZ, "7Z");
    EXPECT_EQ(QvManifestConst::kTrue + QvManifestConst::kFalse, "truefalse");
    EXPECT_EQ(QvIOLConst::kCheckSum, "checksum");
    EXPECT_EQ(QvManifestConst::kCheckSum, "checkSum");
    EXPECT_EQ(QvIOLConst::kRegistryKey, QvManifestConst::kKey);
}

}  // namespace
