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
    // The error code shows that the missing start is what gets reported, not the file name, so
    // this must run before any test that starts the library.
    EXPECT_EQ(FSOUND_Stream_Open("\\a.mp3", 8497, 0, 0), nullptr);
    EXPECT_EQ(FSOUND_GetError(), SOUND_ERROR_NOT_STARTED);
    EXPECT_FALSE(FSOUND_SetVolume(0, 100));
    // Two unsigned 8-bit samples at the midpoint 0x80, which is silence: the data is well formed,
    // and the refusal comes from the library not running.
    EXPECT_FALSE(platform::sound::playEffect(reinterpret_cast<const uint8_t*>("\x80\x80"), 2, 22050, 8));
    // Zero is refused for its value, hence the invalid-parameter code here and not the not-started
    // one.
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

TEST(SoundSystem, EveryCodeHasItsText) {
    struct Case {
        int code;
        const char* text;
    };
    // Codes 0 to 18 have their own texts; 19, -1 and 1000 probe just past the end, below zero and
    // far outside. The match is exact, so the double space in text 1 and the trailing space in
    // text 12 must stay.
    const Case cases[] = {
        {0, "No errors"},
        {1, "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first."},
        {2, "This command failed because FSOUND_Init was not called"},
        {3, "Error initializing output device."},
        {4, "The output device is already in use and cannot be reused."},
        {5, "Playing the sound failed."},
        {6, "Soundcard does not support the features needed for this soundsystem (16bit stereo output)"},
        {7, "Error setting cooperative level for hardware."},
        {8, "Error creating hardware sound buffer."},
        {9, "File not found"},
        {10, "Unknown file format"},
        {11, "Error loading file"},
        {12, "Not enough memory "},
        {13, "The version number of this file format is not supported"},
        {14, "An invalid parameter was passed to this function"},
        {15, "Tried to use an EAX command on a non EAX enabled channel or output."},
        {16, "Failed to allocate a new channel"},
        {17, "Recording not supported on this device"},
        {18, "Required Mediaplayer codec is not installed"},
        {19, "Unknown error"},
        {-1, "Unknown error"},
        {1000, "Unknown error"},
    };
    for (const Case& c : cases) EXPECT_STREQ(soundErrorText(c.code), c.text) << c.code;
}

}  // namespace
