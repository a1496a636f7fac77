// The "PROGMAN" service: program groups and items in the command language of
// the old program manager, kept as the desktop's own menu files. A group is a
// submenu (a .directory file and a .menu file merged into the applications
// menu), an item a .desktop entry listed in that submenu.
#pragma once

#include <string>
#include <vector>

#include "ddeml.h"

// The service to register under "PROGMAN"; it answers the topic "PROGMAN".
DdeService ProgManService();

// Where the menu files go: $XDG_DATA_HOME/applications,
// $XDG_DATA_HOME/desktop-directories and
// $XDG_CONFIG_HOME/menus/applications-merged, with the defaults
// ~/.local/share and ~/.config when the variables are unset or not absolute.
// False when there is no home to put them in.
struct ProgManDirs {
  std::string applications;
  std::string directories;
  std::string menus;
};
bool progManDirs(ProgManDirs& dirs);

// The desktop entry the applications menu takes for the desktop file id
// `id` ("name.desktop"): the first file of that name in the applications
// directory of $XDG_DATA_HOME or of one of $XDG_DATA_DIRS, when it is an
// application the menu shows. Empty when there is none.
std::string installedDesktopEntry(const std::string& id);

// The program the Exec key of a desktop entry starts (its first word, as
// written), or empty.
std::string desktopEntryProgram(const std::string& path);

// Splits a command line into words as an Exec key does: blanks separate
// words, double quotes group them, and inside quotes a backslash takes the
// next character as it is. False for an unbalanced quote.
bool splitCommandLine(const std::string& line, std::vector<std::string>& words);

// A command line of the one word `word`, quoted when it holds a blank, a
// quote or a backslash, so that splitCommandLine gives it back whole.
std::string commandLineWord(const std::string& word);
