// The registry database: its schema as tools read it, values and their sizes, files that are
// not databases, a crash in the middle of a write, and several programs writing at once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/app/registry_rows.h"

namespace {

using platform::RegistryKey;

// Callers name a key without its root; the database stores the path with the root in front, as in
// RAVU_PATH.
constexpr const char16_t* RAVU_KEY = u"Software\\Ombrelune\\Ravu";
constexpr const char* RAVU_PATH = "HKEY_CURRENT_USER\\Software\\Ombrelune\\Ravu";

std::string makeTemporaryFolder() {
    // mkdtemp writes the name into this array in place, so it must be writable. The result points
    // into the array and is copied to a string before the function returns; a failure gives an
    // empty string.
    char pattern[] = "/tmp/ravu-registry-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) : std::string();
}

bool fileExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

std::vector<std::string> namesIn(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (dirent* item = readdir(directory)) {
            // Compares just the length of the prefix, so names with differing endings match. A
            // folder that cannot be opened gives an empty list.
            if (std::strncmp(item->d_name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(item->d_name);
        }
        closedir(directory);
    }
    return names;
}

// What another tool sees: SQL of its own on the same file.
std::vector<std::string> query(const std::string& database, const std::string& sql) {
    // Failing to open the file or to prepare the SQL gives no rows, the same answer as a query
    // that finds nothing.
    std::vector<std::string> rows;
    sqlite3* handle = nullptr;
    // Opened for reading only, so looking at a database neither creates a missing file nor changes
    // an existing one.
    if (sqlite3_open_v2(database.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                std::string row;
                for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                    if (column) row += "|";
                    // The bytes are fetched before their count, since fetching may convert the
                    // value: a number comes back as its digits. A NULL or zero-length value gives
                    // a null pointer, which is replaced because append needs a valid one.
                    const void* bytes = sqlite3_column_blob(statement, column);
                    row.append(static_cast<const char*>(bytes ? bytes : ""), size_t(sqlite3_column_bytes(statement, column)));
                }
                rows.push_back(row);
            }
        }
        // Finalizing a null statement does nothing, so this also serves a failed prepare. It must
        // come before the close, which is refused while a statement is open.
        sqlite3_finalize(statement);
    }
    // SQLite can hand out a handle even when opening fails, so the close stands outside the test
    // for success.
    sqlite3_close(handle);
    return rows;
}

// Creates the key if it is not there. When no key can be opened, the write is skipped and the
// result is false.
bool writeNumber(const char16_t* keyPath, const char16_t* name, uint32_t number) {
    RegistryKey* key = platform::openOrCreateKey(keyPath);
    bool written = key && platform::writeValue(key, name, platform::REGISTRY_NUMBER, &number, 4);
    platform::closeKey(key);
    return written;
}

bool readNumber(const char16_t* keyPath, const char16_t* name, uint32_t& number) {
    RegistryKey* key = platform::openOrCreateKey(keyPath);
    // On the way in, size is the room in the buffer; on the way out, the size of the stored value.
    // Checking it afterwards rejects a value shorter than a number.
    uint32_t size = 4;
    bool read = key && platform::readValue(key, name, nullptr, &number, &size) && size == 4;
    platform::closeKey(key);
    return read;
}

