#include "fastgroups.h"

#include <bit>
#include <cstring>

#include "charclass.h"
#include "groups.h"

#if defined(__x86_64__) || defined(__i386__)
#define VYK_X86 1
#include <immintrin.h>
#endif

namespace fastgroups {

namespace {

// The plain paths: one group at a time through the group decoders; UU,
// whose value is (c - 32) AND 63 for any byte, two groups at a time in a
// 64-bit word.
void plainUU(const char* p, size_t count, unsigned char* out) {
  size_t g = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; g + 2 <= count; g += 2) {
      std::uint64_t w;
      std::memcpy(&w, p + 4 * g, 8);
      // The top bit of every byte set first keeps the subtraction from
      // borrowing across bytes and leaves the low six bits as they are.
      w = ((w | 0x8080808080808080ull) - 0x2020202020202020ull) & 0x3f3f3f3f3f3f3f3full;
      // Byte k of each 32-bit half is value k of its group.
      w = ((w & 0x003f003f003f003full) << 6) | ((w >> 8) & 0x003f003f003f003full);
      w = ((w & 0x00000fff00000fffull) << 12) | ((w >> 16) & 0x00000fff00000fffull);
      // Both groups' six bytes in order and two spare ones, which the next
      // store overwrites or the room behind the groups takes.
      const std::uint64_t z = __builtin_bswap64(((w & 0xffffff) << 40) | ((w >> 32) << 16));
      std::memcpy(out + 3 * g, &z, 8);
    }
  }
  for (; g < count; ++g) groups::put24(out + 3 * g, groups::uu(p + 4 * g));
}
void plainXX(const char* p, size_t count, unsigned char* out) {
  for (size_t g = 0; g < count; ++g) groups::put24(out + 3 * g, groups::xx(p + 4 * g));
}
inline unsigned b64(char c) {
  const unsigned char u = groups::uc(c);
  return u < 128 ? static_cast<unsigned>(ascii_to_base64[u]) : 0;
}
void plainBase64(const char* p, size_t count, unsigned char* out) {
  for (size_t g = 0; g < count; ++g, p += 4)
    groups::put24(out + 3 * g, groups::pack(b64(p[0]), b64(p[1]), b64(p[2]), b64(p[3])));
}
size_t plainYencRun(const unsigned char* p, size_t n, unsigned char* out) {
  const void* eq = std::memchr(p, '=', n);
  const size_t run = eq ? static_cast<size_t>(static_cast<const unsigned char*>(eq) - p) : n;
  for (size_t k = 0; k < run; ++k) out[k] = static_cast<unsigned char>(p[k] - 42);
  return run;
}

// The line end and the first character of each line, the rest being the
// alphabet's to judge.
inline bool shapeHolds(const char* q, const LineShape& s) {
  if (s.first && q[0] != s.first) return false;
  return s.crlf ? q[s.text] == '\r' && q[s.text + 1] == '\n' : q[s.text] == '\n';
}

size_t plainShapedLines(Alphabet a, const char* p, size_t lines, const LineShape& s) {
  size_t k = 0;
  for (; k < lines; ++k, p += s.stride) {
    if (!shapeHolds(p, s)) break;
    const bool ok = a == Alphabet::UU   ? charclass::allUU(p, s.text) && !charclass::containsBoundary(p, s.text)
                    : a == Alphabet::XX ? charclass::allXX(p, s.text)
                                        : charclass::allBase64(p, s.text);
    if (!ok) break;
  }
  return k;
}

// Escapes one at a time from p[i], up to `end` at least (one past it
// when an escape stands last); o goes on. Answers where it stopped.
inline size_t yencEscapes(const unsigned char* p, size_t i, size_t end, size_t n, unsigned char*& o,
                          bool& damaged) {
  while (i < end) {
    if (p[i] != '=') {
      *o++ = static_cast<unsigned char>(p[i++] - 42);
    } else if (i + 1 >= n) {
      damaged = true;
      return n;
    } else {
      *o++ = static_cast<unsigned char>(p[i + 1] - 64 - 42);
      i += 2;
    }
  }
  return i;
}

size_t plainYencLine(const unsigned char* p, size_t n, unsigned char* out, bool& damaged) {
  unsigned char* o = out;
  for (size_t i = 0; i < n;) {
    const size_t run = plainYencRun(p + i, n - i, o);
    o += run;
    i += run;
    if (i < n) i = yencEscapes(p, i, i + 1, n, o, damaged);
  }
  return static_cast<size_t>(o - out);
}

using GroupDecoder = void (*)(const char*, size_t, unsigned char*);

// The lines through a line test and a group decoder of their own.
template <size_t (*Lines)(Alphabet, const char*, size_t, const LineShape&)>
size_t testThenDecode(Alphabet a, const char* p, size_t lines, const LineShape& s, size_t skip, size_t groups,
                      size_t advance, unsigned char* out, GroupDecoder decode) {
  const size_t k = Lines(a, p, lines, s);
  for (size_t i = 0; i < k; ++i, p += s.stride, out += advance) decode(p + skip, groups, out);
  return k;
}

size_t plainLineEnd(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i] != '\r' && p[i] != '\n') ++i;
  return i;
}

#ifdef VYK_X86

