#include "check.h"

#include <sys/stat.h>

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cstring>

#include "binhex.h"
#include "bodyline.h"
#include "charclass.h"
#include "decoder.h"
#include "fastgroups.h"
#include "io.h"
#include "structs.h"

MessageQueueHook messageQueueHook = nullptr;

namespace {

inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }

inline int toUpperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

using bodyline::announcedLength;


}  // namespace

int check4length(const char* buf) {
  if (messageQueueHook) messageQueueHook();
  if (stopDecoding) return 0;
  if (buf[0] == '\0') return -1;
  const size_t len = std::strlen(buf);
  size_t end = len;
  while (end > 1 && (buf[end - 1] == '\n' || buf[end - 1] == '\r')) --end;
  // CR or LF inside the text is rare; only then count them one by one.
  if (!charclass::noLineEnd(buf + 1, static_cast<int>(end - 1))) {
    int n = 0;
    for (const char* p = buf + 1; *p; ++p)
      if (*p != '\r' && *p != '\n') ++n;
    return n;
  }
  return static_cast<int>(end - 1);
}

int check4length(const char* buf, const vykio::LineRead& line) {
  // Without a NUL in it, a whole line is its text and its line end, and
  // readLine left no CR or LF inside the text.
  if (line.cut || line.nul) return check4length(buf);
  // readLine ran the message pump for this line.
  if (stopDecoding) return 0;
  if (line.bytes == 0) return -1;
  return line.text > 1 ? line.text - 1 : 0;
}

namespace {

// checkIfUUELine with strlen(buf) known.
int uuLine(const char* buf, int length, size_t len) {
  const int count = (toUpperAscii(uc(buf[0])) - 32) & 63;
  const int announced = announcedLength(count);
  if (announced == 0) return -1;
  // A check character behind the data makes the line one longer than its
  // count says; with detectCRC the line is measured without it.
  if (detectCRC && length != announced) --length;
  // Every examined position lies within the line's text: the measure never
  // exceeds the characters after the first.
  if (!charclass::uuWithoutBoundary(buf, length, len)) return -1;
  const int diff = length - announced;
  return diff < 0 ? -diff : diff;
}

}  // namespace

int checkIfUUELine(const char* buf, int length, const vykio::LineRead& line) {
  return uuLine(buf, length, line.cut || line.nul ? std::strlen(buf) : static_cast<size_t>(line.bytes));
}

int checkIfUUELine(const char* buf, int length) { return uuLine(buf, length, std::strlen(buf)); }

int checkIfXXELine(const char* buf, int length) {
  const int count = table[uc(buf[0]) & 127];
  const int announced = announcedLength(count);
  if (announced == 0) return -1;
  if (detectCRC && length != announced) --length;
  // The same alphabet as XXCheckTable.
  if (!fastgroups::allXX(buf, length)) return -1;
  return length - announced;
}

namespace {

int mimeCharacters(const char* buf, int length) {
  // An empty string measures -1 and has nothing to reject.
  if (length < 0) return 0;
  if (length == 0) return -1;
  // '=' may stand only at the last examined position.
  if (!fastgroups::allBase64(buf, length - 1)) return -1;
  const char last = buf[length - 1];
  if (last != '=' && !charclass::base64Char(uc(last))) return -1;
  return 0;
}

}  // namespace

int checkIfMimeLine(const char* buf, int length) {
  if (!mimeDecoding) return -1;
  // The word "end" (a UU body's last line, or text) is no base64 line; one
  // base64 line in 262144 begins with those letters by chance, and such a
  // line has a body line's length: a whole number of groups, and more than
  // a word has.
  length = base64Measure(buf, length);
  if (vykio::startsWithEnd(buf) && !(length + 1 >= 16 && (length + 1) % 4 == 0)) return -1;
  return mimeCharacters(buf, length);
}

int checkIfMimeBodyLine(const char* buf, int length) {
  if (!mimeDecoding) return -1;
  // Inside a body only the end line itself ends it; a base64 line that
  // begins with "end", as the first, a middle or the shorter last line, is
  // data.
  if (vykio::isEndLine(buf)) return -1;
  return mimeCharacters(buf, base64Measure(buf, length));
}

