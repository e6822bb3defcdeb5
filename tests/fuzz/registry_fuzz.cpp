// Any bytes as the registry's database file: the settings are read or the file is set aside,
// never a crash.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry.h"

namespace {

std::string workFolder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/ravu-registry-fuzz-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return folder;
}

void emptyFolder(const std::string& folder) {
    DIR* directory = opendir(folder.c_str());
    if (!directory) return;
    while (dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
    }
    closedir(directory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new name each time, so that the registry opens the file afresh.
    static unsigned round = 0;
    std::string folder = workFolder();
    platform::setRegistryPath(folder + "/unused.db");
    emptyFolder(folder);
    std::string path = folder + "/registry" + std::to_string(round++ % 2) + ".db";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    platform::setRegistryPath(path);

    platform::RegistryKey* key = platform::openOrCreateKey(u"Software\\Ombrelune\\Ravu");
    if (!key) return 0;
    for (const char16_t* name : {u"Volume", u"Shuffle", u"LastPld"}) {
        uint8_t buffer[520];
        uint32_t type = 0;
        uint32_t bufferSize = name[0] == u'L' ? 520 : 4;
        platform::readValue(key, name, &type, buffer, &bufferSize);
    }
    uint32_t volume = 50;
    platform::writeValue(key, u"Volume", platform::REGISTRY_NUMBER, &volume, 4);
    platform::closeKey(key);
    return 0;
}
