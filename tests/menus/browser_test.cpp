// The folder browser on the virtual device: listings, entering folders, going up, starting a
// file and coming back, with a storage tree of real MP3 files.
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "menus/browser.h"
#include "menus/list_pane.h"
#include "platform/list_control.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"

using namespace music_tree;

namespace {

using Rows = std::vector<std::u16string>;

using BrowserTest = PlayerOnTreeTest;

TEST_F(BrowserTest, ListsFoldersAndFilesSortedTogetherWithoutCase) {
    browseTo({"Mixed"});
    EXPECT_EQ(device::listRows(), (Rows{u"abba", u"Blues", u"jazz\t>", u"Rock\t>", u"x.mp3\t>"}));
    EXPECT_EQ(device::listSelection(), 0);
    EXPECT_EQ(appState.titleText.view(), u"Mixed");
    EXPECT_EQ(appState.currentFolder.view(), u"\\Mixed\\");
    EXPECT_EQ(appState.listMode, LIST_BROWSE);
}

// Listings sort by the user's collation, as the environment names it: accented names stand
// beside their plain letters, not after "Z". The C locale keeps the code points' order.
TEST(BrowserLocale, ListingsSortByTheUsersCollation) {
    locale_t installed = newlocale(LC_COLLATE_MASK, "en_US.UTF-8", locale_t(0));
    ASSERT_NE(installed, locale_t(0)) << "the tests need the en_US.UTF-8 locale (locales-all)";
    freelocale(installed);
    Tree tree;
    for (const char* name : {"The Band", "\xC3\x89l\xC3\xA9onore", "Eleanor", "apple", "Zebra", "\xC3\x84ngel"})
        copyFixture("tone_1s.mp3", tree / "Names" / (std::string(name) + ".mp3"));
    const struct {
        const char* locale;
        Rows rows;
    } cases[] = {
        {"en_US.UTF-8", {u"\u00C4ngel", u"apple", u"Eleanor", u"\u00C9l\u00E9onore", u"The Band", u"Zebra"}},
        {"C", {u"apple", u"Eleanor", u"The Band", u"Zebra", u"\u00C4ngel", u"\u00C9l\u00E9onore"}},
    };
    const char* before = std::getenv("LC_ALL");
    const std::string saved = before ? before : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        setenv("LC_ALL", c.locale, 1);
        ASSERT_TRUE(device::start(optionsFor(tree)));
        browseTo({"Names"});
        EXPECT_EQ(device::listRows(), c.rows);
    }
    if (before)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// The folder named x.mp3 is not a file row, yet it takes a place in the "*.mp3" search, so each
// file row must still find its own file by its number.
TEST_F(BrowserTest, FileRowsFindTheirOwnFileByNumber) {
    browseTo({"Mixed"});
    appState.playlist.folder.assign(u"\\Mixed\\");
    platform::Window* list = device::listPane();
    int files = 0;
    for (int row = 0; row < platform::listCount(list); ++row) {
        ItemData data = unpackItemData(platform::listGetData(list, row));
        platform::Text256 text;
        platform::listGetText(list, row, text);
        if (data.isFolder) continue;
        ++files;
        platform::PathText path;
        path.assign(u"\\Mixed\\*.mp3");
        ASSERT_TRUE(nthMatchPath(data.enumIndex, path));
        EXPECT_TRUE(platform::startsWithIgnoringCase(path.view(), std::u16string(u"\\Mixed\\") + std::u16string(text.view())))
            << platform::utf16ToUtf8(path.view());
        EXPECT_TRUE(platform::endsWithIgnoringCase(path.view(), u".mp3"));
    }
    EXPECT_EQ(files, 2);

    platform::PathText beyond;
    beyond.assign(u"\\Mixed\\*.mp3");
    EXPECT_FALSE(nthMatchPath(3, beyond));
    EXPECT_EQ(beyond.view(), u"\\Mixed\\*.mp3");
}

TEST_F(BrowserTest, EmptyFolderListsNothingAndTheCentreDoesNothing) {
    browseTo({"Empty"});
    EXPECT_TRUE(device::listRows().empty());
    EXPECT_EQ(device::listSelection(), -1);
    tapCentre();
    EXPECT_EQ(appState.screen, SCREEN_LIST);
    EXPECT_EQ(appState.currentFolder.view(), u"\\Empty\\");
    tapMenu();
    EXPECT_EQ(appState.currentFolder.view(), u"\\");
    EXPECT_EQ(device::selectedRowText(), u"Empty\t>");
}

TEST_F(BrowserTest, ShortenedFolderIsEnteredByItsFullName) {
    browseTo({"Long"});
    Rows rows = device::listRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].ends_with(u"...\t>")) << platform::utf16ToUtf8(rows[0]);
    EXPECT_TRUE(rows[1].ends_with(u"...")) << platform::utf16ToUtf8(rows[1]);

    chooseRow(rows[0]);
    // The status bar shortens the title in place, to its own width.
    std::u16string title(appState.titleText.view());
    if (title.ends_with(u"...")) title.resize(title.size() - 3);
    EXPECT_TRUE(u16(LONG_FOLDER).starts_with(title)) << platform::utf16ToUtf8(appState.titleText.view());
    EXPECT_EQ(appState.currentFolder.view(), u"\\Long\\" + u16(LONG_FOLDER) + u"\\");
    EXPECT_EQ(device::listRows(), (Rows{u"inside"}));
    EXPECT_EQ(device::listSelection(), 0);

    tapMenu();
    EXPECT_EQ(appState.titleText.view(), u"Long");
    EXPECT_EQ(device::selectedRowText(), rows[0]);
}

