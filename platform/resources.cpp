// The program's resources: the embedded table, the BMP decoder, icons and the click sound.
//
// Resource bytes are built in, but the decoders treat them as outside input all the same:
// every size and offset is checked against the data before it is read, so that a broken
// file is refused instead of read past its end.
#include "platform/resources.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/embedded_resources.h"
#include "platform/picture_internal.h"
#include "platform/sound/sound.h"

namespace platform {

// Finds a resource by name and turns its bytes into pixels or sound. A picture goes from
// findResource to decodeBmp, where readLayout checks the header and fills a BmpLayout, and
// decodeRow then converts each row relying on those checks. Pixels end up in one format whatever
// the file's depth, so the accessors needn't know the source. The caller owns a picture it loads
// or decodes and releases it with deletePicture, while icons stay in a shared list. Sounds pass
// through parseWave, which points into the resource bytes, and then on to the mixer.
struct Module {
    int unused = 0;
};

// Pixels are 0x00RRGGBB at every depth; bitDepth only records what the file used.
struct Picture {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    std::vector<uint32_t> pixels;  // row by row from the top
};

struct Icon {
    Picture* picture = nullptr;
};

namespace {

constexpr size_t FILE_HEADER_SIZE = 14;
constexpr uint32_t INFO_HEADER_SIZE = 40;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
// Far beyond any picture of a 240 x 320 display, low enough that a forged header can't
// make us allocate without bound.
constexpr int64_t MAX_DIMENSION = 8192;
// Bounds the area as well as each side: 4096 x 4096 is exactly the limit and passes, 8192 x 8192
// is refused. At four bytes a pixel, a picture takes at most 64 MiB.
constexpr int64_t MAX_PIXELS = 16 * 1024 * 1024;
constexpr uint16_t WAVE_FORMAT_PCM = 1;

Module theModule;

uint16_t read16(const uint8_t* bytes) { return uint16_t(bytes[0] | (bytes[1] << 8)); }

// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of the address. Callers check that four bytes are there.
uint32_t read32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

// A channel of a 32-bit BI_BITFIELDS pixel: a contiguous, non-empty mask.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t maximum = 0;
};

// Splits a mask into its shift and the largest value it can hold: 0x00FF0000 gives 16 and 255. A
// zero mask is refused first, since the loop below would find no set bit to stop at.
bool makeChannel(uint32_t mask, Channel& channel) {
    if (mask == 0) return false;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    uint32_t maximum = mask >> shift;
    // A contiguous run of ones shares no bit with its successor: 0xFF & 0x100 is 0, but 0x0F0F &
    // 0x0F10 is not, so a mask with a gap is refused.
    if ((maximum & (maximum + 1)) != 0) return false;
    channel = Channel{mask, shift, maximum};
    return true;
}

// Scales a channel of any width to 0..255, rounding down: 16 in a 5-bit channel gives 16 * 255 /
// 31 = 131. The product is taken in 64 bits because a wide mask would overflow 32. The maximum is
// never 0 once makeChannel has accepted the mask.
uint32_t channelValue(uint32_t pixel, const Channel& channel) {
    uint64_t value = (pixel & channel.mask) >> channel.shift;
    return uint32_t(value * 255 / channel.maximum);
}

struct BmpLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitDepth = 0;
    size_t stride = 0;
    size_t pixelOffset = 0;
    uint32_t palette[256] = {};
    uint32_t paletteCount = 0;
    bool bitfields = false;
    Channel red, green, blue;
};

