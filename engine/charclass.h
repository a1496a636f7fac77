// Whole-line character class tests for the line checks: does every byte of
// p[0..n) belong to the format's alphabet? Sixteen bytes at a time where the
// processor has SSE2 (every x86-64 does), one at a time otherwise.
#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace charclass {

inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }

inline bool uuChar(unsigned char c) { return c >= 32 && c <= 96; }
inline bool xxChar(unsigned char c) {
  return c == '+' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool base64Char(unsigned char c) {
  return c == '+' || (c >= '/' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

#if defined(__SSE2__)
// Signed byte compares: bytes from 128 up are negative and so fall outside
// every range below, as they must.
inline __m128i inRange(__m128i x, char lo, char hi) {
  return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                       _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
}
inline __m128i letters(__m128i x) { return inRange(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z'); }
inline bool allSet(__m128i m) { return _mm_movemask_epi8(m) == 0xFFFF; }
inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

#if defined(__SSE2__)
inline __m128i uuMask(__m128i x) { return inRange(x, 32, 96); }
inline __m128i xxMask(__m128i x) {
  return _mm_or_si128(_mm_or_si128(letters(x), inRange(x, '0', '9')),
                      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('+')), _mm_cmpeq_epi8(x, _mm_set1_epi8('-'))));
}
inline __m128i base64Mask(__m128i x) {
  return _mm_or_si128(_mm_or_si128(letters(x), inRange(x, '/', '9')), _mm_cmpeq_epi8(x, _mm_set1_epi8('+')));
}
inline __m128i lineEndMask(__m128i x) {
  return _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n')));
}
#endif

// True when every byte of p[0..n) passes the test. A line of 16 bytes or
// more is taken in blocks of 16, the last block overlapping the one before
// it, so no byte outside p[0..n) is read.
template <bool (*One)(unsigned char)
#if defined(__SSE2__)
          ,
          __m128i (*Block)(__m128i)
#endif
          >
inline bool all(const char* p, int n) {
#if defined(__SSE2__)
  if (n >= 16) {
    int i = 0;
    for (; i + 16 <= n; i += 16)
      if (!allSet(Block(load(p + i)))) return false;
    return i == n || allSet(Block(load(p + n - 16)));
  }
#endif
  for (int i = 0; i < n; ++i)
    if (!One(uc(p[i]))) return false;
  return true;
}

inline bool lineEnd(unsigned char c) { return c == '\r' || c == '\n'; }
inline bool notLineEnd(unsigned char c) { return !lineEnd(c); }

#if defined(__SSE2__)
inline __m128i notLineEndMask(__m128i x) { return _mm_xor_si128(lineEndMask(x), _mm_set1_epi8(-1)); }
inline bool allUU(const char* p, int n) { return all<uuChar, uuMask>(p, n); }
inline bool allXX(const char* p, int n) { return all<xxChar, xxMask>(p, n); }
inline bool allBase64(const char* p, int n) { return all<base64Char, base64Mask>(p, n); }
inline bool noLineEnd(const char* p, int n) { return all<notLineEnd, notLineEndMask>(p, n); }
#else
inline bool allUU(const char* p, int n) { return all<uuChar>(p, n); }
inline bool allXX(const char* p, int n) { return all<xxChar>(p, n); }
inline bool allBase64(const char* p, int n) { return all<base64Char>(p, n); }
inline bool noLineEnd(const char* p, int n) { return all<notLineEnd>(p, n); }
#endif

// strstr(s, "BOUNDARY") != nullptr, for the UU test's look at every line:
// the general search costs more than the rest of that test together.
// `len` is strlen(s), when the caller knows it already.
inline bool containsBoundary(const char* s, size_t len) {
  static const char word[] = "BOUNDARY";
  if (len < 8) return false;
  size_t i = 0;
#if defined(__SSE2__)
  // Candidates are positions holding "BO"; both loads stay within s[0..len).
  for (; i + 17 <= len; i += 16) {
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpeq_epi8(load(s + i), _mm_set1_epi8('B')), _mm_cmpeq_epi8(load(s + i + 1), _mm_set1_epi8('O')))));
    while (m) {
      const size_t pos = i + static_cast<size_t>(__builtin_ctz(m));
      if (pos + 8 <= len && std::memcmp(s + pos, word, 8) == 0) return true;
      m &= m - 1;
    }
  }
#endif
  for (; i + 8 <= len; ++i)
    if (s[i] == 'B' && std::memcmp(s + i, word, 8) == 0) return true;
  return false;
}