bool detectWide() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}
bool detectClmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}
bool detectAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool hasWide = detectWide();
const bool hasAvx2 = detectAvx2();
bool detectCompress() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
}
const bool hasCompress = detectCompress();
bool detectVbmi() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}
const bool hasVbmi = detectVbmi();
bool useVbmi = hasVbmi && hasAvx2 && hasWide;
bool useCompress = hasCompress && hasAvx2 && hasWide;
bool useAvx2 = hasAvx2 && hasWide;
const bool hasClmul = detectClmul();
bool useWide = hasWide;
bool useClmul = hasClmul;

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Signed compares: bytes from 128 up are negative and fall outside.
inline __m128i inRange(__m128i x, char lo, char hi) {
  return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                       _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
}
// Six-bit values of sixteen characters, one a byte.
inline __m128i uuValues(__m128i x) {
  return _mm_and_si128(_mm_sub_epi8(x, _mm_set1_epi8(32)), _mm_set1_epi8(63));
}
// Bytes outside the XX alphabet, by their low and high nibbles; from 128
// up (a high nibble of 8 or more) every byte is outside.
__attribute__((target("ssse3"))) inline __m128i xxOutside(__m128i lo, __m128i hi) {
  const __m128i members = _mm_setr_epi8(static_cast<char>(0xA8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                        static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                        static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                        static_cast<char>(0xF8), static_cast<char>(0xF0), 0x54, 0x50, 0x54, 0x50, 0x50);
  const __m128i bit = _mm_setr_epi8(0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, static_cast<char>(0x80), 0, 0, 0, 0, 0,
                                    0, 0, 0);
  return _mm_cmpeq_epi8(_mm_and_si128(_mm_shuffle_epi8(members, lo), _mm_shuffle_epi8(bit, hi)), _mm_setzero_si128());
}

__attribute__((target("ssse3"))) inline int outsideXX(const char* q) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i x = load(q);
  return _mm_movemask_epi8(xxOutside(_mm_and_si128(x, nibble), _mm_and_si128(_mm_srli_epi16(x, 4), nibble)));
}

__attribute__((target("ssse3"))) bool wideAllXX(const char* p, int n) {
  const auto outside = outsideXX;
  int i = 0;
  for (; i + 16 <= n; i += 16)
    if (outside(p + i)) return false;
  return i == n || !outside(p + n - 16);
}

// XX through nibble tables: the low nibble's table holds a bit for every
// high nibble that makes a letter of the alphabet with it; the high
// nibble's table the amount its letters stand above their values.
__attribute__((target("ssse3"))) inline __m128i xxValues(__m128i x) {
  // The XX table is looked up with the top bit dropped.
  x = _mm_and_si128(x, _mm_set1_epi8(0x7F));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i lo = _mm_and_si128(x, nibble);
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
  const __m128i outside = xxOutside(lo, hi);
  // '+' 43 stands for 0, '-' 45 for 1 (one less than its row says),
  // '0' for 2, 'A' for 12, 'a' for 38.
  const __m128i above = _mm_setr_epi8(0, 0, 43, 46, 53, 53, 59, 59, 0, 0, 0, 0, 0, 0, 0, 0);
  __m128i v = _mm_sub_epi8(x, _mm_shuffle_epi8(above, hi));
  v = _mm_add_epi8(v, _mm_cmpeq_epi8(x, _mm_set1_epi8('-')));
  return _mm_andnot_si128(outside, v);
}
// Bytes outside the base64 alphabet, as for XX: '/' where XX has '-'.
__attribute__((target("ssse3"))) inline __m128i base64Outside(__m128i lo, __m128i hi) {
  const __m128i members = _mm_setr_epi8(static_cast<char>(0xA8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                        static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                        static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                        static_cast<char>(0xF8), static_cast<char>(0xF0), 0x54, 0x50, 0x50, 0x50, 0x54);
  const __m128i bit = _mm_setr_epi8(0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, static_cast<char>(0x80), 0, 0, 0, 0, 0,
                                    0, 0, 0);
  return _mm_cmpeq_epi8(_mm_and_si128(_mm_shuffle_epi8(members, lo), _mm_shuffle_epi8(bit, hi)), _mm_setzero_si128());
}

__attribute__((target("ssse3"))) inline __m128i base64Values(__m128i x) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i lo = _mm_and_si128(x, nibble);
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
  // What each row adds to its letters: '+' 19, '/' 16 (its row's entry one
  // before), '0' 4, 'A' -65, 'a' -71.
  const __m128i add = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i row = _mm_add_epi8(hi, _mm_cmpeq_epi8(x, _mm_set1_epi8('/')));
  return _mm_andnot_si128(base64Outside(lo, hi), _mm_add_epi8(x, _mm_shuffle_epi8(add, row)));
}

__attribute__((target("ssse3"))) inline int outsideBase64(const char* q) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i x = load(q);
  return _mm_movemask_epi8(base64Outside(_mm_and_si128(x, nibble), _mm_and_si128(_mm_srli_epi16(x, 4), nibble)));
}

__attribute__((target("ssse3"))) bool wideAllBase64(const char* p, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16)
    if (outsideBase64(p + i)) return false;
  return i == n || !outsideBase64(p + n - 16);
}

// Sixteen values to four groups' twelve bytes, stored with four spare.
__attribute__((target("ssse3"))) inline void pack16(__m128i v, unsigned char* out) {
  // Pairs of values to twelve bits, pairs of those to twenty-four.
  const __m128i t = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
  const __m128i u = _mm_madd_epi16(t, _mm_set1_epi32(0x00011000));
  // Each 32-bit lane holds its group's bytes last to first.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(u, order));
}

template <__m128i (*Values)(__m128i), void (*Plain)(const char*, size_t, unsigned char*)>
__attribute__((target("ssse3"))) void wideGroups(const char* p, size_t count, unsigned char* out) {
  if (count < 4) {
    Plain(p, count, out);
    return;
  }
  size_t g = 0;
  for (; g + 4 <= count; g += 4) pack16(Values(load(p + 4 * g)), out + 3 * g);
  // The last groups as the last four, overlapping the block before: the
  // same bytes again where they overlap.
  if (g < count) {
    g = count - 4;
    pack16(Values(load(p + 4 * g)), out + 3 * g);
  }
}

