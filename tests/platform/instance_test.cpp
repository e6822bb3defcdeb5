// One running copy per identity, between real processes: the holder hears the others' requests,
// a dead holder's socket is taken over, a crowd leaves exactly one holder, a stopped holder
// doesn't hang a sender, and garbage on the socket doesn't stop the listener.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/instance.h"

namespace {

using platform::instance::Claim;
using platform::instance::RequestKind;

// The tests share this class name and vary the title to get separate identities.
constexpr const char16_t* CLASS_NAME = u"Main Window";

// The holder's handler reports each request as two words on this pipe: its kind and the size
// of its payload.
int reportDescriptor = -1;

// Runs in whichever process called listen, so reportDescriptor has to be set there first. The
// eight bytes go out in one write, which a pipe keeps whole, so reports do not mix.
void reportRequest(std::u16string_view, std::u16string_view, RequestKind kind, std::string_view payload) {
    uint32_t words[2] = {uint32_t(kind), uint32_t(payload.size())};
    ssize_t written = write(reportDescriptor, words, sizeof words);
    (void)written;
}

// Waits for one report; false when none came in time.
bool nextReport(int descriptor, uint32_t& kind, uint32_t& eventType, int timeoutMs = 3000) {
    // A timeout gives 0 and an error -1, and both count as no report. The test's own Pipe keeps a
    // write end open, so a dead holder shows up as a timeout and not as end of file.
    pollfd entry{descriptor, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) != 1) return false;
    uint32_t words[2];
    if (read(descriptor, words, sizeof words) != ssize_t(sizeof words)) return false;
    kind = words[0];
    // Despite the name, this is the payload size in bytes: 0 for a raise or a close, the path's
    // length for an open.
    eventType = words[1];
    return true;
}

// Owns both ends and closes them when the test body ends. A fork copies both ends into the child,
// which is how a holder's reports reach the test. Code that closes an end early must store -1 in
// its place, so the destructor does not close a descriptor that has since reused the number.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe() {
        close(ends[0]);
        close(ends[1]);
    }
    int readEnd() const { return ends[0]; }
    int writeEnd() const { return ends[1]; }
};

// Gives each test a runtime folder of its own, so identities held by other tests or by a running
// program do not interfere. The variable is set before any fork, so the children inherit it.
// TearDown ends the children but not claims made by the test process itself: those the test must
// release.
class Instances : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/ravu-instance-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        runtime = made;
        // A runtime folder that others can enter is not used for the lock, as the last test shows,
        // so the mode is set explicitly.
        ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        // SIGKILL also ends a stopped or paused child. Each one is reaped before the folder is
        // removed, so no holder is still using it.
        for (pid_t child : children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        std::system(("rm -rf '" + runtime + "'").c_str());
    }

    // A process that claims the identity, listens, reports its requests and says when it is ready.
    pid_t startHolder(const char16_t* title, int reports) {
        // Carries one byte back from the child, so the caller does not send a request before the
        // holder is listening.
        Pipe ready;
        pid_t child = fork();
        if (child == 0) {
            reportDescriptor = reports;
            char answer = 'N';
            // Listening is tried only once the claim is ours; if either step fails the answer
            // stays 'N'.
            if (platform::instance::claimIdentity(CLASS_NAME, title) == Claim::Ours &&
                platform::instance::listen(CLASS_NAME, title, reportRequest)) {
                answer = 'R';
            }
            ssize_t written = write(ready.writeEnd(), &answer, 1);
            (void)written;
            // The child must not return, or it would carry on running the tests as a second copy.
            // pause comes back after a handled signal, hence the loop; the identity stays held
            // until the child is killed.
            for (;;) pause();
        }
        // Recorded before the answer is checked, so TearDown ends the child even when the claim
        // failed.
        children.push_back(child);
        char answer = 0;
        EXPECT_EQ(read(ready.readEnd(), &answer, 1), 1);
        EXPECT_EQ(answer, 'R') << "the holder could not claim and listen";
        return child;
    }

    // Finds the socket without knowing how its name is formed. The size test comes first so the
    // subtraction cannot wrap below zero. Anything but one match fails the test, and with no match
    // the path returned is empty.
    std::string onlyFileEndingWith(const std::string& suffix) {
        std::vector<std::string> found;
        if (DIR* directory = opendir(runtime.c_str())) {
            while (dirent* item = readdir(directory)) {
                std::string name = item->d_name;
                if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                    found.push_back(runtime + "/" + name);
                }
            }
            closedir(directory);
        }
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::string() : found.front();
    }

    std::string runtime;
    std::vector<pid_t> children;
};

