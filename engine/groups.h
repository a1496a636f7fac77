// One group of four characters to three bytes, for each format: shared by
// the group writers and by the section decoder's line loops.
#pragma once

#include "decoder.h"

namespace groups {

inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }

inline unsigned pack(unsigned v0, unsigned v1, unsigned v2, unsigned v3) {
  return (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
}

// The three bytes of a packed group, in order.
inline void put24(unsigned char* o, unsigned x) {
  o[0] = static_cast<unsigned char>(x >> 16);
  o[1] = static_cast<unsigned char>(x >> 8);
  o[2] = static_cast<unsigned char>(x);
}

inline unsigned uu(const char* p) {
  return pack(UUTable[uc(p[0])], UUTable[uc(p[1])], UUTable[uc(p[2])], UUTable[uc(p[3])]);
}

inline unsigned xx(const char* p) {
  return pack(table[uc(p[0]) & 127], table[uc(p[1]) & 127], table[uc(p[2]) & 127], table[uc(p[3]) & 127]);
}

// The base64 group at s, of which n characters (up to four) belong to the
// line: pad characters and missing characters count 0 and write no byte.
// Writes three bytes to out and answers how many of them the group carries.
inline int mime(const char* s, int n, unsigned char* out) {
  unsigned v[4] = {0, 0, 0, 0};
  int d = 0;
  const int avail = n < 4 ? (n < 0 ? 0 : n) : 4;
  for (int i = 0; i < avail; ++i) {
    const unsigned char c = uc(s[i]);
    if (c == '=') continue;
    ++d;
    v[i] = c < 128 ? static_cast<unsigned>(ascii_to_base64[c]) : 0;
  }
  put24(out, pack(v[0], v[1], v[2], v[3]));
  return (6 * d) / 8;
}

}  // namespace groups
