// Character tables and the group decoders: four characters of six bits each
// become three bytes of output.
#include <cstring>

#include "decoder.h"
#include "groups.h"

// Fills the lookup tables that turn uuencode and xxencode characters into six-bit values, and
// decodes one group at a time to a stream. The three group decoders each build up to three bytes
// in a local buffer and share toFile for the write and its error result.
signed char UUTable[256];
signed char table[128];
signed char XXCheckTable[256];
const char set[65] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

#define B64_ROW_ZERO16 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
// Characters outside the alphabet hold 0, the same as 'A', so a 0 here does not show that a
// character is valid.
const signed char ascii_to_base64[128] = {
    B64_ROW_ZERO16,
    B64_ROW_ZERO16,
    // ' ' .. '/': '+' is 62, '/' is 63
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 63,
    // '0' .. '?'
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 0, 0, 0, 0, 0, 0,
    // '@' .. 'O'
    0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
    // 'P' .. '_'
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0, 0, 0, 0, 0,
    // '`' .. 'o'
    0, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    // 'p' .. DEL
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 0, 0, 0, 0, 0,
};
#undef B64_ROW_ZERO16

void initUUTable() {
  // The mask folds the range: space (32) gives 0, and so does '`', as 96 - 32 = 64 and 64 & 63 =
  // 0.
  for (int j = 0; j < 256; ++j) UUTable[j] = static_cast<signed char>((j - 32) & 63);
}

void initXXTable() {
  std::memset(table, 0, sizeof table);
  for (int i = 0; i < 64; ++i) table[set[i] & 127] = static_cast<signed char>(i);
  for (int i = 0; set[i]; ++i) XXCheckTable[static_cast<unsigned char>(set[i])] = 1;
}

void initTables() {
  initUUTable();
  initXXTable();
}

int toFile(const char* outc, FILE* f, int n) {
  const int k = n > 3 ? 3 : n;
  // A count of zero or less writes nothing, yet the stream's error flag is still tested, so an
  // earlier failed write also gives 17.
  if (k > 0) std::fwrite(outc, static_cast<size_t>(k), 1, f);
  return std::ferror(f) ? 17 : 0;
}

int outdec(const char* p, FILE* f, int n) {
  unsigned char outc[3];
  groups::put24(outc, groups::uu(p));
  return toFile(reinterpret_cast<const char*>(outc), f, n);
}

int xxoutdec(const char* p, FILE* f, int n) {
  unsigned char outc[3];
  groups::put24(outc, groups::xx(p));
  return toFile(reinterpret_cast<const char*>(outc), f, n);
}

int mimeOutDec(const char* s, FILE* f, int n) {
  unsigned char outc[3];
  const int k = groups::mime(s, n, outc);
  return toFile(reinterpret_cast<const char*>(outc), f, k);
}