size_t wideYencRun(const unsigned char* p, size_t n, unsigned char* out) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = load(p + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, _mm_set1_epi8(42)));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('='))));
    if (m) return i + static_cast<unsigned>(__builtin_ctz(m));
  }
  return i + plainYencRun(p + i, n - i, out + i);
}

// Bytes of x outside the alphabet, one bit each. The UU test looks at "BO"
// too: `next` is the block one byte further on.
template <Alphabet A>
__attribute__((target("ssse3"))) inline unsigned outsideBits(__m128i x, const char* next) {
  if constexpr (A == Alphabet::UU) {
    const unsigned bad = static_cast<unsigned>(_mm_movemask_epi8(inRange(x, 32, 96))) ^ 0xFFFFu;
    const unsigned bo = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('B')), _mm_cmpeq_epi8(load(next), _mm_set1_epi8('O')))));
    return bad | bo;
  } else {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i lo = _mm_and_si128(x, nibble);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
    return static_cast<unsigned>(
        _mm_movemask_epi8(A == Alphabet::XX ? xxOutside(lo, hi) : base64Outside(lo, hi)));
  }
}

// A text of 16 bytes or more, in blocks of 16, the last one overlapping the
// block before. A "BO" sends the UU line to the plain test, which looks
// for the whole word; "BO" alone is rare in a body.
template <Alphabet A>
__attribute__((target("ssse3"))) size_t wideShapedLines(const char* p, size_t lines, const LineShape& s) {
  const int n = s.text;
  size_t k = 0;
  for (; k < lines; ++k, p += s.stride) {
    if (!shapeHolds(p, s)) break;
    unsigned bad = 0;
    int i = 0;
    // For UU the block one byte on ends at the line end at the latest.
    for (; i + 16 <= n; i += 16) bad |= outsideBits<A>(load(p + i), p + i + 1);
    if (i < n) bad |= outsideBits<A>(load(p + n - 16), p + n - 15);
    if (bad) {
      if (A != Alphabet::UU || plainShapedLines(A, p, 1, s) == 0) break;
    }
  }
  return k;
}

// For each set of up to eight bytes to drop (a bit each), the places of the
// bytes kept, in order.
struct Compaction {
  alignas(16) unsigned char keep[256][16];
  Compaction() {
    for (int m = 0; m < 256; ++m) {
      int j = 0;
      for (int b = 0; b < 8; ++b)
        if (!((m >> b) & 1)) keep[m][j++] = static_cast<unsigned char>(b);
      for (; j < 16; ++j) keep[m][j] = 0x80;
    }
  }
};
const Compaction compaction;

// Sixteen bytes of a yEnc text from p[i], i + 16 <= n, that begin outside
// an escape: decoded with their escapes dropped, without a branch on where
// they stand. An escape in the last place is left for the next block; two
// escapes in a row (the second one escaped) go to the plain loop. Answers
// where the next block begins.
__attribute__((target("ssse3,popcnt"))) inline size_t yencBlock(const unsigned char* p, size_t i, size_t n,
                                                                 unsigned char*& o, bool& damaged) {
  const __m128i x = load(p + i);
  const __m128i eqv = _mm_cmpeq_epi8(x, _mm_set1_epi8('='));
  unsigned eq = static_cast<unsigned>(_mm_movemask_epi8(eqv));
  if (__builtin_expect((eq & (eq << 1)) != 0, 0)) return yencEscapes(p, i, i + 16, n, o, damaged);
  const unsigned last = eq >> 15;
  eq &= 0x7FFF;
  // Each byte 42 less, the byte behind an escape 64 less again.
  const __m128i w = _mm_sub_epi8(_mm_sub_epi8(x, _mm_set1_epi8(42)),
                                 _mm_and_si128(_mm_slli_si128(eqv, 1), _mm_set1_epi8(64)));
  const unsigned lo = eq & 0xFF, hi = eq >> 8;
  // Eight bytes a store, so that nothing is written behind out + i + 16.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o),
                   _mm_shuffle_epi8(w, _mm_load_si128(reinterpret_cast<const __m128i*>(compaction.keep[lo]))));
  o += 8 - std::popcount(lo);
  // Places 0x80 stay negative (a zero byte) with 8 added.
  const __m128i high = _mm_add_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(compaction.keep[hi])),
                                    _mm_set1_epi8(8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(w, high));
  o += 8 - last - static_cast<unsigned>(std::popcount(hi));
  return i + 16 - last;
}

__attribute__((target("ssse3,popcnt"))) size_t wideYencLine(const unsigned char* p, size_t n, unsigned char* out,
                                                             bool& damaged) {
  unsigned char* o = out;
  size_t i = 0;
  while (i + 16 <= n) i = yencBlock(p, i, n, o, damaged);
  if (i < n) yencEscapes(p, i, n, n, o, damaged);
  return static_cast<size_t>(o - out);
}

// The AVX2 paths: thirty-two characters a step, lanes of sixteen.
__attribute__((target("avx2"))) inline __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline __m256i broadcast(__m128i x) { return _mm256_broadcastsi128_si256(x); }

