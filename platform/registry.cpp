// The registry on SQLite. One connection per process, opened on first use and again when the
// database path changes. Every write is its own BEGIN IMMEDIATE transaction so that two
// programs writing at once queue on the busy timeout instead of failing half-way.
//
// A file that SQLite can't read as a database, or whose tables have other columns than ours, is
// moved aside with its journal and a fresh one is made; a journal beside a sound database is
// left for SQLite to roll back.
#include "platform/registry.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/system.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr int BUSY_TIMEOUT_MS = 4000;
constexpr const char* ROOT_KEY = "HKEY_CURRENT_USER";

constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE);"
    "CREATE TABLE IF NOT EXISTS \"values\"(key TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, type INTEGER,"
    " data BLOB, PRIMARY KEY(key, name));";

using Clock = std::chrono::steady_clock;
constexpr int BUSY_RETRY_MS = 5;

struct Registry {
    std::mutex mutex;
    std::string chosenPath;  // empty: the default location
    sqlite3* database = nullptr;
    std::string openPath;
    bool deadlineSet = false;
    Clock::time_point deadline;
    Clock::time_point waitStarted;  // of the current wait outside a deadline
};
Registry registry;

thread_local RegistryFailure lastFailure = RegistryFailure::None;

// Called by SQLite, under registry.mutex, while another connection holds the database: answers
// whether to try again. A deadline is shared by every access until it ends, so a held database
// costs a load or a save one short wait rather than a timeout per value.
int waitWhileBusy(void*, int attempt) {
    Clock::time_point now = Clock::now();
    if (attempt == 0) registry.waitStarted = now;
    Clock::time_point giveUp = registry.deadlineSet ? registry.deadline
                                                    : registry.waitStarted + std::chrono::milliseconds(BUSY_TIMEOUT_MS);
    if (now >= giveUp) return 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - now).count();
    sqlite3_sleep(int(std::clamp<long long>(left, 1, BUSY_RETRY_MS)));
    return 1;
}

// Empty when there is no home folder: then there is no registry at all.
std::string defaultRegistryPath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && configHome[0] == '/') return std::string(configHome) + "/ombrelune/registry.db";
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config/ombrelune/registry.db";
}

void makeFolders(const std::string& filePath) {
    for (size_t slash = filePath.find('/', 1); slash != std::string::npos; slash = filePath.find('/', slash + 1)) {
        std::string folder = filePath.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

bool execute(sqlite3* database, const char* sql) { return sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Whether the file holds a database SQLite can read; a busy database is not a broken one.
enum class Health { Sound, Broken, Unknown };

Health checkHealth(sqlite3* database) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(database, "PRAGMA quick_check", -1, &statement, nullptr);
    Health health = Health::Unknown;
    if (result == SQLITE_OK) {
        result = sqlite3_step(statement);
        if (result == SQLITE_ROW) {
            const unsigned char* answer = sqlite3_column_text(statement, 0);
            health = answer && std::strcmp(reinterpret_cast<const char*>(answer), "ok") == 0 ? Health::Sound : Health::Broken;
        }
    }
    sqlite3_finalize(statement);
    if (health == Health::Unknown && (result == SQLITE_NOTADB || result == SQLITE_CORRUPT)) health = Health::Broken;
    return health;
}

// Each table's columns with their place in its primary key (0: not in it), in order.
struct TableShape {
    const char* table;
    const char* columns;
};
constexpr TableShape TABLE_SHAPES[] = {
    {"keys", "path:1"},
    {"values", "key:1,name:2,type:0,data:0"},
};

// Sound when both tables are there with the columns the registry uses; Broken when a table is
// there with other columns, which no write would ever fit; Unknown when a table is missing or
// the answer can't be had (a busy database is not a broken one).
Health checkSchema(sqlite3* database) {
    Health health = Health::Sound;
    for (const TableShape& shape : TABLE_SHAPES) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT name, pk FROM pragma_table_info(?1) ORDER BY cid", -1, &statement, nullptr) !=
            SQLITE_OK) {
            return Health::Unknown;
        }
        sqlite3_bind_text(statement, 1, shape.table, -1, SQLITE_STATIC);
        std::string columns;
        int result;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            if (!columns.empty()) columns += ',';
            const unsigned char* name = sqlite3_column_text(statement, 0);
            columns += name ? reinterpret_cast<const char*>(name) : "";
            columns += ':' + std::to_string(sqlite3_column_int(statement, 1));
        }
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE) return Health::Unknown;
        if (columns.empty()) {
            health = Health::Unknown;
        } else if (columns != shape.columns) {
            return Health::Broken;
        }
    }
    return health;
}

enum class Access { ReadWrite, ReadOnly };

