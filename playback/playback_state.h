// What is being played: the playlist and the open stream.
#pragma once

#include <cstdint>

#include "platform/text.h"

struct SoundStream;

struct Playlist {
    platform::PathText folder;
    int32_t count = 0;
    int32_t* order = nullptr;  // count enumIndex values; the program's only long-lived allocation
    int32_t position = 0;
};

struct StreamState {
    SoundStream* stream = nullptr;
    int32_t channel = 0;
    bool loaded = false;
    bool paused = false;
    int32_t lengthSec = 0;
    int32_t positionSec = 0;
    int32_t resumeMs = 0;
    // A new number for each track that opens (not for a reopen after a read error), so that the
    // desktop tells one opened track from the next even when both have the same place and folder.
    uint32_t trackSerial = 0;
    // The entry that follows at the track's end, opened ahead and queued after the stream.
    SoundStream* prepared = nullptr;
    int32_t preparedPosition = -1;
    int32_t preparedEntry = -1;  // its enumIndex, in case the order changed since
    platform::PathText preparedPath;
    // Every jump of the stream's time that the user made, so the desktop's media controls can
    // tell a seek from the time running on.
    uint32_t seekCount = 0;
};
