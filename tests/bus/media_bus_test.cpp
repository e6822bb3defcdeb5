// The file:// URIs that the desktop's media controls are shown: every byte that could be read
// as part of the URI's syntax is escaped, and a name that isn't UTF-8 keeps its bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/bus/media_bus.h"

namespace {

TEST(FileUri, EscapesEveryByteOutsideTheUnreservedSetAndKeepsTheSlashes) {
    struct Case {
        std::string path;
        std::string uri;
    } cases[] = {
        {"/home/ana/Music/a.mp3", "file:///home/ana/Music/a.mp3"},
        {"/m/Two Words.mp3", "file:///m/Two%20Words.mp3"},
        {"/m/caf\xC3\xA9.mp3", "file:///m/caf%C3%A9.mp3"},
        {"/m/caf\xE9.mp3", "file:///m/caf%E9.mp3"},  // Latin-1 on disk
        {"/m/#1?%&+;=@:.mp3", "file:///m/%231%3F%25%26%2B%3B%3D%40%3A.mp3"},
        {"/m/A-Z_a~z.0-9", "file:///m/A-Z_a~z.0-9"},
    };
    for (const Case& test : cases) EXPECT_EQ(platform::media::fileUri(test.path), test.uri) << test.path;
}

}  // namespace
