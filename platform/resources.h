// The program's resources, built into the executable: pictures (BMP, 4, 8, 24 or 32 bits), the
// click sound (WAVE) and the icon, found by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace platform {

struct Module;  // the program's own module, the owner of its resources
struct Picture;
struct Icon;

Module* programModule();

struct ResourceData {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};
// "IDB_ROTARY", "CLICK", "ICON_101" ...; false when there is no such resource.
bool findResource(Module* module, const char* name, ResourceData& data);

// Null when missing or malformed; a malformed BMP is never read past its end.
Picture* loadPicture(Module* module, const char* name);
Picture* decodeBmp(const uint8_t* bytes, size_t size);
void deletePicture(Picture* picture);
Size pictureSize(const Picture* picture);      // (0, 0) for null
int pictureBitDepth(const Picture* picture);   // as stored in the file
uint32_t picturePixel(const Picture* picture, int x, int y);  // 0x00RRGGBB

// The icon with its identifier (resource "ICON_<id>"); null when missing.
Icon* loadIcon(Module* module, int identifier);
const Picture* iconPicture(const Icon* icon);

// Plays the WAVE resource asynchronously, mixed into the sound output; false when it can't.
bool playResourceSound(Module* module, const char* name);

}  // namespace platform