// Bytes outside the XX or base64 alphabet, as xxOutside and base64Outside.
template <Alphabet A>
__attribute__((target("avx2"))) inline __m256i outside32(__m256i x) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_and_si256(x, nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
  const __m128i members = A == Alphabet::XX
                              ? _mm_setr_epi8(static_cast<char>(0xA8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                              static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                              static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                              static_cast<char>(0xF8), static_cast<char>(0xF0), 0x54, 0x50, 0x54, 0x50,
                                              0x50)
                              : _mm_setr_epi8(static_cast<char>(0xA8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                              static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                              static_cast<char>(0xF8), static_cast<char>(0xF8), static_cast<char>(0xF8),
                                              static_cast<char>(0xF8), static_cast<char>(0xF0), 0x54, 0x50, 0x50, 0x50,
                                              0x54);
  const __m128i bit = _mm_setr_epi8(0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, static_cast<char>(0x80), 0, 0, 0, 0, 0,
                                    0, 0, 0);
  return _mm256_cmpeq_epi8(
      _mm256_and_si256(_mm256_shuffle_epi8(broadcast(members), lo), _mm256_shuffle_epi8(broadcast(bit), hi)),
      _mm256_setzero_si256());
}

// Thirty-two bytes of a line's text from q, one bit each where a byte is
// outside the alphabet; for UU a "BO" too (`q + 1` ends at the line end at
// the latest).
template <Alphabet A>
__attribute__((target("avx2"))) inline unsigned outside32Bits(const char* q) {
  const __m256i x = load32(q);
  if constexpr (A == Alphabet::UU) {
    const __m256i in = _mm256_and_si256(_mm256_cmpgt_epi8(x, _mm256_set1_epi8(31)),
                                        _mm256_cmpgt_epi8(_mm256_set1_epi8(97), x));
    const __m256i bo = _mm256_and_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('B')),
                                        _mm256_cmpeq_epi8(load32(q + 1), _mm256_set1_epi8('O')));
    return ~static_cast<unsigned>(_mm256_movemask_epi8(in)) | static_cast<unsigned>(_mm256_movemask_epi8(bo));
  } else {
    return static_cast<unsigned>(_mm256_movemask_epi8(outside32<A>(x)));
  }
}

// Six-bit values of thirty-two letters known to be the alphabet's.
template <Alphabet A>
__attribute__((target("avx2"))) inline __m256i values32(__m256i x) {
  if constexpr (A == Alphabet::UU) {
    return _mm256_and_si256(_mm256_sub_epi8(x, _mm256_set1_epi8(32)), _mm256_set1_epi8(63));
  } else if constexpr (A == Alphabet::XX) {
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
    const __m128i above = _mm_setr_epi8(0, 0, 43, 46, 53, 53, 59, 59, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i v = _mm256_sub_epi8(x, _mm256_shuffle_epi8(broadcast(above), hi));
    return _mm256_add_epi8(v, _mm256_cmpeq_epi8(x, _mm256_set1_epi8('-')));
  } else {
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
    const __m128i add = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i row = _mm256_add_epi8(hi, _mm256_cmpeq_epi8(x, _mm256_set1_epi8('/')));
    return _mm256_add_epi8(x, _mm256_shuffle_epi8(broadcast(add), row));
  }
}

// Eight groups' values to their twenty-four bytes, stored with four spare.
__attribute__((target("avx2"))) inline void pack32(__m256i v, unsigned char* out) {
  const __m256i t = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
  const __m256i u = _mm256_madd_epi16(t, _mm256_set1_epi32(0x00011000));
  const __m256i order =
      _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12,
                       -1, -1, -1, -1);
  const __m256i b = _mm256_shuffle_epi8(u, order);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(b));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(b, 1));
}

// A text of 32 bytes or more and 8 groups or more: each line tested and
// decoded in blocks of 32, the last block overlapping the one before.
template <Alphabet A>
__attribute__((target("avx2"))) size_t avx2ShapedDecode(const char* p, size_t lines, const LineShape& s, size_t skip,
                                                         size_t groups, size_t advance, unsigned char* out) {
  const int n = s.text;
  size_t k = 0;
  for (; k < lines; ++k, p += s.stride, out += advance) {
    if (!shapeHolds(p, s)) break;
    unsigned bad = 0;
    int i = 0;
    for (; i + 32 <= n; i += 32) bad |= outside32Bits<A>(p + i);
    if (i < n) bad |= outside32Bits<A>(p + n - 32);
    // A "BO" alone is rare in a body: the plain test looks for the word.
    if (bad && (A != Alphabet::UU || plainShapedLines(A, p, 1, s) == 0)) break;
    const char* g = p + skip;
    size_t j = 0;
    for (; j + 8 <= groups; j += 8) pack32(values32<A>(load32(g + 4 * j)), out + 3 * j);
    if (j < groups) pack32(values32<A>(load32(g + 4 * (groups - 8))), out + 3 * (groups - 8));
  }
  return k;
}