int checkIfType(int type, const char* buf, int length) {
  switch (type) {
    case 1:
      return checkIfUUELine(buf, length);
    case 2:
      return checkIfXXELine(buf, length);
    case 3:
      return checkIfMimeLine(buf, length);
    default:
      return -1;
  }
}

int checkForType(const char* buf, int length) {
  if (checkIfUUELine(buf, length) == 0) return 1;
  if (checkIfXXELine(buf, length) == 0) return 2;
  if (checkIfMimeLine(buf, length) == 0) return 3;
  return 0;
}

int checkIfEncLine(const char* buf, vykio::Reader* in) {
  const int t = checkForType(buf, check4length(buf));
  if (t == 0) return 0;
  const long bytes = in->lastLineBytes(buf);
  in->stepBack(bytes >= 0 ? bytes : static_cast<long>(std::strlen(buf)));
  return t;
}

bool scanPrefilter = true;

namespace {

// What a line's first character alone rules out: blanks, folds, boundaries,
// dashes, yEnc and "====" lines, BinHex starts, and the zero counts of UU
// and XX.
struct InertClasses {
  bool badFirst[256] = {};
  InertClasses() {
    for (const unsigned char c : {'\0', '\n', '\r', ' ', '\t', '-', '=', ':', '`', '+'}) badFirst[c] = true;
  }
};
const InertClasses inertClasses;

// The characters of no UU line, and those in neither the XX nor the base64
// alphabet.
struct AlphabetClasses {
  bool notUU[256] = {};
  bool notWord[256] = {};
  AlphabetClasses() {
    for (int c = 0; c < 256; ++c) {
      const auto u = static_cast<unsigned char>(c);
      notUU[c] = !charclass::uuChar(u);
      notWord[c] = !charclass::xxChar(u) && !charclass::base64Char(u) && c != '=';
    }
  }
};
const AlphabetClasses alphabetClasses;

// strtol would read a number here (blanks and signs first), in a text that
// ends at `end`: behind it stand at most a line end and a NUL, which give
// none.
bool numberFollows(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) ++p;
  while (p < end && (*p == '+' || *p == '-')) ++p;
  return p < end && *p >= '0' && *p <= '9';
}

// The line may begin with `word` (in lower case), letter case ignored: a
// text that ends first may too, as the part number test reads it.
bool mayStart(const char* buf, const char* word) {
  for (; *word; ++buf, ++word) {
    if (*buf == '\0') return true;
    if (vykio::lowerAscii(*buf) != *word) return false;
  }
  return true;
}

// Words at a line's start that a test looks for: "begin", "start",
// "section", "subject:", "end", "Article ", "#! rnews" in any letter case,
// and "From " as it stands.
bool startWord(const char* buf) {
  switch (vykio::lowerAscii(buf[0])) {
    case 'a':
      return mayStart(buf, "article ");
    case 'b':
      return mayStart(buf, "begin");
    case 'e':
      return mayStart(buf, "end");
    case 'f':
      return std::strncmp(buf, "From ", 5) == 0;
    case 's':
      return mayStart(buf, "subject:") || mayStart(buf, "section") || mayStart(buf, "start");
    case '#':
      return mayStart(buf, "#! rnews");
    default:
      return false;
  }
}

// Where the part number and MIME name tests would look in a text of `t`
// characters, in one pass: the first "/" and "of" (`t` where there is
// none), and whether a colon stands anywhere.
struct Marks {
  int slash, of;
  bool colon = false;
};