sqlite3* openDatabase(const std::string& path, Access access) {
    sqlite3* database = nullptr;
    int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &database, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return nullptr;
    }
    sqlite3_busy_handler(database, waitWhileBusy, nullptr);
    return database;
}

void moveAside(const std::string& path, ino_t brokenFile) {
    struct stat status;
    // Another copy may have replaced it already; its fresh database stays.
    if (stat(path.c_str(), &status) != 0 || status.st_ino != brokenFile) return;
    std::string aside = path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    if (rename(path.c_str(), aside.c_str()) != 0) return;
    rename((path + "-journal").c_str(), (aside + "-journal").c_str());
}

sqlite3* connect(const std::string& path) {
    if (path.empty()) return nullptr;  // SQLite would open a private temporary database
    makeFolders(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat before;
        bool existed = stat(path.c_str(), &before) == 0;
        sqlite3* database = openDatabase(path, Access::ReadWrite);
        bool readOnly = false;
        if (!database) {
            database = openDatabase(path, Access::ReadOnly);
            readOnly = true;
        }
        if (!database) return nullptr;
        Health health = checkHealth(database);
        if (health == Health::Sound && checkSchema(database) == Health::Broken) health = Health::Broken;
        if (health == Health::Broken && existed && !readOnly) {
            sqlite3_close(database);
            moveAside(path, before.st_ino);
            continue;
        }
        if (health != Health::Sound) {
            sqlite3_close(database);
            return nullptr;
        }
        if (!readOnly) {
            execute(database, "PRAGMA journal_mode=DELETE");
            execute(database, "PRAGMA synchronous=FULL");
            if (checkSchema(database) != Health::Sound) {
                if (!execute(database, "BEGIN IMMEDIATE")) {
                    sqlite3_close(database);
                    return nullptr;
                }
                // Looked at again inside the transaction: another copy may have made them.
                bool made = execute(database, SCHEMA) && checkSchema(database) == Health::Sound;
                if (!made || !execute(database, "COMMIT")) {
                    execute(database, "ROLLBACK");
                    sqlite3_close(database);
                    return nullptr;
                }
            }
        } else if (checkSchema(database) != Health::Sound) {
            sqlite3_close(database);
            return nullptr;
        }
        return database;
    }
    return nullptr;
}

// The connection for the current path, under registry.mutex; null when unavailable.
sqlite3* currentDatabase() {
    std::string path = registry.chosenPath.empty() ? defaultRegistryPath() : registry.chosenPath;
    if (registry.database && registry.openPath == path) return registry.database;
    if (registry.database) sqlite3_close(registry.database);
    registry.database = connect(path);
    registry.openPath = registry.database ? path : std::string();
    return registry.database;
}

