// The settings file vyk4win.ini: the start-up and default output directories,
// the engine switches and the overwrite mode.
#pragma once

// Directories as long as this platform's paths.
constexpr int DefPathSize = 4096;
extern char DefInputPath[DefPathSize];
extern char DefOutputPath[DefPathSize];

// The file the settings are read from and written to, as handed to the
// profile functions: "vyk4win.ini" by default (placed where profile.h says);
// a path holding a '/' is used as it is.
extern const char* iniFileName;

// Reads every entry; answers the length of the "First Exec" value minus one
// (0 means a first run).
int LoadINI();
// The directory of the settings that LoadINI refused because it is longer
// than DefPathSize - 1 bytes ("Input" or "Output"), or null. A refused
// directory is not used, never cut into another path, and SaveINI leaves
// it in the file as it is.
const char* RefusedDirectory();
// Writes every entry.
// Answers false when the settings file could not be written (it is then
// left as it was).
bool SaveINI();