// Thirty-two bytes a step; the step that holds the line end decodes the
// bytes before it only. Every step is 32 bytes on, so that the next load
// waits for nothing: an escape in a step's last place marks the next
// step's first byte as escaped instead.
__attribute__((target("avx2,popcnt"))) bool avx2YencLineAt(const unsigned char* p, size_t avail, size_t limit,
                                                            unsigned char* out, size_t& text, size_t& produced,
                                                            bool& damaged) {
  unsigned char* o = out;
  const auto keep = [](unsigned m) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(compaction.keep[m]));
  };
  unsigned carry = 0;  // the step before ended in an escape
  for (size_t i = 0; i + 32 <= avail && i < limit; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i eqv = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('='));
    const unsigned ends = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r')), _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n')))));
    const unsigned len = ends ? static_cast<unsigned>(__builtin_ctz(ends)) : 32;
    // The text must end before the limit.
    if (ends && i + len >= limit) return false;
    const unsigned valid = len == 32 ? ~0u : (1u << len) - 1;
    const unsigned eqAll = static_cast<unsigned>(_mm256_movemask_epi8(eqv)) & valid;
    // An escaped escape, here or across the steps, is rare: the plain loop
    // takes the line.
    if ((eqAll & (eqAll << 1)) || (carry & eqAll)) return false;
    const unsigned eq = eqAll;
    // Each byte 42 less, the byte behind an escape 64 less again: the
    // escapes moved one place on, across the lanes and the steps.
    __m256i behind = _mm256_alignr_epi8(eqv, _mm256_permute2x128_si256(eqv, eqv, 0x08), 15);
    behind = _mm256_or_si256(behind, _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(carry * 0xFF))));
    const __m256i w = _mm256_sub_epi8(_mm256_sub_epi8(x, _mm256_set1_epi8(42)),
                                      _mm256_and_si256(behind, _mm256_set1_epi8(64)));
    // The bytes dropped: the escapes, and whatever stands from the line end.
    const unsigned drop = eq | ~valid;
    const __m128i lo = _mm256_castsi256_si128(w), hi = _mm256_extracti128_si256(w, 1);
    const __m128i eight = _mm_set1_epi8(8);
    const unsigned d0 = drop & 0xFF, d1 = (drop >> 8) & 0xFF, d2 = (drop >> 16) & 0xFF, d3 = drop >> 24;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(lo, keep(d0)));
    o += 8 - std::popcount(d0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(lo, _mm_add_epi8(keep(d1), eight)));
    o += 8 - std::popcount(d1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(hi, keep(d2)));
    o += 8 - std::popcount(d2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(hi, _mm_add_epi8(keep(d3), eight)));
    o += 8 - std::popcount(d3);
    if (len < 32) {
      text = i + len;
      produced = static_cast<size_t>(o - out);
      // The text ends in an escape: the bytes before it count.
      if (len == 0 ? carry : (eq >> (len - 1)) & 1) damaged = true;
      return true;
    }
    carry = eq >> 31;
  }
  return false;
}

// Sixty-four bytes a step where the processor compresses bytes (AVX-512
// VBMI2): the escapes and what stands from the line end are dropped in one
// instruction.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) bool avx512YencLineAt(
    const unsigned char* p, size_t avail, size_t limit, unsigned char* out, size_t& text, size_t& produced,
    bool& damaged) {
  unsigned char* o = out;
  std::uint64_t carry = 0;  // the step before ended in an escape
  for (size_t i = 0; i + 64 <= avail && i < limit; i += 64) {
    const __m512i x = _mm512_loadu_si512(p + i);
    const std::uint64_t eqAll = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('='));
    const std::uint64_t ends =
        _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r')) | _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n'));
    const unsigned len = ends ? static_cast<unsigned>(__builtin_ctzll(ends)) : 64;
    // The text must end before the limit.
    if (ends && i + len >= limit) return false;
    const std::uint64_t valid = len == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << len) - 1;
    const std::uint64_t eq = eqAll & valid;
    // An escaped escape, here or across the steps, is rare: the plain loop
    // takes the line.
    if ((eq & (eq << 1)) || (carry & eq)) return false;
    // Each byte 42 less, the byte behind an escape 64 less again.
    const __m512i v = _mm512_sub_epi8(x, _mm512_set1_epi8(42));
    const __m512i w = _mm512_mask_sub_epi8(v, (eq << 1) | carry, v, _mm512_set1_epi8(64));
    const std::uint64_t kept = ~eq & valid;
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, w));
    o += std::popcount(kept);
    if (len < 64) {
      text = i + len;
      produced = static_cast<size_t>(o - out);
      // The text ends in an escape: the bytes before it count.
      if (len == 0 ? carry != 0 : ((eq >> (len - 1)) & 1) != 0) damaged = true;
      return true;
    }
    carry = eq >> 63;
  }
  return false;
}

// Whole lines one behind the other, sixty-four bytes a step across their
// ends, where the processor compresses bytes: the line ends are dropped
// with the escapes, so that a line costs no call and no step of its own,
// and where the lines taken end is kept without a branch. What stops the
// pass is kept to the line it stands in: the lines before are taken, that
// one and those behind it are left to the line at a time paths, a damaged
// line (a text ending in an escape) too. A CR counts as a line end of its
// own, so that a CR LF ends a line and an empty one: the same bytes, and a
// CR's LF need not be at hand.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi,bmi2,lzcnt"))) YencLines avx512YencLines(
    const unsigned char* p, size_t avail, size_t limit, unsigned char* out, size_t space, size_t maxLines) {
  size_t taken = 0;               // the lines taken end here in p
  size_t produced = 0;            // and here in out
  size_t lines = 0;               // the line ends met
  std::uint64_t carryEscape = 0;  // the step before ended in an escape
  std::uint64_t carryStart = 1;   // a line begins with this step
  unsigned char* o = out;
  // The line that runs into a step, begun where the lines taken end, must
  // end before the limit: a line near it goes to the line rules.
  for (size_t i = 0; i + 64 <= avail && i + 64 - taken < limit && lines < maxLines &&
                     static_cast<size_t>(o - out) + 64 <= space;
       i += 64) {
    const __m512i x = _mm512_loadu_si512(p + i);
    const std::uint64_t eq = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('='));
    const std::uint64_t ends =
        _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r')) | _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n'));
    const std::uint64_t escaped = (eq << 1) | carryEscape;
    // An escaped escape or line end, and a line that may be a control line
    // ("=y").
    std::uint64_t stop = escaped & (eq | ends);
    for (std::uint64_t opens = ((ends << 1) | carryStart) & eq & ~stop; opens; opens &= opens - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(opens)) + 1;
      if (at >= avail || p[at] == 'y') stop |= opens & (~opens + 1);
    }
    const __m512i v = _mm512_sub_epi8(x, _mm512_set1_epi8(42));
    const __m512i w = _mm512_mask_sub_epi8(v, escaped, v, _mm512_set1_epi8(64));
    const std::uint64_t kept = ~(eq | ends);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, w));
    // The lines taken end behind the last line end, or before the line
    // that holds the first stop.
    const std::uint64_t upTo = stop ? ends & ((stop ^ (stop - 1)) >> 1) : ends;
    const unsigned s = 64 - static_cast<unsigned>(std::countl_zero(upTo));  // 0 for none
    const size_t here =
        static_cast<size_t>(o - out) + static_cast<size_t>(std::popcount(kept & _bzhi_u64(~0ull, s)));
    taken = upTo ? i + s : taken;
    produced = upTo ? here : produced;
    lines += static_cast<size_t>(std::popcount(upTo));
    if (stop) break;
    o += std::popcount(kept);
    carryEscape = eq >> 63;
    carryStart = ends >> 63;
  }
  return YencLines{taken, produced, lines};
}

