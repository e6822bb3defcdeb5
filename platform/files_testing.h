// What tests ask of the storage beside files.h: a read fault at a chosen place of a file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Reads of host files whose path ends with `hostPathSuffix` fail from byte offset `failFrom` on;
// an empty suffix clears the fault.
void injectReadFault(const std::string& hostPathSuffix, int64_t failFrom);

}  // namespace platform