struct Statement {
    sqlite3_stmt* handle = nullptr;
    Statement(sqlite3* database, const char* sql) {
        if (sqlite3_prepare_v2(database, sql, -1, &handle, nullptr) != SQLITE_OK) handle = nullptr;
    }
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bindText(int index, const std::string& text) {
        if (handle) sqlite3_bind_text(handle, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
};

bool inWriteTransaction(sqlite3* database, bool (*work)(sqlite3*, void*), void* context) {
    if (!execute(database, "BEGIN IMMEDIATE")) return false;
    if (!work(database, context) || !execute(database, "COMMIT")) {
        execute(database, "ROLLBACK");
        return false;
    }
    return true;
}

std::string fullKeyPath(std::u16string_view path) {
    while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    std::string full = ROOT_KEY;
    if (!path.empty()) {
        full += '\\';
        full += utf16ToUtf8(path);
    }
    return full;
}

bool keyExists(sqlite3* database, const std::string& path) {
    Statement select(database, "SELECT 1 FROM keys WHERE path = ?1");
    select.bindText(1, path);
    return select.handle && sqlite3_step(select.handle) == SQLITE_ROW;
}

bool insertKey(sqlite3* database, void* context) {
    Statement insert(database, "INSERT OR IGNORE INTO keys(path) VALUES (?1)");
    insert.bindText(1, *static_cast<const std::string*>(context));
    return insert.handle && sqlite3_step(insert.handle) == SQLITE_DONE;
}

struct ValueWrite {
    std::string key;
    std::string name;
    uint32_t type = 0;
    const void* data = nullptr;
    uint32_t size = 0;
};

bool upsertValue(sqlite3* database, void* context) {
    const ValueWrite& value = *static_cast<const ValueWrite*>(context);
    if (!insertKey(database, const_cast<std::string*>(&value.key))) return false;
    Statement upsert(database,
                     "INSERT INTO \"values\"(key, name, type, data) VALUES (?1, ?2, ?3, ?4)"
                     " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!upsert.handle) return false;
    upsert.bindText(1, value.key);
    upsert.bindText(2, value.name);
    sqlite3_bind_int64(upsert.handle, 3, value.type);
    if (value.size == 0) {
        sqlite3_bind_zeroblob(upsert.handle, 4, 0);
    } else {
        sqlite3_bind_blob(upsert.handle, 4, value.data, int(value.size), SQLITE_TRANSIENT);
    }
    return sqlite3_step(upsert.handle) == SQLITE_DONE;
}

bool removeValue(sqlite3* database, void* context) {
    const ValueWrite& value = *static_cast<const ValueWrite*>(context);
    Statement remove(database, "DELETE FROM \"values\" WHERE key = ?1 AND name = ?2");
    if (!remove.handle) return false;
    remove.bindText(1, value.key);
    remove.bindText(2, value.name);
    return sqlite3_step(remove.handle) == SQLITE_DONE && sqlite3_changes(database) > 0;
}

// Answers `done`, noting for lastRegistryFailure why it is false.
bool noteResult(bool done, RegistryFailure failure) {
    lastFailure = done ? RegistryFailure::None : failure;
    return done;
}

}  // namespace

struct RegistryKey {
    std::string path;
};

RegistryKey* openOrCreateKey(std::u16string_view path) {
    std::lock_guard<std::mutex> lock(registry.mutex);
    sqlite3* database = currentDatabase();
    if (!noteResult(database != nullptr, RegistryFailure::Unavailable)) return nullptr;
    std::string full = fullKeyPath(path);
    bool there = keyExists(database, full) || inWriteTransaction(database, insertKey, &full);
    if (!noteResult(there, RegistryFailure::Unavailable)) return nullptr;
    return new RegistryKey{full};
}

void closeKey(RegistryKey* key) { delete key; }

bool readValue(RegistryKey* key, std::u16string_view name, uint32_t* type, void* buffer, uint32_t* size) {
    if (!key || !size) return noteResult(false, RegistryFailure::Missing);
    std::lock_guard<std::mutex> lock(registry.mutex);
    sqlite3* database = currentDatabase();
    if (!database) return noteResult(false, RegistryFailure::Unavailable);
    Statement select(database, "SELECT type, data FROM \"values\" WHERE key = ?1 AND name = ?2");
    if (!select.handle) return noteResult(false, RegistryFailure::Unavailable);
    select.bindText(1, key->path);
    select.bindText(2, utf16ToUtf8(name));
    int step = sqlite3_step(select.handle);
    if (step != SQLITE_ROW) return noteResult(false, step == SQLITE_DONE ? RegistryFailure::Missing : RegistryFailure::Unavailable);
    const void* data = sqlite3_column_blob(select.handle, 1);
    uint32_t length = uint32_t(sqlite3_column_bytes(select.handle, 1));
    if (buffer && length > *size) {
        *size = length;
        return noteResult(false, RegistryFailure::Missing);
    }
    if (buffer && length > 0) std::memcpy(buffer, data, length);
    *size = length;
    if (type) *type = uint32_t(sqlite3_column_int64(select.handle, 0));
    return noteResult(true, RegistryFailure::None);
}

bool writeValue(RegistryKey* key, std::u16string_view name, uint32_t type, const void* data, uint32_t size) {
    if (!key || (!data && size > 0)) return noteResult(false, RegistryFailure::Missing);
    std::lock_guard<std::mutex> lock(registry.mutex);
    sqlite3* database = currentDatabase();
    if (!database) return noteResult(false, RegistryFailure::Unavailable);
    ValueWrite value{key->path, utf16ToUtf8(name), type, data, size};
    return noteResult(inWriteTransaction(database, upsertValue, &value), RegistryFailure::Unavailable);
}

bool deleteValue(RegistryKey* key, std::u16string_view name) {
    if (!key) return noteResult(false, RegistryFailure::Missing);
    std::lock_guard<std::mutex> lock(registry.mutex);
    sqlite3* database = currentDatabase();
    if (!database) return noteResult(false, RegistryFailure::Unavailable);
    ValueWrite value{key->path, utf16ToUtf8(name), 0, nullptr, 0};
    return noteResult(inWriteTransaction(database, removeValue, &value), RegistryFailure::Missing);
}

RegistryFailure lastRegistryFailure() { return lastFailure; }

void startRegistryDeadline(int milliseconds) {
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    registry.deadlineSet = true;
}

void endRegistryDeadline() {
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.deadlineSet = false;
}

std::string registryPath() {
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.chosenPath.empty() ? defaultRegistryPath() : registry.chosenPath;
}

void setRegistryPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.chosenPath = path;
    if (registry.database) sqlite3_close(registry.database);
    registry.database = nullptr;
    registry.openPath.clear();
}

}  // namespace platform
