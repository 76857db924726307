// The install database's texts, executed in SQLite: the fresh schema and the upgrade steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "qv_installer_db_constants.h"
#include "sqlite_db.h"

namespace {

using namespace QvDatabaseConst;
using qvtest::SqliteDb;
using qvtest::Step;

// The tables are created first; the States rows and the schema version record come last, once
// their tables exist.
const std::vector<const std::string*> kFreshInstallDb = {
    &kCreatePackageTableQuery,
    &kCreateApplicationTableQuery,
    &kCreateBundleTableQuery,
    &kCreateBundleAppPackagesTableQuery,
    &kCreatePackageDependenciesTableQuery,
    &kCreateUpdateBundleArpTableQuery,
    &kCreateUpdateBundlePackageTableQuery,
    &kCreateBundlePackageRegistryTableQuery,
    &kCreateGlobalDataTableQuery,
    &kCreateStatesTableQuery,
    &kCreateBundleAppPackagesBackupTableQuery,
    &kCreateManifestEntityBackupTableQuery,
    &kInitializeStatesTableQuery,
    &kInsertSchemaVersionInGlobalDataTableQuery,
};

// Each entry is the version a step reaches, with its statements in order, and each step ends with
// its version update. Rebuilt tables follow rename, create, copy, drop; the copy reads the renamed
// table, so this order cannot change. kUpgradeSteps must stay in ascending version order, because
// the version-8 fixture stops at the first entry above 8.
const std::vector<Step> kUpgradeSteps = {
    {2, {&kAlterBundleTableSchemaV2, &kUpdateSchemaVersionInGlobalDataTableQueryV2}},
    {3,
     {&kAlterBundleTableSchemaV3, &kAlterPackageTableSchemaV3, &kAlterApplicationTableSchemaV3,
      &kUpdateSchemaVersionInGlobalDataTableQueryV3}},
    {4,
     {&kAlterBundleTableSchemaV4, &kAlterPackageTableSchemaV4, &kAlterApplicationTableSchemaV4,
      &kUpdateSchemaVersionInGlobalDataTableQueryV4}},
    {5, {&kCreatePackageDependenciesTableQueryV5, &kUpdateSchemaVersionInGlobalDataTableQueryV5}},
    {6,
     {&kCreateUpdateBundleArpTableQueryV6, &kCreateUpdateBundlePackageTableQueryV6,
      &kAlterBundleTableRenameSchemaV6, &kCreateBundleTableSchemaV6, &kCopyBundleTableDataSchemaV6,
      &kDropOldBundleTableDataSchemaV6, &kAlterPackageDependenciesTableIsTargetSchemaV6,
      &kAlterPackageDependenciesTableTargetMethodSchemaV6, &kUpdateSchemaVersionInGlobalDataTableQueryV6}},
    {7, {&kAlterPackageTableSchemaV7, &kUpdateSchemaVersionInGlobalDataTableQueryV7}},
    {8,
     {&kAlterBundleTableRenameSchemaV8, &kCreateBundleTableSchemaV8, &kCopyBundleTableDataSchemaV8,
      &kDropOldBundleTableDataSchemaV8, &kUpdateSchemaVersionInGlobalDataTableQueryV8}},
    {9,
     {&kAlterPackageTableRenameSchemaV9, &kCreatePackageTableSchemaV9, &kCopyPackageTableDataSchemaV9,
      &kDropOldPackageTableDataSchemaV9, &kAlterApplicationTableSchemaPlcV9,
      &kAlterApplicationTableSchemaConstantIdV9, &kAlterApplicationTableSchemaReleaseV9,
      &kAlterApplicationTableSchemaLanguagesV9, &kAlterBundleTableRenameSchemaV9, &kCreateBundleTableSchemaV9,
      &kCopyBundleTableDataSchemaV9, &kDropOldBundleTableDataSchemaV9,
      &kUpdatePackageTableCopyFromManifestForLanguagesV9,
      &kUpdateApplicationTableCopyFromManifestForPLCConstantIdReleaseColumnsV9,
      &kUpdateApplicationTableCopyFromManifestForLanguagesV9,
      &kUpdateBundleTableCopyFromManifestForLanguagesV9, &kUpdateSchemaVersionInGlobalDataTableQueryV9}},
    {10, {&kCreateBundlePackageRegistryTableQueryV10, &kUpdateSchemaVersionInGlobalDataTableQueryV10}},
    {11, {&kAlterApplicationTableSchemaLanguagesV11, &kUpdateSchemaVersionInGlobalDataTableQueryV11}},
    {12,
     {&kAlterBundleTableSchemaIsInstalledFor3PV12, &kAlterApplicationTableSchemaIsInstalledFor3PV12,
      &kAlterPackageTableSchemaIsInstalledFor3PV12, &kUpdateSchemaVersionInGlobalDataTableQueryV12}},
    {13, {&kUpdateNonThirdPartyPackagesPreInstalledState, &kUpdateSchemaVersionInGlobalDataTableQueryV13}},
    {14,
     {&kCreateBundleAppPackagesBackupTableV14, &kCreateManifestEntityBackupTableV14,
      &kUpdateSchemaVersionInGlobalDataTableQueryV14}},
    {15,
     {&kAlterUpgradeCodeColumnRenameSchemaV15, &kRemoveDanglingUpdatePackageRecordsV15,
      &kSetUpdatePackageRecordsAsNonPermanentV15, &kUpdateSchemaVersionInGlobalDataTableQueryV15}},
    {16, {&kAlterPackageTableSchemaAllowManualUninstallV16, &kUpdateSchemaVersionInGlobalDataTableQueryV16}},
};

// SQLite's ALTER TABLE adds one column at a time, so the three-column statements of step 3 are
// applied clause by clause, as a database layer has to.
std::vector<std::string> OneColumnAtATime(const std::string& sql) {
    // The column list after the table name is cut at every " ADD COLUMN " and each piece is glued
    // back onto the text before the first clause. For example, "ALTER TABLE T ADD COLUMN a X ADD
    // COLUMN b Y" becomes "ALTER TABLE T ADD COLUMN a X" and "ALTER TABLE T ADD COLUMN b Y". A
    // text without the clause yields no parts.
    const std::string clause = " ADD COLUMN ";
    std::size_t first = sql.find(clause);
    const std::string head = sql.substr(0, first);
    std::vector<std::string> parts;
    std::size_t start = first;
    while (start != std::string::npos) {
        // The search starts past the current clause, so the same occurrence is not found again.
        std::size_t next = sql.find(clause, start + clause.size());
        parts.push_back(head +
                        sql.substr(start, next == std::string::npos ? std::string::npos : next - start));
        start = next;
    }
    return parts;
}

// Only step 3's statements are split; its version update is passed through whole. A failing
// ASSERT_TRUE here leaves only this helper, so callers check HasFatalFailure before going on.
void ApplyStep(SqliteDb& db, const Step& step) {
    for (const std::string* sql : step.statements) {
        std::vector<std::string> parts{*sql};
        if (step.version == 3 && sql != &kUpdateSchemaVersionInGlobalDataTableQueryV3) {
            parts = OneColumnAtATime(*sql);
        }
        for (const std::string& part : parts) {
            ASSERT_TRUE(db.Exec(part)) << "step " << step.version << ": " << db.LastError() << "\n" << part;
        }
    }
}

void BuildFreshDatabase(SqliteDb& db) {
    ASSERT_TRUE(db.IsOpen());
    db.ExecEach(kFreshInstallDb);
}

// The least that the upgrade steps presuppose of a version-1 database, with the two tables of an
// earlier layout that the clean-up statements remove.
void BuildVersion1Database(SqliteDb& db) {
    ASSERT_TRUE(db.IsOpen());
    ASSERT_TRUE(db.Exec(kCreateGlobalDataTableQuery));
    // The version-1 database starts with schema_version 1, which the upgrade loop then expects to
    // rise step by step.
    ASSERT_TRUE(db.Exec("INSERT INTO GlobalData (key, value) VALUES ('schema_version', 1)"));
    ASSERT_TRUE(
        db.Exec("CREATE TABLE Bundle (UPI2 TEXT PRIMARY KEY, name TEXT, state TEXT, type TEXT, manifestJson "
                "TEXT)"));
    ASSERT_TRUE(db.Exec(
        "CREATE TABLE Package (UPI2 TEXT PRIMARY KEY, packagecode TEXT, installpath TEXT, "
        "uninstallargs TEXT, state TEXT, type TEXT, name TEXT, ispermanent TEXT, manifestJson TEXT)"));
    // No step adds Application's name, state and installdir: version 1 already had them.
    ASSERT_TRUE(
        db.Exec("CREATE TABLE Application (UPI2 TEXT PRIMARY KEY, name TEXT, state TEXT, installdir TEXT, "
                "manifestJson TEXT)"));
    // These two tables exist only so that the drop statements at the end of the upgrade have
    // something to remove.
    ASSERT_TRUE(db.Exec("CREATE TABLE Resource (id TEXT)"));
    ASSERT_TRUE(db.Exec("CREATE TABLE BundlePreRequisite (id TEXT)"));
}

// Column sets are compared rather than lists, because a fresh table and an upgraded one order
// their columns differently.
std::set<std::string> AsSet(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

// Besides the version, the fresh schema must yield exactly these twelve tables, listed in name
// order.
TEST(InstallDatabase, FreshSchemaRecordsVersion16) {
    SqliteDb db;
    BuildFreshDatabase(db);
    EXPECT_EQ(db.Scalar(kQuerySchemaVersionFromGlobalDataTableQuery), "16");

    std::vector<std::string> tables;
    for (const auto& row : db.Query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        tables.push_back(*row[0]);
    }
    EXPECT_EQ(tables, (std::vector<std::string>{
                          "Application", "Bundle", "BundleAppPackages", "BundleAppPackages_Backup",
                          "BundlePackageRegistry", "GlobalData", "ManifestEntity_Backup", "Package",
                          "PackageDependencies", "States", "UpdateBundleArp", "UpdateBundlePackage"}));
}

// The States rows appear in insertion order. A second copy of an existing state word is refused by
// a UNIQUE constraint.
TEST(InstallDatabase, StatesHoldTheFourStateWordsOnce) {
    SqliteDb db;
    BuildFreshDatabase(db);
    std::vector<std::string> states;
    for (const auto& row : db.Query("SELECT state FROM States ORDER BY rowid")) {
        states.push_back(*row[0]);
    }
    EXPECT_EQ(states,
              (std::vector<std::string>{kStateNew, kStateAbsent, kStateInstalled, kStatePreInstalled}));
    EXPECT_FALSE(db.Exec("INSERT INTO States (state) VALUES ('" + kStateInstalled + "')"));
    EXPECT_NE(db.LastError().find("UNIQUE"), std::string::npos) << db.LastError();
}

// Only the key is given, so every other selected column shows its default. Bundle's updateversion
// has none and reads as NULL.
TEST(InstallDatabase, NewRowsTakeTheColumnDefaults) {
    SqliteDb db;
    BuildFreshDatabase(db);
    ASSERT_TRUE(db.Exec("INSERT INTO Package (UPI2) VALUES ('p1')"));
    ASSERT_TRUE(db.Exec("INSERT INTO Application (UPI2) VALUES ('a1')"));
    ASSERT_TRUE(db.Exec("INSERT INTO Bundle (UPI2) VALUES ('b1')"));

    auto package = db.Query(
        "SELECT version, upgradecode, ismajorupgrade, state, ispatch, isinstalledfor3p, notargets, "
        "isexternal, "
        "isupdatepackage, allowManualUninstall FROM Package");
    ASSERT_EQ(package.size(), 1u);
    EXPECT_EQ(package[0], (qvtest::Row{"0.0.0", kDefaultUpgradeCode, "true", "NEW", "false", "false", "false",
                                       "false", "false", "false"}));
    auto application = db.Query(
        "SELECT version, upgradecode, ismajorupgrade, state, ispatch, isinstalledfor3p FROM Application");
    EXPECT_EQ(application.at(0),
              (qvtest::Row{"0.0.0", kDefaultUpgradeCode, "true", "NEW", "false", "false"}));
    auto bundle = db.Query(
        "SELECT version, upgradecode, ismajorupgrade, state, ispatch, isinstalledfor3p, updatebundle, "
        "updateversion "
        "FROM Bundle");
    EXPECT_EQ(bundle.at(0), (qvtest::Row{"0.0.0", kDefaultUpgradeCode, "true", "NEW", "false", "false",
                                         "false", std::nullopt}));
}

TEST(InstallDatabase, EmptyTextsAreRefusedWhereNullMayBeAllowed) {
    SqliteDb db;
    BuildFreshDatabase(db);
    // An empty UPI2 and an empty version are refused, and Application's state refuses NULL.
    EXPECT_FALSE(db.Exec("INSERT INTO Package (UPI2) VALUES ('')"));
    EXPECT_FALSE(db.Exec("INSERT INTO Bundle (UPI2, version) VALUES ('b', '')"));
    EXPECT_FALSE(db.Exec("INSERT INTO Application (UPI2, state) VALUES ('a', NULL)"));
    // targetmethod and refupdatebundleupi2 take null but not the empty text.
    EXPECT_TRUE(
        db.Exec("INSERT INTO PackageDependencies (packageupi2, dependencyupi2, istarget) VALUES "
                "('p', 'd', 'true')"));
    // With all four columns given, the empty text in the last one is refused, while leaving it out
    // is allowed.
    EXPECT_FALSE(db.Exec("INSERT INTO PackageDependencies VALUES ('p', 'e', 'true', '')"));
    EXPECT_TRUE(db.Exec("INSERT INTO UpdateBundleArp (updatebundleupi2) VALUES ('u')"));
    EXPECT_FALSE(db.Exec("INSERT INTO UpdateBundleArp VALUES ('v', '')"));
}

// In the fresh layout, Package has 23 columns with isinstalledfor3p at index 5 and
// allowManualUninstall last. Bundle has 18 columns with updateversion at 2 and isinstalledfor3p at
// 7. The upgraded tables put these columns at their ends instead.
TEST(InstallDatabase, FreshColumnOrderDiffersFromUpgradedOrder) {
    SqliteDb db;
    BuildFreshDatabase(db);
    auto package = db.Columns(ktablePackage);
    ASSERT_EQ(package.size(), 23u);
    EXPECT_EQ(package[5], kColumnIsInstalledFor3P);
    EXPECT_EQ(package[22], kColumnAllowManualUninstall);
    auto bundle = db.Columns(ktableBundle);
    ASSERT_EQ(bundle.size(), 18u);
    EXPECT_EQ(bundle[2], kColumnUpdateVersion);
    EXPECT_EQ(bundle[7], kColumnIsInstalledFor3P);
}

TEST(InstallDatabase, StepThreeAsWrittenIsRefusedBySqlite) {
    // The step adds three columns in one statement; the text is kept as the installer has it.
    SqliteDb db;
    BuildVersion1Database(db);
    // Bundle has its five version-1 columns plus the one that step 2 adds. The refused statement
    // leaves it at six, and the Package text splits into three single-column statements.
    ApplyStep(db, kUpgradeSteps[0]);
    EXPECT_FALSE(db.Exec(kAlterBundleTableSchemaV3));
    EXPECT_EQ(db.Columns(ktableBundle).size(), 6u);
    EXPECT_EQ(OneColumnAtATime(kAlterPackageTableSchemaV3).size(), 3u);
}

TEST(InstallDatabase, UpgradeFromVersion1ReachesTheFreshLayout) {
    SqliteDb db;
    BuildVersion1Database(db);
    // The bundle's manifest has PLC, Release and one language but no ConstantId. Step 9 later
    // copies these into columns, leaving constantid NULL.
    ASSERT_TRUE(
        db.Exec("INSERT INTO Bundle (UPI2, name, state, type, manifestJson) VALUES "
                "('b1', 'Suite', 'INSTALLED', 'core', '{\"Identity\":{\"PLC\":\"plc-b\",\"Release\":\"r1\"},"
                "\"Configuration\":{\"Languages\":[{\"langId\":\"en_US\"}]}}')"));
    ASSERT_TRUE(db.Exec(
        "INSERT INTO Application (UPI2, manifestJson) VALUES ('a1', '{\"Identity\":{\"PLC\":\"plc-a\","
        "\"ConstantId\":\"c-a\"}}')"));

    // Every step runs in order. The loop returns as soon as a step's assertion has failed, since
    // later steps presuppose the earlier ones. For example, after step 10 the version reads "10",
    // and after step 12 it reads "16".
    for (const Step& step : kUpgradeSteps) {
        ApplyStep(db, step);
        if (HasFatalFailure())
            return;
        // From step 11 on every step records the current version 16.
        EXPECT_EQ(db.Scalar(kQuerySchemaVersionFromGlobalDataTableQuery),
                  std::to_string(step.version <= 10 ? step.version : 16));
    }
    ASSERT_TRUE(db.Exec(kDropResourceTableQuery));
    ASSERT_TRUE(db.Exec(kDropBundlePreRequisiteTableQuery));
    ASSERT_TRUE(db.Exec(kDropResourceTableQuery));  // does nothing the second time
    EXPECT_EQ(
        db.Scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('Resource', 'BundlePreRequisite')"),
        "0");

    // Nine tables are compared with the fresh layout by column set, as their orders differ.
    SqliteDb fresh;
    BuildFreshDatabase(fresh);
    for (const std::string& table :
         {ktablePackage, ktableApplication, ktableBundle, ktablePackageDependencies,
          ktableBundlePackageRegistry, ktableUpdateBundleArp, ktableUpdateBundlePackage,
          ktableBundleAppPackageBackUp, ktableManifestEntityBackup}) {
        EXPECT_EQ(AsSet(db.Columns(table)), AsSet(fresh.Columns(table))) << table;
    }
    // Columns added late stand at the end of their tables.
    auto package = db.Columns(ktablePackage);
    EXPECT_EQ(std::vector<std::string>(package.end() - 2, package.end()),
              (std::vector<std::string>{kColumnIsInstalledFor3P, kColumnAllowManualUninstall}));
    auto bundle = db.Columns(ktableBundle);
    EXPECT_EQ(std::vector<std::string>(bundle.end() - 2, bundle.end()),
              (std::vector<std::string>{kColumnUpdateVersion, kColumnIsInstalledFor3P}));
    // Application kept the false default of step 3; the rebuilt tables default to true again.
    EXPECT_EQ(db.DefaultOf(ktableApplication, kColumnIsMajorUpgrade), "'false'");
    EXPECT_EQ(db.DefaultOf(ktableBundle, kColumnIsMajorUpgrade), "'true'");
    EXPECT_EQ(db.DefaultOf(ktablePackage, kColumnIsMajorUpgrade), "'true'");

    // The bundle survived three rebuilds and got its identity and languages from its manifest.
    auto b1 = db.Query(
        "SELECT name, state, type, version, updatebundle, plc, constantid, release, languages, "
        "isinstalledfor3p FROM Bundle");
    ASSERT_EQ(b1.size(), 1u);
    EXPECT_EQ(b1[0], (qvtest::Row{"Suite", "INSTALLED", "core", "0.0.0", "false", "plc-b", std::nullopt, "r1",
                                  "en_US", "false"}));
    // The application's manifest has no Release and no languages, so those columns stay NULL.
    auto a1 = db.Query("SELECT plc, constantid, release, languages FROM Application");
    EXPECT_EQ(a1.at(0), (qvtest::Row{"plc-a", "c-a", std::nullopt, std::nullopt}));
}

// A database at version 8 with the packages whose manifests step 9 reads.
class InstallDatabaseFromVersion8 : public testing::Test {
protected:
    // Applies steps 2 to 8 and stops at the first higher version; the loop returns early if a
    // step's assertion fails. The final check confirms the database really is at version 8.
    void SetUp() override {
        BuildVersion1Database(db_);
        for (const Step& step : kUpgradeSteps) {
            if (step.version > 8)
                break;
            ApplyStep(db_, step);
            if (HasFatalFailure())
                return;
        }
        ASSERT_EQ(db_.Scalar(kQuerySchemaVersionFromGlobalDataTableQuery), "8");
    }

    // The manifest is stored as raw text in manifestJson, where steps 9, 13 and 15 read it.
    void AddPackage(const std::string& upi2, const std::string& state, const std::string& manifest) {
        ASSERT_TRUE(db_.Exec("INSERT INTO Package (UPI2, state, manifestJson) VALUES ('" + upi2 + "', '" +
                             state + "', '" + manifest + "')"))
            << db_.LastError();
    }

    // Applies every step whose version lies in the inclusive range, in list order. It does not
    // check for failures itself, so each caller asserts HasFatalFailure afterwards.
    void ApplyFrom(int firstVersion, int lastVersion) {
        for (const Step& step : kUpgradeSteps) {
            if (step.version >= firstVersion && step.version <= lastVersion) {
                ApplyStep(db_, step);
            }
        }
    }

    // An empty Row means no package had that UPI2, which is how the step 15 test sees a deleted
    // row.
    qvtest::Row PackageRow(const std::string& upi2, const std::string& columns) {
        auto rows = db_.Query("SELECT " + columns + " FROM Package WHERE UPI2 = '" + upi2 + "'");
        return rows.empty() ? qvtest::Row{} : rows[0];
    }

    SqliteDb db_;
};

// From the full manifest, the two languages are joined as "en_US,fr_FR" and "external" gives
// isexternal. The updatePackage flag gives isupdatepackage.
TEST_F(InstallDatabaseFromVersion8, StepNineDerivesPackageColumnsFromTheManifest) {
    AddPackage("full", "INSTALLED",
               "{\"Identity\":{\"PLC\":\"plc1\",\"ConstantId\":\"cid1\",\"Release\":\"2024\"},"
               "\"Configuration\":{\"LaunchShortcut\":\"app.desktop\",\"Languages\":[{\"langId\":\"en_US\"},"
               "{\"langId\":\"fr_FR\"}],\"AdditionalPackageInfo\":{\"updatePackage\":\"true\"}},\"external\":"
               "\"false\"}");
    AddPackage("empty", "INSTALLED", "");
    AddPackage("blank", "INSTALLED", "   ");
    AddPackage("bare", "INSTALLED", "{\"Identity\":{}}");
    ApplyFrom(9, 9);
    ASSERT_FALSE(HasFatalFailure());

    const std::string columns =
        "plc, constantid, release, launchshortcut, isexternal, isupdatepackage, languages";
    EXPECT_EQ(PackageRow("full", columns),
              (qvtest::Row{"plc1", "cid1", "2024", "app.desktop", "false", "true", "en_US,fr_FR"}));
    // An empty, blank or identity-only manifest gives NULL for the derived texts and the flag pair
    // "true" and "false".
    const qvtest::Row none{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           "true",       "false",      std::nullopt};
    for (const char* upi2 : {"empty", "blank", "bare"}) {
        EXPECT_EQ(PackageRow(upi2, columns), none) << upi2;
    }
    // After step 9, Package has 21 columns. Steps 12 and 16 each add one more, reaching the fresh
    // table's 23.
    EXPECT_EQ(db_.Columns(ktablePackage).size(), 21u);
}

// Step 13 turns PRE_INSTALLED into INSTALLED unless the publisher's thirdParty flag is "true". An
// empty manifest counts as not third party, and a NEW package is left alone.
TEST_F(InstallDatabaseFromVersion8, StepThirteenKeepsOnlyThirdPartyPackagesPreInstalled) {
    AddPackage("third", kStatePreInstalled, "{\"Identity\":{\"Publisher\":{\"thirdParty\":\"true\"}}}");
    AddPackage("own", kStatePreInstalled, "{\"Identity\":{\"Publisher\":{\"thirdParty\":\"false\"}}}");
    AddPackage("unflagged", kStatePreInstalled, "{\"Identity\":{}}");
    AddPackage("empty", kStatePreInstalled, "");
    AddPackage("new", kStateNew, "{}");
    ApplyFrom(9, 13);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(PackageRow("third", "state"), qvtest::Row{kStatePreInstalled});
    for (const char* upi2 : {"own", "unflagged", "empty"}) {
        EXPECT_EQ(PackageRow(upi2, "state"), qvtest::Row{kStateInstalled}) << upi2;
    }
    EXPECT_EQ(PackageRow("new", "state"), qvtest::Row{kStateNew});
}

// Only update packages are examined. One named by a bundle's upi2hash is kept and made
// non-permanent, while one that no bundle names is deleted.
TEST_F(InstallDatabaseFromVersion8, StepFifteenRemovesDanglingUpdatePackages) {
    const std::string update = "{\"Configuration\":{\"AdditionalPackageInfo\":{\"updatePackage\":\"true\"}}}";
    AddPackage("upd-owned", kStateInstalled, update);
    AddPackage("upd-dangling", kStateInstalled, update);
    AddPackage("regular", kStateInstalled, "{}");
    ASSERT_TRUE(db_.Exec("UPDATE Package SET ispermanent = 'true'"));
    ASSERT_TRUE(db_.Exec("INSERT INTO Bundle (UPI2, upi2hash) VALUES ('b1', 'upd-owned')"));
    ApplyFrom(9, 14);
    ASSERT_FALSE(HasFatalFailure());
    // The registry row is written under the column name before step 15. Reading it back as
    // packageupgradecode shows that the rename kept the data.
    ASSERT_TRUE(
        db_.Exec("INSERT INTO BundlePackageRegistry (bundleupgradecode, packageupi2, upgradecode) VALUES "
                 "('bc', 'regular', 'pc')"));
    ApplyFrom(15, 15);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(PackageRow("upd-owned", "ispermanent"), qvtest::Row{"false"});
    EXPECT_TRUE(PackageRow("upd-dangling", "UPI2").empty());
    EXPECT_EQ(PackageRow("regular", "ispermanent"), qvtest::Row{"true"});
    EXPECT_EQ(db_.Scalar("SELECT packageupgradecode FROM BundlePackageRegistry"), "pc");
    EXPECT_EQ(db_.Scalar(kQuerySchemaVersionFromGlobalDataTableQuery), "16");
}

}  // namespace
