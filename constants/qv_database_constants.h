// Vocabulary of the installer's install database: file, table and column names, state words,
// defaults, the statements that create a fresh database at schema version 16 and those that bring
// an older database up to it.
//
// Only the file utilities include this header, so the program holds one copy of these texts. The
// statements are composed from the name constants and from the truth words of the manifest
// vocabulary, so they must follow everything they copy: keep the order.
#pragma once

#include "qv_constants.h"

#include <string>

namespace QvDatabaseConst {

// Appending it to a base name gives a database file name: "Install" + kDBFileExtension is
// "Install.db", the value of kInstallDBFile below.
static const std::string kDBFileExtension = ".db";

// Tables.
static const std::string ktablePackage = "Package";
// The CREATE statements below spell their table names inside brackets, while the upgrade steps
// concatenate these constants. Renaming a table means changing both places together.
static const std::string ktableApplication = "Application";
// Steps 6, 8 and 9 rebuild this table through a temporary Bundle_Old. A rename to that name fails
// if a table called Bundle_Old already exists, so no other table may use that name.
static const std::string ktableBundle = "Bundle";
// Links a package, an application and a bundle. Its create statement allows one row per distinct
// triple and adds foreign keys into Bundle, Application and Package.
static const std::string ktableBundleAppPackage = "BundleAppPackages";
// Among this header's statements, only kDropBundlePreRequisiteTableQuery names this table, and
// only to remove it.
static const std::string ktableBundlePrerequisites = "BundlePreRequisite";
// Pairs an update bundle with its update packages. Step 6 creates it from a copy of
// kCreateUpdateBundlePackageTableQuery.
static const std::string ktableUpdateBundlePackage = "UpdateBundlePackage";
// Pairs an update bundle with the update bundles it refers to. Step 6 creates it from a copy of
// kCreateUpdateBundleArpTableQuery.
static const std::string ktableUpdateBundleArp = "UpdateBundleArp";
// Among this header's statements, only kDropResourceTableQuery names this table, and only to
// remove it.
static const std::string ktableResource = "Resource";
// A key-value table. Its row keyed schema_version holds the number that
// kQuerySchemaVersionFromGlobalDataTableQuery reads and each upgrade step rewrites.
static const std::string ktableGlobalData = "GlobalData";
static const std::string ktablePackageDependencies = "PackageDependencies";
// The fresh layout matches the step 10 layout after step 15 renames its upgradecode column to
// packageupgradecode.
static const std::string ktableBundlePackageRegistry = "BundlePackageRegistry";
// Step 14 creates it. Its layout has no foreign keys, and it declares applicationupi2 as nullable
// text even though that column is in the primary key.
static const std::string ktableBundleAppPackageBackUp = "BundleAppPackages_Backup";
static const std::string ktableManifestEntityBackup = "ManifestEntity_Backup";

// Column types.
static const std::string kdataTypeText = "TEXT";
// The statements below do not use these type words; they declare nvarchar(2147483647), varchar2 or
// text. SQLite gives any declared type containing CHAR or TEXT text affinity and enforces no
// length, so each such column stores text of any size.
static const std::string kdataTypeInteger = "INTEGER";
static const std::string kdataTypeBlob = "BLOB";

// Columns.
static const std::string kColumnUPI2 = "UPI2";
static const std::string kColumnName = "name";
// Holds one of the state words below. The fresh layouts default it to the literal 'NEW' rather
// than to kStateNew, so the default follows that constant only while the two texts match.
static const std::string kColumnState = "state";
// Manifest JSON as text. Steps 9 and 13 read fields out of it with json_extract, after NULLIF maps
// an empty text to NULL.
static const std::string kColumnManifestJson = "manifestJson";
static const std::string kColumnInstallDir = "installdir";
static const std::string kColumnPackageCode = "packagecode";
static const std::string kColumnInstallPath = "installpath";
static const std::string kColumnType = "type";
static const std::string kColumnIsPermanent = "ispermanent";
static const std::string kColumnDownloadPath = "downloadpath";
static const std::string kColumnRunProcess = "runprocess";
static const std::string kColumnRunCommandlineProps = "runcommandlineprops";
static const std::string kColumnRunParam = "runparam";
static const std::string kColumnPreRequiredPackages = "prerequiredpackages";
static const std::string kColumnPayloadFunction = "payloadfunction";
static const std::string kColumnPayloadRequiredDiskSpace = "payloadrequireddiskspace";
static const std::string kColumnPayloadUnCompressedFileSize = "payloaduncompressedfileSize";
// bundleupi2, applicationupi2 and packageupi2 are the three key columns of both BundleAppPackages
// and its backup table.
static const std::string kColumnBundleUPI2 = "bundleupi2";
static const std::string kColumnAppUPI2 = "applicationupi2";
static const std::string kColumnPackageUPI2 = "packageupi2";
// Together with packageupi2 it forms the key of BundlePackageRegistry, so a package appears at
// most once per bundle upgrade code.
static const std::string kColumnBundleUpgradeCode = "bundleupgradecode";
static const std::string kColumnDependencyUPI2 = "dependencyupi2";
static const std::string kColumnTargetPlatform = "targetplatform";
static const std::string kColumnId = "id";
static const std::string kColumnParentUpi2 = "parentupi2";
static const std::string kColumnFileId = "fileid";
static const std::string kColumnFileType = "fieltype";
static const std::string kColumnParentType = "parenttype";
static const std::string kColumnFileSource = "filesource";
static const std::string kColumnUnInstallArgs = "uninstallargs";
static const std::string kColumnPlatformName = "platformname";
static const std::string kColumnPlatformArch = "arch";
static const std::string kColumnPlatformMinVer = "minversion";
static const std::string kColumnVersion = "version";
static const std::string kColumnUpgradeCode = "upgradecode";
static const std::string kColumnIsMajorUpgrade = "ismajorupgrade";
// kPackageUpgradeCode differs from kColumnPackageUpgradeCode only in letter case. SQLite matches
// column names without regard to ASCII case, so in a statement both would name the same column.
// Compared as std::string values, however, they are unequal.
static const std::string kPackageUpgradeCode = "packageUpgradeCode";
static const std::string kAppsUpgradeCodes = "applicationsUpgradeCodes";
static const std::string kBundleUpgradeCode = "bundleUpgradeCode";
static const std::string kColumnIsPatch = "ispatch";
static const std::string kColumnUpdateBundle = "updatebundle";
static const std::string kColumnUpdatePackageUpi2 = "updatepackageupi2";
static const std::string kColumnUpdateBundleUpi2 = "updatebundleupi2";
static const std::string kColumnRefUpdateBundleUpi2 = "refupdatebundleupi2";
// Step 6 adds this column with a default of false, so older dependency rows read false. The fresh
// PackageDependencies layout declares it NOT NULL with no default, so inserts into a fresh table
// must supply a value.
static const std::string kColumnIsTarget = "istarget";
static const std::string kColumnIsInstalledFor3P = "isinstalledfor3p";
static const std::string kColumnAllowManualUninstall = "allowManualUninstall";
static const std::string kColumnTargetMethod = "targetmethod";
// Step 15 compares this Bundle column with Package.UPI2 and deletes each update package whose UPI2
// matches no bundle's upi2hash.
static const std::string kColumnUpi2Hash = "upi2hash";
// Step 7 adds it with a default of false, and the step 9 Package copy carries the old value
// across.
static const std::string kColumnNoTarget = "notargets";
static const std::string kColumnPLC = "plc";
static const std::string kColumnConstantId = "constantid";
static const std::string kColumnRelease = "release";
static const std::string kColumnIsExternal = "isexternal";
// Step 9 fills it from $.Configuration.AdditionalPackageInfo.updatePackage. Step 15 selects rows
// on it by comparing with the literal 'true'.
static const std::string kColumnIsUpdatePackage = "isupdatepackage";
static const std::string kColumnLanguages = "languages";
static const std::string kColumnLaunchShortcut = "launchshortcut";
// Step 11 appends this column at the end of Bundle, while the fresh layout places it right after
// version. Inserts that name their columns work on both layouts; positional ones do not.
static const std::string kColumnUpdateVersion = "updateversion";
// Step 15 renames the step 10 column upgradecode to this name, which is the name the fresh
// registry layout uses.
static const std::string kColumnPackageUpgradeCode = "packageupgradecode";
static const std::string kAppsUPI2 = "applicationsupi2";

// State words, the values of the state columns.
static const std::string kStateNew = "NEW";
// kInitializeStatesTableQuery inserts these four words into States, whose UNIQUE column allows
// each word only once.
static const std::string kStateAbsent = "ABSENT";
static const std::string kStateInstalled = "INSTALLED";
// Step 13 decides per row. A manifest whose Publisher.thirdParty equals the true word keeps
// PRE_INSTALLED. A missing field or an exactly empty manifest becomes '' through IFNULL, and the
// row turns INSTALLED. Unlike step 9, step 13 does not TRIM, so a whitespace-only manifest reaches
// json_extract as is.
static const std::string kStatePreInstalled = "PRE_INSTALLED";

// Defaults.
static const std::string kDefaultVersion = "0.0.0";
// Each constant here is built at program start, in the order of its definition within the
// translation unit. A constant made from another must therefore come after it, and the statements
// below copy this one.
static const std::string kDefaultUpgradeCode = QvConst::kDefaultUpgradeCode;
// The SQL word NULL as text, for splicing into built statements. It means a null value only when
// SQL parses it unquoted; inside quotes it is the four-letter string.
static const std::string kNull = "NULL";

// Fresh database at schema version 16. The texts keep their irregular blanks: other programs
// compare and run them as they are.
static const std::string kCreatePackageTableQuery =
    "CREATE TABLE [Package] ("
    "[" +
    kColumnUPI2 + "] nvarchar(2147483647)  NOT NULL CHECK (" + kColumnUPI2 +
    " <> ''), "
    "[" +
    kColumnVersion + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + kDefaultVersion + "' CHECK (" +
    kColumnVersion +
    " <> ''), "
    "[" +
    kColumnUpgradeCode + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + kDefaultUpgradeCode + "' CHECK (" +
    kColumnUpgradeCode +
    " <> ''), "
    "[" +
    kColumnIsMajorUpgrade + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kTrue +
    "' CHECK (" + kColumnIsMajorUpgrade +
    " <> ''), "
    "[" +
    kColumnIsPatch + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" +
    kColumnIsPatch +
    " <> ''), "
    "[" +
    kColumnIsInstalledFor3P + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse +
    "'CHECK (" + kColumnIsInstalledFor3P +
    " <> ''), "
    "[packagecode] nvarchar(2147483647)  NULL, "
    "[installpath] nvarchar(2147483647)  NULL, "
    "[uninstallargs] nvarchar(2147483647)  NULL, "
    "[state] nvarchar(2147483647) NOT NULL DEFAULT 'NEW' CHECK (state <> ''), "
    "[type] nvarchar(2147483647)  NULL, "
    "[name] nvarchar(2147483647)  NULL, "
    "[ispermanent] nvarchar(2147483647)  NULL, "
    "[manifestJson] text NULL, "
    "[notargets] nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (notargets <> ''), "
    "[plc] nvarchar(2147483647) NULL, "
    "[constantid] nvarchar(2147483647) NULL, "
    "[release] nvarchar(2147483647) NULL, "
    "[languages] nvarchar(2147483647) NULL, "
    "[launchshortcut] nvarchar(2147483647) NULL, "
    "[isexternal] nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (isexternal <> ''), "
    "[isupdatepackage] nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (isupdatepackage <> ''), "
    "[allowManualUninstall] nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (allowManualUninstall <> "
    "''), "
    "CONSTRAINT[sqlite_autoindex_Package_1] PRIMARY KEY([" +
    kColumnUPI2 + "])); ";

// The Package layout of schema versions 9 and 10: without isinstalledfor3p and
// allowManualUninstall, which later steps append at the end of the table.
static const std::string kCreatePackageTableQueryV9 =
    "CREATE TABLE [Package] ("
    "[" +
    kColumnUPI2 + "] nvarchar(2147483647)  NOT NULL CHECK (" + kColumnUPI2 +
    " <> ''), "
    "[" +
    kColumnVersion + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + kDefaultVersion + "' CHECK (" +
    kColumnVersion +
    " <> ''), "
    "[" +
    kColumnUpgradeCode + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + kDefaultUpgradeCode + "' CHECK (" +
    kColumnUpgradeCode +
    " <> ''), "
    "[" +
    kColumnIsMajorUpgrade + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kTrue +
    "' CHECK (" + kColumnIsMajorUpgrade +
    " <> ''), "
    "[" +
    kColumnIsPatch + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" +
    kColumnIsPatch +
    " <> ''), "
    "[packagecode] nvarchar(2147483647)  NULL, "
    "[installpath] nvarchar(2147483647)  NULL, "
    "[uninstallargs] nvarchar(2147483647)  NULL, "
    "[state] nvarchar(2147483647) NOT NULL DEFAULT 'NEW' CHECK (state <> ''), "
    "[type] nvarchar(2147483647)  NULL, "
    "[name] nvarchar(2147483647)  NULL, "
    "[ispermanent] nvarchar(2147483647)  NULL, "
    "[manifestJson] text NULL, "
    "[notargets] nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (notargets <> ''), "
    "[plc] nvarchar(2147483647) NULL, "
    "[constantid] nvarchar(2147483647) NULL, "
    "[release] nvarchar(2147483647) NULL, "
    "[languages] nvarchar(2147483647) NULL, "
    "[launchshortcut] nvarchar(2147483647) NULL, "
    "[isexternal] nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (isexternal <> ''), "
    "[isupdatepackage] nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (isupdatepackage <> ''), "
    "CONSTRAINT[sqlite_autoindex_Package_1] PRIMARY KEY([" +
    kColumnUPI2 + "])); ";

// The column order here differs from that of an upgraded Application table, where version,
// upgradecode, ismajorupgrade, ispatch, plc, constantid, release, languages and isinstalledfor3p
// are appended in step order. Only statements that name their columns behave the same on both.
static const std::string kCreateApplicationTableQuery =
    "CREATE TABLE [Application] ( "
    "[" +
    kColumnUPI2 + "] nvarchar(2147483647)  NOT NULL CHECK (" + kColumnUPI2 +
    " <> ''), "
    "[" +
    kColumnVersion + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + kDefaultVersion + "' CHECK (" +
    kColumnVersion +
    " <> ''), "
    "[" +
    kColumnUpgradeCode + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + kDefaultUpgradeCode + "' CHECK (" +
    kColumnUpgradeCode +
    " <> ''), "
    "[" +
    kColumnIsMajorUpgrade + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kTrue +
    "' CHECK (" + kColumnIsMajorUpgrade +
    " <> ''), "
    "[" +
    kColumnIsPatch + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" +
    kColumnIsPatch +
    " <> ''), "
    "[" +
    kColumnIsInstalledFor3P + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse +
    "'CHECK (" + kColumnIsInstalledFor3P +
    " <> ''), "
    "[name] nvarchar(2147483647)  NULL, "
    "[state] nvarchar(2147483647)  NOT NULL DEFAULT 'NEW' CHECK (state <> ''), "
    "[installdir] nvarchar(2147483647)  NULL, "
    "[manifestJson] text NULL, "
    "[plc] nvarchar(2147483647) NULL, "
    "[constantid] nvarchar(2147483647) NULL, "
    "[release] nvarchar(2147483647) NULL, "
    "[languages] nvarchar(2147483647) NULL, "
    "CONSTRAINT[sqlite_autoindex_Application_1] PRIMARY KEY([" +
    kColumnUPI2 + "]));";

// The same columns as kCreateBundleTableQueryV9, plus updateversion after version and
// isinstalledfor3p after ispatch. updateversion is nullable without a default, so rows inserted
// without it hold NULL.
static const std::string kCreateBundleTableQuery =
    "CREATE TABLE [Bundle] ("
    "[" +
    kColumnUPI2 + "] nvarchar(2147483647)  NOT NULL CHECK (" + kColumnUPI2 +
    " <> ''), "
    "[" +
    kColumnVersion + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + kDefaultVersion + "' CHECK (" +
    kColumnVersion +
    " <> ''), "
    "[" +
    kColumnUpdateVersion +
    "] nvarchar(2147483647), "
    "[" +
    kColumnUpgradeCode + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + kDefaultUpgradeCode + "' CHECK (" +
    kColumnUpgradeCode +
    " <> ''), "
    "[" +
    kColumnIsMajorUpgrade + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kTrue +
    "' CHECK (" + kColumnIsMajorUpgrade +
    " <> ''),"
    "[" +
    kColumnUpdateBundle + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse +
    "' CHECK (" + kColumnUpdateBundle +
    " <> ''), "
    "[" +
    kColumnIsPatch + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" +
    kColumnIsPatch +
    " <> ''), "
    "[" +
    kColumnIsInstalledFor3P + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse +
    "'CHECK (" + kColumnIsInstalledFor3P +
    " <> ''), "
    "[name] nvarchar(2147483647)  NULL, "
    "[state] varchar2 NOT NULL DEFAULT 'NEW' CHECK (state <> ''), "
    "[type] varchar2 NULL, "
    "[" +
    kColumnInstallDir +
    "] nvarchar(2147483647) NULL, "
    "[" +
    kColumnUpi2Hash +
    "] nvarchar(2147483647) NULL, "
    "[manifestJson] text NULL, "
    "[plc] nvarchar(2147483647) NULL, "
    "[constantid] nvarchar(2147483647) NULL, "
    "[release] nvarchar(2147483647) NULL, "
    "[languages] nvarchar(2147483647) NULL, "
    "CONSTRAINT[sqlite_autoindex_Bundle_1] PRIMARY KEY([" +
    kColumnUPI2 + "]));";

// The Bundle layout of schema versions 6 to 10: without updateversion and isinstalledfor3p, which
// later steps append at the end of the table.
static const std::string kCreateBundleTableQueryV9 =
    "CREATE TABLE [Bundle] ("
    "[" +
    kColumnUPI2 + "] nvarchar(2147483647)  NOT NULL CHECK (" + kColumnUPI2 +
    " <> ''), "
    "[" +
    kColumnVersion + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + kDefaultVersion + "' CHECK (" +
    kColumnVersion +
    " <> ''), "
    "[" +
    kColumnUpgradeCode + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + kDefaultUpgradeCode + "' CHECK (" +
    kColumnUpgradeCode +
    " <> ''), "
    "[" +
    kColumnIsMajorUpgrade + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kTrue +
    "' CHECK (" + kColumnIsMajorUpgrade +
    " <> ''),"
    "[" +
    kColumnUpdateBundle + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse +
    "' CHECK (" + kColumnUpdateBundle +
    " <> ''), "
    "[" +
    kColumnIsPatch + "] nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" +
    kColumnIsPatch +
    " <> ''), "
    "[name] nvarchar(2147483647)  NULL, "
    "[state] varchar2 NOT NULL DEFAULT 'NEW' CHECK (state <> ''), "
    "[type] varchar2 NULL, "
    "[" +
    kColumnInstallDir +
    "] nvarchar(2147483647) NULL, "
    "[" +
    kColumnUpi2Hash +
    "] nvarchar(2147483647) NULL, "
    "[manifestJson] text NULL, "
    "[plc] nvarchar(2147483647) NULL, "
    "[constantid] nvarchar(2147483647) NULL, "
    "[release] nvarchar(2147483647) NULL, "
    "[languages] nvarchar(2147483647) NULL, "
    "CONSTRAINT[sqlite_autoindex_Bundle_1] PRIMARY KEY([" +
    kColumnUPI2 + "]));";

static const std::string kCreateBundleAppPackagesTableQuery =
    "CREATE TABLE [BundleAppPackages] ("
    "[packageupi2] nvarchar(2147483647)  NOT NULL CHECK (packageupi2 <> ''), "
    "[applicationupi2] nvarchar(2147483647)  NOT NULL CHECK (applicationupi2 <> ''), "
    "[bundleupi2] nvarchar(2147483647)  NOT NULL CHECK (bundleupi2 <> ''), "
    "CONSTRAINT[sqlite_autoindex_BundleAppPackages_1] PRIMARY KEY([packageupi2], [applicationupi2], "
    "[bundleupi2]), "
    "FOREIGN KEY([bundleupi2]) REFERENCES[Bundle]([" +
    kColumnUPI2 +
    "]) ON DELETE NO ACTION ON UPDATE NO ACTION, "
    "FOREIGN KEY([applicationupi2]) REFERENCES[Application]([" +
    kColumnUPI2 +
    "]) ON DELETE NO ACTION ON UPDATE NO ACTION, "
    "FOREIGN KEY([packageupi2]) REFERENCES[Package]([" +
    kColumnUPI2 + "]) ON DELETE NO ACTION ON UPDATE NO ACTION );";

// A CHECK fails only when its expression is false, and NULL <> '' is NULL. So a NULL targetmethod
// is accepted, while '' is refused.
static const std::string kCreatePackageDependenciesTableQuery =
    "CREATE TABLE [PackageDependencies] ([packageupi2] nvarchar(2147483647)  NOT NULL CHECK (packageupi2 <> "
    "''),"
    "[dependencyupi2] nvarchar(2147483647)  NOT NULL CHECK (dependencyupi2 <> ''),"
    "[istarget] nvarchar(2147483647)  NOT NULL CHECK (istarget <> ''),"
    "[targetmethod] nvarchar(2147483647)  CHECK (targetmethod <> ''),"
    "PRIMARY KEY([packageupi2],[dependencyupi2]));";

// The PackageDependencies layout of schema version 5, before istarget and targetmethod.
static const std::string kCreatePackageDependenciesTableQueryV5 =
    "CREATE TABLE [PackageDependencies] ([packageupi2] nvarchar(2147483647)  NOT NULL CHECK (packageupi2 <> "
    "''),"
    "[dependencyupi2] nvarchar(2147483647)  NOT NULL CHECK (dependencyupi2 <> ''),"
    "PRIMARY KEY([packageupi2],[dependencyupi2]));";

// SQLite lets a NULL stand in a primary-key column that is not an INTEGER PRIMARY KEY, and NULLs
// never compare equal. Two rows with the same updatebundleupi2 and a NULL refupdatebundleupi2
// therefore do not collide.
static const std::string kCreateUpdateBundleArpTableQuery =
    "CREATE TABLE [UpdateBundleArp] ([updatebundleupi2] nvarchar(2147483647)  NOT NULL CHECK "
    "(updatebundleupi2 <> ''),"
    "[refupdatebundleupi2] nvarchar(2147483647) CHECK (refupdatebundleupi2 <> ''),"
    "PRIMARY KEY([updatebundleupi2],[refupdatebundleupi2]));";

static const std::string kCreateUpdateBundlePackageTableQuery =
    "CREATE TABLE [UpdateBundlePackage] ([updatebundleupi2] nvarchar(2147483647)  NOT NULL CHECK "
    "(updatebundleupi2 <> ''),"
    "[updatepackageupi2] nvarchar(2147483647)  NOT NULL CHECK (updatepackageupi2 <> ''),"
    "PRIMARY KEY([updatebundleupi2],[updatepackageupi2]));";

// A second row for the same bundle upgrade code and package violates the primary key. Changing a
// package's packageupgradecode therefore needs an UPDATE or INSERT OR REPLACE rather than a plain
// INSERT.
static const std::string kCreateBundlePackageRegistryTableQuery =
    "CREATE TABLE [BundlePackageRegistry] ([bundleupgradecode] nvarchar(2147483647)  NOT NULL CHECK "
    "(bundleupgradecode <> ''),"
    "[packageupi2] nvarchar(2147483647)  NOT NULL CHECK (packageupi2 <> ''),"
    "[packageupgradecode] nvarchar(2147483647)  NOT NULL CHECK (packageupgradecode <> ''),"
    "PRIMARY KEY([bundleupgradecode],[packageupi2]));";

// value has text affinity. The unquoted 16 that kInsertSchemaVersionInGlobalDataTableQuery writes
// is stored as the text '16', and the step updates store '2', '3' and so on the same way.
static const std::string kCreateGlobalDataTableQuery =
    "CREATE TABLE [GlobalData] ([key] nvarchar(2147483647)  NOT NULL CHECK (key <> ''), [value] TEXT  NULL, "
    "PRIMARY KEY([key]));";

// No table-name constant names States. It is created here and filled by
// kInitializeStatesTableQuery.
static const std::string kCreateStatesTableQuery =
    "CREATE TABLE [States] ([state] varchar2 NOT NULL UNIQUE CHECK (state <> ''));";

// Has no semicolon at its end, unlike its neighbours.
static const std::string kCreateBundleAppPackagesBackupTableQuery =
    "CREATE TABLE [BundleAppPackages_Backup] ([packageupi2] nvarchar(2147483647)  NOT NULL CHECK "
    "(packageupi2 <> ''), "
    "[applicationupi2] text NULL, [bundleupi2] nvarchar(2147483647)  NOT NULL CHECK (bundleupi2 <> ''), "
    "PRIMARY KEY([packageupi2], [applicationupi2], [bundleupi2]))";

// PRIMARY KEY(upi2) refers to the UPI2 column, because SQLite matches column names regardless of
// case.
static const std::string kCreateManifestEntityBackupTableQuery =
    "CREATE TABLE [ManifestEntity_Backup] ([UPI2] nvarchar(2147483647)  NOT NULL CHECK (UPI2 <> ''),"
    "[manifestJson] text NULL, PRIMARY KEY(upi2));";

// Tables of an earlier layout that an old database may still have.
static const std::string kDropResourceTableQuery = "DROP TABLE IF EXISTS[Resource]";
// IF EXISTS makes both drops do nothing on a database that lacks the table, so they can run
// against any layout.
static const std::string kDropBundlePreRequisiteTableQuery = "DROP TABLE IF EXISTS[BundlePreRequisite]";

// One statement inserts four rows. If any word is already present, UNIQUE aborts the statement and
// SQLite undoes the rows it had added, so a second run leaves States unchanged and reports an
// error.
static const std::string kInitializeStatesTableQuery = "INSERT INTO States (state) VALUES ('" + kStateNew +
                                                       "'), ('" + kStateAbsent + "'), ('" + kStateInstalled +
                                                       "'), ('" + kStatePreInstalled + "')";

// The schema-version record: the GlobalData row with the key schema_version.
static const std::string kInsertSchemaVersionInGlobalDataTableQuery =
    "INSERT INTO GlobalData (key, value) VALUES ('schema_version'," + std::to_string(16) + ")";
// On a fresh database this yields one row holding the text '16'. A database without a
// schema_version row yields no row at all, and a caller has to handle that case apart from any
// number.
static const std::string kQuerySchemaVersionFromGlobalDataTableQuery =
    "SELECT value FROM GlobalData WHERE key = 'schema_version'";

// Upgrade steps. Step N brings a database from schema version N-1 to N and ends by recording the
// version.

// Step 2.
static const std::string kAlterBundleTableSchemaV2 =
    "ALTER TABLE " + ktableBundle + " ADD COLUMN " + kColumnInstallDir + " nvarchar(2147483647)";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV2 =
    "UPDATE GlobalData SET value = 2 WHERE key = 'schema_version'";

// Step 3. Each statement adds three columns at once, which SQLite's ALTER TABLE refuses; a layer
// that applies this step has to split it. The added ismajorupgrade defaults to false.
static const std::string kAlterBundleTableSchemaV3 =
    "ALTER TABLE " + ktableBundle + " ADD COLUMN " + kColumnVersion +
    " nvarchar(2147483647) NOT NULL DEFAULT '" + kDefaultVersion + "' CHECK(" + kColumnVersion +
    " <> '') ADD COLUMN " + kColumnUpgradeCode + " nvarchar(2147483647) NOT NULL DEFAULT '" +
    kDefaultUpgradeCode + "' CHECK(" + kColumnUpgradeCode + " <> '') ADD COLUMN " + kColumnIsMajorUpgrade +
    " nvarchar(2147483647) NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" +
    kColumnIsMajorUpgrade + " <> '')";
// Each added column is NOT NULL, which SQLite's ADD COLUMN accepts only with a non-NULL default.
// Existing rows take 0.0.0, the default upgrade code and false.
static const std::string kAlterPackageTableSchemaV3 =
    "ALTER TABLE " + ktablePackage + " ADD COLUMN " + kColumnVersion +
    " nvarchar(2147483647) NOT NULL DEFAULT '" + kDefaultVersion + "' CHECK(" + kColumnVersion +
    " <> '') ADD COLUMN " + kColumnUpgradeCode + " nvarchar(2147483647) NOT NULL DEFAULT '" +
    kDefaultUpgradeCode + "' CHECK(" + kColumnUpgradeCode + " <> '') ADD COLUMN " + kColumnIsMajorUpgrade +
    " nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" +
    kColumnIsMajorUpgrade + " <> '')";
// Here ismajorupgrade defaults to false, while the fresh Application layout defaults it to true.
// Inserts that omit the column therefore store different values on upgraded and fresh databases.
static const std::string kAlterApplicationTableSchemaV3 =
    "ALTER TABLE " + ktableApplication + " ADD COLUMN " + kColumnVersion +
    " nvarchar(2147483647) NOT NULL DEFAULT '" + kDefaultVersion + "' CHECK(" + kColumnVersion +
    " <> '') ADD COLUMN " + kColumnUpgradeCode + " nvarchar(2147483647) NOT NULL DEFAULT '" +
    kDefaultUpgradeCode + "' CHECK(" + kColumnUpgradeCode + " <> '') ADD COLUMN " + kColumnIsMajorUpgrade +
    " nvarchar(2147483647) NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" +
    kColumnIsMajorUpgrade + " <> '')";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV3 =
    "UPDATE GlobalData SET value = 3 WHERE key = 'schema_version'";

// Step 4.
static const std::string kAlterBundleTableSchemaV4 =
    "ALTER TABLE " + ktableBundle + " ADD COLUMN " + kColumnIsPatch +
    " nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" + kColumnIsPatch +
    " <> '')";
// Existing Package rows read ispatch as false once this runs; the default also satisfies the NOT
// NULL rule for an added column.
static const std::string kAlterPackageTableSchemaV4 =
    "ALTER TABLE " + ktablePackage + " ADD COLUMN " + kColumnIsPatch +
    " nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" + kColumnIsPatch +
    " <> '')";
static const std::string kAlterApplicationTableSchemaV4 =
    "ALTER TABLE " + ktableApplication + " ADD COLUMN " + kColumnIsPatch +
    " nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" + kColumnIsPatch +
    " <> '')";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV4 =
    "UPDATE GlobalData SET value = 4 WHERE key = 'schema_version'";

// Step 5 (its table, kCreatePackageDependenciesTableQueryV5, stands with the creating statements).
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV5 =
    "UPDATE GlobalData SET value = 5 WHERE key = 'schema_version'";

// Step 6.
static const std::string kCreateUpdateBundleArpTableQueryV6 = kCreateUpdateBundleArpTableQuery;
// Steps 6 and 14 copy the current create texts of their tables. Editing a fresh create statement
// therefore also changes what those steps build on an old database.
static const std::string kCreateUpdateBundlePackageTableQueryV6 = kCreateUpdateBundlePackageTableQuery;
// The rebuild runs as rename, create, copy, drop. The rename must come first because the create
// needs the name Bundle, and the drop must come last or the copy has nothing to read.
static const std::string kAlterBundleTableRenameSchemaV6 =
    "ALTER TABLE " + ktableBundle + " RENAME TO Bundle_Old";
// The target is the step 9 layout, so columns the old table lacked come from their defaults:
// updatebundle becomes false, and upi2hash, plc, constantid, release and languages become NULL.
static const std::string kCreateBundleTableSchemaV6 = kCreateBundleTableQueryV9;
// The SELECT reads installdir (step 2), version, upgradecode and ismajorupgrade (step 3), and
// ispatch (step 4) from Bundle_Old, so those steps must already have run. The target names are
// single-quoted strings, which SQLite accepts as column names in this position.
static const std::string kCopyBundleTableDataSchemaV6 =
    "INSERT INTO " + ktableBundle + " ('" + kColumnUPI2 + "', '" + kColumnVersion + "', '" +
    kColumnUpgradeCode + "', '" + kColumnIsMajorUpgrade + "', '" + kColumnIsPatch + "', '" + kColumnName +
    "', '" + kColumnState + "', '" + kColumnType + "', '" + kColumnInstallDir + "', '" + kColumnManifestJson +
    "') SELECT " + kColumnUPI2 + ", " + kColumnVersion + ", " + kColumnUpgradeCode + ", " +
    kColumnIsMajorUpgrade + ", " + kColumnIsPatch + ", " + kColumnName + ", " + kColumnState + ", " +
    kColumnType + ", " + kColumnInstallDir + ", " + kColumnManifestJson + " FROM Bundle_Old";
// Runs only after the copy; dropping first would lose every bundle row.
static const std::string kDropOldBundleTableDataSchemaV6 = "DROP TABLE Bundle_Old";
// Existing dependency rows read istarget as false after this step.
static const std::string kAlterPackageDependenciesTableIsTargetSchemaV6 =
    "ALTER TABLE " + ktablePackageDependencies + " ADD COLUMN " + kColumnIsTarget +
    " nvarchar(2147483647)  NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" + kColumnIsTarget +
    " <> '')";
// Existing rows get NULL here, which the CHECK accepts.
static const std::string kAlterPackageDependenciesTableTargetMethodSchemaV6 =
    "ALTER TABLE " + ktablePackageDependencies + " ADD COLUMN " + kColumnTargetMethod +
    " nvarchar(2147483647)  CHECK (" + kColumnTargetMethod + " <> '')";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV6 =
    "UPDATE GlobalData SET value = 6 WHERE key = 'schema_version'";

// Step 7.
static const std::string kAlterPackageTableSchemaV7 =
    "ALTER TABLE " + ktablePackage + " ADD COLUMN " + kColumnNoTarget +
    " nvarchar(2147483647) NOT NULL DEFAULT '" + QvManifestConst::kFalse + "' CHECK (" + kColumnNoTarget +
    " <> '')";
// After step 7, every existing Package row reads notargets as false.
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV7 =
    "UPDATE GlobalData SET value = 7 WHERE key = 'schema_version'";

// Step 8.
static const std::string kAlterBundleTableRenameSchemaV8 =
    "ALTER TABLE " + ktableBundle + " RENAME TO Bundle_Old";
static const std::string kCreateBundleTableSchemaV8 = kCreateBundleTableQueryV9;
// Step 8 copies twelve columns: step 6's ten plus updatebundle and upi2hash, so values written to
// those two since step 6 survive. plc, constantid, release and languages come back NULL.
static const std::string kCopyBundleTableDataSchemaV8 =
    "INSERT INTO " + ktableBundle + " ('" + kColumnUPI2 + "', '" + kColumnVersion + "', '" +
    kColumnUpgradeCode + "', '" + kColumnIsMajorUpgrade + "', '" + kColumnUpdateBundle + "', '" +
    kColumnIsPatch + "', '" + kColumnName + "', '" + kColumnState + "', '" + kColumnType + "', '" +
    kColumnInstallDir + "', '" + kColumnUpi2Hash + "', '" + kColumnManifestJson + "') SELECT " + kColumnUPI2 +
    ", " + kColumnVersion + ", " + kColumnUpgradeCode + ", " + kColumnIsMajorUpgrade + ", " +
    kColumnUpdateBundle + ", " + kColumnIsPatch + ", " + kColumnName + ", " + kColumnState + ", " +
    kColumnType + ", " + kColumnInstallDir + ", " + kColumnUpi2Hash + ", " + kColumnManifestJson +
    " FROM Bundle_Old";
static const std::string kDropOldBundleTableDataSchemaV8 = "DROP TABLE Bundle_Old";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV8 =
    "UPDATE GlobalData SET value = 8 WHERE key = 'schema_version'";

// Step 9: Package and Bundle are rebuilt, and the identity and language columns are filled from the
// stored manifests (an empty or blank manifest counts as none).
static const std::string kAlterPackageTableRenameSchemaV9 =
    "ALTER TABLE " + ktablePackage + " RENAME TO Package_Old";
static const std::string kCreatePackageTableSchemaV9 = kCreatePackageTableQueryV9;
// Worked case: a manifest of '  ' trims to '', NULLIF turns that into NULL, and each json_extract
// yields NULL. The row then gets NULL plc, constantid, release and launchshortcut, isexternal set
// to the true word, and isupdatepackage set to the false word. Text that is not valid JSON makes
// json_extract raise an error, which aborts the whole copy. languages stays NULL until
// kUpdatePackageTableCopyFromManifestForLanguagesV9 runs after this.
static const std::string kCopyPackageTableDataSchemaV9 =
    "INSERT INTO " + ktablePackage + " ('" + kColumnUPI2 + "', '" + kColumnVersion + "', '" +
    kColumnUpgradeCode + "', '" + kColumnIsMajorUpgrade + "', '" + kColumnIsPatch + "', '" +
    kColumnPackageCode + "', '" + kColumnInstallPath + "', '" + kColumnUnInstallArgs + "', '" + kColumnState +
    "', '" + kColumnType + "', '" + kColumnName + "', '" + kColumnIsPermanent + "', '" + kColumnManifestJson +
    "', '" + kColumnNoTarget + "', '" + kColumnPLC + "', '" + kColumnConstantId + "', '" + kColumnRelease +
    "', '" + kColumnLaunchShortcut + "', '" + kColumnIsExternal + "', '" + kColumnIsUpdatePackage +
    "') SELECT " + kColumnUPI2 + ", " + kColumnVersion + ", " + kColumnUpgradeCode + ", " +
    kColumnIsMajorUpgrade + ", " + kColumnIsPatch + ", " + kColumnPackageCode + ", " + kColumnInstallPath +
    ", " + kColumnUnInstallArgs + ", " + kColumnState + ", " + kColumnType + ", " + kColumnName + ", " +
    kColumnIsPermanent + ", " + kColumnManifestJson + ", " + kColumnNoTarget + ", json_extract(NULLIF(TRIM(" +
    kColumnManifestJson + "), ''), '$.Identity.PLC'), json_extract(NULLIF(TRIM(" + kColumnManifestJson +
    "), ''), '$.Identity.ConstantId'), json_extract(NULLIF(TRIM(" + kColumnManifestJson +
    "), ''), '$.Identity.Release'), json_extract(NULLIF(TRIM(" + kColumnManifestJson +
    "), ''), '$.Configuration.LaunchShortcut'), CASE WHEN json_extract(NULLIF(TRIM(" + kColumnManifestJson +
    "), ''), '$.external') IS NULL THEN '" + QvManifestConst::kTrue + "' ELSE json_extract(NULLIF(TRIM(" +
    kColumnManifestJson + "), ''), '$.external') END, CASE WHEN json_extract(NULLIF(TRIM(" +
    kColumnManifestJson + "), ''), '$.Configuration.AdditionalPackageInfo.updatePackage') IS NULL THEN '" +
    QvManifestConst::kFalse + "' ELSE json_extract(NULLIF(TRIM(" + kColumnManifestJson +
    "), ''), '$.Configuration.AdditionalPackageInfo.updatePackage') END FROM Package_Old";
static const std::string kDropOldPackageTableDataSchemaV9 = "DROP TABLE Package_Old";
// SQLite's ALTER TABLE adds one column per statement, so there are four statements. All of them
// must run before this step's Application updates, which write these columns.
static const std::string kAlterApplicationTableSchemaPlcV9 =
    "ALTER TABLE " + ktableApplication + " ADD COLUMN " + kColumnPLC + " nvarchar(2147483647)";
static const std::string kAlterApplicationTableSchemaConstantIdV9 =
    "ALTER TABLE " + ktableApplication + " ADD COLUMN " + kColumnConstantId + " nvarchar(2147483647)";
static const std::string kAlterApplicationTableSchemaReleaseV9 =
    "ALTER TABLE " + ktableApplication + " ADD COLUMN " + kColumnRelease + " nvarchar(2147483647)";
static const std::string kAlterApplicationTableSchemaLanguagesV9 =
    "ALTER TABLE " + ktableApplication + " ADD COLUMN " + kColumnLanguages + " nvarchar(2147483647)";
// Bundle is rebuilt a third time, again in the order rename, create, copy, drop, as in steps 6 and
// 8.
static const std::string kAlterBundleTableRenameSchemaV9 =
    "ALTER TABLE " + ktableBundle + " RENAME TO Bundle_Old";
static const std::string kCreateBundleTableSchemaV9 = kCreateBundleTableQueryV9;
// Copies the twelve step 8 columns and derives plc, constantid and release from the manifest.
// languages stays NULL until kUpdateBundleTableCopyFromManifestForLanguagesV9 runs.
static const std::string kCopyBundleTableDataSchemaV9 =
    "INSERT INTO " + ktableBundle + " ('" + kColumnUPI2 + "', '" + kColumnVersion + "', '" +
    kColumnUpgradeCode + "', '" + kColumnIsMajorUpgrade + "', '" + kColumnUpdateBundle + "', '" +
    kColumnIsPatch + "', '" + kColumnName + "', '" + kColumnState + "', '" + kColumnType + "', '" +
    kColumnInstallDir + "', '" + kColumnUpi2Hash + "', '" + kColumnManifestJson + "', '" + kColumnPLC +
    "', '" + kColumnConstantId + "', '" + kColumnRelease + "') SELECT " + kColumnUPI2 + ", " +
    kColumnVersion + ", " + kColumnUpgradeCode + ", " + kColumnIsMajorUpgrade + ", " + kColumnUpdateBundle +
    ", " + kColumnIsPatch + ", " + kColumnName + ", " + kColumnState + ", " + kColumnType + ", " +
    kColumnInstallDir + ", " + kColumnUpi2Hash + ", " + kColumnManifestJson + ", json_extract(NULLIF(TRIM(" +
    kColumnManifestJson + "), ''), '$.Identity.PLC'), json_extract(NULLIF(TRIM(" + kColumnManifestJson +
    "), ''), '$.Identity.ConstantId'), json_extract(NULLIF(TRIM(" + kColumnManifestJson +
    "), ''), '$.Identity.Release') FROM Bundle_Old";
static const std::string kDropOldBundleTableDataSchemaV9 = "DROP TABLE Bundle_Old";
// languages: the langId values of the manifest's Languages array, joined by commas.
static const std::string kUpdatePackageTableCopyFromManifestForLanguagesV9 =
    "WITH cte (" + kColumnUPI2 + "," + kColumnLanguages + ") AS (SELECT pkg." + kColumnUPI2 +
    ", group_concat(json_extract(lgs.value, '$.langId')) FROM " + ktablePackage +
    " AS pkg, json_each(json_extract(NULLIF(TRIM(pkg." + kColumnManifestJson +
    "), ''), '$.Configuration.Languages')) AS lgs GROUP BY pkg." + kColumnUPI2 + ") UPDATE " + ktablePackage +
    " SET(" + kColumnLanguages + ") = (SELECT " + kColumnLanguages + " FROM cte WHERE cte." + kColumnUPI2 +
    " = " + ktablePackage + "." + kColumnUPI2 + ")";
// Updates every Application row at once. A row with an empty or blank manifest gets NULL in all
// three columns; text that is not JSON makes json_extract fail, and the whole statement with it.
static const std::string kUpdateApplicationTableCopyFromManifestForPLCConstantIdReleaseColumnsV9 =
    "UPDATE " + ktableApplication + " SET " + kColumnPLC + " = json_extract(NULLIF(TRIM(" +
    kColumnManifestJson + "), ''), '$.Identity.PLC'), " + kColumnConstantId + " = json_extract(NULLIF(TRIM(" +
    kColumnManifestJson + "), ''), '$.Identity.ConstantId'), " + kColumnRelease +
    " = json_extract(NULLIF(TRIM(" + kColumnManifestJson + "), ''), '$.Identity.Release')";
// Worked case: Languages [{"langId":"en"},{"langId":"fr"}] gives the text en,fr. SQLite does not
// promise the order of group_concat. A row with no Languages array produces no cte row, so the
// subquery sets its languages to NULL.
static const std::string kUpdateApplicationTableCopyFromManifestForLanguagesV9 =
    "WITH cte (" + kColumnUPI2 + "," + kColumnLanguages + ") AS (SELECT pkg." + kColumnUPI2 +
    ", group_concat(json_extract(lgs.value, '$.langId')) FROM " + ktableApplication +
    " AS pkg, json_each(json_extract(NULLIF(TRIM(pkg." + kColumnManifestJson +
    "), ''), '$.Configuration.Languages')) AS lgs GROUP BY pkg." + kColumnUPI2 + ") UPDATE " +
    ktableApplication + " SET(" + kColumnLanguages + ") = (SELECT " + kColumnLanguages +
    " FROM cte WHERE cte." + kColumnUPI2 + " = " + ktableApplication + "." + kColumnUPI2 + ")";
// The same derivation as for Package and Application. The alias pkg is only a name here and stands
// for Bundle rows.
static const std::string kUpdateBundleTableCopyFromManifestForLanguagesV9 =
    "WITH cte (" + kColumnUPI2 + "," + kColumnLanguages + ") AS (SELECT pkg." + kColumnUPI2 +
    ", group_concat(json_extract(lgs.value, '$.langId')) FROM " + ktableBundle +
    " AS pkg, json_each(json_extract(NULLIF(TRIM(pkg." + kColumnManifestJson +
    "), ''), '$.Configuration.Languages')) AS lgs GROUP BY pkg." + kColumnUPI2 + ") UPDATE " + ktableBundle +
    " SET(" + kColumnLanguages + ") = (SELECT " + kColumnLanguages + " FROM cte WHERE cte." + kColumnUPI2 +
    " = " + ktableBundle + "." + kColumnUPI2 + ")";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV9 =
    "UPDATE GlobalData SET value = 9 WHERE key = 'schema_version'";

// Step 10.
static const std::string kCreateBundlePackageRegistryTableQueryV10 =
    "CREATE TABLE [BundlePackageRegistry] ([bundleupgradecode] nvarchar(2147483647)  NOT NULL CHECK "
    "(bundleupgradecode <> ''),"
    "[packageupi2] nvarchar(2147483647)  NOT NULL CHECK (packageupi2 <> ''),"
    "[upgradecode] nvarchar(2147483647)  NOT NULL CHECK (upgradecode <> ''),"
    "PRIMARY KEY([bundleupgradecode],[packageupi2]));";
// Step 10 names the third column upgradecode, and step 15 renames it. Statements written for the
// fresh layout fail against a database that has run step 10 but not step 15.
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV10 =
    "UPDATE GlobalData SET value = 10 WHERE key = 'schema_version'";

// Steps 11 to 16 each record the current version 16, not their own number: a layer that reads the
// version again after each step stops after the first of them it runs.

// Step 11: despite its name, it adds updateversion to Bundle.
static const std::string kAlterApplicationTableSchemaLanguagesV11 =
    "ALTER TABLE " + ktableBundle + " ADD COLUMN " + kColumnUpdateVersion + " nvarchar(2147483647)";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV11 =
    "UPDATE GlobalData SET value = " + std::to_string(16) + " WHERE key = 'schema_version'";

// Step 12.
static const std::string kAlterBundleTableSchemaIsInstalledFor3PV12 =
    "ALTER TABLE " + ktableBundle + " ADD COLUMN " + kColumnIsInstalledFor3P +
    " nvarchar(2147483647) NOT NULL DEFAULT '" + QvManifestConst::kFalse + "'";
// Unlike the fresh layouts, these added columns have no CHECK against the empty string. An
// upgraded database accepts '' here where a fresh one refuses it.
static const std::string kAlterApplicationTableSchemaIsInstalledFor3PV12 =
    "ALTER TABLE " + ktableApplication + " ADD COLUMN " + kColumnIsInstalledFor3P +
    " nvarchar(2147483647) NOT NULL DEFAULT '" + QvManifestConst::kFalse + "'";
static const std::string kAlterPackageTableSchemaIsInstalledFor3PV12 =
    "ALTER TABLE " + ktablePackage + " ADD COLUMN " + kColumnIsInstalledFor3P +
    " nvarchar(2147483647) NOT NULL DEFAULT '" + QvManifestConst::kFalse + "'";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV12 =
    "UPDATE GlobalData SET value = " + std::to_string(16) + " WHERE key = 'schema_version'";

// Step 13: only packages that their manifest flags thirdParty stay pre-installed.
static const std::string kUpdateNonThirdPartyPackagesPreInstalledState =
    "UPDATE " + ktablePackage + " SET State = '" + kStateInstalled + "' WHERE State = '" +
    kStatePreInstalled + "' and IFNULL(json_extract(NULLIF(" + kColumnManifestJson +
    ",''), '$.Identity.Publisher.thirdParty'),'') != '" + QvManifestConst::kTrue + "'";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV13 =
    "UPDATE GlobalData SET value = " + std::to_string(16) + " WHERE key = 'schema_version'";

// Step 14.
static const std::string kCreateBundleAppPackagesBackupTableV14 = kCreateBundleAppPackagesBackupTableQuery;
// Neither backup statement says IF NOT EXISTS, so running step 14 on a database that already has
// these tables fails.
static const std::string kCreateManifestEntityBackupTableV14 = kCreateManifestEntityBackupTableQuery;
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV14 =
    "UPDATE GlobalData SET value = " + std::to_string(16) + " WHERE key = 'schema_version'";

// Step 15.
static const std::string kAlterUpgradeCodeColumnRenameSchemaV15 =
    "ALTER TABLE BundlePackageRegistry RENAME COLUMN upgradecode to packageupgradecode";
// Worked case: an update package with UPI2 X is kept only if some Bundle row has upi2hash X. A
// NULL upi2hash matches nothing, so bundles without a hash keep no package alive.
static const std::string kRemoveDanglingUpdatePackageRecordsV15 =
    "DELETE FROM Package WHERE isupdatepackage='true' AND NOT EXISTS (SELECT 1 FROM Bundle WHERE "
    "upi2hash=Package.UPI2)";
// Acts on the rows the delete kept: every remaining update package becomes non-permanent, whatever
// its manifest says.
static const std::string kSetUpdatePackageRecordsAsNonPermanentV15 =
    "UPDATE Package SET ispermanent='false' WHERE isupdatepackage='true'";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV15 =
    "UPDATE GlobalData SET value = " + std::to_string(16) + " WHERE key = 'schema_version'";

// Step 16.
static const std::string kAlterPackageTableSchemaAllowManualUninstallV16 =
    "ALTER TABLE " + ktablePackage + " ADD COLUMN " + kColumnAllowManualUninstall +
    " nvarchar(2147483647) NOT NULL DEFAULT '" + QvManifestConst::kFalse + "'";
static const std::string kUpdateSchemaVersionInGlobalDataTableQueryV16 =
    "UPDATE GlobalData SET value = " + std::to_string(16) + " WHERE key = 'schema_version'";

// Query pieces.
static const std::string kEqual = " = ";
// The spaces let these pieces join a column and a value directly: kColumnVersion + kGreater +
// "'1.0.0'" gives "version > '1.0.0'". The columns hold text, so comparison is by characters, and
// '10.0.0' > '9.0.0' is false.
static const std::string kNot_Equal = " != ";
static const std::string kGreater = " > ";
static const std::string kGreaterThanEqualTo = " >= ";
static const std::string kLesser = " < ";
static const std::string kLesserThanEqualTo = " <= ";
// Placed between SELECT and FROM, it gives "SELECT * FROM".
static const std::string kSelectAllOpr = " * ";

// Database files; SQLite names a rollback journal after its database with "-journal" appended.
static const std::string kInstallDBFile = "Install.db";
// Backup and temp files reuse the database's base name, so the files of Install and Package never
// collide within one directory.
static const std::string kInstallDBBackupFile = "Install_backup.db";
static const std::string kInstallDBTempFile = "Install_temp.db";
// In SQLite's default rollback mode, this file exists while a write transaction is open or after
// one was cut off. In the second case SQLite needs it to restore Install.db, so it belongs with
// the database whenever the files are moved or removed.
static const std::string kInstallDBJournalFile = "Install.db-journal";
static const std::string kPackageDBFile = "Package.db";
static const std::string kPackageDBBackupFile = "Package_backup.db";
static const std::string kPackageDBTempFile = "Package_temp.db";
static const std::string kPackageDBJournalFile = "Package.db-journal";

static const std::string kPackagesStr = "Packages";
static const std::string kApplicationsStr = "Applications";
static const std::string kInventoryStr = "Inventory";

}  // namespace QvDatabaseConst
