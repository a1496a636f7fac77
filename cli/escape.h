// Text from input files and the file system shown on a terminal.
#pragma once

#include <string>

// `s` with every control character escaped as \xNN: C0 controls, DEL, and
// C1 controls (U+0080 to U+009F in text of UTF-8, the bytes 0x80 to 0x9F in
// text that is not), so that a name cannot send the terminal commands.
// With `quoted`, '"' and '\' are escaped too, for text shown in quotes.
std::string escaped(const char* s, bool quoted = false);
inline std::string escaped(const std::string& s, bool quoted = false) { return escaped(s.c_str(), quoted); }
