// Starting the sound library: the calls refused before it starts, the retries and the message
// box when there is no device, the start once one is there, and the texts of the codes.
#include <gtest/gtest.h>

#include <string>

#include "platform/host.h"
#include "platform/sound/sound.h"
#include "platform/system.h"
#include "platform/virtual/virtual_host.h"
#include "playback/sound_system.h"

namespace {

// The library starts once per process: these hold whether each runs alone or all in this order.
TEST(SoundSystem, CallsBeforeTheStartAreRefused) {
    EXPECT_EQ(FSOUND_Stream_Open("\\a.mp3", STREAM_OPEN_MODE, 0, 0), nullptr);
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_NOT_STARTED);
    EXPECT_FALSE(FSOUND_SetVolume(0, 100));
    EXPECT_FALSE(platform::sound::playEffect(reinterpret_cast<const uint8_t*>("\x80\x80"), 2, 22050, 8));
    EXPECT_FALSE(FSOUND_SetBufferSize(0));
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_INVALID_PARAMETER);
}

TEST(SoundSystem, WithoutADeviceItRetriesTenTimesThenShowsTheErrorAndGoesOn) {
    platform::virtual_host::setAudioFormat(0, 2, 1024);  // no device
    // The count runs on for the whole process, so only its growth across the call is compared.
    int boxes = platform::messageBoxCount();
    uint32_t start = platform::host::now();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(initSoundSystem(nullptr));
    std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(platform::host::now() - start, 1000u);  // ten sleeps of 100 ms between 11 tries
    EXPECT_EQ(platform::messageBoxCount(), boxes + 1);
    // The box's title, a colon and the text that the table below gives for code 3, all on stderr.
    EXPECT_EQ(shown, "Sound System Error: Error initializing output device.\n");
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_OUTPUT_DEVICE);
}

TEST(SoundSystem, WithADeviceItStartsAtOnceAndOnlyOnce) {
    platform::virtual_host::setAudioFormat(44100, 2, 1024);
    int boxes = platform::messageBoxCount();
    uint32_t start = platform::host::now();
    EXPECT_TRUE(initSoundSystem(nullptr));
    // An unmoved clock means the first try succeeded: a single retry would have added 100 ms.
    EXPECT_EQ(platform::host::now(), start);
    EXPECT_EQ(platform::messageBoxCount(), boxes);
    EXPECT_TRUE(platform::virtual_host::audioOutputOpen());
    EXPECT_FALSE(FSOUND_Init(22050, 48, 2));
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_BUSY);
    // 200 is a size accepted before the start, as the shared fixtures do; here the running library
    // refuses it, whatever the value.
    EXPECT_FALSE(FSOUND_SetBufferSize(200));
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_BUSY);
}

// Spot checks of the texts by their codes' names: the first and the last of the table, those a
// user meets (no device, the file errors), one with its odd spacing kept, and codes past the end.
TEST(SoundSystem, EveryCodeHasItsText) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {SOUND_ERROR_NONE, "No errors"},
        {SOUND_ERROR_BUSY, "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first."},
        {SOUND_ERROR_OUTPUT_DEVICE, "Error initializing output device."},
        {SOUND_ERROR_FILE_NOT_FOUND, "File not found"},
        {SOUND_ERROR_FILE_FORMAT, "Unknown file format"},
        {SOUND_ERROR_FILE_BAD, "Error loading file"},
        {SOUND_ERROR_MEMORY, "Not enough memory "},
        {SOUND_ERROR_CODEC, "Required Mediaplayer codec is not installed"},
        {SOUND_ERROR_CODEC + 1, "Unknown error"},
        {-1, "Unknown error"},
        {1000, "Unknown error"},
    };
    for (const Case& c : cases) EXPECT_STREQ(soundErrorText(c.code), c.text) << c.code;
}

}  // namespace