inline std::uint64_t lowBits(size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// The characters of the text at p (`textMask` says which, at most 64)
// outside the alphabet, a bit each; for UU every "BO" too.
template <Alphabet A>
__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"))) inline std::uint64_t avx512Outside(
    const char* p, std::uint64_t textMask) {
  const __m512i x = _mm512_maskz_loadu_epi8(textMask, p);
  if constexpr (A == Alphabet::UU) {
    const std::uint64_t in =
        _mm512_cmpgt_epi8_mask(x, _mm512_set1_epi8(31)) & _mm512_cmplt_epi8_mask(x, _mm512_set1_epi8(97));
    const std::uint64_t bo =
        _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('B')) & (_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('O')) >> 1);
    return (~in & textMask) | bo;
  } else {
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i lo = _mm512_and_si512(x, nibble);
    const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(x, 4), nibble);
    const __m512i members =
        A == Alphabet::XX
            ? _mm512_set4_epi32(0x50505450, 0x54F0F8F8, static_cast<int>(0xF8F8F8F8), static_cast<int>(0xF8F8F8A8))
            : _mm512_set4_epi32(0x54505050, 0x54F0F8F8, static_cast<int>(0xF8F8F8F8), static_cast<int>(0xF8F8F8A8));
    const __m512i bit = _mm512_set4_epi32(0, 0, static_cast<int>(0x80402010), 0x08040201);
    return _mm512_testn_epi8_mask(_mm512_shuffle_epi8(members, lo), _mm512_shuffle_epi8(bit, hi)) & textMask;
  }
}

// wideShapedLines for a text of at most 64 bytes, one load a line.
template <Alphabet A>
__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"))) size_t avx512ShapedLines(const char* p, size_t lines,
                                                                                       const LineShape& s) {
  const std::uint64_t textMask = lowBits(static_cast<size_t>(s.text));
  size_t k = 0;
  for (; k < lines; ++k, p += s.stride) {
    if (!shapeHolds(p, s)) break;
    if (avx512Outside<A>(p, textMask) && (A != Alphabet::UU || plainShapedLines(A, p, 1, s) == 0)) break;
  }
  return k;
}

// Lines of at most 64 characters where the processor has AVX-512 VBMI: a
// line's text in one masked load, its groups in another, their bytes put
// in order by one permutation and stored under a mask, nothing behind them.
template <Alphabet A>
__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"))) size_t avx512ShapedDecode(
    const char* p, size_t lines, const LineShape& s, size_t skip, size_t groups, size_t advance, unsigned char* out) {
  const std::uint64_t textMask = lowBits(static_cast<size_t>(s.text));
  const std::uint64_t groupMask = lowBits(4 * groups);
  const std::uint64_t byteMask = lowBits(3 * groups);
  // Byte k of the output is byte 2 - k % 3 of group k / 3's 32-bit lane.
  alignas(64) unsigned char order[64];
  for (int k = 0; k < 64; ++k) order[k] = static_cast<unsigned char>(k < 48 ? 4 * (k / 3) + 2 - k % 3 : 0);
  const __m512i permute = _mm512_load_si512(order);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  size_t k = 0;
  for (; k < lines; ++k, p += s.stride, out += advance) {
    if (!shapeHolds(p, s)) break;
    // A "BO" alone is rare in a body: the plain test looks for the word.
    if (avx512Outside<A>(p, textMask) && (A != Alphabet::UU || plainShapedLines(A, p, 1, s) == 0)) break;
    const __m512i g = _mm512_maskz_loadu_epi8(groupMask, p + skip);
    __m512i v;
    if constexpr (A == Alphabet::UU) {
      v = _mm512_and_si512(_mm512_sub_epi8(g, _mm512_set1_epi8(32)), _mm512_set1_epi8(63));
    } else if constexpr (A == Alphabet::XX) {
      const __m512i gh = _mm512_and_si512(_mm512_srli_epi16(g, 4), nibble);
      const __m512i above = _mm512_set4_epi32(0, 0, 0x3B3B3535, 0x2E2B0000);
      v = _mm512_sub_epi8(g, _mm512_shuffle_epi8(above, gh));
      v = _mm512_mask_sub_epi8(v, _mm512_cmpeq_epi8_mask(g, _mm512_set1_epi8('-')), v, _mm512_set1_epi8(1));
    } else {
      const __m512i gh = _mm512_and_si512(_mm512_srli_epi16(g, 4), nibble);
      const __m512i add = _mm512_set4_epi32(0, 0, static_cast<int>(0xB9B9BFBF), 0x04131000);
      const __m512i row =
          _mm512_mask_sub_epi8(gh, _mm512_cmpeq_epi8_mask(g, _mm512_set1_epi8('/')), gh, _mm512_set1_epi8(1));
      v = _mm512_add_epi8(g, _mm512_shuffle_epi8(add, row));
    }
    const __m512i t = _mm512_maddubs_epi16(v, _mm512_set1_epi32(0x01400140));
    const __m512i u = _mm512_madd_epi16(t, _mm512_set1_epi32(0x00011000));
    _mm512_mask_storeu_epi8(out, byteMask, _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, permute, u));
  }
  return k;
}

