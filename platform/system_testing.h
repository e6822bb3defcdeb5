// What tests ask of the system services beside system.h: fixed answers in place of the machine's.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// programPath answers `path` when `available`, else false.
void setProgramPathForTests(std::u16string_view path, bool available);
// batteryStatus answers `percent` when `available`, else false.
void setBatteryForTests(bool available, uint8_t percent);
// Undoes setProgramPathForTests and setBatteryForTests: the machine answers again.
void clearSystemOverridesForTests();

}  // namespace platform