// The test process plays the second copy while a child holds the identity.
TEST_F(Instances, ASecondCopySeesTheHolderAndItsRequestsReachTheHandler) {
    Pipe reports;
    startHolder(u"Ravu", reports.writeEnd());

    EXPECT_EQ(platform::instance::claimIdentity(CLASS_NAME, u"Ravu"), Claim::HeldElsewhere);
    EXPECT_EQ(platform::instance::claimIdentity(u"main window", u"Ravu"), Claim::HeldElsewhere) << "class names ignore case";
    ASSERT_TRUE(platform::instance::sendRequest(CLASS_NAME, u"Ravu", RequestKind::Raise));
    uint32_t kind = 0, eventType = 0;
    ASSERT_TRUE(nextReport(reports.readEnd(), kind, eventType));
    EXPECT_EQ(kind, uint32_t(RequestKind::Raise));
    ASSERT_TRUE(platform::instance::sendRequest(CLASS_NAME, u"Ravu", RequestKind::Close));
    ASSERT_TRUE(nextReport(reports.readEnd(), kind, eventType));
    EXPECT_EQ(kind, uint32_t(RequestKind::Close));
    EXPECT_EQ(eventType, 0u);
    // A refused request leaves no report, and none is read here. Had it got through, it would be
    // the next report, and the check for Open below would fail.
    EXPECT_FALSE(platform::instance::sendRequest(CLASS_NAME, u"Ravu", RequestKind::Close, "x")) << "a close has no payload";

    // An open request carries a path of 1 to MAX_OPEN_PATH_BYTES bytes whole.
    const std::string path = "/home/someone/Music/" + std::string(300, 'x') + ".mp3";
    // The path is 20 + 300 + 4 = 324 bytes, so the holder should report 324.
    ASSERT_TRUE(platform::instance::sendRequest(CLASS_NAME, u"Ravu", RequestKind::Open, path));
    uint32_t payloadBytes = 0;
    ASSERT_TRUE(nextReport(reports.readEnd(), kind, payloadBytes));
    EXPECT_EQ(kind, uint32_t(RequestKind::Open));
    EXPECT_EQ(payloadBytes, path.size());
    EXPECT_FALSE(platform::instance::sendRequest(CLASS_NAME, u"Ravu", RequestKind::Open)) << "an open without a path";
    // The slash makes this one byte longer than the limit.
    EXPECT_FALSE(platform::instance::sendRequest(CLASS_NAME, u"Ravu", RequestKind::Open,
                                                 "/" + std::string(platform::instance::MAX_OPEN_PATH_BYTES, 'x')))
        << "a path longer than an open may carry";

    // Another title is another identity: Tiko runs beside Ravu.
    EXPECT_EQ(platform::instance::claimIdentity(CLASS_NAME, u"Tiko"), Claim::Ours);
    EXPECT_EQ(platform::instance::claimIdentity(CLASS_NAME, u"Tiko"), Claim::Ours) << "a second claim of our own";
    // The test process lives on into later tests, so it has to give back its own claim.
    platform::instance::releaseIdentity(CLASS_NAME, u"Tiko");
}

