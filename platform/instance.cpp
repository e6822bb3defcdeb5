// One running copy per user and window identity.
//
// The lock decides: whoever holds an exclusive flock on <folder>/<name>.lock is the running
// copy, and the kernel drops the lock when that process ends, however it ends. The socket
// beside it is only the way to talk to the holder, so the holder may remove a stale one. The
// lock file itself is never removed: a process could still hold an open descriptor to it, and
// removing it would let two processes lock two different files.
//
// A request is one fixed header, two short UTF-16 texts and the payload its kind allows; the
// holder answers one byte.
#include "platform/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/system.h"

namespace platform::instance {

namespace {

constexpr uint32_t REQUEST_MAGIC = 0x52565532;  // "RVU2": kinds with payloads
constexpr uint32_t MAX_TEXT_UNITS = 256;
constexpr uint8_t ACKNOWLEDGEMENT = 0x06;
constexpr int REQUEST_TIMEOUT_MS = 1000;
constexpr int PEER_READ_TIMEOUT_MS = 500;
constexpr int CONNECT_RETRY_MS = 20;
constexpr int LISTEN_BACKLOG = 8;
constexpr size_t NAME_PART_LIMIT = 24;

// The texts come after the header, then the payload.
struct RequestHeader {
    uint32_t magic;
    uint32_t kind;
    uint32_t payloadBytes;
    uint32_t classUnits;
    uint32_t titleUnits;
};

// The requests the channel defines and the payload each may carry; a new request is one more
// line here and a case in the handler.
struct RequestRule {
    RequestKind kind;
    uint32_t minimumPayloadBytes;
    uint32_t maximumPayloadBytes;
};
constexpr RequestRule REQUEST_RULES[] = {
    {RequestKind::Raise, 0, 0},
    {RequestKind::Close, 0, 0},
    {RequestKind::Open, 1, uint32_t(MAX_OPEN_PATH_BYTES)},
};

// The rule when the kind is defined and the payload size fits it; null otherwise.
const RequestRule* ruleFor(uint32_t kind, uint64_t payloadBytes) {
    for (const RequestRule& rule : REQUEST_RULES) {
        if (uint32_t(rule.kind) != kind) continue;
        bool fits = payloadBytes >= rule.minimumPayloadBytes && payloadBytes <= rule.maximumPayloadBytes;
        return fits ? &rule : nullptr;
    }
    return nullptr;
}

struct Listener {
    int socket = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread thread;
    RequestHandler handler = nullptr;
};

struct Identity {
    std::u16string className;
    std::u16string title;
    std::string lockPath;
    std::string socketPath;
    int lockDescriptor = -1;
    Listener* listener = nullptr;
};

std::mutex identitiesMutex;
std::map<std::string, Identity> identities;  // by base name

char16_t foldAscii(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? char16_t(unit - u'A' + u'a') : unit; }

bool sameClass(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t index = 0; index < a.size(); ++index) {
        if (foldAscii(a[index]) != foldAscii(b[index])) return false;
    }
    return true;
}

// Class names compare without regard to ASCII case, titles exactly; the hash keeps identities
// apart whose readable parts sanitise alike.
std::string baseNameOf(std::u16string_view className, std::u16string_view title) {
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](char16_t unit) {
        hash = (hash ^ (unit & 0xFF)) * 1099511628211ull;
        hash = (hash ^ (unit >> 8)) * 1099511628211ull;
    };
    auto readable = [](std::u16string_view text) {
        std::string part;
        for (char16_t unit : text) {
            if (part.size() >= NAME_PART_LIMIT) break;
            unit = foldAscii(unit);
            bool plain = (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9');
            part += plain ? char(unit) : '_';
        }
        return part;
    };
    for (char16_t unit : className) mix(foldAscii(unit));
    mix(0xFFFF);
    for (char16_t unit : title) mix(unit);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "ombrelune-" + readable(className) + "-" + readable(title) + "-" + hex;
}

bool isPrivateFolder(const std::string& folder) {
    struct stat status;
    if (lstat(folder.c_str(), &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_uid == getuid() && (status.st_mode & 077) == 0;
}

// Ours, and nobody else may add or swap entries in it.
bool isOwnFolder(const std::string& folder) {
    struct stat status;
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid() &&
           (status.st_mode & 022) == 0;
}

// $XDG_RUNTIME_DIR when it is really ours, else a folder in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache); empty when neither is. The fallback is never in a shared
// folder such as /tmp, where another user could make it first and so turn the rule off.
std::string runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime)) return runtime;
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    std::string cache;
    if (cacheHome && cacheHome[0] == '/') {
        cache = cacheHome;
    } else {
        std::string home = homeFolder();
        if (home.empty()) return std::string();
        cache = home + "/.cache";
    }
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    if (!isOwnFolder(cache)) return std::string();
    std::string fallback = cache + "/ombrelune-runtime";
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return isPrivateFolder(fallback) ? fallback : std::string();
}

