// Any bytes as a BMP file: the decoder must refuse or decode them without reading outside them,
// and whatever it decodes must draw.
#include <cstddef>
#include <cstdint>

#include "platform/draw.h"
#include "platform/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::DrawContext* screen = platform::getScreenContext();
    platform::Picture* picture = platform::decodeBmp(data, size);
    if (picture != nullptr) {
        platform::Size pictureSize = platform::pictureSize(picture);
        // Past the far corner answers 0; the corner itself is a colour without the top byte.
        if (platform::picturePixel(picture, pictureSize.width, pictureSize.height) != 0) __builtin_trap();
        if (platform::picturePixel(picture, pictureSize.width - 1, pictureSize.height - 1) > 0xFFFFFF) __builtin_trap();
        platform::drawPicture(screen, picture, -1, -1);
    }
    platform::deletePicture(picture);
    return 0;
}