inline bool containsBoundary(const char* s) { return containsBoundary(s, std::strlen(s)); }

// allUU(s, n) && !containsBoundary(s, len) for n <= len = strlen(s), in one
// pass over the line instead of two.
inline bool uuWithoutBoundary(const char* s, int n, size_t len) {
  if (n < 0) n = 0;
#if defined(__SSE2__)
  if (len >= 17) {
    // Each block looks at 16 positions for the alphabet (those before n)
    // and for "BO"; the second load ends at the NUL at the latest.
    auto block = [&](size_t i) {
      const __m128i x = load(s + i);
      const long left = static_cast<long>(n) - static_cast<long>(i);
      if (left > 0) {
        const unsigned want = left >= 16 ? 0xFFFFu : (1u << left) - 1;
        if (~static_cast<unsigned>(_mm_movemask_epi8(uuMask(x))) & want) return false;
      }
      unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('B')), _mm_cmpeq_epi8(load(s + i + 1), _mm_set1_epi8('O')))));
      while (m) {
        const size_t pos = i + static_cast<size_t>(__builtin_ctz(m));
        if (pos + 8 <= len && std::memcmp(s + pos, "BOUNDARY", 8) == 0) return false;
        m &= m - 1;
      }
      return true;
    };
    size_t i = 0;
    for (; i + 17 <= len; i += 16)
      if (!block(i)) return false;
    // The last positions as a block overlapping the one before.
    if (i < len - 1 && !block(len - 17)) return false;
    // Positions behind the blocks, for a length beyond the text.
    for (size_t k = len - 1; k < static_cast<size_t>(n); ++k)
      if (!uuChar(uc(s[k]))) return false;
    return true;
  }
#endif
  for (int k = 0; k < n; ++k)
    if (!uuChar(uc(s[k]))) return false;
  for (size_t i = 0; i + 8 <= len; ++i)
    if (s[i] == 'B' && std::memcmp(s + i, "BOUNDARY", 8) == 0) return false;
  return true;
}

// The first place in s[0..len) where `word` (wlen bytes, at least 2) starts,
// or len when it is not there: strstr for the scanner's look at every line,
// with the candidates found 16 at a time by the word's first two bytes.
inline size_t find(const char* s, size_t len, const char* word, size_t wlen) {
  if (len < wlen) return len;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i a = _mm_set1_epi8(word[0]), b = _mm_set1_epi8(word[1]);
  // Both loads stay within s[0..len).
  for (; i + 17 <= len; i += 16) {
    unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(load(s + i), a), _mm_cmpeq_epi8(load(s + i + 1), b))));
    while (m) {
      const size_t pos = i + static_cast<size_t>(__builtin_ctz(m));
      if (pos + wlen <= len && std::memcmp(s + pos, word, wlen) == 0) return pos;
      m &= m - 1;
    }
  }
#endif
  for (; i + wlen <= len; ++i)
    if (s[i] == word[0] && std::memcmp(s + i, word, wlen) == 0) return i;
  return len;
}

// False only for a line that cannot be a short UU line (one that lost its
// trailing blanks): every character of such a line but perhaps its last is
// a UU character, and a line longer than `maxText` (or cut) is text. `text`
// and `cut` are what readLine measured; like the line tests, the text ends
// at a NUL.
inline bool mayBeShortUU(const char* buf, int text, bool cut, int maxText) {
  if (cut || text > maxText) return false;
  size_t n = std::strlen(buf);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) --n;
  return n < 2 || allUU(buf, static_cast<int>(n - 1));
}

}  // namespace charclass
