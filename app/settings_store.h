// The seven settings in the registry.
#pragma once

#include <cstdint>
#include <string_view>

enum class RegistryDirection { Read, Write };

void loadSettings();
void saveSettings();
// Opens (creating) the settings key, reads or writes one value, closes the key.
bool accessSetting(RegistryDirection direction, std::u16string_view name, uint32_t type, void* buffer, uint32_t size);