// SIGKILL gives the holder no chance to clean up, so the next claim meets a socket file with
// nobody behind it.
TEST_F(Instances, ADeadHoldersSocketIsTakenOverAndAReleasedIdentityIsFree) {
    Pipe deadReports;
    pid_t holder = startHolder(u"Ravu", deadReports.writeEnd());
    std::string socketPath = onlyFileEndingWith(".socket");
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // The holder is already reaped and its number may be reused, so TearDown must not signal it
    // again.
    children.clear();
    struct stat status;
    ASSERT_EQ(stat(socketPath.c_str(), &status), 0) << "a killed holder leaves its socket behind";

    Pipe reports;
    // From here the test process is the holder and the handler runs in it, so the descriptor is
    // set here and not in a child.
    reportDescriptor = reports.writeEnd();
    ASSERT_EQ(platform::instance::claimIdentity(CLASS_NAME, u"Ravu"), Claim::Ours);
    ASSERT_TRUE(platform::instance::listen(CLASS_NAME, u"Ravu", reportRequest));
    pid_t sender = fork();
    // The request comes from another process, and its result travels back as the exit status.
    // _exit skips the test framework's cleanup in the child.
    if (sender == 0) _exit(platform::instance::sendRequest(CLASS_NAME, u"Ravu", RequestKind::Raise) ? 0 : 1);
    int senderStatus = 0;
    waitpid(sender, &senderStatus, 0);
    EXPECT_TRUE(WIFEXITED(senderStatus) && WEXITSTATUS(senderStatus) == 0);
    uint32_t kind = 0, eventType = 0;
    EXPECT_TRUE(nextReport(reports.readEnd(), kind, eventType));
    EXPECT_EQ(kind, uint32_t(RequestKind::Raise));

    platform::instance::releaseIdentity(CLASS_NAME, u"Ravu");
    EXPECT_NE(stat(socketPath.c_str(), &status), 0) << "release removes the socket";
    pid_t next = fork();
    // This child claims without listening and exits at once, so nobody is there to answer the send
    // below.
    if (next == 0) _exit(platform::instance::claimIdentity(CLASS_NAME, u"Ravu") == Claim::Ours ? 0 : 1);
    int nextStatus = 0;
    waitpid(next, &nextStatus, 0);
    EXPECT_TRUE(WIFEXITED(nextStatus) && WEXITSTATUS(nextStatus) == 0) << "the identity stayed taken after release";
    EXPECT_FALSE(platform::instance::sendRequest(CLASS_NAME, u"Ravu", RequestKind::Raise)) << "nobody answers now";
}

// Three pipes order the race: start releases all the copies together, results collects one letter
// from each, and finish keeps them alive until the counting is done.
TEST_F(Instances, TwentyCopiesStartingAtOnceLeaveExactlyOneHolder) {
    constexpr int COPIES = 20;
    Pipe start, results, finish;
    for (int copy = 0; copy < COPIES; ++copy) {
        pid_t child = fork();
        if (child == 0) {
            // A read sees end of file only when no process holds the write end. Each child must
            // therefore drop its inherited copies, or the start pipe would not open the race.
            close(start.writeEnd());
            close(finish.writeEnd());
            char go;
            ssize_t got = read(start.readEnd(), &go, 1);  // all wait here until the start pipe closes
            (void)got;
            Claim claim = platform::instance::claimIdentity(CLASS_NAME, u"Ravu");
            // 'F' is counted on neither side, so a failed claim leaves the totals short.
            char answer = claim == Claim::Ours ? 'O' : claim == Claim::HeldElsewhere ? 'H' : 'F';
            ssize_t written = write(results.writeEnd(), &answer, 1);
            (void)written;
            // A holder that exited early would free the identity, and a slower copy could then
            // claim it too, giving two holders.
            got = read(finish.readEnd(), &go, 1);  // hold on until every copy has claimed
            _exit(0);
        }
        children.push_back(child);
    }
    // Closing the parent's copy lets the waiting reads return. The -1 keeps the Pipe destructor
    // from closing the same number again.
    close(start.ends[1]);
    start.ends[1] = -1;
    int ours = 0, elsewhere = 0;
    for (int copy = 0; copy < COPIES; ++copy) {
        char answer = 0;
        ASSERT_EQ(read(results.readEnd(), &answer, 1), 1);
        ours += answer == 'O';
        elsewhere += answer == 'H';
    }
    EXPECT_EQ(ours, 1);
    // 1 and 19 add up to all 20 copies, so this also shows that no claim failed.
    EXPECT_EQ(elsewhere, COPIES - 1);
}

// The kernel can complete a connection to a stopped process's listening socket, so connecting
// proves nothing; the sender has to give up waiting for the answer by itself.
TEST_F(Instances, AStoppedHolderDoesNotHangTheSender) {
    Pipe reports;
    pid_t holder = startHolder(u"Ravu", reports.writeEnd());
    kill(holder, SIGSTOP);
    // The signal is delivered a moment later: until then the holder could still answer.
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops; without it the call would wait for the
    // child to end.
    waitpid(holder, &status, WUNTRACED);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::instance::sendRequest(CLASS_NAME, u"Ravu", RequestKind::Raise));
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_LT(spent.count(), 2500) << "the sender waited " << spent.count() << " ms";
    kill(holder, SIGCONT);
}

