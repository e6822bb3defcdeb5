// An uncompressed PNG writer for pictures of the framebuffer: the image data goes in stored
// deflate blocks, so no compression library is needed.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/virtual/virtual_host.h"

namespace platform::virtual_host {

namespace {

// Builds a whole PNG in memory and then writes it out in one go. The pixels become rows of RGB
// bytes, which are split into stored blocks inside a zlib stream and closed by an Adler-32 of the
// rows. That stream and the header are then wrapped as chunks, each with its own CRC-32. The block
// limit is the largest length that a stored block's 16-bit length field can hold.
constexpr size_t STORED_BLOCK_LIMIT = 65535;

uint32_t crc32Of(const uint8_t* bytes, size_t size, uint32_t crc = 0) {
    static uint32_t table[256];
    static bool tableMade = false;
    if (!tableMade) {
        for (uint32_t entry = 0; entry < 256; ++entry) {
            uint32_t value = entry;
            for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
            table[entry] = value;
        }
        tableMade = true;
    }
    // Complementing on entry and exit lets a caller pass an earlier result as crc to continue over
    // more bytes.
    crc = ~crc;
    for (size_t index = 0; index < size; ++index) crc = table[(crc ^ bytes[index]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32Of(const std::vector<uint8_t>& bytes) {
    uint32_t low = 1, high = 0;
    // Reducing at every step keeps both sums below 65521, so each fits its 16-bit half of the
    // result.
    for (uint8_t byte : bytes) {
        low = (low + byte) % 65521;
        high = (high + low) % 65521;
    }
    return (high << 16) | low;
}

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void appendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    appendBigEndian(out, uint32_t(data.size()));
    // Taken after the length, because the CRC covers the type and data but not the length field.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendBigEndian(out, crc32Of(out.data() + start, out.size() - start));
}

}  // namespace

bool writePng(const std::string& path, const uint32_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return false;
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = pixels[size_t(y) * size_t(width) + size_t(x)];
            raw.push_back(uint8_t(pixel >> 16));
            raw.push_back(uint8_t(pixel >> 8));
            raw.push_back(uint8_t(pixel));
        }
    }

    std::vector<uint8_t> zlib{0x78, 0x01};
    for (size_t offset = 0; offset < raw.size() || offset == 0; offset += STORED_BLOCK_LIMIT) {
        size_t length = std::min(STORED_BLOCK_LIMIT, raw.size() - offset);
        // Data that ends exactly on a block boundary marks that full block as last, so no empty
        // block follows. A 200 x 200 picture has 200 * 601 = 120200 bytes: blocks of 65535 and
        // 54665.
        bool last = offset + length >= raw.size();
        zlib.push_back(last ? 1 : 0);
        // The length goes low byte first, then its complement, unlike the big-endian PNG fields:
        // 54665 gives 89 D5 76 2A.
        zlib.push_back(uint8_t(length));
        zlib.push_back(uint8_t(length >> 8));
        zlib.push_back(uint8_t(~length));
        zlib.push_back(uint8_t(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + std::ptrdiff_t(offset), raw.begin() + std::ptrdiff_t(offset + length));
        if (last) break;
    }
    appendBigEndian(zlib, adler32Of(raw));

    std::vector<uint8_t> header;
    appendBigEndian(header, uint32_t(width));
    appendBigEndian(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace

    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    appendChunk(file, "IHDR", header);
    appendChunk(file, "IDAT", zlib);
    appendChunk(file, "IEND", {});

    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // Closing comes first, so the file is closed even after a short write, and an error while
    // flushing also answers false.
    return std::fclose(out) == 0 && written;
}

}  // namespace platform::virtual_host