// `room`: the bytes readable at s, t or more (behind the text stands its
// line end or a NUL, which no test takes for an "f").
Marks marks(const char* s, int t, long room = 0) {
  Marks m{t, t};
  int i = 0;
#if defined(__SSE2__)
  const __m128i slash = _mm_set1_epi8('/'), o = _mm_set1_epi8('o'), f = _mm_set1_epi8('f'), colon = _mm_set1_epi8(':');
  auto take = [&](__m128i x, __m128i y, int at, unsigned valid) {
    const unsigned sl = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, slash))) & valid;
    const unsigned of =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, o), _mm_cmpeq_epi8(y, f)))) & valid;
    if (m.slash == t && sl) m.slash = at + __builtin_ctz(sl);
    if (m.of == t && of) m.of = at + __builtin_ctz(of);
    m.colon = m.colon || (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, colon))) & valid) != 0;
  };
  // Both loads stay within s[0..t).
  for (; i + 17 <= t; i += 16)
    take(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)),
         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1)), i, 0xFFFFu);
  if (i < t && i + 17 <= room) {
    take(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)),
         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1)), i, (1u << (t - i)) - 1);
  } else if (i < t) {
    // The rest, 16 characters at most, from a copy with room behind them:
    // behind the text stands no "f".
    alignas(16) char rest[32] = {};
    std::memcpy(rest, s + i, static_cast<size_t>(t - i));
    take(_mm_load_si128(reinterpret_cast<const __m128i*>(rest)),
         _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest + 1)), i, (1u << (t - i)) - 1);
  }
#else
  for (; i < t; ++i) {
    if (m.slash == t && s[i] == '/') m.slash = i;
    if (m.of == t && s[i] == 'o' && i + 1 < t && s[i + 1] == 'f') m.of = i;
    if (s[i] == ':') m.colon = true;
  }
#endif
  return m;
}

}  // namespace

bool noBodyLine(const char* buf, int t) {
  const AlphabetClasses& k = alphabetClasses;
  int tb = t;
  while (tb > 0 && (buf[tb - 1] == ' ' || buf[tb - 1] == '\t')) --tb;
  // No UU line: a character outside its alphabet where the tests look. No
  // XX or base64 line, however its trailing blanks are measured, and no
  // long base64 line either: a character of neither alphabet early on.
  const int wordEnd = tb - 4 < 120 ? tb - 4 : 120;
  bool notUU = false, notWord = false;
  for (int i = 1; i <= t - 4 && !(notUU && notWord); ++i) {
    const unsigned char c = uc(buf[i]);
    notUU = notUU || k.notUU[c];
    notWord = notWord || (i <= wordEnd && k.notWord[c]);
  }
  return notUU && notWord;
}

