// What the system services' tests reach below system.h.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The battery charge read from a power-supply folder laid out like /sys/class/power_supply:
// the first supply (by name) whose type is Battery, that is present and has a capacity.
bool readBatteryFrom(const std::string& powerSupplyFolder, uint8_t& percent);

}  // namespace platform
