// The table of resources that the build embeds (cmake/embed.cmake writes it).
#pragma once

#include <cstddef>

namespace platform::embedded {

struct Resource {
    const char* name;
    const unsigned char* bytes;
    size_t size;
};

extern const Resource resources[];  // ends with a null name
extern const size_t resourceCount;

}  // namespace platform::embedded