namespace {

// The tests of inertText that read a line's first characters: its first
// character and word, and its length.
bool inertStart(const char* buf, int t) {
  const InertClasses& k = inertClasses;
  if (k.badFirst[uc(buf[0])] || startWord(buf)) return false;
  // Five characters at least: no zero-count line, and room for the
  // alphabet tests.
  return t >= 5;
}

// A header field's name begins the line.
bool fieldName(const char* buf) {
  int name = 0;
  while (uc(buf[name]) > ' ' && uc(buf[name]) < 127 && buf[name] != ':') ++name;
  return name > 0 && buf[name] == ':';
}

// BinHex's letters, as binhex::isLetter has them, for a loop over many
// lines to fetch once and look up without a call each (its table is
// another file's, made once the program runs).
const bool* binhexLetters() {
  static const auto letters = [] {
    std::array<bool, 256> a{};
    for (int c = 0; c < 256; ++c) a[static_cast<size_t>(c)] = binhex::isLetter(static_cast<unsigned char>(c));
    return a;
  }();
  return letters.data();
}

// The first 16 characters are a BinHex run's.
bool binhexLead(const char* buf, const bool* letters = binhexLetters()) {
  bool lead = true;
  for (int i = 0; i < 16 && lead; ++i) lead = letters[uc(buf[i])];
  return lead;
}

// inertText's tests of a line's first characters and of its alphabets.
bool inertHead(const char* buf, int t) {
  return inertStart(buf, t) && !fieldName(buf) && noBodyLine(buf, t) && !binhexLead(buf);
}

#if defined(__SSE2__)
// inertHead for a text with 16 bytes readable at buf (its own and what
// follows): the field name and the alphabet tests are bits of those 16
// where they decide, and read as inertHead reads them where not.
bool inertHeadWindow(const char* buf, int t, const bool* letters) {
  if (!inertStart(buf, t)) return false;
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
  auto bits = [](__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); };
  auto eq = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  // Bytes from lo to hi, unsigned.
  auto in = [](__m128i v, int lo, int hi) {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo)));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(hi - lo))), d);
  };
  const unsigned colon = bits(eq(':'));
  // Where a field name would end: a blank, a control or 8-bit byte, ":".
  const unsigned stop = (~bits(in(x, 0x21, 0x7E)) & 0xFFFFu) | colon;
  if (stop) {
    const int name = __builtin_ctz(stop);
    if (name > 0 && (colon >> name & 1u)) return false;
  } else if (fieldName(buf)) {
    return false;
  }
  const unsigned notUU = ~bits(in(x, 0x20, 0x60)) & 0xFFFFu;
  const __m128i word = _mm_or_si128(
      _mm_or_si128(in(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z'), in(x, '0', '9')),
      _mm_or_si128(_mm_or_si128(eq('+'), eq('-')), _mm_or_si128(eq('/'), eq('='))));
  const unsigned notWord = ~bits(word) & 0xFFFFu;
  const unsigned nonBlank = ~bits(_mm_or_si128(eq(' '), eq('\t'))) & 0xFFFFu;
  // noBodyLine: a character of no UU line at 1..t-4, and one of neither
  // word alphabet at 1..min(tb-4, 120), tb the text's length without its
  // trailing blanks.
  bool noBody;
  if (t <= 16) {
    const unsigned text = (1u << t) - 1;
    const unsigned kept = nonBlank & text;
    const int tb = kept ? 32 - __builtin_clz(kept) : 0;
    const unsigned uuAt = ((1u << (t - 3)) - 1) & ~1u;
    const unsigned wordAt = tb - 4 >= 1 ? ((1u << (tb - 3)) - 1) & ~1u : 0;
    noBody = (notUU & uuAt) && (notWord & wordAt);
  } else {
    const unsigned uuAt = ((1u << (t - 3 < 16 ? t - 3 : 16)) - 1) & ~1u;
    const unsigned w = notWord & ~1u;
    // The first such character counts where a character not blank
    // stands three or more behind it.
    if ((notUU & uuAt) && w && (nonBlank >> (__builtin_ctz(w) + 3)))
      noBody = true;
    else
      noBody = noBodyLine(buf, t);
  }
  return noBody && !binhexLead(buf, letters);
}
#endif

// Its tests at the marks: no part numbers (the first "/" and the first
// "of" have no number behind them) and no MIME name.
bool inertAtMarks(const char* buf, int t, const Marks& m) {
  if (m.slash < t && numberFollows(buf + m.slash + 1, buf + t)) return false;
  if (m.of < t && numberFollows(buf + m.of + 2, buf + t)) return false;
  const size_t len = static_cast<size_t>(t);
  return !m.colon || charclass::find(buf, len, "Content-Type:", 13) == len;
}

}  // namespace

bool inertText(const char* buf, int t) { return inertHead(buf, t) && inertAtMarks(buf, t, marks(buf, t)); }

bool inertLine(const char* buf, const vykio::LineRead& line) {
  // What the string tests see: the text up to its line end, or to a NUL.
  return line.bytes > 0 &&
         inertText(buf, line.cut || line.nul ? static_cast<int>(std::strcspn(buf, "\r\n")) : line.text);
}

