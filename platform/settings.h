// The settings file vyk4win.ini: the start-up and default output directories,
// the engine switches and the overwrite mode.
#pragma once

extern char DefInputPath[128];
extern char DefOutputPath[128];

// The file the settings are read from and written to, as handed to the
// profile functions: "vyk4win.ini" by default (placed where profile.h says);
// a path holding a '/' is used as it is.
extern const char* iniFileName;

// Reads every entry; answers the length of the "First Exec" value minus one
// (0 means a first run).
int LoadINI();
// Writes every entry.
// Answers false when the settings file could not be written (it is then
// left as it was).
bool SaveINI();
