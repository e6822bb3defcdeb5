// Where the build made the test media: tools/make_fixtures.sh, run by the build's fixtures
// target into BUILD/fixtures, so that any test binary can be run by hand.
#pragma once

#include <string>

namespace test_media {

inline std::string folder() { return RAVU_FIXTURES_FOLDER; }

}  // namespace test_media
