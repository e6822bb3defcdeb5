// The storage folder: path mapping, the entry search over awkward host names, reads and their
// injected faults, and where the storage lies by default.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/files_testing.h"
#include "platform/text.h"

namespace {

using platform::FileEntry;
using platform::FileHandle;
using platform::FileSearch;

// mkdtemp replaces the X's in the buffer it is given, so the pattern must be a writable array and
// not a literal. An empty result means that no folder was made.
std::string makeTemporaryFolder() {
    char pattern[] = "/tmp/ravu-files-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) : std::string();
}

// The stream is closed when the function returns, so the bytes have left its buffer before the
// test's next step reads the file. An existing file is replaced.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

// A fatal assertion returns from the function it stands in, so this helper has to be void, and a
// failure here ends the helper but not the test that called it.
void makeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// Walks one search from start to end and keeps each name with its folder flag. The first entry
// already comes from findFirstEntry, hence the do-while, and each name is copied because the next
// step reuses the same entry.
std::vector<std::pair<std::u16string, bool>> listAll(std::u16string_view pattern) {
    std::vector<std::pair<std::u16string, bool>> entries;
    FileEntry entry;
    FileSearch* search = platform::findFirstEntry(pattern, entry);
    // Null means that nothing matched, so there is no search to end.
    if (!search) return entries;
    do {
        entries.emplace_back(std::u16string(entry.name.view()), entry.isFolder);
    } while (platform::findNextEntry(search, entry));
    platform::endSearch(search);
    return entries;
}

std::string readWhole(std::u16string_view storagePath) {
    FileHandle* file = platform::openFileForReading(storagePath);
    if (!file) return "<none>";
    // A size of -1 counts as 0, and the 16 spare bytes let a read return more than the reported
    // size. For the 4 bytes of "real" the buffer holds 20, the read gives 4 and the string is cut
    // to 4.
    std::string bytes(size_t(std::max<int64_t>(platform::fileSize(file), 0)) + 16, '\0');
    int64_t count = platform::readFile(file, bytes.data(), bytes.size());
    platform::closeFile(file);
    return count < 0 ? "<failed>" : bytes.substr(0, size_t(count));
}

class StorageFolder : public testing::Test {
protected:
    void SetUp() override {
        root = makeTemporaryFolder();
        ASSERT_FALSE(root.empty());
        platform::setStorageRoot(root);
    }
    // The storage root and the injected fault belong to the platform code and outlive the fixture,
    // so both are reset lest they reach the next test.
    void TearDown() override {
        platform::injectReadFault("", 0);
        platform::setStorageRoot("");
        std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string root;
};

TEST_F(StorageFolder, StoragePathsMapUnderTheRootAndNeverClimbOut) {
    // The root is given with a slash at its end, yet the expected host paths hold just one slash
    // at the join.
    platform::setStorageRoot(root + "/");
    // U+F05C stands for a backslash inside a host name. A byte that can't be shown otherwise
    // becomes the unit 0xDC00 plus the byte, so 0xDCE9 is byte 0xE9, and a host name's own U+F05C
    // (EF 81 9C) arrives as DCEF DC81 DC9C. The last rows must map to nothing; the explicit length
    // of 4 keeps the NUL and the "b" after it in the string.
    struct Case {
        std::u16string storage;
        std::string host;  // "" where no host path may exist
    } cases[] = {
        {u"\\", root + "/"},
        {u"\\Music\\Rock\\", root + "/Music/Rock/"},
        {u"\\Music\\a.mp3", root + "/Music/a.mp3"},
        {u"\\A\uF05CB\\c", root + "/A\\B/c"},
        {u"\\A\xDCEF\xDC81\xDC9C" u"B", root + "/A\xEF\x81\x9C" "B"},  // a U+F05C of the host name
        {u"\\caf\u00E9", root + "/caf\xC3\xA9"},
        {u"\\caf\xDCE9", root + "/caf\xE9"},  // an escape unit is its byte again
        {u"\\..\\etc\\passwd", ""},
        {u"\\Music\\..\\..\\x", ""},
        {u"\\.\\a", ""},
        {u"\\a/../../b", ""},
        {std::u16string(u"\\a\0b", 4), ""},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(platform::hostPathOf(item.storage), item.host) << platform::utf16ToUtf8(item.storage);
        // The sound library's 8-bit form names the same file; no name of a listing holds a "/".
        if (item.storage.find(u'/') == std::u16string::npos) {
            EXPECT_EQ(platform::hostPathOf8(platform::storagePath8Of(item.storage)), item.host)
                << platform::utf16ToUtf8(item.storage);
        }
    }
    EXPECT_EQ(platform::hostPathOf8("\\Music\\caf\xC3\xA9.mp3"), root + "/Music/caf\xC3\xA9.mp3");
    // Opening and searching must refuse a climbing path too, as the mapping does.
    EXPECT_EQ(platform::openFileForReading(u"\\..\\etc\\passwd"), nullptr);
    FileEntry entry;
    EXPECT_EQ(platform::findFirstEntry(u"\\..\\*.*", entry), nullptr);
}

TEST_F(StorageFolder, SearchListsRealEntriesInByteOrderAndAwkwardNamesOpenAgain) {
    makeFolder(root + "/Rock");
    makeFolder(root + "/jazz");
    makeFolder(root + "/Live.mp3");  // a folder that looks like a file
    writeFile(root + "/Blues.mp3", "blues");
    writeFile(root + "/abba.MP3", "abba");
    writeFile(root + "/notes.txt", "text");
    // The lone byte 0xE9 is not valid UTF-8, so this name can be listed only through an escape
    // unit.
    writeFile(root + "/caf\xE9.mp3", "latin-1 name");
    writeFile(root + "/AC\\DC.mp3", "backslash");
    writeFile(root + "/x\xEF\x81\x9C.mp3", "the backslash's stand-in");
    // A link whose target is missing is still an entry: it is listed as a file, though it can't be
    // opened.
    ASSERT_EQ(symlink("/nowhere/at/all", (root + "/dead.mp3").c_str()), 0);
    // A link to a folder is listed as a folder, so the flag follows the link's target.
    ASSERT_EQ(symlink((root + "/Rock").c_str(), (root + "/Linked").c_str()), 0);

    using Entries = std::vector<std::pair<std::u16string, bool>>;
    // Byte order puts capitals before small letters: "Rock" (0x52) comes before "abba" (0x61). The
    // pattern "*.*" also takes names without a dot, and "." and ".." are never listed.
    Entries every = {{u"AC\uF05CDC.mp3", false}, {u"Blues.mp3", false}, {u"Linked", true},     {u"Live.mp3", true},
                     {u"Rock", true},            {u"abba.MP3", false},  {u"caf\xDCE9.mp3", false}, {u"dead.mp3", false},
                     {u"jazz", true},            {u"notes.txt", false}, {u"x\xDCEF\xDC81\xDC9C.mp3", false}};
    EXPECT_EQ(listAll(u"\\*.*"), every);
    EXPECT_EQ(listAll(u"*.*"), every);  // the root needs no leading separator
    // The ending matches in either case, and a folder such as "Live.mp3" matches as well, so a
    // caller has to look at the folder flag.
    Entries mp3 = {{u"AC\uF05CDC.mp3", false}, {u"Blues.mp3", false}, {u"Live.mp3", true},
                   {u"abba.MP3", false},       {u"caf\xDCE9.mp3", false}, {u"dead.mp3", false},
                   {u"x\xDCEF\xDC81\xDC9C.mp3", false}};
    EXPECT_EQ(listAll(u"\\*.mp3"), mp3);
    EXPECT_EQ(listAll(u"\\*.MP3"), mp3);
    EXPECT_EQ(listAll(u"\\*.*"), every) << "the order must hold while the folder is unchanged";

    // Each name goes back in exactly as the listing gave it and must reach the same host file.
    EXPECT_EQ(readWhole(u"\\caf\xDCE9.mp3"), "latin-1 name");
    EXPECT_EQ(readWhole(u"\\AC\uF05CDC.mp3"), "backslash");
    EXPECT_EQ(readWhole(u"\\x\xDCEF\xDC81\xDC9C.mp3"), "the backslash's stand-in");
    // On the host this path would lead through Rock back to the root, where Blues.mp3 does exist,
    // so it is the ".." that is refused.
    EXPECT_EQ(readWhole(u"\\Linked\\..\\Blues.mp3"), "<none>");
    EXPECT_EQ(readWhole(u"\\dead.mp3"), "<none>");
    EXPECT_EQ(readWhole(u"\\Rock"), "<none>") << "a folder is not a file";

    // A pattern without wildcards looks up a single entry, be it a file, a folder or a dead link.
    EXPECT_EQ(listAll(u"\\Blues.mp3"), (Entries{{u"Blues.mp3", false}}));
    EXPECT_EQ(listAll(u"\\jazz"), (Entries{{u"jazz", true}}));
    EXPECT_EQ(listAll(u"\\dead.mp3"), (Entries{{u"dead.mp3", false}}));
    EXPECT_TRUE(listAll(u"\\missing.mp3").empty());
}

// A folder left alone for a while is read once and remembered; every change of its entries is
// still seen by the next search, even one after which the folder's time was put back.
TEST_F(StorageFolder, ARememberedFolderShowsEveryChangeOfItsEntries) {
    const std::string album = root + "/Album";
    makeFolder(album);
    writeFile(album + "/1 one.mp3", "x");
    writeFile(album + "/2 two.mp3", "x");
    const std::u16string pattern = u"\\Album\\" + std::u16string(platform::MUSIC_ENTRIES);
    auto names = [&] {
        std::vector<std::u16string> found;
        for (const auto& entry : listAll(pattern)) found.push_back(entry.first);
        return found;
    };
    // UTIME_OMIT leaves the access time alone. The call sets the modification time but can't set
    // the status change time, which the system moves to the present.
    auto setTime = [&](timespec modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, modified};
        ASSERT_EQ(utimensat(AT_FDCWD, album.c_str(), times, 0), 0);
    };
    // The rows build on each other: the files one row leaves are those the next starts from, so
    // their order matters.
    struct Change {
        const char* what;
        std::function<void()> make;
        bool timePutBack;
        std::vector<std::u16string> after;
    } changes[] = {
        {"a file added", [&] { writeFile(album + "/3 three.mp3", "x"); }, false,
         {u"1 one.mp3", u"2 two.mp3", u"3 three.mp3"}},
        {"a file removed", [&] { unlink((album + "/1 one.mp3").c_str()); }, false, {u"2 two.mp3", u"3 three.mp3"}},
        {"a file renamed to a name as long", [&] { rename((album + "/2 two.mp3").c_str(), (album + "/2 Two.mp3").c_str()); },
         false, {u"2 Two.mp3", u"3 three.mp3"}},
        {"a file added, the time put back", [&] { writeFile(album + "/4 four.mp3", "x"); }, true,
         {u"2 Two.mp3", u"3 three.mp3", u"4 four.mp3"}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        setTime({time(nullptr) - 3600, 0});  // as if left alone for an hour
        // Taken after the time was set back, so this is the hour-old time that is restored after
        // the change.
        struct stat before;
        ASSERT_EQ(stat(album.c_str(), &before), 0);
        const std::vector<std::u16string> was = names();  // read now, and remembered
        EXPECT_EQ(names(), was);
        change.make();
        // The modification time now equals the one seen when the folder was read, so that time
        // alone can't reveal the new file.
        if (change.timePutBack) setTime(before.st_mtim);
        EXPECT_EQ(names(), change.after);
        // Counting and lookup by index must see the change as the listing does. With three names,
        // index 2 gives the last one and index 3 gives nothing.
        EXPECT_EQ(platform::countEntries(pattern), int(change.after.size()));
        FileEntry last;
        ASSERT_TRUE(platform::findEntryAt(pattern, int(change.after.size()) - 1, last));
        EXPECT_EQ(std::u16string(last.name.view()), change.after.back());
        EXPECT_FALSE(platform::findEntryAt(pattern, int(change.after.size()), last));
    }
}

TEST_F(StorageFolder, SearchesThatFindNothingAnswerNull) {
    makeFolder(root + "/empty");
    makeFolder(root + "/txt");
    writeFile(root + "/txt/readme.txt", "x");
    writeFile(root + "/file.mp3", "x");
    FileEntry entry;
    // In turn: a folder with no entries, one with no match, a missing folder, a file used as a
    // folder, and a pattern with nothing after its last separator.
    const char16_t* patterns[] = {u"\\empty\\*.*", u"\\txt\\*.mp3", u"\\gone\\*.*", u"\\file.mp3\\*.*", u"\\txt\\"};
    for (const char16_t* pattern : patterns) {
        EXPECT_EQ(platform::findFirstEntry(pattern, entry), nullptr) << platform::utf16ToUtf8(pattern);
    }
    // A null search is accepted by both calls, so the result of a search that found nothing can be
    // passed on.
    EXPECT_FALSE(platform::findNextEntry(nullptr, entry));
    platform::endSearch(nullptr);
}

TEST_F(StorageFolder, PrefixReadsOfShortAndEmptyFilesAndSeeks) {
    writeFile(root + "/short.mp3", "ID3ab");
    writeFile(root + "/empty.mp3", "");
    char buffer[16] = {};

    FileHandle* file = platform::openFileForReading(u"\\short.mp3");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(platform::fileSize(file), 5);
    EXPECT_EQ(platform::readFile(file, buffer, 10), 5);
    EXPECT_EQ(std::string(buffer, 5), "ID3ab");
    // At the end of the file a read gives 0; -1 is kept for failure.
    EXPECT_EQ(platform::readFile(file, buffer, 10), 0);
    EXPECT_TRUE(platform::seekFile(file, 3));
    EXPECT_EQ(platform::readFile(file, buffer, 10), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    // A negative offset is refused, while one past the end is accepted and the next read gives 0.
    EXPECT_FALSE(platform::seekFile(file, -1));
    EXPECT_TRUE(platform::seekFile(file, 100));
    EXPECT_EQ(platform::readFile(file, buffer, 10), 0);
    platform::closeFile(file);

    file = platform::openFileForReading(u"\\empty.mp3");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(platform::fileSize(file), 0);
    EXPECT_EQ(platform::readFile(file, buffer, 10), 0);
    platform::closeFile(file);

    EXPECT_EQ(platform::openFileForReading(u"\\absent.mp3"), nullptr);
    EXPECT_EQ(platform::fileSize(nullptr), -1);
    EXPECT_EQ(platform::readFile(nullptr, buffer, 1), -1);
}

// A FIFO with no writer would hold a blocking open for good; a device node never ends.
TEST_F(StorageFolder, OnlyRegularFilesOpen) {
    ASSERT_EQ(mkfifo((root + "/pipe.mp3").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (root + "/zero.mp3").c_str()), 0);
    writeFile(root + "/real.mp3", "real");
    ASSERT_EQ(symlink((root + "/real.mp3").c_str(), (root + "/link.mp3").c_str()), 0);
    struct Case {
        std::u16string storage;
        std::string read;
    } cases[] = {
        {u"\\pipe.mp3", "<none>"},
        {u"\\zero.mp3", "<none>"},
        {u"\\real.mp3", "real"},
        {u"\\link.mp3", "real"},  // a link to a regular file is that file
    };
    for (const Case& item : cases) {
        EXPECT_EQ(readWhole(item.storage), item.read) << platform::utf16ToUtf8(item.storage);
    }
    // Opening by host path must refuse the FIFO as well, without waiting for a writer.
    EXPECT_EQ(platform::openHostFileForReading(root + "/pipe.mp3"), nullptr);
}

TEST_F(StorageFolder, InjectedFaultFailsReadsFromItsOffsetEvenOnOpenFiles) {
    std::string bytes(100, '\0');
    // Each byte holds its own offset, so a byte read back tells where in the file it came from.
    for (size_t index = 0; index < bytes.size(); ++index) bytes[index] = char(index);
    writeFile(root + "/track.mp3", bytes);
    writeFile(root + "/other.mp3", bytes);
    FileHandle* file = platform::openHostFileForReading(root + "/track.mp3");
    FileHandle* other = platform::openFileForReading(u"\\other.mp3");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(other, nullptr);

    // The fault names only the end of the path and is set after both files were opened, so it has
    // to be looked up at read time.
    platform::injectReadFault("/track.mp3", 40);
    char buffer[100];
    // The first read covers offsets 0 to 29. The next starts at 30 and gets the 10 bytes before
    // the fault, so buffer[9] is byte 39. A read starting at 40 fails.
    EXPECT_EQ(platform::readFile(file, buffer, 30), 30);
    EXPECT_EQ(platform::readFile(file, buffer, 30), 10) << "the read stops at the fault";
    EXPECT_EQ(buffer[9], char(39));
    EXPECT_EQ(platform::readFile(file, buffer, 30), -1);
    EXPECT_EQ(platform::readFile(other, buffer, 100), 100) << "another file reads on";
    EXPECT_TRUE(platform::seekFile(file, 0));
    EXPECT_EQ(platform::readFile(file, buffer, 100), 40);

    // An empty name lifts the fault: the same open file now gives its last 60 bytes, from 40 to
    // 99.
    platform::injectReadFault("", 0);
    EXPECT_TRUE(platform::seekFile(file, 40));
    EXPECT_EQ(platform::readFile(file, buffer, 100), 60);
    platform::closeFile(file);
    platform::closeFile(other);
}

// Saves a variable and puts it back when the scope ends, also when a fatal assertion leaves the
// test early. The name is kept as a pointer, so it must outlive the object.
struct Environment {
    const char* name;
    std::string saved;
    bool had;
    explicit Environment(const char* variable) : name(variable) {
        const char* value = std::getenv(variable);
        // A variable that was unset must be unset again and not left empty, so its absence is
        // remembered apart from its value.
        had = value != nullptr;
        if (had) saved = value;
    }
    ~Environment() {
        if (had) {
            setenv(name, saved.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
};

TEST_F(StorageFolder, DefaultRootIsTheMusicFolderThenTheHomeFolder) {
    Environment home("HOME"), music("XDG_MUSIC_DIR"), config("XDG_CONFIG_HOME");
    // All three variables are cleared or pointed into the temporary folder, so the user's own
    // settings don't affect the result.
    unsetenv("XDG_MUSIC_DIR");
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    // Setting an empty root has the default worked out anew, so each call sees the folders and
    // variables as they are now.
    auto defaultRoot = [] {
        platform::setStorageRoot("");
        return platform::storageRoot();
    };

    EXPECT_EQ(defaultRoot(), root) << "no music folder: the home folder";
    makeFolder(root + "/Music");
    EXPECT_EQ(defaultRoot(), root + "/Music");
    makeFolder(root + "/config");
    makeFolder(root + "/Musik");
    // $HOME is written literally and must be expanded by the lookup. The folder named here wins
    // over Music, which still exists.
    writeFile(root + "/config/user-dirs.dirs", "# written by the desktop\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    EXPECT_EQ(defaultRoot(), root + "/Musik");
    makeFolder(root + "/Tunes");
    setenv("XDG_MUSIC_DIR", (root + "/Tunes").c_str(), 1);
    EXPECT_EQ(defaultRoot(), root + "/Tunes");
    // The lookup falls back to the next source, the configuration file, and not straight to the
    // home folder.
    setenv("XDG_MUSIC_DIR", (root + "/missing").c_str(), 1);
    EXPECT_EQ(defaultRoot(), root + "/Musik") << "a music folder that doesn't exist is passed over";
}

}  // namespace