size_t wideLineEnd(const char* p, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = load(p + i);
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n')))));
    if (m) return i + static_cast<unsigned>(__builtin_ctz(m));
  }
  return i + plainLineEnd(p + i, n - i);
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse2"))) inline std::uint32_t clmulFinish(__m128i x1, __m128i x2, __m128i x3,
                                                                         __m128i x4, const unsigned char* p,
                                                                         size_t n);

// Folding by carry-less multiplication (Intel's method for the reflected
// CRC-32 polynomial 0x104C11DB7): four 128-bit lanes folded 64 bytes ahead,
// then into one lane, then reduced to 64 and to 32 bits.
__attribute__((target("pclmul,sse2"))) std::uint32_t clmulCrc(std::uint32_t crc, const unsigned char* p, size_t n) {
  // x^(512+32), x^(512-32) mod P, for 64-byte steps; x^(128+32), x^(128-32)
  // for 16-byte steps; x^64 for the step to 64 bits; P and its Barrett
  // quotient. All bit-reflected.
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x1 = fold(x1, k1k2, load(p));
    x2 = fold(x2, k1k2, load(p + 16));
    x3 = fold(x3, k1k2, load(p + 32));
    x4 = fold(x4, k1k2, load(p + 48));
  }
  return clmulFinish(x1, x2, x3, x4, p, n);
}

// The four lanes of the last 64 bytes folded into one, the 16-byte steps
// left (n < 64) and the reductions to 32 bits.
__attribute__((target("pclmul,sse2"))) inline std::uint32_t clmulFinish(__m128i x1, __m128i x2, __m128i x3,
                                                                         __m128i x4, const unsigned char* p,
                                                                         size_t n) {
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = fold(x1, k3k4, load(p));
  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
  // Barrett reduction to 32 bits.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  x = _mm_xor_si128(x, t);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

// The same with VPCLMULQDQ on 512-bit registers: sixteen 128-bit lanes
// folded 256 bytes ahead (x^(2048+32), x^(2048-32) mod P), then into the
// four lanes of the last 64 bytes. n >= 256.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) inline __m512i fold512(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                   0x96);
}
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) std::uint32_t vclmulCrc(std::uint32_t crc,
                                                                                  const unsigned char* p, size_t n) {
  const __m512i k256 = _mm512_set_epi64(0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430,
                                        0x011542778a, 0x01322d1430, 0x011542778a);
  const __m512i k64 = _mm512_set_epi64(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596,
                                       0x0154442bd4, 0x01c6e41596, 0x0154442bd4);
  __m512i a0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i a1 = _mm512_loadu_si512(p + 64), a2 = _mm512_loadu_si512(p + 128), a3 = _mm512_loadu_si512(p + 192);
  p += 256;
  n -= 256;
  for (; n >= 256; p += 256, n -= 256) {
    a0 = fold512(a0, k256, _mm512_loadu_si512(p));
    a1 = fold512(a1, k256, _mm512_loadu_si512(p + 64));
    a2 = fold512(a2, k256, _mm512_loadu_si512(p + 128));
    a3 = fold512(a3, k256, _mm512_loadu_si512(p + 192));
  }
  a1 = fold512(a0, k64, a1);
  a2 = fold512(a1, k64, a2);
  a3 = fold512(a2, k64, a3);
  for (; n >= 64; p += 64, n -= 64) a3 = fold512(a3, k64, _mm512_loadu_si512(p));
  alignas(64) unsigned char lanes[64];
  _mm512_store_si512(lanes, a3);
  return clmulFinish(load(lanes), load(lanes + 16), load(lanes + 32), load(lanes + 48), p, n);
}

bool detectVclmul() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") && hasClmul;
}
const bool hasVclmul = detectVclmul();
bool useVclmul = hasVclmul;

#endif  // VYK_X86

}  // namespace

