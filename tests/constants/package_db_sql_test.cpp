// The package database's texts, executed in SQLite: the fresh schema and the upgrade steps.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "qv_installer_db_constants.h"
#include "sqlite_db.h"

namespace {

using namespace QvPackageDBConst;
using qvtest::SqliteDb;
using qvtest::Step;

// The tables come first, then the NOCASE path indexes on them, then the version record. GlobalData
// itself is created separately before these statements run.
const std::vector<const std::string*> kFreshPackageDb = {
    &kCreateFileTableQuery,
    &kCreateFontTableQuery,
    &kCreateRegistryTableQuery,
    &kCreateShortcutTableQuery,
    &kCreatePackageFileTableQuery,
    &kCreatePackageFontTableQuery,
    &kCreatePackageRegistryTableQuery,
    &kCreatePackageShortcutTableQuery,
    &kCreatePackageTableQuery,
    &kCreateMsiSharedKeyResourceTableQuery,
    &kCreateFileNoCaseIndex,
    &kCreateRegistryNoCaseIndex,
    &kCreateShortcutNoCaseIndex,
    &kCreateFontNoCaseIndex,
    &kCreatePackageFileNoCaseIndex,
    &kCreatePackageFontNoCaseIndex,
    &kCreatePackageRegistryNoCaseIndex,
    &kCreatePackageShortcutNoCaseIndex,
    &kInsertPackageDBSchemaVersionInGlobalDataTableQuery,
};

// Steps 2 and 5 record their version first and the others last, but each records its own version
// before the step ends. Step 3 rebuilds each of the eight path tables by rename, create, index,
// copy, drop, so the new index exists before the copy fills the table.
const std::vector<Step> kUpgradeSteps = {
    {2,
     {&kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV2, &kAlterFileTableRenameSchemaV2,
      &kCreateFileTableSchemaV2, &kCopyFileTableDataSchemaV2, &kDropOldFileTableDataSchemaV2,
      &kAlterFontTableRenameSchemaV2, &kCreateFontTableSchemaV2, &kCopyFontTableDataSchemaV2,
      &kDropOldFontTableDataSchemaV2, &kAlerPackageTableAddInstallPathMappingsV2}},
    {3,
     {&kAlterFileTableRenameSchemaV3,
      &kCreateFileTableQueryV3,
      &kCreateFileNoCaseIndexV3,
      &kCopyFileTableDataSchemaV3,
      &kDropOldFileTableDataSchemaV3,
      &kAlterPackageFileTableRenameSchemaV3,
      &kCreatePackageFileTableQueryV3,
      &kCreatePackageFileNoCaseIndexV3,
      &kCopyPackageFileTableDataSchemaV3,
      &kDropOldPackageFileTableDataSchemaV3,
      &kAlterFontTableRenameSchemaV3,
      &kCreateFontTableQueryV3,
      &kCreateFontNoCaseIndexV3,
      &kCopyFontTableDataSchemaV3,
      &kDropOldFontTableDataSchemaV3,
      &kAlterPackageFontTableRenameSchemaV3,
      &kCreatePackageFontTableQueryV3,
      &kCreatePackageFontNoCaseIndexV3,
      &kCopyPackageFontTableDataSchemaV3,
      &kDropOldPackageFontTableDataSchemaV3,
      &kAlterRegistryTableRenameSchemaV3,
      &kCreateRegistryTableQueryV3,
      &kCreateRegistryNoCaseIndexV3,
      &kCopyRegistryTableDataSchemaV3,
      &kDropOldRegistryTableDataSchemaV3,
      &kAlterPackageRegistryTableRenameSchemaV3,
      &kCreatePackageRegistryTableQueryV3,
      &kCreatePackageRegistryNoCaseIndexV3,
      &kCopyPackageRegistryTableDataSchemaV3,
      &kDropOldPackageRegistryTableDataSchemaV3,
      &kAlterShortcutTableRenameSchemaV3,
      &kCreateShortcutTableQueryV3,
      &kCreateShortcutNoCaseIndexV3,
      &kCopyShortcutTableDataSchemaV3,
      &kDropOldShortcutTableDataSchemaV3,
      &kAlterPackageShortcutTableRenameSchemaV3,
      &kCreatePackageShortcutTableQueryV3,
      &kCreatePackageShortcutNoCaseIndexV3,
      &kCopyPackageShortcutTableDataSchemaV3,
      &kDropOldPackageShortcutTableDataSchemaV3,
      &kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV3}},
    // PackageRegistry is rewritten while the saved Registry table still exists.
    {4,
     {&kAlterRegistryTableRenameSchemaV4, &kCreateRegistryTableQueryV4, &kUpdatePackageRegistryPathValueV4,
      &kUpdateRegistryPathValueV4, &kDropOldRegistryTableDataSchemaV4,
      &kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV4}},
    {5,
     {&kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV5, &kAlterPackageFileTableQueryV5,
      &kAlterPackageRegistryTableQueryV5, &kAlterPackageFontTableQueryV5, &kAlterPackageShortcutTableQueryV5,
      &kCreateMsiSharedKeyResourceTableQueryV5}},
    {6, {&kAlterMsiSharedKeyResourceTableQueryV6, &kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV6}},
};

// These ten tables are the ones whose column sets must match after an upgrade.
const std::vector<std::string> kTables = {"File",
                                          "Font",
                                          "Registry",
                                          "Shortcut",
                                          "PackageFile",
                                          "PackageFont",
                                          "PackageRegistry",
                                          "PackageShortcut",
                                          "Package",
                                          "MsiSharedKeyResource"};

void BuildFreshDatabase(SqliteDb& db) {
    ASSERT_TRUE(db.IsOpen());
    // The package database keeps its version record in the install database's GlobalData layout.
    ASSERT_TRUE(db.Exec(QvDatabaseConst::kCreateGlobalDataTableQuery));
    db.ExecEach(kFreshPackageDb);
}

// Version 1: registry rows hold the path below the root and the root apart; no version record yet.
void BuildVersion1Database(SqliteDb& db) {
    ASSERT_TRUE(db.IsOpen());
    ASSERT_TRUE(db.Exec(QvDatabaseConst::kCreateGlobalDataTableQuery));
    // Version 1 has no MsiSharedKeyResource table, which step 5 creates. Its GlobalData holds no
    // row, yet the check after step 2 still expects version "2".
    for (const char* sql : {
             "CREATE TABLE File (path TEXT PRIMARY KEY, checksum TEXT)",
             "CREATE TABLE Font (path TEXT PRIMARY KEY, checksum TEXT)",
             "CREATE TABLE Registry (path TEXT PRIMARY KEY, root TEXT NOT NULL, value TEXT)",
             "CREATE TABLE Shortcut (path TEXT PRIMARY KEY, commandline TEXT)",
             "CREATE TABLE PackageFile (path TEXT, upi2 TEXT, PRIMARY KEY(path, upi2))",
             "CREATE TABLE PackageFont (path TEXT, upi2 TEXT, PRIMARY KEY(path, upi2))",
             "CREATE TABLE PackageRegistry (path TEXT, upi2 TEXT, PRIMARY KEY(path, upi2))",
             "CREATE TABLE PackageShortcut (path TEXT, upi2 TEXT, PRIMARY KEY(path, upi2))",
             "CREATE TABLE Package (upi2 TEXT PRIMARY KEY, name TEXT NOT NULL, upgradeCode TEXT NOT NULL)",
         }) {
        ASSERT_TRUE(db.Exec(sql)) << db.LastError();
    }
}

std::set<std::string> AsSet(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

// The LIKE filter leaves out the automatic indexes SQLite makes for primary keys, so only the
// eight named path indexes are compared.
TEST(PackageDatabase, FreshSchemaRecordsVersion6) {
    SqliteDb db;
    BuildFreshDatabase(db);
    EXPECT_EQ(db.Scalar(QvDatabaseConst::kQuerySchemaVersionFromGlobalDataTableQuery), "6");

    std::set<std::string> indexes;
    for (const auto& row :
         db.Query("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'IDX_%'")) {
        indexes.insert(*row[0]);
    }
    EXPECT_EQ(indexes,
              (std::set<std::string>{"IDX_FILE_PATH", "IDX_FONT_PATH", "IDX_PACKAGEFILE_PATH",
                                     "IDX_PACKAGEFONT_PATH", "IDX_PACKAGEREGISTRY_PATH",
                                     "IDX_PACKAGESHORTCUT_PATH", "IDX_REGISTRY_PATH", "IDX_SHORTCUT_PATH"}));
}

// The second insert differs only in letter case and is refused as a duplicate path; the empty path
// is refused too. A registry row gets the type "String", and both flags of a shared key resource
// default to 'false'.
TEST(PackageDatabase, PathsCompareWithoutLetterCaseAndDefaultsApply) {
    SqliteDb db;
    BuildFreshDatabase(db);
    ASSERT_TRUE(db.Exec("INSERT INTO File (path) VALUES ('/opt/Quorvex/App.so')"));
    EXPECT_FALSE(db.Exec("INSERT INTO File (path) VALUES ('/OPT/quorvex/app.SO')"));
    EXPECT_FALSE(db.Exec("INSERT INTO File (path) VALUES ('')"));

    ASSERT_TRUE(db.Exec("INSERT INTO Registry (path, value) VALUES ('HKLM\\Software\\X', '1')"));
    EXPECT_EQ(db.Scalar("SELECT type FROM Registry"), "String");

    ASSERT_TRUE(db.Exec(
        "INSERT INTO MsiSharedKeyResource (componentId, upi2, path, type) VALUES ('c', 'u', 'p', 't')"));
    EXPECT_EQ(db.Query("SELECT isSharedDll, is32Bit FROM MsiSharedKeyResource").at(0),
              (qvtest::Row{"false", "false"}));
}

TEST(PackageDatabase, UpgradeFromVersion1ReachesVersion6WithFullRegistryPaths) {
    SqliteDb db;
    BuildVersion1Database(db);
    ASSERT_TRUE(db.Exec("INSERT INTO Package VALUES ('pkg', 'Package', 'code')"));
    ASSERT_TRUE(db.Exec("INSERT INTO File VALUES ('/opt/a.so', 'sum')"));
    // In version 1 the root is kept apart from the path: root HKLM and path Software\X.
    ASSERT_TRUE(db.Exec("INSERT INTO Registry VALUES ('Software\\X', 'HKLM', 'v')"));
    ASSERT_TRUE(db.Exec("INSERT INTO PackageRegistry VALUES ('Software\\X', 'pkg')"));
    ASSERT_TRUE(db.Exec("INSERT INTO PackageFile VALUES ('/opt/a.so', 'pkg')"));

    for (const Step& step : kUpgradeSteps) {
        // Each step's statements run with a prefix naming the step. After each step the version
        // equals that step's number.
        db.ExecEach(step.statements, "step " + std::to_string(step.version) + ": ");
        EXPECT_EQ(db.Scalar(QvDatabaseConst::kQuerySchemaVersionFromGlobalDataTableQuery),
                  std::to_string(step.version));
    }

    // Step 4 joins root and path as HKLM\Software\X, and the migrated row's type reads "STRING". A
    // row inserted afterwards still defaults to "String".
    EXPECT_EQ(db.Query("SELECT path, type, value FROM Registry").at(0),
              (qvtest::Row{"HKLM\\Software\\X", "STRING", "v"}));
    EXPECT_EQ(db.Scalar("SELECT path FROM PackageRegistry WHERE upi2 = 'pkg'"), "HKLM\\Software\\X");
    ASSERT_TRUE(db.Exec("INSERT INTO Registry (path) VALUES ('HKCU\\Y')"));
    EXPECT_EQ(db.Scalar("SELECT type FROM Registry WHERE path = 'HKCU\\Y'"), "String");

    EXPECT_EQ(db.Query("SELECT path, checksum FROM File").at(0), (qvtest::Row{"/opt/a.so", "sum"}));
    // componentId did not exist in version 1 and reads NULL for the copied row.
    EXPECT_EQ(db.Query("SELECT path, upi2, componentId FROM PackageFile").at(0),
              (qvtest::Row{"/opt/a.so", "pkg", std::nullopt}));
    // Paths compare without letter case from version 3 on.
    EXPECT_FALSE(db.Exec("INSERT INTO File (path) VALUES ('/OPT/A.SO')"));

    SqliteDb fresh;
    BuildFreshDatabase(fresh);
    // Each table's columns must match the fresh layout as a set, whatever their order.
    for (const std::string& table : kTables) {
        EXPECT_EQ(AsSet(db.Columns(table)), AsSet(fresh.Columns(table))) << table;
    }
}

}  // namespace
