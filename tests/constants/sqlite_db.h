// A small SQLite connection for the tests that run the installer's database texts.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

using Row = std::vector<std::optional<std::string>>;

// Statements of one schema upgrade step, by the version the step reaches.
struct Step {
    int version;
    std::vector<const std::string*> statements;
};

class SqliteDb {
public:
    // An empty database that lives in memory only.
    SqliteDb() {
        sqlite3* raw = nullptr;
        int rc = sqlite3_open(":memory:", &raw);
        db_.reset(raw);
        if (rc != SQLITE_OK) {
            db_.reset();
        }
    }

    bool IsOpen() const { return db_ != nullptr; }

    // Runs one or more statements; false with the engine's message in LastError() on failure.
    bool Exec(const std::string& sql) {
        char* message = nullptr;
        int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
        lastError_ = message ? message : "";
        sqlite3_free(message);
        return rc == SQLITE_OK;
    }

    // All rows of one query, each column as text or nullopt for NULL; empty on error.
    std::vector<Row> Query(const std::string& sql) {
        std::vector<Row> rows;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            lastError_ = sqlite3_errmsg(db_.get());
            return rows;
        }
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
                const unsigned char* text = sqlite3_column_text(stmt.get(), i);
                if (text) {
                    row.emplace_back(std::string(reinterpret_cast<const char*>(text)));
                } else {
                    row.emplace_back(std::nullopt);
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // The one value of a one-row, one-column query; "<none>" when there is no row, "<null>" for NULL.
    std::string Scalar(const std::string& sql) {
        std::vector<Row> rows = Query(sql);
        if (rows.empty() || rows[0].empty()) {
            return "<none>";
        }
        return rows[0][0] ? *rows[0][0] : "<null>";
    }

    // Column names of a table in their order.
    std::vector<std::string> Columns(const std::string& table) {
        std::vector<std::string> names;
        for (const Row& row : Query("PRAGMA table_info('" + table + "')")) {
            names.push_back(row[1].value_or(""));
        }
        return names;
    }

    // Declared default of a column, as SQLite stores it (for example 'false' with its quotes).
    std::string DefaultOf(const std::string& table, const std::string& column) {
        for (const Row& row : Query("PRAGMA table_info('" + table + "')")) {
            if (row[1] == column) {
                return row[4].value_or("<null>");
            }
        }
        return "<no column>";
    }

    const std::string& LastError() const { return lastError_; }

    // Runs each statement in order; a failing one fails the test with the engine's message.
    void ExecEach(const std::vector<const std::string*>& statements, const std::string& context = "") {
        for (const std::string* sql : statements) {
            ASSERT_TRUE(Exec(*sql)) << context << lastError_ << "\n" << *sql;
        }
    }

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
    std::string lastError_;
};

}  // namespace qvtest