bool fillSocketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

int64_t monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int remainingMs(int64_t deadline) {
    int64_t left = deadline - monotonicMs();
    return left > 0 ? int(left) : 0;
}

// Waits for the descriptor until the deadline; false on timeout or error.
bool waitFor(int descriptor, short events, int64_t deadline) {
    for (;;) {
        pollfd entry{descriptor, events, 0};
        int ready = poll(&entry, 1, remainingMs(deadline));
        if (ready > 0) return (entry.revents & (events | POLLHUP)) != 0 && !(entry.revents & POLLNVAL);
        if (ready == 0 || errno != EINTR) return false;
    }
}

bool readExactly(int descriptor, void* buffer, size_t size, int64_t deadline) {
    size_t done = 0;
    while (done < size) {
        ssize_t count = recv(descriptor, static_cast<char*>(buffer) + done, size - done, MSG_DONTWAIT);
        if (count > 0) {
            done += size_t(count);
        } else if (count == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!waitFor(descriptor, POLLIN, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool writeExactly(int descriptor, const void* buffer, size_t size, int64_t deadline) {
    size_t done = 0;
    while (done < size) {
        ssize_t count = send(descriptor, static_cast<const char*>(buffer) + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) {
            done += size_t(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(descriptor, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool peerIsOurUser(int connection) {
    ucred credentials;
    socklen_t length = sizeof credentials;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof credentials &&
           credentials.uid == getuid();
}

// Reads and checks one request; the handler hears only well-formed requests for this identity.
void serveConnection(int connection, const Identity& identity, RequestHandler handler) {
    if (!peerIsOurUser(connection)) return;
    int64_t deadline = monotonicMs() + PEER_READ_TIMEOUT_MS;
    RequestHeader header;
    if (!readExactly(connection, &header, sizeof header, deadline)) return;
    if (header.magic != REQUEST_MAGIC || header.classUnits > MAX_TEXT_UNITS || header.titleUnits > MAX_TEXT_UNITS) return;
    if (!ruleFor(header.kind, header.payloadBytes)) return;
    std::u16string className(header.classUnits, u'\0');
    std::u16string title(header.titleUnits, u'\0');
    std::string payload(header.payloadBytes, '\0');
    if (!readExactly(connection, className.data(), className.size() * sizeof(char16_t), deadline) ||
        !readExactly(connection, title.data(), title.size() * sizeof(char16_t), deadline) ||
        !readExactly(connection, payload.data(), payload.size(), deadline)) {
        return;
    }
    if (!sameClass(className, identity.className) || title != identity.title) return;
    handler(identity.className, identity.title, RequestKind(header.kind), payload);
    writeExactly(connection, &ACKNOWLEDGEMENT, 1, deadline);
}

void runListener(Listener* listener, Identity identity) {
    for (;;) {
        pollfd entries[2] = {{listener->socket, POLLIN, 0}, {listener->wakeRead, POLLIN, 0}};
        int ready = poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || entries[1].revents != 0) return;
        if (!(entries[0].revents & POLLIN)) continue;
        int connection = accept4(listener->socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) continue;
        serveConnection(connection, identity, listener->handler);
        close(connection);
    }
}

void stopListener(Listener* listener) {
    if (!listener) return;
    char wake = 1;
    ssize_t written = write(listener->wakeWrite, &wake, 1);
    (void)written;
    if (listener->thread.joinable()) listener->thread.join();
    close(listener->socket);
    close(listener->wakeRead);
    close(listener->wakeWrite);
    delete listener;
}

bool fillPaths(std::u16string_view className, std::u16string_view title, std::string& baseName, std::string& lockPath,
               std::string& socketPath) {
    std::string folder = runtimeFolder();
    if (folder.empty()) return false;
    baseName = baseNameOf(className, title);
    lockPath = folder + "/" + baseName + ".lock";
    socketPath = folder + "/" + baseName + ".socket";
    return true;
}

}  // namespace

Claim claimIdentity(std::u16string_view className, std::u16string_view title) {
    std::lock_guard<std::mutex> lock(identitiesMutex);
    std::string baseName = baseNameOf(className, title);
    if (identities.count(baseName)) return Claim::Ours;
    Identity identity{std::u16string(className), std::u16string(title), {}, {}, -1, nullptr};
    if (!fillPaths(className, title, baseName, identity.lockPath, identity.socketPath)) return Claim::Failed;
    int descriptor = open(identity.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return Claim::Failed;
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error == EINTR) continue;
        close(descriptor);
        return error == EWOULDBLOCK ? Claim::HeldElsewhere : Claim::Failed;
    }
    identity.lockDescriptor = descriptor;
    identities.emplace(baseName, std::move(identity));
    return Claim::Ours;
}

bool listen(std::u16string_view className, std::u16string_view title, RequestHandler handler) {
    if (!handler) return false;
    std::lock_guard<std::mutex> lock(identitiesMutex);
    auto found = identities.find(baseNameOf(className, title));
    if (found == identities.end()) return false;
    Identity& identity = found->second;
    if (identity.listener) return true;

    sockaddr_un address;
    if (!fillSocketAddress(identity.socketPath, address)) return false;
    int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) return false;
    unlink(identity.socketPath.c_str());  // we hold the lock: any socket there is stale
    int pipeEnds[2];
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(identity.socketPath.c_str(), 0600) != 0 || ::listen(listening, LISTEN_BACKLOG) != 0 ||
        pipe2(pipeEnds, O_CLOEXEC) != 0) {
        close(listening);
        unlink(identity.socketPath.c_str());
        return false;
    }
    Listener* listener = new Listener;
    listener->socket = listening;
    listener->wakeRead = pipeEnds[0];
    listener->wakeWrite = pipeEnds[1];
    listener->handler = handler;
    listener->thread = std::thread(runListener, listener, identity);
    identity.listener = listener;
    return true;
}

bool sendRequest(std::u16string_view className, std::u16string_view title, RequestKind kind, std::string_view payload) {
    if (className.size() > MAX_TEXT_UNITS || title.size() > MAX_TEXT_UNITS) return false;
    if (!ruleFor(uint32_t(kind), payload.size())) return false;
    std::string baseName, lockPath, socketPath;
    sockaddr_un address;
    if (!fillPaths(className, title, baseName, lockPath, socketPath) || !fillSocketAddress(socketPath, address)) return false;

    int64_t deadline = monotonicMs() + REQUEST_TIMEOUT_MS;
    int connection = -1;
    // A holder that has just taken the lock may not be listening yet: retry until the deadline.
    for (;;) {
        connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (connection < 0) return false;
        if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        int error = errno;
        if (error == EINPROGRESS || error == EAGAIN) {
            int failure = 0;
            socklen_t length = sizeof failure;
            if (waitFor(connection, POLLOUT, deadline) &&
                getsockopt(connection, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0) {
                break;
            }
        } else if (error != ECONNREFUSED && error != ENOENT) {
            close(connection);
            return false;
        }
        close(connection);
        if (remainingMs(deadline) == 0) return false;
        timespec pause{0, long(CONNECT_RETRY_MS) * 1000000L};
        nanosleep(&pause, nullptr);
    }

    RequestHeader header{REQUEST_MAGIC, uint32_t(kind), uint32_t(payload.size()), uint32_t(className.size()),
                         uint32_t(title.size())};
    std::string message(reinterpret_cast<const char*>(&header), sizeof header);
    message.append(reinterpret_cast<const char*>(className.data()), className.size() * sizeof(char16_t));
    message.append(reinterpret_cast<const char*>(title.data()), title.size() * sizeof(char16_t));
    message.append(payload);
    uint8_t answer = 0;
    bool answered = writeExactly(connection, message.data(), message.size(), deadline) &&
                    readExactly(connection, &answer, 1, deadline) && answer == ACKNOWLEDGEMENT;
    close(connection);
    return answered;
}

void releaseIdentity(std::u16string_view className, std::u16string_view title) {
    Identity identity;
    {
        std::lock_guard<std::mutex> lock(identitiesMutex);
        auto found = identities.find(baseNameOf(className, title));
        if (found == identities.end()) return;
        identity = std::move(found->second);
        identities.erase(found);
    }
    // The handler may be posting right now: stop the thread before letting the identity go.
    stopListener(identity.listener);
    if (identity.listener) unlink(identity.socketPath.c_str());
    close(identity.lockDescriptor);
}

}  // namespace platform::instance
