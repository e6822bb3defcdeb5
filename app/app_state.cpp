// The one program-wide state record.
#include "app/app_state.h"

#include "app/variant.h"
#include "platform/window.h"

namespace {

AppState startState() {
    AppState state;
    state.titleText.assign(VARIANT.name);
    return state;
}

}  // namespace

AppState appState = startState();

void resetAppState() {
    // A run that ended without the ordered quit still holds its pictures; the platform's own
    // reset takes back the fonts, brushes and contexts.
    releaseSkinPictures(appState.skin);
    delete[] appState.playlist.order;
    appState = startState();
}

bool showsNowPlaying() {
    return appState.screen == SCREEN_PLAYING || appState.screen == SCREEN_VOLUME || appState.screen == SCREEN_SEEK;
}

platform::Window* paneWindow(PaneId pane) {
    if (!appState.mainWindow) return nullptr;
    return platform::findChildWindow(appState.mainWindow, pane);
}
