/*
 * Reads file names and part numbers out of single text lines and says why a line would matter to
 * the engine's scan. parse takes the name, the yEnc size and the match with the expected file,
 * then passes the line to parse4part, which tries a yEnc begin line, a subject's #n(m), a section
 * line and at last n/m or n of m. numbersFrom records which of them spoke, and numbers from a
 * header are not replaced by those from body text. inertFailure instead runs the engine's own
 * functions under the settings of detectCRC and mimeDecoding, and uses recordDifference to see
 * whether a record changed.
 */
#include "scan_reference.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/binhex.h"
#include "engine/bodyline.h"
#include "engine/charclass.h"
#include "engine/check.h"
#include "engine/parse.h"
#include "engine/qp.h"
#include "engine/io.h"
#include "engine/yenc.h"

// The engine's RFC 2047 decoding, no fast path: the plain code uses it as
// it is.
std::string decodeMimeWords(const std::string& in);

namespace scanref {

namespace {

constexpr size_t WorkSize = 1024;

void lowerCopy(const char* src, char* dst) {
  size_t i = 0;
  for (; src[i] && i < WorkSize - 1; ++i) {
    const char c = src[i];
    dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  dst[i] = '\0';
}

// Numbers as strtol reads them (it stops at LONG_MAX), then the nearest an
// int holds; a part number is one 16 bits hold.
int clampInt(long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }
int number(const char* s) { return clampInt(std::strtol(s, nullptr, 10)); }
// A number sscanf did not reach keeps its earlier value.
int clamped(long v, bool read, int otherwise) { return read ? clampInt(v) : otherwise; }
bool fits(int n) { return n >= -32768 && n <= 32767; }

// True as long as the text from q reads as a number. strtol skips blanks and takes a sign, so
// those in front of a number count too, unless its value is zero.
bool belongsToNumber(const char* q) {
  return number(q) != 0 || *q == '0';
}

bool digit(char c) { return c >= '0' && c <= '9'; }

bool lowerStarts(const char* s, const char* word) {
  for (; *word; ++s, ++word)
    if (*s == '\0' || (*s >= 'A' && *s <= 'Z' ? *s - 'A' + 'a' : *s) != *word) return false;
  return true;
}

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "n/m" as a word: nothing of a number, a name or a date touches it.
bool counterWord(const char* buf, const char* first, const char* afterSlash) {
  // A letter, dot, slash or digit in front refuses it: "v2/3" and "1.2/3" are no counters.
  if (first > buf && (digit(first[-1]) || first[-1] == '/' || first[-1] == '.' || letter(first[-1]))) return false;
  const char* p = afterSlash;
  while (*p == ' ') ++p;
  while (digit(*p)) ++p;
  // "1/2/99" is refused here, like a date; below, "1/2.5" is refused while "1/2." passes.
  if (*p == '/' || digit(*p)) return false;
  return !(*p == '.' && digit(p[1]));
}

// "section N", "section N/M", "section N of M" and nothing more.
bool sectionOnly(const char* work) {
  const char* p = work + 7;
  while (*p == ' ' || *p == '\t') ++p;
  while (digit(*p)) ++p;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '/') {
    for (++p; *p == ' '; ++p) {
    }
    while (digit(*p)) ++p;
  } else if (p[0] == 'o' && p[1] == 'f') {
    for (p += 2; *p == ' '; ++p) {
    }
    if (!digit(*p)) return false;
    while (digit(*p)) ++p;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return *p == '\0';
}

}  // namespace

// `fname` must hold 15 bytes: 14 characters and the NUL. A longer name is cut, and the type
// becomes 3 even if the name is empty.
void parse4name(char* buf, char* fname, Fnames& typeRecord) {
  if (!std::strstr(buf, "Content-Type:")) return;
  const char* p = std::strstr(buf, "name=\"");
  if (!p) return;
  p += 6;
  int i = 0;
  while (p[i] && p[i] != '"' && i < 14) {
    fname[i] = p[i];
    ++i;
  }
  fname[i] = '\0';
  typeRecord.type = 3;
}

void parse4part(char* buf, Fnames& fInfo) {
  if (!(fInfo.options & OptAutoChain)) return;
  if (yenc::isBeginLine(buf)) {
    long part = 0, total = 0;
    // A part outside 1 to 32767 leaves the record as it is; a total outside that range is stored
    // as 0. Either way the line is not searched further.
    if (yenc::number(buf, "part", part) && part > 0 && part <= 32767) {
      fInfo.part = static_cast<int16>(part);
      fInfo.of =
          static_cast<int16>(yenc::number(buf, "total", total) && total > 0 && total <= 32767 ? total : 0);
      fInfo.numbersFrom = NumbersYenc;
    }
    return;
  }
  char decoded[WorkSize];
  if (lowerStarts(buf, "subject:")) {
    if (std::strstr(buf, "=?")) {
      // Only what follows the 8 characters of "subject:" is decoded. From here on `buf` points at
      // the local copy, so `work` and the separator search see the decoded text.
      const std::string text = std::string(buf, 8) + ::decodeMimeWords(buf + 8);
      size_t n = 0;
      for (; n < text.size() && n + 1 < sizeof decoded && text[n] != '\0'; ++n) decoded[n] = text[n];
      decoded[n] = '\0';
      buf = decoded;
    }
  }
  char work[WorkSize];
  lowerCopy(buf, work);

  int tpart = fInfo.part;
  int tof = fInfo.of;
  int taolPart = 0;
  int taolOf = 0;
  const bool byHeader =
      fInfo.numbersFrom == NumbersSubject || fInfo.numbersFrom == NumbersYenc || fInfo.numbersFrom == NumbersPartial;
  {
    const char* q = buf;
    while (*q == ' ' || *q == '\t') ++q;
    if (*q == '>' || *q == '|') return;
  }

  long lp = 0, lo = 0;
  // The tab in the format matches any run of white space. "Subject: #3(7) title" gives aolPart 3
  // and aolOf 7, and sLine becomes "title", in lower case.
  const int aol = std::sscanf(work, "subject:\t#%ld(%ld)", &lp, &lo);
  taolPart = clamped(lp, aol >= 1, taolPart);
  taolOf = clamped(lo, aol >= 2, taolOf);
  if (aol != 0 && fits(taolPart) && fits(taolOf)) {
    fInfo.aolPart = static_cast<int16>(taolPart);
    fInfo.aolOf = static_cast<int16>(taolOf);
    if (taolPart > 0 && taolOf > 0) fInfo.numbersFrom = NumbersSubject;
    std::memset(fInfo.sLine, 0, sizeof fInfo.sLine);
    const char* paren = std::strchr(work, ')');
    if (paren && paren[1] != '\0') std::strncpy(fInfo.sLine, paren + 2, sizeof fInfo.sLine - 1);
  }

  const bool sectionWord = std::strncmp(work, "section", 7) == 0;
  const bool section = !byHeader && ((sectionWord && sectionOnly(work)) || std::strlen(work) < 7);
  if (section) {
    long lpart = 0, lof = 0;
    const int got = std::sscanf(work, "section %ld", &lpart);
    tpart = clamped(lpart, got >= 1, tpart);
    // EOF is not 0 either: when the line ends inside the word, as "sec" does, the part stays and
    // `of` becomes 0. "section 3 of 7" also ends here, with part 3 and `of` 0.
    if (got != 0 && !std::strchr(work, '/')) {
      // A number beyond 16 bits ends the search with the record's part and `of` unchanged.
      if (!fits(tpart)) return;
      fInfo.part = static_cast<int16>(tpart);
      fInfo.of = 0;
      if (got > 0) fInfo.numbersFrom = NumbersSection;
      return;
    }
    const int got2 = std::sscanf(work, "section %ld/%ld", &lpart, &lof);
    tpart = clamped(lpart, got2 >= 1, tpart);
    tof = clamped(lof, got2 >= 2, tof);
    if (got2 != 0) {
      if (!fits(tpart) || !fits(tof)) return;
      fInfo.part = static_cast<int16>(tpart);
      fInfo.of = static_cast<int16>(tof);
      if (got2 > 0) fInfo.numbersFrom = NumbersSection;
      return;
    }
  }

  // Reads the number after the separator, then walks left from it while the text still reads as a
  // number. For "(12/34)" it passes 2 and 1, stops at the bracket and gives 12 and 34. tpart and
  // tof may have changed even when it answers false.
  auto around = [&](const char* s, size_t sepLen) {
    tof = number(s + sepLen);
    if (s == buf) return false;
    const char* p = s - 1;
    while (p != buf && *p == ' ') --p;
    const char* q = p;
    while (belongsToNumber(q) && q != buf) --q;
    const char* start = (q == buf && belongsToNumber(q)) ? q : q + 1;
    tpart = number(start);
    if (sepLen == 1) {
      // The walk may have taken in blanks or a sign, so the first digit is looked for before its
      // neighbours are tested.
      const char* d = start;
      while (*d == ' ' || *d == '+' || *d == '-') ++d;
      if (!counterWord(buf, d, s + 1)) return false;
    }
    return tpart != 0 && tof != 0;
  };
  const bool subject = std::strncmp(work, "subject:", 8) == 0;
  if (subject) {
    // Goes from the right, so the last counter wins: "[1/2] name (3/9)" gives 3 and 9.
    for (const char* s = buf + std::strlen(buf); s-- > buf;) {
      if (*s != '/') continue;
      if (around(s, 1)) {
        if (!fits(tpart) || !fits(tof)) return;
        fInfo.part = static_cast<int16>(tpart);
        fInfo.of = static_cast<int16>(tof);
        fInfo.numbersFrom = NumbersSubject;
        return;
      }
    }
  }
  if (!subject && byHeader) return;
  static const char* const separators[] = {"/", "of"};
  for (const char* sep : separators) {
    // Only the first place of each separator is tried, the slash before "of", and in the line's
    // own letter case.
    const char* s = std::strstr(buf, sep);
    if (!s) continue;
    if (around(s, std::strlen(sep))) {
      if (!fits(tpart) || !fits(tof)) return;
      fInfo.part = static_cast<int16>(tpart);
      fInfo.of = static_cast<int16>(tof);
      fInfo.numbersFrom = subject ? NumbersSubject : NumbersBody;
      return;
    }
  }
}

// `fnamefound` is set to 1 but never cleared, so it carries a find from earlier lines unless the
// caller resets it.
void parse(char* buf, const FInfo& expectedInfo, Fnames& fInfo, int& fnamefound, Fnames& typeRecord) {
  char work[WorkSize];
  lowerCopy(buf, work);
  parse4name(buf, fInfo.outFname, typeRecord);
  if (yenc::isBeginLine(buf)) {
    long size = -1;
    if (yenc::number(buf, "size", size)) fInfo.ySize = size;
  }
  char expected[sizeof expectedInfo.fname];
  lowerCopy(expectedInfo.fname, expected);
  if (std::strstr(work, expected))
    fnamefound = 1;
  else if (expectedInfo.sLine[0] && std::strstr(work, expectedInfo.sLine))
    fnamefound = 1;
  if (fInfo.firstFile == expectedInfo.firstFile) fnamefound = 1;
  scanref::parse4part(buf, fInfo);
}

bool announcesBase64(const char* line) {
  char work[WorkSize];
  lowerCopy(line, work);
  if (std::strncmp(work, "content-transfer-encoding:", 26) == 0)
    return std::strstr(work, "base64") != nullptr;
  if (std::strncmp(work, "content-type:", 13) == 0 || std::strncmp(work, "content-disposition:", 20) == 0)
    return std::strstr(work, "name=") != nullptr;
  return false;
}

bool shortUULine(const char* buf, int text, long bytes, bool cut) {
  vykio::LineRead line;
  line.text = text;
  line.bytes = bytes;
  line.cut = cut;
  return bodyline::judge(buf, line, false) == bodyline::Kind::Short;
}

namespace {

bool sameFields(const Fnames& a, const Fnames& b) { return recordDifference(a, b).empty(); }

// Returns the first reason found, or an empty string. The answer holds for the present detectCRC
// and mimeDecoding only, so inertFailure asks again under other settings.
std::string inertFailureNow(const char* buf, const vykio::LineRead& line) {
  if (vykio::isBlankLine(buf)) return "blank";
  if (buf[0] == ' ' || buf[0] == '\t') return "folded";
  if (buf[0] == '-') return "dashes or boundary";
  if (buf[0] == ':' || buf[0] == '=') return "BinHex or yEnc start";
  if (yenc::isBeginLine(buf) || yenc::isBase64BeginLine(buf)) return "begin line";
  for (const char* w : {"begin", "section", "start", "subject:", "article ", "#! rnews", "end"})
    if (vykio::startsWithNoCase(buf, w)) return w;
  if (std::strncmp(buf, "From ", 5) == 0) return "From line";
  // Printable characters right up to a colon make a field name: "X-Note: a" does, "at 10:30" does
  // not, because of the blank.
  size_t name = 0;
  while (buf[name] > ' ' && buf[name] < 127 && buf[name] != ':') ++name;
  if (name > 0 && buf[name] == ':') return "field name";
  if (::announcesBase64(buf) || isBase64Encoding(buf) || qp::isEncoding(buf)) return "content line";
  if (std::strstr(buf, "Content-Type:")) return "MIME name";
  // The part number tests, from records numbered in each way.
  for (const signed char from : {NumbersNone, NumbersSubject, NumbersBody, NumbersYenc}) {
    char copy[1024];
    std::snprintf(copy, sizeof copy, "%s", buf);
    Fnames start;
    start.options = OptAutoChain;
    start.numbersFrom = from;
    // Numbers other than 0, so that a line which sets `of` to 0 shows as a change.
    start.part = 2;
    start.of = 5;
    Fnames after = start;
    ::parse4part(copy, after);
    if (!sameFields(start, after)) return "part numbers";
    FInfo nothing;
    int found = 0;
    ::parse(copy, nothing, after, found);
    if (!sameFields(start, after)) return "parse";
  }
  if (checkForType(buf, check4length(buf)) != 0) return "body line";
  for (const bool xx : {false, true}) {
    const bodyline::Kind k = bodyline::judge(buf, line, xx);
    if (k != bodyline::Kind::Text && k != bodyline::Kind::Stop) return "judged a body line";
  }
  if (yenc::isBase64Line(buf, line)) return "base64 line";
  bool lead = true;
  for (int i = 0; i < 16 && lead; ++i) lead = binhex::digit(static_cast<unsigned char>(buf[i])) >= 0;
  if (lead) return "BinHex run";
  // The last two characters are left out of the test, so a line ending in "==" still counts; at
  // most 1000 are looked at.
  const int kept = static_cast<int>(std::strcspn(buf, "\r\n"));
  if (kept > bodyline::MaxEncodedText && charclass::allBase64(buf, kept - 2 < 1000 ? kept - 2 : 1000))
    return "long base64 line";
  return "";
}

}  // namespace

std::string inertFailure(const char* buf, const vykio::LineRead& line) {
  const int crc = detectCRC, mime = mimeDecoding;
  std::string why;
  // Counts through both switches: bit 0 is detectCRC, bit 1 mimeDecoding, so 2 means MIME on and
  // CRC off. The first reason ends the loop.
  for (int bits = 0; bits < 4 && why.empty(); ++bits) {
    detectCRC = bits & 1;
    mimeDecoding = bits >> 1;
    why = inertFailureNow(buf, line);
  }
  // Both are shared with the engine and must have their old values back, whatever was found.
  detectCRC = crc;
  mimeDecoding = mime;
  return why;
}

// Names the first field that differs, in the order below; an empty string means the records agree
// in every field listed.
std::string recordDifference(const Fnames& a, const Fnames& b) {
  auto s = [](const char* p, size_t n) { return std::string(p, strnlen(p, n)); };
#define SAME(f) \
  if (!(a.f == b.f)) return #f;
#define SAME_STRING(f) \
  if (s(a.f, sizeof a.f) != s(b.f, sizeof b.f)) return #f;
#define SAME_TEXT(f) \
  if (std::strcmp(a.f, b.f) != 0) return #f;
  SAME_TEXT(fname) SAME_STRING(outFname) SAME(status) SAME(scanstatus) SAME(options) SAME(part) SAME(of)
  SAME(aolPart) SAME(aolOf) SAME_STRING(sLine) SAME(begin) SAME(ifiles) SAME(type) SAME(position)
  SAME_TEXT(mimeName) SAME(ySize) SAME_TEXT(partialId) SAME_TEXT(subject) SAME(numbersFrom)
  SAME(messageId) SAME(referenceCount) SAME(multipart) SAME(attachment) SAME(startName) SAME(lineLength)
  SAME(runLines) SAME(scannedWith) SAME(subjectKnown) SAME(subjectPart) SAME(subjectOf) SAME(sectionType)
  for (int i = 0; i < 8; ++i)
    if (a.references[i] != b.references[i]) return "references";
  for (int i = 0; i < 4; ++i)
    if (a.boundaries.hash[i] != b.boundaries.hash[i]) return "boundaries";
#undef SAME
#undef SAME_STRING
#undef SAME_TEXT
  return "";
}

}  // namespace scanref
