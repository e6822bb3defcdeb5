// The registry: keys under the current user's root holding named values, kept in one SQLite
// database shared by every program of the user ($XDG_CONFIG_HOME/ombrelune/registry.db,
// default ~/.config/ombrelune/registry.db).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr uint32_t REGISTRY_STRING = 1;  // zero-terminated UTF-16, little-endian
constexpr uint32_t REGISTRY_NUMBER = 4;  // 32-bit, little-endian

struct RegistryKey;
// Opens the key under the current user's root ("Software\Ombrelune\Ravu"), creating it when
// it is missing. Null when the registry can't be opened.
RegistryKey* openOrCreateKey(std::u16string_view path);
void closeKey(RegistryKey* key);
// Reads a value into buffer; size holds the buffer's size in bytes and gets the value's size.
// False when the value is missing or larger than the buffer (size then tells what it needs).
// type may be null.
bool readValue(RegistryKey* key, std::u16string_view name, uint32_t* type, void* buffer, uint32_t* size);
bool writeValue(RegistryKey* key, std::u16string_view name, uint32_t type, const void* data, uint32_t size);
bool deleteValue(RegistryKey* key, std::u16string_view name);

// Why the last call of this thread failed: a value that isn't there (or doesn't fit) is an
// answer; Unavailable means the database couldn't be reached (held by another program past the
// wait, or it can't be opened), so nothing is known about the value.
enum class RegistryFailure { None, Missing, Unavailable };
RegistryFailure lastRegistryFailure();

// Between these calls every access together waits at most `milliseconds` for a database that
// another program holds; outside them each access waits up to a few seconds on its own.
void startRegistryDeadline(int milliseconds);
void endRegistryDeadline();

// The database file in use; tests point it elsewhere.
std::string registryPath();
void setRegistryPath(const std::string& path);

}  // namespace platform