// The start of a request as sent on the socket: five 32-bit words, 20 bytes. The class name, the
// title and the payload follow in that order. The names are counted in 16-bit units, the payload
// in bytes.
struct Header {
    uint32_t magic, kind, payloadBytes, classUnits, titleUnits;
};
constexpr uint32_t MAGIC = 0x52565532;

// The class length in the header is passed apart from the name itself, so a test can make the
// header lie. An honest request for "Main Window" and "Ravu" is 20 + 22 + 8 = 50 bytes, plus any
// payload.
std::string request(uint32_t magic, uint32_t kind, std::u16string className, std::u16string title, uint32_t claimedClassUnits,
                    const std::string& payload = std::string()) {
    Header header{magic, kind, uint32_t(payload.size()), claimedClassUnits, uint32_t(title.size())};
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(className.data()), className.size() * 2);
    bytes.append(reinterpret_cast<const char*>(title.data()), title.size() * 2);
    return bytes + payload;
}

// Whether the listener answered the bytes as a request.
bool sendRaw(const std::string& socketPath, const std::string& bytes) {
    int connection = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The listener may hang up while a long message is still being sent. MSG_NOSIGNAL turns that
    // into an ignored error instead of a SIGPIPE that would end the test process.
    if (!bytes.empty()) send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Marks the end of the request, so the listener can tell a short one from one still arriving.
    // The receiving side stays open for the answer.
    shutdown(connection, SHUT_WR);
    char answer = 0;
    recv(connection, &answer, 1, 0);  // the listener hangs up without answering garbage
    close(connection);
    return answer == 0x06;
}

TEST_F(Instances, GarbageOnTheSocketIsIgnoredAndTheListenerGoesOn) {
    Pipe reports;
    startHolder(u"Ravu", reports.writeEnd());
    std::string socketPath = onlyFileEndingWith(".socket");
    std::u16string name = CLASS_NAME;
    // The request cut to 30 bytes keeps the whole 20-byte header but only 5 of the 11 class name
    // units it promises.
    std::string garbage[] = {
        "",
        "hello, are you there?",
        std::string(70000, '\xFF'),
        request(0x12345678, 1, name, u"Ravu", uint32_t(name.size())),        // wrong magic
        request(MAGIC, 1, name, u"Ravu", 1u << 30),                          // oversized
        request(MAGIC, 9, name, u"Ravu", uint32_t(name.size())),             // unknown request
        request(MAGIC, 1, name, u"Tiko", uint32_t(name.size())),             // another identity
        request(MAGIC, 1, name, u"Ravu", uint32_t(name.size())).substr(0, 30),  // cut short
        request(MAGIC, 3, name, u"Ravu", uint32_t(name.size())),             // an open without a path
        request(MAGIC, 3, name, u"Ravu", uint32_t(name.size()), "/" + std::string(5000, 'x')),  // an oversized path
    };
    for (const std::string& bytes : garbage) EXPECT_FALSE(sendRaw(socketPath, bytes)) << "garbage was answered";

    // A proper request after the garbage shows the listener still works. Its report must also be
    // the first on the pipe, so anything the garbage had triggered would show up in its place.
    ASSERT_TRUE(platform::instance::sendRequest(CLASS_NAME, u"Ravu", RequestKind::Close));
    uint32_t kind = 0, eventType = 0;
    ASSERT_TRUE(nextReport(reports.readEnd(), kind, eventType));
    EXPECT_EQ(kind, uint32_t(RequestKind::Close)) << "garbage reached the handler";
    // Silence is expected here, so the whole timeout is spent; that is why it is short.
    EXPECT_FALSE(nextReport(reports.readEnd(), kind, eventType, 200));
}

