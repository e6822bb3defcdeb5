// Any bytes as a file's start: telling its kind must read only inside them, and the first
// MUSIC_KIND_SNIFF_BYTES of them must tell the same kind as all of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/sound/music_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::sound;
    const MusicKind kind = sniffMusicKind(data, size);
    if (sniffMusicKind(data, std::min(size, MUSIC_KIND_SNIFF_BYTES)) != kind) __builtin_trap();
    return 0;
}
