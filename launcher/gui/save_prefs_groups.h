// The save steps of "savePrefs" in an interactive run: general preferences, window places, hotkeys and named
// commands, display colours and plug-in preferences, each reported as it goes.
#pragma once

// Lets "savePrefs" save every group of an interactive run.
void installSavePrefsGroups();
