// The differences between the two programs built from these sources, chosen when building
// (RAVU_VARIANT_TIKO). Everything not named here is the same in both.
#pragma once

#include "platform/types.h"

struct Variant {
    const char16_t* name;          // window titles, the start title, the main menu's title
    const char16_t* aboutVersion;  // first line of the About pane
    const char16_t* registryKey;   // the settings' key under the current user
    int wheelTop;                  // the wheel picture's top
    int buttonRowTop;              // the four buttons' top
    platform::Rect centre;         // the centre button
    bool sortedListing;            // the list pane sorts and the browser adds sorted
    bool playlistFromFolder;       // the play order comes from the folder's search, not the listing
};

#if RAVU_VARIANT_TIKO
// The earlier release: its buttons lie above the wheel.
constexpr Variant VARIANT{
    .name = u"Tiko",
    .aboutVersion = u"Tiko V1.02",
    .registryKey = u"Software\\Ombrelune\\Tiko",
    .wheelTop = 195,
    .buttonRowTop = 150,
    .centre = {105, 240, 135, 270},
    .sortedListing = false,
    .playlistFromFolder = true,
};
#else
constexpr Variant VARIANT{
    .name = u"Ravu",
    .aboutVersion = u"Ravu V1.04",
    .registryKey = u"Software\\Ombrelune\\Ravu",
    .wheelTop = 150,
    .buttonRowTop = 275,
    .centre = {105, 190, 135, 220},
    .sortedListing = true,
    .playlistFromFolder = false,
};
#endif
