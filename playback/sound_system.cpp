// Starting the sound library at program start, and the texts of its error codes.
#include "playback/sound_system.h"

#include "platform/sound/sound.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

// Brings up the sound library with a fixed mix rate and channel count, retrying for a while before
// it tells the user why it failed. The error code left by the last attempt picks the message text
// from a table.
constexpr int SOUND_BUFFER_MS = 200;
constexpr int SOUND_MIX_RATE = 22050;
constexpr int SOUND_CHANNELS = 48;
constexpr unsigned int SOUND_INIT_FLAGS = 2;
constexpr int SOUND_INIT_RETRIES = 10;
constexpr uint32_t SOUND_RETRY_SLEEP_MS = 100;
constexpr int MESSAGE_UNITS = 256;  // with the terminator

// Indexed directly by the library's error code, so the order must match its numbering: code 9
// gives "File not found". An entry inserted or removed shifts every text after it.
const char* const SOUND_ERROR_TEXTS[] = {
    "No errors",
    "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
    "This command failed because FSOUND_Init was not called",
    "Error initializing output device.",
    "The output device is already in use and cannot be reused.",
    "Playing the sound failed.",
    "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
    "Error setting cooperative level for hardware.",
    "Error creating hardware sound buffer.",
    "File not found",
    "Unknown file format",
    "Error loading file",
    "Not enough memory ",
    "The version number of this file format is not supported",
    "An invalid parameter was passed to this function",
    "Tried to use an EAX command on a non EAX enabled channel or output.",
    "Failed to allocate a new channel",
    "Recording not supported on this device",
    "Required Mediaplayer codec is not installed",
};
constexpr int SOUND_ERROR_TEXT_COUNT = int(sizeof(SOUND_ERROR_TEXTS) / sizeof(SOUND_ERROR_TEXTS[0]));

}  // namespace

const char* soundErrorText(int code) {
    // With 19 texts, codes 0 to 18 pass; -1 or 19 would read outside the table.
    if (code < 0 || code >= SOUND_ERROR_TEXT_COUNT) return "Unknown error";
    return SOUND_ERROR_TEXTS[code];
}

bool initSoundSystem(platform::Window* owner) {
    // Must come before FSOUND_Init, as the library takes a buffer size only while it is not
    // running.
    FSOUND_SetBufferSize(SOUND_BUFFER_MS);
    for (int attempt = 0; attempt <= SOUND_INIT_RETRIES; ++attempt) {
        // The first attempt runs at once; ten failed retries block the caller for about a second
        // in sleeps alone.
        if (attempt > 0) platform::sleepMs(SOUND_RETRY_SLEEP_MS);
        if (FSOUND_Init(SOUND_MIX_RATE, SOUND_CHANNELS, SOUND_INIT_FLAGS)) return true;
    }
    std::u16string text = platform::utf8ToUtf16(soundErrorText(FSOUND_GetError()));
    if (text.size() > MESSAGE_UNITS - 1) text.resize(MESSAGE_UNITS - 1);
    platform::showMessageBox(owner, text, u"Sound System Error");
    return false;
}
