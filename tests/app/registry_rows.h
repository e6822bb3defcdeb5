// What the registry database holds under one key, read straight from its tables.
#pragma once

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Another process that holds the database with BEGIN EXCLUSIVE while the test wants it held,
// the way a second program (or a backup tool) can. Made before the player starts, so that the
// fork copies no thread of it.
struct ExclusiveHolder {
    pid_t child = -1;
    int orders = -1;   // 'L' to hold, 'U' to let go; closing it ends the child
    int answers = -1;  // the child's 'L' or 'U' once done, 'F' when it failed

    explicit ExclusiveHolder(const std::string& path) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        child = fork();
        if (child == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            sqlite3* database = nullptr;
            sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            sqlite3_busy_timeout(database, 10000);
            char order = 0;
            while (read(toChild[0], &order, 1) == 1) {
                const char* sql = order == 'L' ? "BEGIN EXCLUSIVE" : "ROLLBACK";
                char answer = sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? order : 'F';
                if (write(fromChild[1], &answer, 1) != 1) break;
            }
            sqlite3_close(database);
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        orders = toChild[1];
        answers = fromChild[0];
    }
    ~ExclusiveHolder() {
        if (orders >= 0) close(orders);
        if (answers >= 0) close(answers);
        if (child > 0) waitpid(child, nullptr, 0);
    }
    ExclusiveHolder(const ExclusiveHolder&) = delete;
    ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;

    // True once the child has done it.
    bool order(char what) {
        char answer = 0;
        return child > 0 && write(orders, &what, 1) == 1 && read(answers, &answer, 1) == 1 && answer == what;
    }
    bool hold() { return order('L'); }
    bool letGo() { return order('U'); }
};

}  // namespace registry_rows