// Gives each test a database in a new folder of its own, which does not exist as a file until the
// registry first makes it.
class RegistryFile : public testing::Test {
protected:
    void SetUp() override {
        folder = makeTemporaryFolder();
        ASSERT_FALSE(folder.empty());
        database = folder + "/registry.db";
        platform::setRegistryPath(database);
    }
    void TearDown() override {
        // Point the registry elsewhere before its folder is deleted. Tests do the same before they
        // replace the file or fork.
        platform::setRegistryPath("");
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::string folder;
    std::string database;
};

TEST_F(RegistryFile, OpeningCreatesTheKeyAloneInTheSharedSchema) {
    RegistryKey* key = platform::openOrCreateKey(RAVU_KEY);
    ASSERT_NE(key, nullptr);
    platform::closeKey(key);
    // One row holds the whole path; the keys above it get no rows of their own.
    EXPECT_EQ(query(database, "SELECT path FROM keys"), std::vector<std::string>{RAVU_PATH});
    // VALUES is an SQL keyword, so the table name needs its quotes here and in the other
    // statements.
    EXPECT_TRUE(query(database, "SELECT * FROM \"values\"").empty());
    // Write-ahead logging is stored in the file and would show here as "wal". The crash test below
    // depends on the rollback journal, which is a separate file next to the database.
    EXPECT_EQ(query(database, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
    EXPECT_EQ(query(database, "SELECT name FROM pragma_table_info('values') ORDER BY cid"),
              (std::vector<std::string>{"key", "name", "type", "data"}));

    // Case never makes a second key.
    key = platform::openOrCreateKey(u"software\\OMBRELUNE\\ravu");
    platform::closeKey(key);
    EXPECT_EQ(query(database, "SELECT count(*) FROM keys"), std::vector<std::string>{"1"});
}

TEST_F(RegistryFile, ValuesKeepTheirTypeBytesAndSizes) {
    RegistryKey* key = platform::openOrCreateKey(RAVU_KEY);
    ASSERT_NE(key, nullptr);
    uint32_t volume = 50;
    // sizeof counts the closing zero: seven characters and the zero make 16 bytes, all of which
    // are stored. The empty text is still 2 bytes long.
    const char16_t folderText[] = u"\\Music\\";
    const char16_t empty[] = u"";
    EXPECT_TRUE(platform::writeValue(key, u"Volume", platform::REGISTRY_NUMBER, &volume, 4));
    EXPECT_TRUE(platform::writeValue(key, u"LastPld", platform::REGISTRY_STRING, folderText, sizeof folderText));
    EXPECT_TRUE(platform::writeValue(key, u"Empty", platform::REGISTRY_STRING, empty, sizeof empty));
    volume = 250;
    EXPECT_TRUE(platform::writeValue(key, u"VOLUME", platform::REGISTRY_NUMBER, &volume, 4)) << "names ignore case";

    // hex makes the stored bytes readable: 250 is FA with the low byte first. Writing to "VOLUME"
    // replaced the data of the existing row, which keeps the name as first written.
    EXPECT_EQ(query(database, "SELECT key, name, type, hex(data) FROM \"values\" ORDER BY name"),
              (std::vector<std::string>{std::string(RAVU_PATH) + "|Empty|1|0000",
                                        std::string(RAVU_PATH) + "|LastPld|1|5C004D0075007300690063005C000000",
                                        std::string(RAVU_PATH) + "|Volume|4|FA000000"}));

    uint32_t type = 0, size = 4, number = 0;
    EXPECT_TRUE(platform::readValue(key, u"volume", &type, &number, &size));
    EXPECT_EQ(type, platform::REGISTRY_NUMBER);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(number, 250u);

    char16_t text[260];
    size = sizeof text;
    EXPECT_TRUE(platform::readValue(key, u"LastPld", &type, text, &size));
    EXPECT_EQ(type, platform::REGISTRY_STRING);
    EXPECT_EQ(size, sizeof folderText);
    EXPECT_EQ(std::u16string(text), u"\\Music\\");
    // Set again because the previous call left the size of the value in it, 16, instead of the
    // room in the buffer.
    size = sizeof text;
    EXPECT_TRUE(platform::readValue(key, u"Empty", nullptr, text, &size));
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(text[0], u'\0');

    // Too small a buffer: the size needed comes back and the buffer stays as it was.
    char16_t small[4] = {u'k', u'e', u'e', u'p'};
    size = sizeof small;
    EXPECT_FALSE(platform::readValue(key, u"LastPld", nullptr, small, &size));
    EXPECT_EQ(size, sizeof folderText);
    // The array has no closing zero, so the length is given explicitly.
    EXPECT_EQ(std::u16string(small, 4), u"keep");

    size = 4;
    EXPECT_FALSE(platform::readValue(key, u"Shuffle", nullptr, &number, &size));
    EXPECT_TRUE(platform::deleteValue(key, u"Volume"));
    // Deleting succeeds once; a value that is already gone gives false.
    EXPECT_FALSE(platform::deleteValue(key, u"Volume"));
    EXPECT_FALSE(platform::readValue(key, u"Volume", nullptr, &number, &size));
    platform::closeKey(key);

    EXPECT_TRUE(writeNumber(u"Software\\Ombrelune\\Tiko", u"Volume", 7));
    EXPECT_FALSE(readNumber(RAVU_KEY, u"Volume", number)) << "another program's key is its own";
}

TEST_F(RegistryFile, FilesThatAreNotDatabasesAreMovedAsideForAFreshOne) {
    // Makes a real database first, so that the truncated case is cut from a file the registry
    // itself wrote.
    ASSERT_TRUE(writeNumber(RAVU_KEY, u"Volume", 42));
    platform::setRegistryPath("");
    std::string sound;
    {
        std::ifstream file(database, std::ios::binary);
        sound.assign(std::istreambuf_iterator<char>(file), {});
    }
    ASSERT_GT(sound.size(), 4096u);
    // keptAside says whether the old file should survive under a new name. An empty file is a
    // valid new database to SQLite, so it is used as it is. The truncated one keeps its header but
    // ends partway through a page: 20480 bytes, for example, would become 10340.
    struct Case {
        const char* what;
        std::string bytes;
        bool keptAside;
    } cases[] = {
        {"empty", "", false},
        {"random bytes", std::string(5000, '\x5A'), true},
        {"truncated", sound.substr(0, sound.size() / 2 + 100), true},
        {"a text file", "Volume=50\n", true},
    };
    for (const Case& item : cases) {
        // The star stands outside the quotes so that the shell expands it. It also removes
        // journals and files kept aside by the previous case, so each case counts its own.
        std::system(("rm -f '" + folder + "'/registry.db*").c_str());
        {
            // The inner block closes the stream, so the bytes have reached the file before the
            // registry opens it.
            std::ofstream file(database, std::ios::binary);
            file << item.bytes;
        }
        platform::setRegistryPath(database);
        uint32_t number = 0;
        // The read must fail in the truncated case too: the 42 from before must not come back out
        // of a damaged file. The write and read that follow show that the fresh database works.
        EXPECT_FALSE(readNumber(RAVU_KEY, u"Volume", number)) << item.what;
        EXPECT_TRUE(writeNumber(RAVU_KEY, u"Volume", 9)) << item.what;
        EXPECT_TRUE(readNumber(RAVU_KEY, u"Volume", number) && number == 9) << item.what;
        EXPECT_EQ(namesIn(folder, "registry.db.corrupt-").size(), item.keptAside ? 1u : 0u) << item.what;
        platform::setRegistryPath("");
    }
}

// Tables with the right names but other columns would take no value ever again.
TEST_F(RegistryFile, TablesWithOtherColumnsAreMovedAsideButAMissingTableIsMade) {
    const std::string keys = "CREATE TABLE keys(path TEXT PRIMARY KEY COLLATE NOCASE);";
    const std::string values =
        "CREATE TABLE \"values\"(key TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, type INTEGER, data BLOB,"
        " PRIMARY KEY(key, name));";
    // Having the right columns is not enough: without the primary key the table is replaced as
    // well. A missing table is added in place, and an extra table does no harm, so neither of
    // those cases moves the file.
    struct Case {
        const char* what;
        std::string sql;
        bool movedAside;
    } cases[] = {
        {"other value columns", keys + "CREATE TABLE \"values\"(key TEXT, name TEXT, value BLOB);", true},
        {"no primary key", keys + "CREATE TABLE \"values\"(key TEXT, name TEXT, type INTEGER, data BLOB);", true},
        {"other key columns", "CREATE TABLE keys(name TEXT, parent TEXT);" + values, true},
        {"only the keys", keys, false},
        {"a table of another tool beside ours", keys + values + "CREATE TABLE notes(text TEXT);", false},
    };
    for (const Case& item : cases) {
        platform::setRegistryPath("");
        std::system(("rm -f '" + folder + "'/registry.db*").c_str());
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, item.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << item.what;
        // Close this connection first, so that the registry opens a finished file that nobody else
        // is using.
        sqlite3_close(handle);

        platform::setRegistryPath(database);
        uint32_t number = 0;
        EXPECT_TRUE(writeNumber(RAVU_KEY, u"Volume", 9)) << item.what;
        EXPECT_TRUE(readNumber(RAVU_KEY, u"Volume", number) && number == 9) << item.what;
        EXPECT_EQ(namesIn(folder, "registry.db.corrupt-").size(), item.movedAside ? 1u : 0u) << item.what;
        // Whichever way a case went, the values table must end up with the standard columns.
        EXPECT_EQ(query(database, "SELECT name FROM pragma_table_info('values') ORDER BY cid"),
                  (std::vector<std::string>{"key", "name", "type", "data"}))
            << item.what;
        std::system(("rm -f '" + folder + "'/registry.db.corrupt-*").c_str());
    }
}

TEST_F(RegistryFile, AWriterThatDiedMidTransactionIsRolledBackNotDeleted) {
    ASSERT_TRUE(writeNumber(RAVU_KEY, u"Volume", 42));
    // An SQLite connection must not be carried across a fork, so the registry leaves the database
    // before the child starts.
    platform::setRegistryPath("");

    // A writer whose change spills into the file itself before it dies without committing.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* handle = nullptr;
        sqlite3_open(database.c_str(), &handle);
        // A cache of one page forces changed pages out to the file before any commit. The stored
        // 42 is overwritten with zero bytes here, so reading 42 later proves that the change was
        // undone.
        sqlite3_exec(handle, "PRAGMA cache_size=1; BEGIN IMMEDIATE; UPDATE \"values\" SET data = x'00000000';", nullptr, nullptr,
                     nullptr);
        // 20000 rows of 100 random bytes are about 2 MB, far more than the cache holds, so the
        // transaction has to spill.
        sqlite3_exec(handle, "CREATE TABLE filler(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                             " INSERT INTO filler SELECT randomblob(100) FROM n;", nullptr, nullptr, nullptr);
        // Leaves without closing the connection or running exit handlers, so the transaction is
        // neither committed nor rolled back. It also keeps the child from going on with the rest
        // of the tests.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Without a journal there would be nothing to roll back, and the checks below would prove
    // nothing.
    ASSERT_TRUE(fileExists(database + "-journal")) << "the writer left no hot journal";

    platform::setRegistryPath(database);
    uint32_t number = 0;
    // Opening the key and reading from it makes SQLite play the journal back. The old value
    // returns, the filler table disappears and the file is not taken for a corrupt one.
    EXPECT_TRUE(readNumber(RAVU_KEY, u"Volume", number));
    EXPECT_EQ(number, 42u);
    EXPECT_TRUE(namesIn(folder, "registry.db.corrupt-").empty());
    EXPECT_TRUE(query(database, "SELECT name FROM sqlite_master WHERE name = 'filler'").empty());
}

// Both programs quitting at once, each writing its seven values: they queue on the busy
// timeout and none is lost. (Many more writers than there are programs would only measure the
// machine: on a loaded one, the last of them waits out any timeout.)
TEST_F(RegistryFile, ProgramsWritingAtOnceAllSucceed) {
    constexpr int WRITERS = 2;
    constexpr int VALUES_EACH = 7;
    // Creates the tables and the key before the writers start, so they compete over values alone.
    // This value is the extra one in the final count.
    ASSERT_TRUE(writeNumber(RAVU_KEY, u"Start", 1));
    platform::setRegistryPath("");
    std::vector<pid_t> children;
    for (int writer = 0; writer < WRITERS; ++writer) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each child opens the database for itself after the fork.
            platform::setRegistryPath(database);
            int failures = 0;
            for (int index = 0; index < VALUES_EACH; ++index) {
                // The writer's number is part of the name, giving Writer0-0 up to Writer1-6. No
                // two writes share a row, so a lost one shows in the count.
                std::string ascii = "Writer" + std::to_string(writer) + "-" + std::to_string(index);
                std::u16string name(ascii.begin(), ascii.end());
                failures += writeNumber(RAVU_KEY, name.c_str(), uint32_t(index)) ? 0 : 1;
            }
            // The exit status carries the number of failed writes to the parent; at most 7, it
            // fits in the eight bits available.
            _exit(failures);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer lost " << WEXITSTATUS(status) << " writes";
    }
    // 2 writers with 7 values each, plus the first one, make 15 rows. This also catches a write
    // that reported success but was not stored.
    EXPECT_EQ(query(database, "SELECT count(*) FROM \"values\""), std::vector<std::string>{std::to_string(WRITERS * VALUES_EACH + 1)});
}

// A caller must tell a value that isn't stored from a database it couldn't reach, or it
// would take a default for the stored value and later write it over that value.
TEST_F(RegistryFile, AHeldDatabaseIsUnavailableOnceTheDeadlinePassesNotMissing) {
    ASSERT_TRUE(writeNumber(RAVU_KEY, u"Volume", 70));
    RegistryKey* key = platform::openOrCreateKey(RAVU_KEY);
    ASSERT_NE(key, nullptr);
    uint32_t number = 0;
    uint32_t size = 4;
    // With the database within reach, a name that was not stored counts as Missing. The same kind
    // of call below must give Unavailable.
    EXPECT_FALSE(platform::readValue(key, u"Absent", nullptr, &number, &size));
    EXPECT_EQ(platform::lastRegistryFailure(), platform::RegistryFailure::Missing);

    registry_rows::ExclusiveHolder holder(database);
    ASSERT_TRUE(holder.hold());
    // With a deadline of 0 the calls below give up at once instead of waiting for the holder.
    platform::startRegistryDeadline(0);
    EXPECT_FALSE(platform::readValue(key, u"Volume", nullptr, &number, &size));
    EXPECT_EQ(platform::lastRegistryFailure(), platform::RegistryFailure::Unavailable);
    EXPECT_FALSE(platform::writeValue(key, u"Volume", platform::REGISTRY_NUMBER, &number, 4));
    EXPECT_EQ(platform::lastRegistryFailure(), platform::RegistryFailure::Unavailable);
    // A key that cannot be opened comes back as null, and the reason has to be asked for
    // separately.
    EXPECT_EQ(platform::openOrCreateKey(u"Software\\Other"), nullptr);
    EXPECT_EQ(platform::lastRegistryFailure(), platform::RegistryFailure::Unavailable);
    // Both the deadline and the hold must end before the database can be read normally again.
    platform::endRegistryDeadline();
    ASSERT_TRUE(holder.letGo());

    size = 4;
    // The key opened before the hold still works, and success sets the failure back to None.
    // Reading 70 shows that the refused write changed nothing.
    EXPECT_TRUE(platform::readValue(key, u"Volume", nullptr, &number, &size));
    EXPECT_EQ(platform::lastRegistryFailure(), platform::RegistryFailure::None);
    EXPECT_EQ(number, 70u);
    platform::closeKey(key);
}

TEST_F(RegistryFile, NoUsableLocationMeansNoKeyAndNoCrash) {
    // An ordinary file stands where the path below needs a folder, so the folders for the database
    // cannot be made.
    std::ofstream(folder + "/plain") << "x";
    platform::setRegistryPath(folder + "/plain/ombrelune/registry.db");
    EXPECT_EQ(platform::openOrCreateKey(RAVU_KEY), nullptr);
    uint32_t number = 5;
    EXPECT_FALSE(readNumber(RAVU_KEY, u"Volume", number));
    // A failed read leaves the caller's number as it was, so a default put there beforehand
    // survives.
    EXPECT_EQ(number, 5u);
    EXPECT_FALSE(writeNumber(RAVU_KEY, u"Volume", 1));
    uint32_t size = 4;
    // A null key is refused with false, so a caller whose open failed can still make these calls.
    EXPECT_FALSE(platform::readValue(nullptr, u"Volume", nullptr, &number, &size));
    EXPECT_FALSE(platform::writeValue(nullptr, u"Volume", platform::REGISTRY_NUMBER, &number, 4));
}

TEST_F(RegistryFile, DefaultLocationFollowsTheConfigFolderAndIsMade) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because changing the environment can invalidate the pointer from getenv. The pointer
    // itself is kept just to tell whether the variable was set.
    std::string previous = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    // Returns to the default location, which is worked out from the variable, so the variable has
    // to be set first.
    platform::setRegistryPath("");
    EXPECT_EQ(platform::registryPath(), folder + "/config/ombrelune/registry.db");
    // Neither the config folder nor the one inside it exists yet; the write has to make both.
    EXPECT_TRUE(writeNumber(RAVU_KEY, u"Volume", 3));
    EXPECT_TRUE(fileExists(folder + "/config/ombrelune/registry.db"));
    // An unset variable is removed again, not set to an empty text, which would be a different
    // state for later tests. The checks above are EXPECTs, so a failing one still lets the test
    // get here.
    if (saved) {
        setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
