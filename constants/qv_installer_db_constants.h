// The installer's database and registry vocabulary. Only the file utilities include it, so the
// program holds one copy of these texts. The order of the includes is the order in which the
// texts are built; the package database's texts copy the install database's package table name.
#pragma once

#include "qv_constants.h"

// Install database: names, fresh schema and upgrade steps.
#include "qv_database_constants.h"

// Uninstall-entry, disk-space and install-operation vocabulary.
#include "qv_registry_constants.h"

// Package database: names, lookup tables, fresh schema and upgrade steps (built last).
#include "qv_package_db_constants.h"