// The channel once posted whatever event number a client sent: a same-user client could end
// the player without saving (2, 0x10) or inject pen and key input. Only the defined requests,
// each with the payload its kind allows, are heard now.
TEST_F(Instances, OnlyTheDefinedRequestsAreHeardWhateverNumberAClientSends) {
    Pipe reports;
    startHolder(u"Ravu", reports.writeEnd());
    std::string socketPath = onlyFileEndingWith(".socket");
    std::u16string name = CLASS_NAME;
    const uint32_t numbers[] = {0, 1, 2, 3, 4, 0x10, 0x12, 0x100, 0x201, 0x202, 0x3F0, 0x3FF, 0x400, 0x8001, 0xFFFFFFFF};
    for (uint32_t number : numbers) {
        // The number doubles as a four-byte payload, so the same value is tried both as a kind and
        // as content.
        const std::string word(reinterpret_cast<const char*>(&number), sizeof number);
        // Only an open carries a payload (a path: the listener checks its size, the window its form).
        const bool carries = number == uint32_t(RequestKind::Open);
        EXPECT_EQ(sendRaw(socketPath, request(MAGIC, number, name, u"Ravu", uint32_t(name.size()), word)), carries) << number;
        if (carries) {
            uint32_t kind = 0, payloadBytes = 0;
            // The report has to be taken off the pipe here, or the silence check at the end of the
            // round would find it.
            ASSERT_TRUE(nextReport(reports.readEnd(), kind, payloadBytes));
            EXPECT_EQ(payloadBytes, word.size());
        }
        EXPECT_FALSE(sendRaw(socketPath, request(MAGIC, uint32_t(RequestKind::Close), name, u"Ravu", uint32_t(name.size()), word)))
            << "a close carrying " << number;
        EXPECT_FALSE(sendRaw(socketPath, request(0x52565531, 2, name, u"Ravu", uint32_t(name.size())))) << "the old posting request";
        // Open is left out because this request has no payload, and an open without a path is
        // refused.
        const bool defined = number == uint32_t(RequestKind::Raise) || number == uint32_t(RequestKind::Close);
        EXPECT_EQ(sendRaw(socketPath, request(MAGIC, number, name, u"Ravu", uint32_t(name.size()))), defined) << number;
        uint32_t kind = 0, payloadBytes = 0;
        if (defined) {
            ASSERT_TRUE(nextReport(reports.readEnd(), kind, payloadBytes)) << number;
            EXPECT_EQ(kind, number);
            EXPECT_EQ(payloadBytes, 0u);
        }
        // Each of the 15 numbers waits this out in full, about 750 ms in all.
        EXPECT_FALSE(nextReport(reports.readEnd(), kind, payloadBytes, 50)) << "request " << number << " heard as " << kind;
    }
}

// Without a private XDG_RUNTIME_DIR the lock goes to a folder that only this user can have
// made: one in /tmp could be made first by another user, who would then turn the rule off.
TEST_F(Instances, ARuntimeFolderOthersCanEnterIsNotUsedAndTheFallbackIsInTheCache) {
    ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
    // Placed inside the runtime folder so TearDown removes it too. The test does not create it:
    // the claim does.
    const std::string cache = runtime + "/cache";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ASSERT_EQ(platform::instance::claimIdentity(CLASS_NAME, u"Open Folder"), Claim::Ours);
    DIR* directory = opendir(runtime.c_str());
    ASSERT_NE(directory, nullptr);
    std::vector<std::string> names;
    while (dirent* item = readdir(directory)) {
        // Skips the "." and ".." entries, along with any other hidden name.
        if (item->d_name[0] != '.') names.emplace_back(item->d_name);
    }
    closedir(directory);
    EXPECT_EQ(names, std::vector<std::string>{"cache"}) << "the lock was made in a folder that others can enter";
    struct stat status;
    ASSERT_EQ(stat((cache + "/ombrelune-runtime").c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, getuid());
    // A repeated claim by the same process is answered with Ours, so the refusals below can only
    // be seen after a release.
    platform::instance::releaseIdentity(CLASS_NAME, u"Open Folder");

    // A fallback folder that others may enter, or a cache folder that others may write to, is
    // refused rather than shared.
    struct Case {
        const char* what;
        // Relative to the cache folder; the empty string means the cache folder itself.
        const char* folder;
        mode_t mode;
    } cases[] = {{"a fallback others can enter", "/ombrelune-runtime", 0755},
                 {"a cache folder others can write to", "", 0777}};
    for (const Case& item : cases) {
        ASSERT_EQ(chmod((cache + item.folder).c_str(), item.mode), 0) << item.what;
        EXPECT_EQ(platform::instance::claimIdentity(CLASS_NAME, u"Open Folder"), Claim::Failed) << item.what;
        // Puts the mode back so the next case is refused for its own reason alone.
        ASSERT_EQ(chmod((cache + item.folder).c_str(), 0700), 0);
    }
    // SetUp does not reset this variable, so it would otherwise point later tests at a removed
    // folder.
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