// Fills the layout only as far as the checks get, so it is of use only when the answer is true.
// From then on every row decodeRow reads lies inside the data.
bool readLayout(const uint8_t* bytes, size_t size, BmpLayout& layout) {
    if (bytes == nullptr || size < FILE_HEADER_SIZE + INFO_HEADER_SIZE) return false;
    if (bytes[0] != 'B' || bytes[1] != 'M') return false;
    const uint8_t* info = bytes + FILE_HEADER_SIZE;
    uint32_t headerSize = read32(info);
    if (headerSize < INFO_HEADER_SIZE || headerSize > size - FILE_HEADER_SIZE) return false;
    int64_t width = int32_t(read32(info + 4));
    // Widened to 64 bits so that negating the lowest 32-bit height below can't overflow.
    int64_t height = int32_t(read32(info + 8));
    uint16_t planes = read16(info + 12);
    uint16_t bitDepth = read16(info + 14);
    uint32_t compression = read32(info + 16);
    uint32_t coloursUsed = read32(info + 32);

    // A negative height marks rows stored from the top down; otherwise the bottom row comes first.
    layout.topDown = height < 0;
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || width > MAX_DIMENSION || height > MAX_DIMENSION || width * height > MAX_PIXELS) return false;
    if (planes != 1) return false;
    if (bitDepth != 1 && bitDepth != 4 && bitDepth != 8 && bitDepth != 24 && bitDepth != 32) return false;
    if (compression == BI_BITFIELDS) {
        if (bitDepth != 32) return false;
        layout.bitfields = true;
    } else if (compression != BI_RGB) {
        return false;
    }
    layout.width = int(width);
    layout.height = int(height);
    layout.bitDepth = bitDepth;

    // The masks follow a plain 40-byte header, or sit in the same place inside a longer one.
    size_t tableOffset = FILE_HEADER_SIZE + headerSize;
    if (layout.bitfields) {
        size_t masksOffset = FILE_HEADER_SIZE + INFO_HEADER_SIZE;
        if (size < masksOffset + 12) return false;
        if (!makeChannel(read32(bytes + masksOffset), layout.red) || !makeChannel(read32(bytes + masksOffset + 4), layout.green) ||
            !makeChannel(read32(bytes + masksOffset + 8), layout.blue)) {
            return false;
        }
        // A longer header already counts the masks in its own size, so only the plain one moves
        // the table on by their 12 bytes.
        if (headerSize == INFO_HEADER_SIZE) tableOffset += 12;
    }
    if (bitDepth <= 8) {
        uint32_t most = 1u << bitDepth;
        if (coloursUsed > most) return false;
        // A count of 0 means the full palette, 16 entries at 4 bits.
        layout.paletteCount = coloursUsed == 0 ? most : coloursUsed;
        // The first test keeps the subtraction in the second from wrapping round.
        if (tableOffset > size || (size - tableOffset) / 4 < layout.paletteCount) return false;
        for (uint32_t i = 0; i < layout.paletteCount; ++i) {
            const uint8_t* entry = bytes + tableOffset + 4 * i;
            // Entries are stored blue, green, red; the fourth byte is ignored.
            layout.palette[i] = (uint32_t(entry[2]) << 16) | (uint32_t(entry[1]) << 8) | entry[0];
        }
        tableOffset += 4 * size_t(layout.paletteCount);
    }
    uint32_t pixelOffset = read32(bytes + 10);
    // A gap before the pixels is allowed, but they may not overlap the headers or the palette.
    if (pixelOffset < tableOffset || pixelOffset > size) return false;
    layout.pixelOffset = pixelOffset;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so the stride is 16
    // bytes, not 15.
    layout.stride = ((size_t(layout.width) * bitDepth + 31) / 32) * 4;
    // Height and stride are bounded above, so the product can't overflow.
    if ((size - pixelOffset) / layout.stride < size_t(layout.height)) return false;
    return true;
}

// Writes layout.width pixels to out. The direct-colour depths store their pixel and continue; only
// the depths up to 8 bits reach the palette lookup after the switch.
bool decodeRow(const BmpLayout& layout, const uint8_t* row, uint32_t* out) {
    for (int x = 0; x < layout.width; ++x) {
        uint32_t index = 0;
        switch (layout.bitDepth) {
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of the second byte.
        case 1: index = (row[x >> 3] >> (7 - (x & 7))) & 1u; break;
        // An even x takes the high half of the byte, an odd x the low half.
        case 4: index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu; break;
        case 8: index = row[x]; break;
        case 24: {
            const uint8_t* pixel = row + 3 * size_t(x);
            out[x] = (uint32_t(pixel[2]) << 16) | (uint32_t(pixel[1]) << 8) | pixel[0];
            continue;
        }
        default: {
            uint32_t pixel = read32(row + 4 * size_t(x));
            if (layout.bitfields) {
                out[x] = (channelValue(pixel, layout.red) << 16) | (channelValue(pixel, layout.green) << 8) | channelValue(pixel, layout.blue);
            } else {
                out[x] = pixel & 0x00FFFFFF;
            }
            continue;
        }
        }
        // An index past the palette means a broken file, not a colour.
        if (index >= layout.paletteCount) return false;
        out[x] = layout.palette[index];
    }
    return true;
}

struct WaveFormat {
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

// The PCM samples of a RIFF WAVE file; false for anything else or anything cut short.
bool parseWave(const uint8_t* bytes, size_t size, WaveFormat& format, const uint8_t*& pcm, size_t& pcmBytes) {
    if (bytes == nullptr || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
    bool haveFormat = false;
    size_t at = 12;
    // The offset never passes size, so this subtraction can't wrap.
    while (size - at >= 8) {
        const uint8_t* chunk = bytes + at;
        uint32_t chunkSize = read32(chunk + 4);
        if (chunkSize > size - at - 8) return false;
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || read16(body) != WAVE_FORMAT_PCM) return false;
            format.channels = read16(body + 2);
            format.rate = read32(body + 4);
            format.blockAlign = read16(body + 12);
            format.bits = read16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The format must come before the samples; without it they couldn't be interpreted.
            if (!haveFormat) return false;
            // Points into the caller's bytes, so the samples live only as long as those do.
            pcm = body;
            pcmBytes = chunkSize;
            return true;
        }
        // Chunks are padded to an even length.
        size_t advance = 8 + size_t(chunkSize) + (chunkSize & 1u);
        if (advance > size - at) break;
        at += advance;
    }
    return false;
}

}  // namespace