size_t passInertLines(vykio::Reader* in, long limit, int size, bool* refused, bool plain) {
  if (refused) *refused = false;
  if (stopDecoding || in->wireFormat()) return 0;
  size_t avail;
  const char* const b = in->buffered(avail);
  const char* const e = b + avail;
  const long before = limit < 0 ? static_cast<long>(avail) : limit - in->ftell();
  const char* const stop = before <= 0 ? b : b + std::min(static_cast<size_t>(before), avail);
  [[maybe_unused]] const bool* const letters = binhexLetters();
  const char* p = b;
  size_t lines = 0;
  // Each line as readLine would hand it over: whole in the buffer, not cut,
  // and not ended by a CR that a LF beyond the buffer may follow.
  while (p < stop) {
    bool nul = false;
    const char* q = vykio::findLineEnd(p, e, nul);
    if (q == e || q - p > size - 2) break;
    const char* next = q + 1;
    if (*q == '\r') {
      if (next == e) break;
      if (*next == '\n') ++next;
    }
    // What the tests see: the text up to its line end or first NUL.
    const int t = nul ? static_cast<int>(std::strlen(p)) : static_cast<int>(q - p);
    bool inert;
    if (plain) {
      inert = inertText(p, t);
    } else {
#if defined(__SSE2__)
      inert = (e - p >= 16 ? inertHeadWindow(p, t, letters) : inertHead(p, t)) &&
              inertAtMarks(p, t, marks(p, t, e - p));
#else
      inert = inertText(p, t);
#endif
    }
    if (!inert) {
      if (refused) *refused = true;
      break;
    }
    p = next;
    ++lines;
    // The message pump runs for each line as readLine runs it, and a
    // cancel stops the scan behind the line it came in.
    if (messageQueueHook) messageQueueHook();
    if (stopDecoding) break;
  }
  in->take(static_cast<size_t>(p - b));
  return lines;
}

int acceptLongNames = 0;
int dosNames = 0;

bool holdsNothing(const char* dest) {
  // The name itself, never what a link points at; nothing is opened, so a
  // FIFO or a device of that name cannot hold the run.
  struct stat st;
  if (lstat(dest, &st) != 0) return true;
  // An empty plain file holds nothing to lose.
  return S_ISREG(st.st_mode) && st.st_size == 0;
}

int checkExist(const char* dest) {
  if (holdsNothing(dest)) return -1;
  struct stat st;
  if (lstat(dest, &st) != 0) return -1;
  // A directory, a FIFO, a device or a socket can never be replaced by an
  // output file.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return -4;
  if (fnames[pointer]->options & OptOverwrite) return -3;
  switch (yesonall) {
    case 1:
      return -3;
    case 2:
      return -2;
    default:
      // A mode the program does not know (a hand-edited settings file) must
      // not overwrite an existing file unasked.
      return 0;
  }
}

size_t utf8SequenceLength(const unsigned char* p, size_t n) {
  if (n == 0) return 0;
  if (p[0] < 0x80) return 1;
  size_t len;
  unsigned cp;
  if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    len = 2;
    cp = p[0] & 0x1Fu;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    len = 3;
    cp = p[0] & 0x0Fu;
  } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    len = 4;
    cp = p[0] & 0x07u;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0u) != 0x80u) return 0;
    cp = cp << 6 | (p[k] & 0x3Fu);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool validUtf8(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t n = std::strlen(s);
  while (n > 0) {
    const size_t len = utf8SequenceLength(p, n);
    if (len == 0) return false;
    p += len;
    n -= len;
  }
  return true;
}

bool controlCharacter(const unsigned char* p, size_t n, bool utf8, size_t& length) {
  length = utf8 ? utf8SequenceLength(p, n) : 1;
  if (length == 0) length = 1;
  if (p[0] < 0x20 || p[0] == 0x7F) return true;
  if (utf8) return length == 2 && p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F;
  return p[0] >= 0x80 && p[0] <= 0x9F;
}

int checkUnix(const char* dest) {
  // The name comes from the input file: it must not be able to leave the
  // output directory, name the directory itself, or carry terminal codes.
  if (dest[0] == '\0' || std::strcmp(dest, ".") == 0 || std::strcmp(dest, "..") == 0) return 0;
  const size_t len = std::strlen(dest);
  if (len > 255) return 0;
  const bool utf8 = validUtf8(dest);
  const auto* p = reinterpret_cast<const unsigned char*>(dest);
  for (size_t k = 0, step = 0; k < len; k += step)
    if (p[k] == '/' || controlCharacter(p + k, len - k, utf8, step)) return 0;
  if (!dosNames || acceptLongNames) return -1;
  // The old rule, for users who write to a DOS file system.
  if (len > 12) return 0;
  const char* dot = std::strchr(dest, '.');
  if (dot && std::strchr(dot + 1, '.')) return 0;
  return -1;
}
