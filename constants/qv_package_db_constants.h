// Vocabulary of the installer's package database: table and column names, the statements that
// create a fresh database at schema version 6, those that bring an older database up to it, and
// the tables that tie entity types to tables.
//
// Only the file utilities include this header, after the install-database vocabulary whose
// package table name it shares. Composed statements copy the name constants, so keep the order.
#pragma once

#include "qv_constants.h"
#include "qv_database_constants.h"

#include <string>
#include <unordered_map>

namespace QvPackageDBConst {

// Not used by any statement or lookup table here; changing it affects only code elsewhere that
// reads it.
static const std::string kEntities = "entities";
// Spliced into the FOREIGN KEY clause of each relationship table's CREATE statement and into the
// step 3 copy statements, and listed as Package's primary column. Renaming it changes those
// statements but not the literal [upi2] columns beside them.
static const std::string kColumnUPI2 = "upi2";
// Only the File and Font copy statements in steps 2 and 3 read this column name. The CREATE
// statements spell [checksum] literally, so both must be changed together.
static const std::string kColumnChecksum = "checksum";
static const std::string kColumnVersion = "version";
// The lookup tables and the composed upgrade statements use this constant. The CREATE, RENAME and
// index statements spell File literally, so renaming the table here alone would leave the two sets
// naming different tables.
static const std::string kTableFile = "File";
static const std::string kTableFont = "Font";
static const std::string kTableRegistry = "Registry";
static const std::string kTableShortcut = "Shortcut";
// Also keys kRelationshipTable for entity type 1. It appears in the step 3 copy and the step 5
// ALTER, while the CREATE and RENAME statements spell the name out.
static const std::string kTablePackageFile = "PackageFile";
static const std::string kTablePackageRegistry = "PackageRegistry";
static const std::string kTablePackageShortcut = "PackageShortcut";
static const std::string kTablePackageFont = "PackageFont";
// Only the step 6 ALTER composes this name; the CREATE statements spell it literally.
static const std::string kTableMsiSharedKeyResource = "MsiSharedKeyResource";
// The primary column of all four entity tables in kPrimaryColumn. It is also the first copied
// column in every step 2 and step 3 copy.
static const std::string kColumnPath = "path";
// Only the step 3 Registry copy uses root. The version 6 Registry layout has no root column,
// because step 4 folds it into path.
static const std::string kColumnRoot = "root";
static const std::string kColumnType = "type";
static const std::string kColumnValue = "value";
// Only the step 3 Shortcut copy reads this column name.
static const std::string kCommandLine = "commandline";
// Step 2 adds this column to Package. The fresh Package statement declares the same column by its
// literal name.
static const std::string kColumnInstallPathMappingsJson = "installPathMappingsJson";
static const std::string kColumnUpgradeCode = "upgradeCode";
static const std::string kColumnIsKeyPath = "isKeyPath";
static const std::string kColumnIsSharedDll = "isSharedDll";
// Step 5 appends this column to the four relationship tables.
static const std::string kColumnComponentId = "componentId";
// Step 6 appends this column with NOT NULL. SQLite adds a NOT NULL column only with a non-NULL
// default, so the 'false' default in that statement is required and also fills the existing rows.
static const std::string kColumnIs32Bit = "is32Bit";

// Entity types: 1 file, 2 registry value, 3 shortcut, 4 font, 5 package.

// Table that relates entities of a type to their packages (packages themselves have none).
static const std::unordered_map<int, std::string> kRelationshipTable = {
    {1, kTablePackageFile},
    {4, kTablePackageFont},
    {2, kTablePackageRegistry},
    {3, kTablePackageShortcut},
};

// Primary-key column of each entity table.
static const std::unordered_map<std::string, std::string> kPrimaryColumn = {
    {kTableFile, kColumnPath},
    {kTableFont, kColumnPath},
    {kTableRegistry, kColumnPath},
    {kTableShortcut, kColumnPath},
    {QvDatabaseConst::ktablePackage, kColumnUPI2},
};

// Table that records the entities of a type.
static const std::unordered_map<int, std::string> kTableForEntityType = {
    {1, kTableFile},
    {4, kTableFont},
    {2, kTableRegistry},
    {3, kTableShortcut},
    {5, QvDatabaseConst::ktablePackage},
};

// Fresh database at schema version 6, with the older layouts that the upgrade steps recreate.
static const std::string kCreateFileTableQuery =
    "CREATE TABLE [File] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[checksum] nvarchar(2147483647),PRIMARY KEY([path]));";
// The version 2 layout: path without the NOCASE collation.
static const std::string kCreateFileTableQueryV2 =
    "CREATE TABLE [File] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> ''),"
    "[checksum] nvarchar(2147483647),PRIMARY KEY([path]));";
// Same shape as File: checksum per path, with path case-insensitive and non-empty. Step 3 reuses
// it unchanged.
static const std::string kCreateFontTableQuery =
    "CREATE TABLE [Font] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[checksum] nvarchar(2147483647),PRIMARY KEY([path]));";
// Only step 2 creates this layout, and step 3 then replaces it with the NOCASE layout.
static const std::string kCreateFontTableQueryV2 =
    "CREATE TABLE [Font] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> ''),"
    "[checksum] nvarchar(2147483647),PRIMARY KEY([path]));";
// In this layout path holds the full path, root and the path below it joined by one backslash.
// type defaults to 'String' when an insert omits it, and path alone is the key. Step 4 reuses this
// statement.
static const std::string kCreateRegistryTableQuery =
    "CREATE TABLE [Registry] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[type] nvarchar(2147483647) DEFAULT 'String',[value] nvarchar(2147483647),PRIMARY KEY([path]));";
// Step 3 reuses this layout unchanged. commandline is nullable, so a shortcut row may carry only
// its path.
static const std::string kCreateShortcutTableQuery =
    "CREATE TABLE [Shortcut] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[commandline] nvarchar(2147483647),PRIMARY KEY([path]));";
// The composite key lets one path belong to several packages, with at most one row per package.
// upi2 must name a Package row when SQLite enforces foreign keys; NO ACTION then refuses to delete
// a still-referenced package. Upgraded databases reach the same column order because step 5
// appends componentId last.
static const std::string kCreatePackageFileTableQuery =
    "CREATE TABLE [PackageFile] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),[componentId] nvarchar(2147483647),"
    "CONSTRAINT[sqlite_autoindex_PackageFile_1] PRIMARY KEY([path], [upi2]), FOREIGN KEY([upi2]) "
    "REFERENCES[Package]([" +
    kColumnUPI2 + "]) ON DELETE NO ACTION ON UPDATE NO ACTION);";
// Same shape as PackageFile, for fonts (entity type 4).
static const std::string kCreatePackageFontTableQuery =
    "CREATE TABLE [PackageFont] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),[componentId] nvarchar(2147483647),"
    "CONSTRAINT[sqlite_autoindex_PackageFont_1] PRIMARY KEY([path], [upi2]), FOREIGN KEY([upi2]) "
    "REFERENCES[Package]([" +
    kColumnUPI2 + "]) ON DELETE NO ACTION ON UPDATE NO ACTION);";
// Same shape as PackageFile, for registry values. Since step 4, path holds the full path, so it
// matches Registry.path.
static const std::string kCreatePackageRegistryTableQuery =
    "CREATE TABLE [PackageRegistry] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),[componentId] nvarchar(2147483647),"
    "CONSTRAINT[sqlite_autoindex_PackageRegistry_1] PRIMARY KEY([path], [upi2]), FOREIGN KEY([upi2]) "
    "REFERENCES[Package]([" +
    kColumnUPI2 + "]) ON DELETE NO ACTION ON UPDATE NO ACTION);";
// Same shape as PackageFile, for shortcuts (entity type 3).
static const std::string kCreatePackageShortcutTableQuery =
    "CREATE TABLE [PackageShortcut] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),[componentId] nvarchar(2147483647),"
    "CONSTRAINT[sqlite_autoindex_PackageShortcut_1] PRIMARY KEY([path], [upi2]), FOREIGN KEY([upi2]) "
    "REFERENCES[Package]([" +
    kColumnUPI2 + "]) ON DELETE NO ACTION ON UPDATE NO ACTION);";
// upi2 is the key that the relationship tables reference. name and upgradeCode must be non-empty,
// and installPathMappingsJson may be NULL. The lookup tables reach this table through
// QvDatabaseConst::ktablePackage, not through this literal.
static const std::string kCreatePackageTableQuery =
    "CREATE TABLE [Package] ([upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),"
    "[name] nvarchar(2147483647)  NOT NULL CHECK (name <> ''),"
    "[upgradeCode] nvarchar(2147483647)  NOT NULL CHECK (upgradeCode <> ''),"
    "[installPathMappingsJson] text NULL,PRIMARY KEY([upi2]));";
// One row per component, package and path triple. isSharedDll and is32Bit are stored as text flags
// defaulting to 'false', and the CHECK rejects an empty string.
static const std::string kCreateMsiSharedKeyResourceTableQuery =
    "CREATE TABLE [MsiSharedKeyResource] ([componentId] nvarchar(2147483647)  NOT NULL CHECK (componentId <> "
    "''),"
    "[upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),"
    "[path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[type] nvarchar(2147483647)  NOT NULL CHECK (type <> ''),"
    "[isSharedDll] nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (isSharedDll <> ''),"
    "[is32Bit] nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (is32Bit <> ''),"
    "PRIMARY KEY([componentId],[upi2],[path]));";
// The version 5 layout, before is32Bit.
static const std::string kCreateMsiSharedKeyResourceTableQueryV5 =
    "CREATE TABLE [MsiSharedKeyResource] ([componentId] nvarchar(2147483647)  NOT NULL CHECK (componentId <> "
    "''),"
    "[upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),"
    "[path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[type] nvarchar(2147483647)  NOT NULL CHECK (type <> ''),"
    "[isSharedDll] nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (isSharedDll <> ''),"
    "PRIMARY KEY([componentId],[upi2],[path]));";
// SQLite reads the single-quoted names here as identifiers. The index lets path lookups compare
// case-insensitively, for example 'C:\A.DLL' matching 'c:\a.dll'.
static const std::string kCreateFileNoCaseIndex =
    "CREATE INDEX 'IDX_FILE_PATH' ON 'File' ('path' COLLATE NOCASE);";
// Step 3 reuses this index statement. Since the index name is fixed, running it while an index of
// that name still exists fails.
static const std::string kCreateRegistryNoCaseIndex =
    "CREATE INDEX 'IDX_REGISTRY_PATH' ON 'Registry' ('path' COLLATE NOCASE);";
static const std::string kCreateShortcutNoCaseIndex =
    "CREATE INDEX 'IDX_SHORTCUT_PATH' ON 'Shortcut' ('path' COLLATE NOCASE);";
static const std::string kCreateFontNoCaseIndex =
    "CREATE INDEX 'IDX_FONT_PATH' ON 'Font' ('path' COLLATE NOCASE);";
// The relationship indexes serve case-insensitive path lookups from an entity back to its
// packages. Each is reused by step 3.
static const std::string kCreatePackageFileNoCaseIndex =
    "CREATE INDEX 'IDX_PACKAGEFILE_PATH' ON 'PackageFile' ('path' COLLATE NOCASE);";
static const std::string kCreatePackageFontNoCaseIndex =
    "CREATE INDEX 'IDX_PACKAGEFONT_PATH' ON 'PackageFont' ('path' COLLATE NOCASE);";
static const std::string kCreatePackageRegistryNoCaseIndex =
    "CREATE INDEX 'IDX_PACKAGEREGISTRY_PATH' ON 'PackageRegistry' ('path' COLLATE NOCASE);";
static const std::string kCreatePackageShortcutNoCaseIndex =
    "CREATE INDEX 'IDX_PACKAGESHORTCUT_PATH' ON 'PackageShortcut' ('path' COLLATE NOCASE);";
// The GlobalData table itself is created by the install database's statement.
static const std::string kInsertPackageDBSchemaVersionInGlobalDataTableQuery =
    "INSERT INTO GlobalData (key, value) VALUES ('schema_version'," + std::to_string(6) + ")";

// Upgrade steps. Step N brings a database from schema version N-1 to N.

// Step 2: File and Font are rebuilt in the version 2 layout; Package gains installPathMappingsJson.
// This step writes the version record for the first time, so it inserts it.
static const std::string kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV2 =
    "INSERT INTO GlobalData (key, value) VALUES ('schema_version', 2)";
// SQLite's ALTER TABLE cannot change a column's layout, so each rebuild is rename, create, copy,
// drop. The rename must come first to free the name for the new table.
static const std::string kAlterFileTableRenameSchemaV2 = "ALTER TABLE " + kTableFile + " RENAME TO File_OLD";
// Aliased so that step 2 always builds the version 2 layout, even though the fresh statement has
// moved on.
static const std::string kCreateFileTableSchemaV2 = kCreateFileTableQueryV2;
// Columns are listed by name, so only path and checksum carry over.
static const std::string kCopyFileTableDataSchemaV2 = "INSERT INTO " + kTableFile + " ('" + kColumnPath +
                                                      "', '" + kColumnChecksum + "') SELECT " + kColumnPath +
                                                      ", " + kColumnChecksum + " FROM File_OLD";
// Dropping the saved table before the copy would lose every File row.
static const std::string kDropOldFileTableDataSchemaV2 = "DROP TABLE File_OLD";
// Font follows the same rename, create, copy and drop order as File.
static const std::string kAlterFontTableRenameSchemaV2 = "ALTER TABLE " + kTableFont + " RENAME TO Font_OLD";
static const std::string kCreateFontTableSchemaV2 = kCreateFontTableQueryV2;
static const std::string kCopyFontTableDataSchemaV2 = "INSERT INTO " + kTableFont + " ('" + kColumnPath +
                                                      "', '" + kColumnChecksum + "') SELECT " + kColumnPath +
                                                      ", " + kColumnChecksum + " FROM Font_OLD";
// Drops the saved fonts once they are copied into the new table.
static const std::string kDropOldFontTableDataSchemaV2 = "DROP TABLE Font_OLD";
// The new column is nullable text, so every existing package reads NULL until it is written.
static const std::string kAlerPackageTableAddInstallPathMappingsV2 =
    "ALTER TABLE " + QvDatabaseConst::ktablePackage + " Add " + kColumnInstallPathMappingsJson + " text";

// Step 3: every entity and relationship table is rebuilt with the NOCASE collation on path and gets
// its path index.
static const std::string kAlterFileTableRenameSchemaV3 = "ALTER TABLE File RENAME TO File_OLDV3";
// An alias, not a copy of a frozen layout: editing the fresh File statement also changes what step
// 3 builds.
static const std::string kCreateFileTableQueryV3 = kCreateFileTableQuery;
// Also the fresh index statement. It would fail if an index named IDX_FILE_PATH already existed.
static const std::string kCreateFileNoCaseIndexV3 = kCreateFileNoCaseIndex;
// The new primary key compares path without case. Saved rows 'C:\A.dll' and 'c:\a.dll', allowed by
// the version 2 layout, collide here and the INSERT fails with a constraint error.
static const std::string kCopyFileTableDataSchemaV3 = "INSERT INTO " + kTableFile + " ('" + kColumnPath +
                                                      "', '" + kColumnChecksum + "') SELECT " + kColumnPath +
                                                      ", " + kColumnChecksum + " FROM File_OLDV3";
// Only after the copy succeeds does the saved table go.
static const std::string kDropOldFileTableDataSchemaV3 = "DROP TABLE File_OLDV3";

// Same rebuild order for PackageFile. The saved table keeps its reference to Package while it
// exists.
static const std::string kAlterPackageFileTableRenameSchemaV3 =
    "ALTER TABLE PackageFile RENAME TO PackageFile_OLDV3";
// The version 3 layout stops before componentId, which step 5 appends later.
static const std::string kCreatePackageFileTableQueryV3 =
    "CREATE TABLE [PackageFile] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),"
    "CONSTRAINT[sqlite_autoindex_PackageFile_1] PRIMARY KEY([path], [upi2]), FOREIGN KEY([upi2]) "
    "REFERENCES[Package]([" +
    kColumnUPI2 + "]) ON DELETE NO ACTION ON UPDATE NO ACTION);";
static const std::string kCreatePackageFileNoCaseIndexV3 = kCreatePackageFileNoCaseIndex;
// Copies path and upi2 by name. Rows differing only in path case under one package, such as
// ('C:\a', 'P1') and ('c:\A', 'P1'), collide on the NOCASE key.
static const std::string kCopyPackageFileTableDataSchemaV3 =
    "INSERT INTO " + kTablePackageFile + " ('" + kColumnPath + "', '" + kColumnUPI2 + "') SELECT " +
    kColumnPath + ", " + kColumnUPI2 + " FROM PackageFile_OLDV3";
static const std::string kDropOldPackageFileTableDataSchemaV3 = "DROP TABLE PackageFile_OLDV3";

// Font is rebuilt the same way as File.
static const std::string kAlterFontTableRenameSchemaV3 = "ALTER TABLE Font RENAME TO Font_OLDV3";
static const std::string kCreateFontTableQueryV3 = kCreateFontTableQuery;
static const std::string kCreateFontNoCaseIndexV3 = kCreateFontNoCaseIndex;
// Like the File copy, paths differing only in case collide under the new NOCASE key.
static const std::string kCopyFontTableDataSchemaV3 = "INSERT INTO " + kTableFont + " ('" + kColumnPath +
                                                      "', '" + kColumnChecksum + "') SELECT " + kColumnPath +
                                                      ", " + kColumnChecksum + " FROM Font_OLDV3";
static const std::string kDropOldFontTableDataSchemaV3 = "DROP TABLE Font_OLDV3";

// PackageFont follows the PackageFile rebuild.
static const std::string kAlterPackageFontTableRenameSchemaV3 =
    "ALTER TABLE PackageFont RENAME TO PackageFont_OLDV3";
static const std::string kCreatePackageFontTableQueryV3 =
    "CREATE TABLE [PackageFont] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),"
    "CONSTRAINT[sqlite_autoindex_PackageFont_1] PRIMARY KEY([path], [upi2]), FOREIGN KEY([upi2]) "
    "REFERENCES[Package]([" +
    kColumnUPI2 + "]) ON DELETE NO ACTION ON UPDATE NO ACTION);";
static const std::string kCreatePackageFontNoCaseIndexV3 = kCreatePackageFontNoCaseIndex;
// Carries only path and upi2; componentId does not exist until step 5.
static const std::string kCopyPackageFontTableDataSchemaV3 =
    "INSERT INTO " + kTablePackageFont + " ('" + kColumnPath + "', '" + kColumnUPI2 + "') SELECT " +
    kColumnPath + ", " + kColumnUPI2 + " FROM PackageFont_OLDV3";
static const std::string kDropOldPackageFontTableDataSchemaV3 = "DROP TABLE PackageFont_OLDV3";

// Saves the old Registry rows so they can be copied into the version 3 layout.
static const std::string kAlterRegistryTableRenameSchemaV3 = "ALTER TABLE Registry RENAME TO Registry_OLDV3";
// The version 3 layout: the path below the root, the root, and the value.
static const std::string kCreateRegistryTableQueryV3 =
    "CREATE TABLE [Registry] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[root] nvarchar(2147483647)  NOT NULL CHECK (root <> ''),[value] nvarchar(2147483647),PRIMARY "
    "KEY([path]));";
// Same statement as the fresh Registry index.
static const std::string kCreateRegistryNoCaseIndexV3 = kCreateRegistryNoCaseIndex;
// Only path, root and value are copied, and any other column of the saved table disappears with
// it. Because path alone is the key, one path under two roots collides.
static const std::string kCopyRegistryTableDataSchemaV3 =
    "INSERT INTO " + kTableRegistry + " ('" + kColumnPath + "', '" + kColumnRoot + "', '" + kColumnValue +
    "') SELECT " + kColumnPath + ", " + kColumnRoot + ", " + kColumnValue + " FROM Registry_OLDV3";
static const std::string kDropOldRegistryTableDataSchemaV3 = "DROP TABLE Registry_OLDV3";

// PackageRegistry follows the PackageFile rebuild.
static const std::string kAlterPackageRegistryTableRenameSchemaV3 =
    "ALTER TABLE PackageRegistry RENAME TO PackageRegistry_OLDV3";
static const std::string kCreatePackageRegistryTableQueryV3 =
    "CREATE TABLE [PackageRegistry] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),"
    "CONSTRAINT[sqlite_autoindex_PackageRegistry_1] PRIMARY KEY([path], [upi2]), FOREIGN KEY([upi2]) "
    "REFERENCES[Package]([" +
    kColumnUPI2 + "]) ON DELETE NO ACTION ON UPDATE NO ACTION);";
static const std::string kCreatePackageRegistryNoCaseIndexV3 = kCreatePackageRegistryNoCaseIndex;
// Keeps path as the path below the root. Step 4 later rewrites it to the full path.
static const std::string kCopyPackageRegistryTableDataSchemaV3 =
    "INSERT INTO " + kTablePackageRegistry + " ('" + kColumnPath + "', '" + kColumnUPI2 + "') SELECT " +
    kColumnPath + ", " + kColumnUPI2 + " FROM PackageRegistry_OLDV3";
static const std::string kDropOldPackageRegistryTableDataSchemaV3 = "DROP TABLE PackageRegistry_OLDV3";

// Shortcut reuses the fresh layout, so this is a collation rebuild only.
static const std::string kAlterShortcutTableRenameSchemaV3 = "ALTER TABLE Shortcut RENAME TO Shortcut_OLDV3";
static const std::string kCreateShortcutTableQueryV3 = kCreateShortcutTableQuery;
static const std::string kCreateShortcutNoCaseIndexV3 = kCreateShortcutNoCaseIndex;
// commandline is copied by name beside path.
static const std::string kCopyShortcutTableDataSchemaV3 =
    "INSERT INTO " + kTableShortcut + " ('" + kColumnPath + "', '" + kCommandLine + "') SELECT " +
    kColumnPath + ", " + kCommandLine + " FROM Shortcut_OLDV3";
static const std::string kDropOldShortcutTableDataSchemaV3 = "DROP TABLE Shortcut_OLDV3";

// PackageShortcut follows the PackageFile rebuild.
static const std::string kAlterPackageShortcutTableRenameSchemaV3 =
    "ALTER TABLE PackageShortcut RENAME TO PackageShortcut_OLDV3";
static const std::string kCreatePackageShortcutTableQueryV3 =
    "CREATE TABLE [PackageShortcut] ([path] nvarchar(2147483647)  NOT NULL CHECK (path <> '') COLLATE NOCASE,"
    "[upi2] nvarchar(2147483647)  NOT NULL CHECK (upi2 <> ''),"
    "CONSTRAINT[sqlite_autoindex_PackageShortcut_1] PRIMARY KEY([path], [upi2]), FOREIGN KEY([upi2]) "
    "REFERENCES[Package]([" +
    kColumnUPI2 + "]) ON DELETE NO ACTION ON UPDATE NO ACTION);";
static const std::string kCreatePackageShortcutNoCaseIndexV3 = kCreatePackageShortcutNoCaseIndex;
// Carries path and upi2 only.
static const std::string kCopyPackageShortcutTableDataSchemaV3 =
    "INSERT INTO " + kTablePackageShortcut + " ('" + kColumnPath + "', '" + kColumnUPI2 + "') SELECT " +
    kColumnPath + ", " + kColumnUPI2 + " FROM PackageShortcut_OLDV3";
static const std::string kDropOldPackageShortcutTableDataSchemaV3 = "DROP TABLE PackageShortcut_OLDV3";

// Step 2 inserted the version row, so from here on each step updates it. An UPDATE that matches no
// row changes nothing and reports no error.
static const std::string kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV3 =
    "UPDATE GlobalData SET value = 3 WHERE key = 'schema_version'";

// Step 4: a Registry row's path becomes the full path (root, one backslash, path below the root),
// in Registry and in PackageRegistry alike. PackageRegistry must be rewritten while the saved
// table still exists.
static const std::string kAlterRegistryTableRenameSchemaV4 = "ALTER TABLE Registry RENAME TO Registry_OLDV4";
// Step 4 rebuilds Registry straight into the current layout, with type and without root.
static const std::string kCreateRegistryTableQueryV4 = kCreateRegistryTableQuery;
// For each relationship row, the subquery finds the saved Registry row with the same path and
// prefixes its root. For example, root 'HKLM' and path 'Software\App' become 'HKLM\Software\App'.
// With no matching row, the subquery gives NULL, the concatenation is NULL, and NOT NULL rejects
// the update.
static const std::string kUpdatePackageRegistryPathValueV4 =
    "UPDATE PackageRegistry SET path = (select root from Registry_OLDV4 where Registry_OLDV4.path = "
    "PackageRegistry.path) || '\\' || path";
// '\\' in the C++ text becomes a single backslash in SQL. The saved layout has no type, so every
// copied row gets 'STRING' explicitly rather than the column default.
static const std::string kUpdateRegistryPathValueV4 =
    "INSERT INTO Registry ('path', 'type', 'value') SELECT root || '\\' || path, 'STRING', value from "
    "Registry_OLDV4";
// Must run after both rewrites, since each of them reads Registry_OLDV4.
static const std::string kDropOldRegistryTableDataSchemaV4 = "DROP TABLE Registry_OLDV4";
// Recorded only after the Registry rewrite statements in this step.
static const std::string kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV4 =
    "UPDATE GlobalData SET value = 4 WHERE key = 'schema_version'";

// Step 5: the relationship tables gain componentId (MsiSharedKeyResource's version 5 layout stands
// with the creating statements).
static const std::string kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV5 =
    "UPDATE GlobalData SET value = 5 WHERE key = 'schema_version'";
// ADD COLUMN appends componentId after path and upi2, matching the fresh column order. Existing
// rows read NULL.
static const std::string kAlterPackageFileTableQueryV5 =
    "ALTER TABLE " + kTablePackageFile + " ADD COLUMN " + kColumnComponentId + " nvarchar(2147483647)";
// Same nullable append for registry relationships.
static const std::string kAlterPackageRegistryTableQueryV5 =
    "ALTER TABLE " + kTablePackageRegistry + " ADD COLUMN " + kColumnComponentId + " nvarchar(2147483647)";
// Same nullable append for font relationships.
static const std::string kAlterPackageFontTableQueryV5 =
    "ALTER TABLE " + kTablePackageFont + " ADD COLUMN " + kColumnComponentId + " nvarchar(2147483647)";
// Same nullable append for shortcut relationships.
static const std::string kAlterPackageShortcutTableQueryV5 =
    "ALTER TABLE " + kTablePackageShortcut + " ADD COLUMN " + kColumnComponentId + " nvarchar(2147483647)";

// Step 6.
static const std::string kAlterMsiSharedKeyResourceTableQueryV6 =
    "ALTER TABLE " + kTableMsiSharedKeyResource + " ADD COLUMN " + kColumnIs32Bit +
    " nvarchar(2147483647) NOT NULL DEFAULT 'false' CHECK (is32Bit <> '')";
// The fresh database also records 6, so a new database and a fully upgraded one report the same
// version. Adding a step 7 means raising that number as well.
static const std::string kUpdatePackageDBSchemaVersionInGlobalDataTableQueryV6 =
    "UPDATE GlobalData SET value = 6 WHERE key = 'schema_version'";

}  // namespace QvPackageDBConst