const uint32_t* picturePixels(const Picture* picture) { return picture != nullptr ? picture->pixels.data() : nullptr; }

Module* programModule() { return &theModule; }

bool findResource(Module* module, const char* name, ResourceData& data) {
    // Null stands for the program itself, as with the handles of its own resources.
    if ((module != nullptr && module != &theModule) || name == nullptr) return false;
    for (size_t i = 0; i < embedded::resourceCount && embedded::resources[i].name != nullptr; ++i) {
        if (std::strcmp(embedded::resources[i].name, name) == 0) {
            data.bytes = embedded::resources[i].bytes;
            data.size = embedded::resources[i].size;
            return true;
        }
    }
    return false;
}

Picture* loadPicture(Module* module, const char* name) {
    ResourceData data;
    if (!findResource(module, name, data)) return nullptr;
    return decodeBmp(data.bytes, data.size);
}

Picture* decodeBmp(const uint8_t* bytes, size_t size) {
    BmpLayout layout;
    if (!readLayout(bytes, size, layout)) return nullptr;
    Picture* picture = new Picture;
    picture->width = layout.width;
    picture->height = layout.height;
    picture->bitDepth = layout.bitDepth;
    picture->pixels.resize(size_t(layout.width) * size_t(layout.height));
    for (int y = 0; y < layout.height; ++y) {
        // Rows of a bottom-up file are flipped here: with 3 rows, y = 0 reads file row 2.
        int fileRow = layout.topDown ? y : layout.height - 1 - y;
        const uint8_t* row = bytes + layout.pixelOffset + size_t(fileRow) * layout.stride;
        if (!decodeRow(layout, row, picture->pixels.data() + size_t(y) * size_t(layout.width))) {
            delete picture;
            return nullptr;
        }
    }
    return picture;
}

// Not for a picture got from iconPicture: the shared icon would go on pointing at it.
void deletePicture(Picture* picture) { delete picture; }

Size pictureSize(const Picture* picture) {
    if (picture == nullptr) return Size{};
    return Size{picture->width, picture->height};
}

int pictureBitDepth(const Picture* picture) { return picture != nullptr ? picture->bitDepth : 0; }

// Outside the picture the answer is 0, the same as for a black pixel.
uint32_t picturePixel(const Picture* picture, int x, int y) {
    if (picture == nullptr || x < 0 || y < 0 || x >= picture->width || y >= picture->height) return 0;
    return picture->pixels[size_t(y) * size_t(picture->width) + size_t(x)];
}

Icon* loadIcon(Module* module, int identifier) {
    // An icon is shared and lives as long as the program, like the window classes that show it.
    struct LoadedIcon {
        int identifier;
        Icon* icon;
    };
    // Allocated and never deleted, so no destructor takes the icons away at program exit.
    static std::vector<LoadedIcon>* loaded = new std::vector<LoadedIcon>;
    for (const LoadedIcon& known : *loaded) {
        if (known.identifier == identifier) return known.icon;
    }
    char name[32];
    std::snprintf(name, sizeof name, "ICON_%d", identifier);
    Picture* picture = loadPicture(module, name);
    // A failure isn't remembered, so the next call searches again.
    if (picture == nullptr) return nullptr;
    // Each Icon is allocated on its own, so pointers handed out earlier survive the vector's
    // growth.
    loaded->push_back(LoadedIcon{identifier, new Icon{picture}});
    return loaded->back().icon;
}

const Picture* iconPicture(const Icon* icon) { return icon != nullptr ? icon->picture : nullptr; }

bool playResourceSound(Module* module, const char* name) {
    ResourceData data;
    if (!findResource(module, name, data)) return false;
    WaveFormat format;
    const uint8_t* pcm = nullptr;
    size_t pcmBytes = 0;
    if (!parseWave(data.bytes, data.size, format, pcm, pcmBytes)) return false;
    // The mixer takes mono 8- or 16-bit samples at their own rate.
    if (format.channels != 1 || (format.bits != 8 && format.bits != 16) || format.rate == 0 || format.blockAlign != format.bits / 8) {
        return false;
    }
    // Drops an incomplete last sample: 1001 bytes of 16-bit sound become 1000. The check above
    // leaves blockAlign at 1 or 2, never 0.
    pcmBytes -= pcmBytes % format.blockAlign;
    if (pcmBytes == 0 || pcmBytes > size_t(INT32_MAX)) return false;
    return sound::playEffect(pcm, int(pcmBytes), int(format.rate), format.bits);
}

}  // namespace platform