#ifdef VYK_X86
void uu(const char* p, size_t count, unsigned char* out) {
  if (useWide) wideGroups<uuValues, plainUU>(p, count, out);
  else plainUU(p, count, out);
}
void xx(const char* p, size_t count, unsigned char* out) {
  if (useWide) wideGroups<xxValues, plainXX>(p, count, out);
  else plainXX(p, count, out);
}
void base64(const char* p, size_t count, unsigned char* out) {
  if (useWide) wideGroups<base64Values, plainBase64>(p, count, out);
  else plainBase64(p, count, out);
}
bool allXX(const char* p, int n) { return useWide && n >= 16 ? wideAllXX(p, n) : charclass::allXX(p, n); }
bool allBase64(const char* p, int n) {
  return useWide && n >= 16 ? wideAllBase64(p, n) : charclass::allBase64(p, n);
}
size_t shapedLines(Alphabet a, const char* p, size_t lines, const LineShape& shape) {
  if (!useWide || shape.text < 16) return plainShapedLines(a, p, lines, shape);
  if (useVbmi && shape.text <= 64) {
    switch (a) {
      case Alphabet::UU:
        return avx512ShapedLines<Alphabet::UU>(p, lines, shape);
      case Alphabet::XX:
        return avx512ShapedLines<Alphabet::XX>(p, lines, shape);
      case Alphabet::Base64:
        return avx512ShapedLines<Alphabet::Base64>(p, lines, shape);
    }
  }
  switch (a) {
    case Alphabet::UU:
      return wideShapedLines<Alphabet::UU>(p, lines, shape);
    case Alphabet::XX:
      return wideShapedLines<Alphabet::XX>(p, lines, shape);
    case Alphabet::Base64:
      break;
  }
  return wideShapedLines<Alphabet::Base64>(p, lines, shape);
}
size_t shapedDecode(Alphabet a, const char* p, size_t lines, const LineShape& s, size_t skip, size_t groups,
                    size_t advance, unsigned char* out) {
  // Every group lies within the line's text.
  if (useVbmi && s.text <= 64 && skip + 4 * groups <= 64) {
    switch (a) {
      case Alphabet::UU:
        return avx512ShapedDecode<Alphabet::UU>(p, lines, s, skip, groups, advance, out);
      case Alphabet::XX:
        return avx512ShapedDecode<Alphabet::XX>(p, lines, s, skip, groups, advance, out);
      case Alphabet::Base64:
        return avx512ShapedDecode<Alphabet::Base64>(p, lines, s, skip, groups, advance, out);
    }
  }
  if (useAvx2 && s.text >= 32 && groups >= 8) {
    switch (a) {
      case Alphabet::UU:
        return avx2ShapedDecode<Alphabet::UU>(p, lines, s, skip, groups, advance, out);
      case Alphabet::XX:
        return avx2ShapedDecode<Alphabet::XX>(p, lines, s, skip, groups, advance, out);
      case Alphabet::Base64:
        return avx2ShapedDecode<Alphabet::Base64>(p, lines, s, skip, groups, advance, out);
    }
  }
  const GroupDecoder decode = a == Alphabet::UU ? uu : a == Alphabet::XX ? xx : base64;
  return testThenDecode<shapedLines>(a, p, lines, s, skip, groups, advance, out, decode);
}
size_t lineEnd(const char* p, size_t n) { return useWide ? wideLineEnd(p, n) : plainLineEnd(p, n); }
bool yencLineAt(const unsigned char* p, size_t avail, size_t limit, unsigned char* out, size_t& text,
                size_t& produced, bool& damaged) {
  if (useCompress) return avx512YencLineAt(p, avail, limit, out, text, produced, damaged);
  return useAvx2 && avx2YencLineAt(p, avail, limit, out, text, produced, damaged);
}
YencLines yencLines(const unsigned char* p, size_t avail, size_t limit, unsigned char* out, size_t space,
                    size_t maxLines) {
  return useCompress ? avx512YencLines(p, avail, limit, out, space, maxLines) : YencLines{};
}
size_t yencLine(const unsigned char* p, size_t n, unsigned char* out, bool& damaged) {
  return useWide ? wideYencLine(p, n, out, damaged) : plainYencLine(p, n, out, damaged);
}
size_t yencRun(const unsigned char* p, size_t n, unsigned char* out) {
  return useWide ? wideYencRun(p, n, out) : plainYencRun(p, n, out);
}
size_t crc32Wide(std::uint32_t& state, const unsigned char* p, size_t n) {
  if (!useClmul || n < 64) return 0;
  const size_t take = n & ~size_t{15};
  state = useVclmul && take >= 256 ? vclmulCrc(state, p, take) : clmulCrc(state, p, take);
  return take;
}
bool wide() { return useWide; }
void setWidth(int level) {
  useWide = level >= 1 && hasWide;
  useClmul = level >= 1 && hasClmul;
  useAvx2 = level >= 2 && hasAvx2 && hasWide;
  useCompress = level >= 3 && hasCompress && hasAvx2 && hasWide;
  useVbmi = level >= 3 && hasVbmi && hasAvx2 && hasWide;
  useVclmul = level >= 3 && hasVclmul;
}
void setWide(bool on) { setWidth(on ? 3 : 0); }
int widest() {
  if (!hasWide) return 0;
  if (!hasAvx2) return 1;
  return hasCompress || hasVbmi || hasVclmul ? 3 : 2;
}
#else
void uu(const char* p, size_t count, unsigned char* out) { plainUU(p, count, out); }
void xx(const char* p, size_t count, unsigned char* out) { plainXX(p, count, out); }
void base64(const char* p, size_t count, unsigned char* out) { plainBase64(p, count, out); }
bool allXX(const char* p, int n) { return charclass::allXX(p, n); }
bool allBase64(const char* p, int n) { return charclass::allBase64(p, n); }
size_t shapedLines(Alphabet a, const char* p, size_t lines, const LineShape& shape) {
  return plainShapedLines(a, p, lines, shape);
}
size_t shapedDecode(Alphabet a, const char* p, size_t lines, const LineShape& s, size_t skip, size_t groups,
                    size_t advance, unsigned char* out) {
  const GroupDecoder decode = a == Alphabet::UU ? uu : a == Alphabet::XX ? xx : base64;
  return testThenDecode<shapedLines>(a, p, lines, s, skip, groups, advance, out, decode);
}
size_t lineEnd(const char* p, size_t n) { return plainLineEnd(p, n); }
size_t yencLine(const unsigned char* p, size_t n, unsigned char* out, bool& damaged) {
  return plainYencLine(p, n, out, damaged);
}
bool yencLineAt(const unsigned char*, size_t, size_t, unsigned char*, size_t&, size_t&, bool&) { return false; }
YencLines yencLines(const unsigned char*, size_t, size_t, unsigned char*, size_t, size_t) {
  return {};
}
size_t yencRun(const unsigned char* p, size_t n, unsigned char* out) { return plainYencRun(p, n, out); }
size_t crc32Wide(std::uint32_t&, const unsigned char*, size_t) { return 0; }
bool wide() { return false; }
void setWide(bool) {}
void setWidth(int) {}
int widest() { return 0; }
#endif

}  // namespace fastgroups