TEST_F(BrowserTest, GoingUpSelectsTheFolderJustLeft) {
    browseTo({"Mixed", "Rock"});
    EXPECT_TRUE(device::listRows().empty());
    tapMenu();
    EXPECT_EQ(appState.currentFolder.view(), u"\\Mixed\\");
    EXPECT_EQ(appState.titleText.view(), u"Mixed");
    EXPECT_EQ(device::selectedRowText(), u"Rock\t>");
    tapMenu();
    EXPECT_EQ(appState.titleText.view(), u"Browse");
    EXPECT_EQ(device::selectedRowText(), u"Mixed\t>");
}

// The search for the name starts after row 0, so the longer name in row 1 wins.
TEST_F(BrowserTest, GoingUpFromRowZeroPrefersALaterRowWithTheSameBeginning) {
    browseTo({"Genres"});
    ASSERT_EQ(device::listRows(), (Rows{u"Rock\t>", u"Rock Classics\t>"}));
    chooseRow(u"Rock\t>");
    tapMenu();
    EXPECT_EQ(device::listSelection(), 1);
    chooseRow(u"Rock Classics\t>");
    EXPECT_EQ(device::listRows(), (Rows{u"b"}));
    tapMenu();
    EXPECT_EQ(device::selectedRowText(), u"Rock Classics\t>");
}

TEST_F(BrowserTest, MenuAtTheRootShowsTheMainMenu) {
    browseTo({});
    EXPECT_EQ(appState.titleText.view(), u"Browse");
    tapMenu();
    EXPECT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_EQ(appState.titleText.view(), u"Ravu");
    EXPECT_EQ(device::selectedRowText(), u"Browse\t>");
}

TEST_F(BrowserTest, FromNowPlayingBackToTheSameListingWithTheFileSelected) {
    browseTo({"Album"});
    chooseRow(u"03 Three");
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
    EXPECT_EQ(appState.titleText.view(), u"Now Playing");
    EXPECT_EQ(appState.settings.lastPlayed.view(), u"\\Album\\");
    EXPECT_EQ(appState.currentFolder.view(), u"\\Album\\03 Three\\");
    EXPECT_EQ(appState.tags.title.view(), u"Three");

    tapMenu();
    EXPECT_EQ(appState.screen, SCREEN_LIST);
    EXPECT_EQ(appState.listMode, LIST_BROWSE);
    EXPECT_EQ(appState.currentFolder.view(), u"\\Album\\");
    EXPECT_EQ(appState.titleText.view(), u"Album");
    EXPECT_EQ(device::selectedRowText(), u"03 Three");
    EXPECT_EQ(device::listRows().size(), 5u);
    EXPECT_TRUE(appState.streamState.loaded);  // going back doesn't stop the music
}

// The full name carries ".mp3", which is dropped again to find the shortened row.
TEST_F(BrowserTest, ShortenedFileIsStartedByItsFullNameAndReselected) {
    browseTo({"Long"});
    Rows rows = device::listRows();
    chooseRow(rows[1]);
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
    EXPECT_TRUE(appState.streamState.loaded);
    EXPECT_EQ(appState.currentFolder.view(), u"\\Long\\" + u16(LONG_FILE) + u".mp3\\");
    tapMenu();
    EXPECT_EQ(device::selectedRowText(), rows[1]);
    EXPECT_EQ(appState.titleText.view(), u"Long");
}

TEST_F(BrowserTest, FileStartedFromTheRootRemembersTheRoot) {
    copyTitled("tone_1s.mp3", tree / "top.mp3", "Top");
    browseTo({});
    chooseRow(u"top");
    EXPECT_EQ(appState.settings.lastPlayed.view(), u"\\");
    EXPECT_EQ(appState.tags.title.view(), u"Top");
    tapMenu();
    EXPECT_EQ(appState.titleText.view(), u"Browse");
    EXPECT_EQ(device::selectedRowText(), u"top");
}

// A name that isn't UTF-8 keeps its byte as an escape unit, and the file opens by it.
TEST_F(BrowserTest, NameThatIsNotUtf8IsListedAndPlays) {
    browseTo({"Odd"});
    std::u16string expected = u"caf";
    expected.push_back(char16_t(0xDC80 + (0xE9 - 0x80)));
    ASSERT_EQ(device::listRows(), (Rows{expected}));
    tapCentre();
    EXPECT_TRUE(appState.streamState.loaded);
    EXPECT_EQ(appState.tags.title.view(), u"Cafe");
}

