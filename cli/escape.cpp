/*
 * Walks the text one character at a time, copying printable ones unchanged and writing the others
 * byte by byte in hex.
 */
#include "escape.h"

#include <cstdio>
#include <cstring>

#include "engine/check.h"

std::string escaped(const char* s, bool quoted) {
  std::string r;
  const size_t n = std::strlen(s);
  const bool utf8 = validUtf8(s);
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t k = 0, step = 0; k < n; k += step) {
    // `step` receives the character's byte length, so U+0085 in UTF-8 becomes \xc2\x85.
    const bool control = controlCharacter(p + k, n - k, utf8, step);
    if (control || (quoted && (p[k] == '"' || p[k] == '\\'))) {
      for (size_t b = 0; b < step; ++b) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02x", p[k + b]);
        r += esc;
      }
    } else {
      r.append(s + k, step);
    }
  }
  return r;
}
