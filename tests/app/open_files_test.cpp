// Files and folders named from outside: on the command line at start, by a second start in
// this process or another, inside the storage and outside it, and what is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/open_files.h"
#include "app/shell.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/instance.h"
#include "platform/virtual/virtual_host.h"
#include "platform/window.h"
#include "tests/device.h"
#include "tests/menus/music_tree.h"

using namespace music_tree;

namespace {

using Rows = std::vector<std::u16string>;

// Passes paths to the player with setStartPath, starts it or calls startProgram again in the same
// process, and reads the outcome from the shared appState. The path has to be set before the
// start, because the start is what acts on it. When a copy already runs, startProgram returns
// false and the tests call device::settle before looking, so that the running copy has taken the
// path. One test sends its requests from a forked child instead, and the last test calls
// resolveOpenArgument without starting the player.
class OpenFiles : public ::testing::Test {
protected:
    Tree tree;
    // The stream and the start path live outside the fixture, so they would carry over into the
    // next test. gtest calls TearDown before it destroys the members, so the stream is closed
    // while the tree still exists.
    void TearDown() override {
        closeOpenStream();
        setStartPath(std::string());
    }
    // The storage folder is given apart from the path, so a test decides whether the path lies
    // inside it. A path that can't be opened still gives true here; the result tells of the start
    // alone.
    bool startWith(const fs::path& path, const fs::path& storage) {
        setStartPath(path.string());
        device::Options options;
        options.storageFolder = storage.string();
        return device::start(options);
    }
    // Returns a copy, so a title kept by a test stays the same when the next track's tags replace
    // it.
    static std::u16string title() { return std::u16string(appState.tags.title.view()); }
};

TEST_F(OpenFiles, AFolderInsideTheStorageOpensItsListing) {
    ASSERT_TRUE(startWith(tree / "Genres/Rock Classics", tree.root));
    EXPECT_EQ(appState.screen, SCREEN_LIST);
    EXPECT_EQ(appState.listMode, LIST_BROWSE);
    // Folders in appState are relative to the storage root, with backslashes and a closing one:
    // Genres/Rock Classics under the root becomes \Genres\Rock Classics\.
    EXPECT_EQ(appState.currentFolder.view(), u"\\Genres\\Rock Classics\\");
    EXPECT_EQ(appState.titleText.view(), u"Rock Classics");
    EXPECT_EQ(device::listRows(), (Rows{u"b"}));
    EXPECT_EQ(device::listSelection(), 0);
    EXPECT_EQ(platform::storageRoot(), tree.root.string());
    // Menu goes up from there as from a folder entered by hand.
    tapMenu();
    EXPECT_EQ(appState.currentFolder.view(), u"\\Genres\\");
    // Going up selects the row of the folder just left, not the first row. A folder's row ends in
    // a tab and '>'.
    EXPECT_EQ(device::selectedRowText(), u"Rock Classics\t>");
}

TEST_F(OpenFiles, AFileInsideTheStoragePlaysFromItsFoldersListing) {
    ASSERT_TRUE(startWith(tree / "Album/03 Three.mp3", tree.root));
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
    EXPECT_EQ(title(), u"Three");
    EXPECT_EQ(appState.playlist.folder.view(), u"\\Album\\");
    EXPECT_EQ(appState.playlist.count, 4) << "the folder row is not a track";
    // Positions count from 0, so the third of the four tracks is at 2 and tapForward has one more
    // to go to.
    EXPECT_EQ(appState.playlist.position, 2);
    EXPECT_EQ(appState.settings.lastPlayed.view(), u"\\Album\\");
    tapForward();
    EXPECT_EQ(title(), u"Four") << "the playlist is the folder's";
}

// A folder outside the storage opens beside it, as a top of its own: the storage stays Browse's
// top, and the remembered folder stays the storage's album, whatever is chosen outside.
TEST_F(OpenFiles, APathOutsideTheStorageOpensBesideIt) {
    device::Options options;
    options.storageFolder = (tree / "Mixed").string();
    ASSERT_TRUE(device::start(options));
    appState.settings.lastPlayed.assign(u"\\jazz\\");
    setStartPath((tree / "Album/02 Two.mp3").string());
    EXPECT_FALSE(startProgram(platform::programModule()));
    device::settle();
    EXPECT_EQ(platform::storageRoot(), (tree / "Mixed").string());
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
    EXPECT_EQ(title(), u"Two");
    EXPECT_EQ(appState.playlist.folder.view(), platform::OUTSIDE_FOLDER);
    EXPECT_EQ(appState.playlist.count, 4);

    // Its listing bears its name; a row of it chosen again leaves the remembered folder.
    tapMenu();
    EXPECT_EQ(appState.titleText.view(), u"Album");
    EXPECT_EQ(device::selectedRowText(), u"02 Two");
    selectRow(3);
    tapCentre();
    EXPECT_EQ(title(), u"Three");
    EXPECT_EQ(appState.settings.lastPlayed.view(), u"\\jazz\\");

    // Up from it is the main menu, and Browse is the storage's top, Last Played its album.
    tapMenu();
    tapMenu();
    EXPECT_EQ(appState.listMode, LIST_MAIN);
    EXPECT_EQ(device::listRows()[1], u"Last Played\t>");
    tapCentre();
    EXPECT_EQ(appState.titleText.view(), u"Browse");
    EXPECT_EQ(device::listRows(), (Rows{u"abba", u"Blues", u"jazz\t>", u"Rock\t>", u"x.mp3\t>"}));
    EXPECT_EQ(title(), u"Three") << "browsing the storage stopped the outside track";

    // Another outside folder: the track of the last one stops, as its paths would name the new one's files.
    setStartPath((tree / "Genres").string());
    EXPECT_FALSE(startProgram(platform::programModule()));
    device::settle();
    EXPECT_FALSE(appState.streamState.loaded);
    EXPECT_EQ(appState.titleText.view(), u"Genres");
    EXPECT_EQ(device::listRows(), (Rows{u"Rock\t>", u"Rock Classics\t>"}));
    tapCentre();
    EXPECT_EQ(appState.currentFolder.view(), std::u16string(platform::OUTSIDE_FOLDER) + u"Rock\\");
    EXPECT_EQ(device::listRows(), (Rows{u"a"}));
    tapMenu();
    EXPECT_EQ(appState.titleText.view(), u"Genres");
    EXPECT_EQ(device::listRows(), (Rows{u"Rock\t>", u"Rock Classics\t>"}));
    device::requestQuit();
    device::settle();
    std::u16string stored;
    ASSERT_TRUE(device::readString(u"Software\\Ombrelune\\Ravu", u"LastPld", stored));
    EXPECT_EQ(stored, u"\\jazz\\");
}

TEST_F(OpenFiles, ASecondStartHandsItsPathToTheRunningCopyWhichComesToTheFront) {
    ASSERT_TRUE(startWith(tree / "Album/01 One.mp3", tree.root));
    ASSERT_EQ(title(), u"One");
    platform::Window* first = appState.mainWindow;
    platform::hideWindow(first);  // as "Hide" leaves it
    device::settle();
    int raised = platform::virtual_host::displayState().raiseCount;

    setStartPath((tree / "Slow/short.mp3").string());
    EXPECT_FALSE(startProgram(platform::programModule()));
    device::settle();
    EXPECT_EQ(appState.mainWindow, first);
    EXPECT_EQ(title(), u"Short");
    EXPECT_EQ(appState.playlist.folder.view(), u"\\Slow\\");
    EXPECT_TRUE(platform::virtual_host::displayState().visible);
    EXPECT_GT(platform::virtual_host::displayState().raiseCount, raised);

    // A folder switches the now-playing screen to its listing; the music goes on.
    setStartPath((tree / "Mixed").string());
    EXPECT_FALSE(startProgram(platform::programModule()));
    device::settle();
    EXPECT_EQ(appState.screen, SCREEN_LIST);
    EXPECT_EQ(device::listRows(), (Rows{u"abba", u"Blues", u"jazz\t>", u"Rock\t>", u"x.mp3\t>"}));
    EXPECT_TRUE(appState.streamState.loaded);
    EXPECT_EQ(title(), u"Short");
}

// Another process sends the request through the single-instance socket.
TEST_F(OpenFiles, AnotherProcessOpensAFileThroughTheSingleInstanceChannel) {
    device::Options options;
    options.storageFolder = tree.root.string();
    ASSERT_TRUE(device::start(options));
    ASSERT_EQ(appState.screen, SCREEN_LIST);
    // Built before the fork, so that the child and the checks in the parent use the same text.
    const std::string path = (tree / "Genres/Rock/a.mp3").string();
    pid_t child = fork();
    if (child == 0) {
        // Paths the channel carries but the player refuses to take: relative, or cut by a NUL.
        bool sent = true;
        // The second text is the path's first four characters, a NUL and the whole path; read as a
        // C string it would end after four. In the next line the call stands before "&& sent", so
        // a failed send doesn't skip the later ones.
        for (const std::string& refused : {std::string("Genres/Rock/a.mp3"), path.substr(0, 4) + '\0' + path})
            sent = platform::instance::sendRequest(MAIN_WINDOW_CLASS, u"Ravu", platform::instance::RequestKind::Open, refused) && sent;
        // The good path goes last, behind the refused ones, so playing it shows that they don't
        // block the queue. Refused paths must still be sent successfully, since the exit code is 0
        // only when each send returned true.
        sent = platform::instance::sendRequest(MAIN_WINDOW_CLASS, u"Ravu", platform::instance::RequestKind::Open, path) && sent;
        // _exit leaves without running destructors or exit handlers, which the child has copied
        // from the test and which belong to the parent.
        _exit(sent ? 0 : 1);
    }
    int status = -1;
    // This thread waits here until the child has ended, so the child gets its answers without the
    // player's events being handled by settle.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the running copy did not answer";
    device::settle();  // the listener queued the request before it answered
    EXPECT_EQ(appState.screen, SCREEN_PLAYING);
    EXPECT_EQ(appState.playlist.folder.view(), u"\\Genres\\Rock\\");
    std::string left;
    // False means that the queue is empty: the refused paths were taken out of it too and can't be
    // opened later.
    EXPECT_FALSE(platform::takeOpenRequest(left)) << "a refused path waits: " << left;
}

// The file named plays, not its twin whose "\\" the storage shows as U+F05C.
TEST_F(OpenFiles, AFileWhoseNameHoldsTheBackslashStandInPlaysItself) {
    copyFixture("tone_1s.mp3", tree / "Twins/x\xEF\x81\x9Cy.mp3");
    copyFixture("cbr_3s.mp3", tree / "Twins/x\\y.mp3");
    ASSERT_TRUE(startWith(tree / "Twins/x\xEF\x81\x9Cy.mp3", tree.root));
    EXPECT_TRUE(appState.streamState.loaded);
    EXPECT_EQ(appState.streamState.lengthSec, 1);
}

TEST_F(OpenFiles, WhatCannotBeOpenedLeavesTheMainMenu) {
    // The name has a music extension but the file is a pipe. Opening a pipe for reading normally
    // blocks until a writer comes, so the name alone can't decide.
    ASSERT_EQ(mkfifo((tree / "Mixed/pipe.mp3").c_str(), 0600), 0);
    for (const fs::path& path : {tree / "Mixed/missing.mp3", tree / "Mixed/notes.txt", tree / "Mixed/pipe.mp3"}) {
        ASSERT_TRUE(startWith(path, tree.root)) << path;
        EXPECT_EQ(appState.listMode, LIST_MAIN) << path;
        EXPECT_EQ(device::selectedRowText(), u"Browse\t>") << path;
        EXPECT_EQ(platform::storageRoot(), tree.root.string()) << path;
    }
}

// A folder that may be entered but not read (as another user sees it) is said to be unreadable,
// for itself and for a file in it. Root reads every folder, so the check runs as nobody.
TEST(OpenUnreadable, AFolderThatCanBeEnteredButNotReadIsSaidToBeUnreadable) {
    Tree tree;
    writeBytes(tree / "Locked/song.mp3", readBytes(fixtures() / "tone_1s.mp3"));
    ASSERT_EQ(chmod(tree.root.c_str(), 0711), 0);
    ASSERT_EQ(chmod((tree / "Locked").c_str(), 0311), 0);
    for (const std::string& path : {(tree / "Locked").string(), (tree / "Locked/song.mp3").string()}) {
        int said[2];
        ASSERT_EQ(pipe(said), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(said[1], STDERR_FILENO);
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
            _exit(openHostPath(path) ? 1 : 0);
        }
        close(said[1]);
        std::string text;
        char buffer[512];
        for (ssize_t count; (count = read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(count));
        close(said[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << path << ": " << text;
        EXPECT_EQ(WEXITSTATUS(status), 0) << path << " opened: " << text;
        const std::string what = path.ends_with(".mp3") ? "its folder" : "it";
        EXPECT_NE(text.find("can't be opened: " + what + " can't be read (Permission denied)"), std::string::npos) << text;
    }
    chmod((tree / "Locked").c_str(), 0755);
}

TEST(OpenArguments, PathsAndUrisResolveToFoldersAndMusicFiles) {
    Tree tree;
    const std::string root = tree.root.string();
    ASSERT_EQ(mkfifo((tree / "Mixed/pipe.mp3").c_str(), 0600), 0);
    writeBytes(tree / "Mixed/song.FLAC", {'f', 'L', 'a', 'C'});
    ASSERT_EQ(symlink("circle.mp3", (tree / "Mixed/circle.mp3").c_str()), 0);
    ASSERT_EQ(chdir((tree / "Mixed").c_str()), 0);
    struct Case {
        std::string argument;
        std::string path;  // empty: refused
        std::string problem;
    };
    const Case cases[] = {
        {root + "/Mixed", root + "/Mixed", ""},
        {root + "/Mixed/abba.MP3", root + "/Mixed/abba.MP3", ""},
        {"song.FLAC", root + "/Mixed/song.FLAC", ""},
        {"jazz/take five.mp3", root + "/Mixed/jazz/take five.mp3", ""},
        {"jazz/../Blues.mp3", root + "/Mixed/Blues.mp3", ""},
        {"file://" + root + "/Mixed/jazz/take%20five.mp3", root + "/Mixed/jazz/take five.mp3", ""},
        {"file://localhost" + root + "/Mixed", root + "/Mixed", ""},
        {"FILE://LocalHost" + root + "/Mixed", root + "/Mixed", ""},
        {"File://" + root + "/Mixed", root + "/Mixed", ""},
        {"file:" + root + "/Mixed/jazz/take%20five.mp3", root + "/Mixed/jazz/take five.mp3", ""},
        {"file:" + root + "/Mixed%2Fjazz", "", "'file:" + root + "/Mixed%2Fjazz' names no file: a name can't hold an escaped \"/\" (%2F)"},
        {"file:Mixed", "", "'file:Mixed' is not a well-formed file URI"},
        {"circle.mp3", "", "'circle.mp3' leads round a loop of symbolic links"},
        {root + "/Mixed/notes.txt", "", "'" + root + "/Mixed/notes.txt' is not a music file"},
        {"pipe.mp3", "", "'pipe.mp3' is not a music file"},
        {"missing.mp3", "", "'missing.mp3' does not exist"},
        {"", "", "'' does not exist"},
        {"file://elsewhere" + root + "/Mixed", "", "'file://elsewhere" + root + "/Mixed' is not a file of this machine"},
        {"file://" + root + "/Mixed%2", "", "'file://" + root + "/Mixed%2' is not a well-formed file URI"},
        {"file://" + root + "/Mixed%00", "", "'file://" + root + "/Mixed%00' is not a well-formed file URI"},
        {"https://music/a.mp3", "", "'https://music/a.mp3' is not a local file"},
    };
    for (const Case& each : cases) {
        std::string path, problem;
        EXPECT_EQ(resolveOpenArgument(each.argument, path, problem), !each.path.empty()) << each.argument;
        if (!each.path.empty()) {
            EXPECT_EQ(path, each.path) << each.argument;
        }
        EXPECT_EQ(problem, each.problem) << each.argument;
    }
}

}  // namespace
