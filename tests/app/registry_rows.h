// What the registry database holds under one key, read straight from its tables.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace registry_rows {

struct Row {
    std::string name;
    int type = 0;
    int size = 0;
    bool operator==(const Row& other) const = default;
};

inline std::string fullKey(const char* key) { return std::string("HKEY_CURRENT_USER\\") + key; }

// Null when the database can't be opened.
inline sqlite3* openDatabase(const std::string& path) {
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return nullptr;
    }
    return database;
}

inline bool keyExists(const std::string& path, const char* key) {
    sqlite3* database = openDatabase(path);
    if (!database) return false;
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    std::string full = fullKey(key);
    if (sqlite3_prepare_v2(database, "SELECT 1 FROM keys WHERE path = ?1", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, full.c_str(), -1, SQLITE_TRANSIENT);
        found = sqlite3_step(statement) == SQLITE_ROW;
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return found;
}

// In name order.
inline std::vector<Row> valuesOf(const std::string& path, const char* key) {
    std::vector<Row> rows;
    sqlite3* database = openDatabase(path);
    if (!database) return rows;
    sqlite3_stmt* statement = nullptr;
    std::string full = fullKey(key);
    if (sqlite3_prepare_v2(database, "SELECT name, type, length(data) FROM \"values\" WHERE key = ?1 ORDER BY name", -1,
                           &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, full.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            rows.push_back(Row{reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                               sqlite3_column_int(statement, 1), sqlite3_column_int(statement, 2)});
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return rows;
}

}  // namespace registry_rows
