// What a folder listing's row stands for: its entry in the folder's search.
#pragma once

#include <cstdint>

// The data word of a folder or file row: enumIndex (the entry's place in its folder's search)
// in bits 31..1, isFolder in bit 0, so that a row finds its entry in any folder the platform
// can list; entries past MAX_ENUM_INDEX get no row.
constexpr int32_t MAX_ENUM_INDEX = 0x7FFFFFFF;
struct ItemData {
    int32_t enumIndex = 0;
    bool isFolder = false;
};
inline uint32_t packItemData(ItemData data) { return (uint32_t(data.enumIndex) << 1) | (data.isFolder ? 1u : 0u); }
inline ItemData unpackItemData(uint32_t word) { return ItemData{int32_t(word >> 1), (word & 1u) != 0}; }
