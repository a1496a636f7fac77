// Private profile files: "[section]" headers and "key=value" lines.
#pragma once

#include <string>

// Where a profile file named `file` lives: a name with a '/' is used as it
// is; a bare name is $VYK_INI when that is set, else placed in
// $XDG_CONFIG_HOME (default ~/.config).
std::string profilePath(const char* file);

// Copies the value of `key` in `section` (both matched without regard to
// case) into `ret`, cut to size - 1 characters, or `def` when the file,
// section or key is missing. Answers the number of characters copied.
int GetPrivateProfileString(const char* section, const char* key, const char* def, char* ret, int size,
                            const char* file);

// Sets `key` in `section` to `value`, creating file, section and key as
// needed and keeping every other line as it was. The file is replaced
// atomically. Answers false when it could not be written.
// As on Windows, a null `value` removes the key and a null `key` the whole
// section. A name or value that would not read back as written (a line
// break anywhere, '=' in a key, ']' in a section) is refused: false, and the
// file is left alone.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);