// A U+F05C in a host name and a "\\" in one are two names, and each row plays its own file
// (told apart by their lengths), also when the other is missing.
TEST_F(BrowserTest, NameHoldingTheBackslashStandInPlaysItsOwnFile) {
    const std::string standIn = "x\xEF\x81\x9Cy.mp3";  // U+F05C in UTF-8
    std::u16string standInRow = u"x";
    for (unsigned char byte : std::string("\xEF\x81\x9C")) standInRow.push_back(char16_t(0xDC00 + byte));
    standInRow += u"y";
    const std::u16string backslashRow = u"x\uF05Cy";
    copyFixture("tone_1s.mp3", tree / ("Twins/" + standIn));
    copyFixture("cbr_3s.mp3", tree / "Twins/x\\y.mp3");
    struct Case {
        std::u16string row;
        int lengthSec;
    } cases[] = {{standInRow, 1}, {backslashRow, 3}};
    for (const Case& each : cases) {
        ASSERT_TRUE(device::start(optionsFor(tree)));
        browseTo({"Twins"});
        chooseRow(each.row);
        EXPECT_TRUE(appState.streamState.loaded) << platform::utf16ToUtf8(each.row);
        EXPECT_EQ(appState.streamState.lengthSec, each.lengthSec) << platform::utf16ToUtf8(each.row);
        closeOpenStream();
    }
    fs::remove(tree / "Twins/x\\y.mp3");
    ASSERT_TRUE(device::start(optionsFor(tree)));
    browseTo({"Twins"});
    chooseRow(standInRow);
    EXPECT_TRUE(appState.streamState.loaded) << "alone, it plays";
    EXPECT_EQ(appState.streamState.lengthSec, 1);
}

// A row's index into its folder's search must not wrap at 65,536: the last of 65,537 entries
// plays itself, not the first.
TEST_F(BrowserTest, RowsPastTheFirst65536EntriesStartTheirOwnFile) {
    const fs::path huge = tree / "Huge";
    copyTitled("tone_1s.mp3", huge / "00000.mp3", "First");
    for (int index = 1; index < 65536; ++index) {
        char name[16];
        std::snprintf(name, sizeof name, "%05d.mp3", index);
        std::ofstream(huge / name).flush();
    }
    copyTitled("tone_1s.mp3", huge / "65536.mp3", "Last");
    browseTo({"Huge"});
    ASSERT_EQ(platform::listCount(device::listPane()), 65537);
    ASSERT_EQ(device::listRows().back(), u"65536");
    platform::listSetSelection(device::listPane(), 65536);
    tapCentre();
    ASSERT_EQ(appState.screen, SCREEN_PLAYING);
    EXPECT_EQ(appState.tags.title.view(), u"Last");
    EXPECT_EQ(appState.playlist.position, 65536);
    EXPECT_EQ(appState.playlist.order[appState.playlist.position], 65536);
}

// Paths live in 260-unit buffers: what would not fit is neither entered nor started. The
// library takes 8-bit paths of at most 255 bytes: a longer one is a file that can't be opened.
TEST_F(BrowserTest, FolderOrFileWhosePathWouldNotFitIsLeftAlone) {
    const std::string first(100, 'L'), second(100, 'M');
    std::filesystem::path deep = tree / first / second;  // "\L...\M...\" is 203 units
    std::filesystem::create_directories(deep / std::string(60, 'N'));
    copyTitled("tone_1s.mp3", deep / (std::string(55, 'F') + ".mp3"), "Too long");
    copyTitled("tone_1s.mp3", deep / (std::string(50, 'G') + ".mp3"), "Beyond 255 bytes");
    copyTitled("tone_1s.mp3", deep / (std::string(45, 'H') + ".mp3"), "Fits");
    browseTo({});
    for (char16_t letter : {u'L', u'M'}) {
        int row = rowBeginningWith(std::u16string(3, letter));
        ASSERT_GE(row, 0);
        selectRow(row);
        tapCentre();
    }
    const std::u16string folder(appState.currentFolder.view());
    ASSERT_EQ(folder.size(), 203u);
    const Rows rows = device::listRows();
    ASSERT_EQ(rows.size(), 4u);

    for (char16_t letter : {u'F', u'N'}) {
        SCOPED_TRACE(char(letter));
        selectRow(rowBeginningWith(std::u16string(3, letter)));
        tapCentre();
        EXPECT_EQ(appState.screen, SCREEN_LIST);
        EXPECT_EQ(appState.currentFolder.view(), folder);
        EXPECT_EQ(device::listRows(), rows);
        EXPECT_FALSE(appState.streamState.loaded);
    }

    // 203 + 54 units fit the storage's limit, though not 255 bytes: they play.
    selectRow(rowBeginningWith(u"GGG"));
    tapCentre();
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
    EXPECT_TRUE(appState.streamState.loaded);
    EXPECT_EQ(appState.tags.title.view(), u"Beyond 255 bytes");
    EXPECT_EQ(appState.currentFolder.length(), 203 + 54 + 1);  // the full name, ".mp3" and all
    tapMenu();

    selectRow(rowBeginningWith(u"HHH"));
    tapCentre();
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
    EXPECT_TRUE(appState.streamState.loaded);
    EXPECT_EQ(appState.tags.title.view(), u"Fits");
}

}  // namespace
