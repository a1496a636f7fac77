// Part numbers, subject numbering and MIME attachment names from header
// lines.
#include "parse.h"

#include "base64.h"
#include "charclass.h"
#include "check.h"
#include "io.h"
#include "membership.h"
#include "yenc.h"

#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

// Header lines reach here whole from the scanner's 1024-byte line buffers.
constexpr size_t WorkSize = 1024;

void lowerCopy(const char* src, char* dst) {
  size_t i = 0;
  for (; src[i] && i < WorkSize - 1; ++i) {
    const char c = src[i];
    dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  dst[i] = '\0';
}

// yenc::isBeginLine, asked of every line several times: the call and its
// strncmp are spared for the lines that do not begin with '='.
inline bool yencBegin(const char* buf) { return buf[0] == '=' && yenc::isBeginLine(buf); }

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

bool scanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// What atoi answers, without its undefined behaviour on numbers too long
// for an int: such a number reads as the nearest one an int holds, never as
// its low bits.
int toInt(const char* s) {
  const long v = std::strtol(s, nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Part numbers are kept in 16 bits: a number beyond them ("065538/100000")
// numbers nothing, rather than another part (65538 read as 2).
bool fits16(int n) { return n >= -32768 && n <= 32767; }

// A position is part of a number when atoi finds one there.
bool belongsToNumber(const char* q) { return toInt(q) != 0 || *q == '0'; }

// sscanf(s, format, ...) for formats of literal characters, blanks (any
// white space, or none) and %d, with its answers (the conversions made, or
// EOF when the input ended before the first), but numbers read as toInt
// reads them: sscanf's %d is undefined for a number an int cannot hold.
int scanInts(const char* s, const char* format, int* a, int* b = nullptr) {
  int* targets[2] = {a, b};
  int done = 0;
  for (const char* f = format; *f; ++f) {
    if (*f == ' ' || *f == '\t') {
      while (scanSpace(*s)) ++s;
      continue;
    }
    if (f[0] == '%' && f[1] == 'd') {
      ++f;
      while (scanSpace(*s)) ++s;
      if (*s == '\0') return done ? done : EOF;
      const char* digits = s + (*s == '+' || *s == '-');
      if (!isDigitChar(*digits)) return done;
      *targets[done++] = toInt(s);
      for (s = digits; isDigitChar(*s); ++s) {
      }
      continue;
    }
    if (*s == '\0') return done ? done : EOF;
    if (*s != *f) return done;
    ++s;
  }
  return done;
}

// "begin MODE" (after `word`): where the mode's octal digits begin and end
// in `s`, as sscanf(s, "WORD %n%o%n") finds them; false when no mode
// stands there.
bool scanMode(const char* s, const char* word, int& from, int& to) {
  const size_t len = std::strlen(word);
  if (std::strncmp(s, word, len) != 0) return false;
  const char* p = s + len;
  while (scanSpace(*p)) ++p;
  from = static_cast<int>(p - s);
  if (*p == '+' || *p == '-') ++p;
  if (*p < '0' || *p > '7') return false;
  while (*p >= '0' && *p <= '7') ++p;
  to = static_cast<int>(p - s);
  return true;
}

// Can sscanf(lowered line, "WORD...") convert anything, or answer EOF? Not
// when a byte of the line differs from the word's before the line ends:
// then it answers 0. Most lines fail at their first byte, and the call
// itself costs more than the rest of the line's tests.
bool mayScan(const char* buf, const char* word) {
  for (; *word; ++buf, ++word) {
    if (*buf == '\0') return true;
    if (vykio::lowerAscii(*buf) != *word) return false;
  }
  return true;
}

bool contains(const char* s, const char* word) {
  const size_t len = std::strlen(s);
  return charclass::find(s, len, word, std::strlen(word)) != len;
}

}  // namespace

void parse4name(char* buf, char* fname) {
  if (!contains(buf, "Content-Type:")) return;
  const char* p = std::strstr(buf, "name=\"");
  if (!p) return;
  p += 6;
  int i = 0;
  // outFname holds 14 characters and its NUL.
  while (p[i] && p[i] != '"' && i < 14) {
    fname[i] = p[i];
    ++i;
  }
  fname[i] = '\0';
  fnames[pointer]->type = 3;
}

namespace {

// The numbers around the separator at s: true when both are not 0.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "n/m" stands as a word: no digit, letter, dot or slash right before n
// or right behind m. A date ("12/25/2025", "2025/12/25"), a version
// ("1.2/3") or a fraction inside a longer run of numbers is no counter.
bool counterWord(const char* buf, const char* numberStart, const char* afterSlash) {
  if (numberStart > buf) {
    const char c = numberStart[-1];
    if (isDigit(c) || c == '/' || c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
  }
  const char* p = afterSlash;
  while (*p == ' ') ++p;
  while (isDigit(*p)) ++p;
  return !(*p == '/' || (*p == '.' && isDigit(p[1])) || isDigit(*p));
}

bool around(const char* buf, const char* s, size_t sepLen, int& tpart, int& tof) {
  tof = toInt(s + sepLen);
  // No number behind: no pair, whatever stands in front ("of" in prose).
  if (s == buf || tof == 0) return false;
  const char* p = s - 1;
  while (p != buf && *p == ' ') --p;
  const char* q = p;
  while (belongsToNumber(q) && q != buf) --q;
  const char* start = (q == buf && belongsToNumber(q)) ? q : q + 1;
  tpart = toInt(start);
  if (sepLen == 1) {
    // The walk takes blanks and a sign into the number; the word begins at
    // its first digit.
    const char* digits = start;
    while (*digits == ' ' || *digits == '+' || *digits == '-') ++digits;
    if (!counterWord(buf, digits, s + 1)) return false;
  }
  return tpart != 0 && tof != 0;
}

// A line quoted in a reply ("> I got 1/3 and 3/3") says nothing of this
// file's numbers.
bool quotedLine(const char* buf) {
  while (*buf == ' ' || *buf == '\t') ++buf;
  return *buf == '>' || *buf == '|';
}

// "section 2", "section 2/5", "section 2 of 5": the line says no more.
// "Section 2 of the README explains..." is prose.
bool sectionLine(const char* work) {
  const char* p = work + 7;
  while (*p == ' ' || *p == '\t') ++p;
  while (isDigit(*p)) ++p;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '/') {
    ++p;
    while (*p == ' ') ++p;
    while (isDigit(*p)) ++p;
  } else if (p[0] == 'o' && p[1] == 'f') {
    p += 2;
    while (*p == ' ') ++p;
    if (!isDigit(*p)) return false;
    while (isDigit(*p)) ++p;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return *p == '\0';
}

}  // namespace

void parse4part(char* buf, Fnames& fInfo) {
  if (!(fInfo.options & OptAutoChain)) return;
  // A yEnc line numbers its part itself; its other fields are no numbers.
  if (yencBegin(buf)) {
    long part = 0, total = 0;
    if (yenc::number(buf, "part", part) && part > 0 && part <= 32767) {
      fInfo.part = static_cast<int16>(part);
      // Older encoders give no total: the parts then count "of 0".
      fInfo.of = static_cast<int16>(yenc::number(buf, "total", total) && total > 0 && total <= 32767 ? total : 0);
      fInfo.numbersFrom = NumbersYenc;
    }
    return;
  }
  // A Subject written in RFC 2047 words ("=?ISO-8859-1?Q?Urlaub_=281/12=29?=")
  // is read for numbers as it reads.
  char decoded[WorkSize];
  if (mayScan(buf, "subject:") && std::strstr(buf, "=?")) {
    const std::string text = std::string(buf, 8) + decodeMimeWords(buf + 8);
    size_t n = 0;
    for (; n < text.size() && n + 1 < sizeof decoded && text[n] != '\0'; ++n) decoded[n] = text[n];
    decoded[n] = '\0';
    buf = decoded;
  }
  int tpart = fInfo.part;
  int tof = fInfo.of;
  int taolPart = 0;
  int taolOf = 0;

  bool subject = false;
  // Numbers from the Subject, a yEnc line or message/partial are the file's
  // own: lines of its body give none then.
  const bool numberedByHeader =
      fInfo.numbersFrom == NumbersSubject || fInfo.numbersFrom == NumbersYenc || fInfo.numbersFrom == NumbersPartial;
  if (quotedLine(buf)) return;
  // Only a line that begins like one of the words can give sscanf anything
  // to answer but 0; the lowered copy serves only those calls.
  if (mayScan(buf, "subject:") || mayScan(buf, "section")) {
    char work[WorkSize];
    lowerCopy(buf, work);
    // A section line that says no more than its numbers; a line shorter
    // than the word is a hit of sscanf's at the end of the input.
    const bool section = !numberedByHeader && (std::strlen(work) < 7 ||
                                               (std::strncmp(work, "section", 7) == 0 && sectionLine(work)));
    if (scanInts(work, "subject:\t#%d(%d)", &taolPart, &taolOf) != 0 && fits16(taolPart) && fits16(taolOf)) {
      fInfo.aolPart = static_cast<int16>(taolPart);
      fInfo.aolOf = static_cast<int16>(taolOf);
      // A bare "Subject:" counts as the numbering 0 of 0, which numbers
      // nothing.
      if (taolPart > 0 && taolOf > 0) fInfo.numbersFrom = NumbersSubject;
      std::memset(fInfo.sLine, 0, sizeof fInfo.sLine);
      const char* paren = std::strchr(work, ')');
      if (paren && paren[1] != '\0') std::strncpy(fInfo.sLine, paren + 2, sizeof fInfo.sLine - 1);
    }
    // A hit that read no number (a line that is only "section", or the end
    // of the input inside the word) changes the fields but numbers nothing.
    if (const int got = section ? scanInts(work, "section %d", &tpart) : 0; got != 0 && !std::strchr(work, '/')) {
      if (!fits16(tpart)) return;
      fInfo.part = static_cast<int16>(tpart);
      fInfo.of = 0;
      if (got > 0) fInfo.numbersFrom = NumbersSection;
      return;
    }
    if (const int got = section ? scanInts(work, "section %d/%d", &tpart, &tof) : 0; got != 0) {
      if (!fits16(tpart) || !fits16(tof)) return;
      fInfo.part = static_cast<int16>(tpart);
      fInfo.of = static_cast<int16>(tof);
      if (got > 0) fInfo.numbersFrom = NumbersSection;
      return;
    }
    subject = std::strncmp(work, "subject:", 8) == 0;
  }

  const size_t len = std::strlen(buf);
  // A newsreader posting a set writes two counters in the subject,
  // "Holiday [03/12] - "img03.jpg" (1/5)": the file's own is the last one.
  if (subject) {
    for (const char* s = buf + len; s-- > buf;) {
      if (*s != '/') continue;
      if (around(buf, s, 1, tpart, tof)) {
        if (!fits16(tpart) || !fits16(tof)) return;
        fInfo.part = static_cast<int16>(tpart);
        fInfo.of = static_cast<int16>(tof);
        fInfo.numbersFrom = NumbersSubject;
        return;
      }
    }
  }
  if (!subject && numberedByHeader) return;
  // The first "/", then the first "of".
  const signed char from = subject ? NumbersSubject : NumbersBody;
  if (const char* s = static_cast<const char*>(std::memchr(buf, '/', len)); s && around(buf, s, 1, tpart, tof)) {
    if (!fits16(tpart) || !fits16(tof)) return;
    fInfo.part = static_cast<int16>(tpart);
    fInfo.of = static_cast<int16>(tof);
    fInfo.numbersFrom = from;
    return;
  }
  if (const size_t at = charclass::find(buf, len, "of", 2); at != len && around(buf, buf + at, 2, tpart, tof)) {
    if (!fits16(tpart) || !fits16(tof)) return;
    fInfo.part = static_cast<int16>(tpart);
    fInfo.of = static_cast<int16>(tof);
    fInfo.numbersFrom = from;
  }
}

void parse(char* buf, const FInfo& expectedInfo, Fnames& fInfo, int& fnamefound) {
  parseNoNumbers(buf, expectedInfo, fInfo, fnamefound);
  parse4part(buf, fInfo);
}

void parseNoNumbers(char* buf, const FInfo& expectedInfo, Fnames& fInfo, int& fnamefound) {
  parse4name(buf, fInfo.outFname);
  if (yencBegin(buf)) {
    long size = -1;
    if (yenc::number(buf, "size", size)) fInfo.ySize = size;
  }
  // The expected name in any letter case: a MIME or yEnc name keeps its
  // capitals, the lines of later parts may not. No name expected is found
  // in every line.
  if (!expectedInfo.fname[0]) {
    fnamefound = 1;
  } else {
    // Whole names only: "cat.gif" does not stand in "bobcat.gif".
    const size_t len = std::strcspn(buf, "\r\n");
    if (membership::namesFile(buf, len, expectedInfo.fname)) {
      fnamefound = 1;
    } else if (expectedInfo.sLine[0]) {
      char text[sizeof expectedInfo.sLine];
      size_t n = std::strcspn(expectedInfo.sLine, "\r\n");
      while (n > 0 && (expectedInfo.sLine[n - 1] == ' ' || expectedInfo.sLine[n - 1] == '\t')) --n;
      std::memcpy(text, expectedInfo.sLine, n);
      text[n] = '\0';
      // sLine keeps 19 characters: a longer subject text was cut there.
      if (membership::namesFile(buf, len, text, n == sizeof expectedInfo.sLine - 1)) fnamefound = 1;
    }
  }
  if (fInfo.firstFile == expectedInfo.firstFile) fnamefound = 1;
}

namespace {

using vykio::lowerAscii;
using vykio::startsWithNoCase;

bool blankText(const char* s) {
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
  return true;
}

// "Name: value": a field name of printable characters without blanks, then
// a colon. Answers the name's length, 0 for any other line.
size_t fieldNameLength(const char* s) {
  size_t i = 0;
  while (s[i] > ' ' && s[i] < 127 && s[i] != ':') ++i;
  return (i > 0 && s[i] == ':') ? i : 0;
}

// Names that begin the header of an article or a mail; a body line such as
// "File: pic.gif 2/5" is none of them.
bool startsHeader(const char* s, size_t len) {
  static const char* const names[] = {
      "from",        "path",      "newsgroups", "subject",  "date",         "message-id",        "return-path",
      "received",    "xref",      "to",         "cc",       "sender",       "reply-to",          "organization",
      "lines",       "references", "mime-version", "approved", "followup-to", "distribution",      "nntp-posting-host",
      "user-agent",  "delivered-to", "envelope-to", "in-reply-to", "relay-version", "posting-version", "article",
      "keywords",    "summary",   "status",     "x-newsreader", "x-mailer",  "content-type",
      "content-transfer-encoding", "content-disposition", "dkim-signature", "authentication-results",
      "arc-seal",    "thread-topic", "thread-index", "importance", "priority", "precedence", "list-id",
      "comments",    "nntp-posting-date", "injection-info", "injection-date", "expires", "control",
  };
  if (len >= 2 && lowerAscii(s[0]) == 'x' && s[1] == '-') return true;
  for (const char* n : names)
    if (std::strlen(n) == len && startsWithNoCase(s, n)) return true;
  return false;
}

}  // namespace

namespace {

// "Article 1234 of alt.binaries.test:" as a newsreader saves articles, or a
// news batch's "#! rnews 1234": an article's header follows.
bool articleSeparator(const char* line) {
  const char* p = nullptr;
  if (startsWithNoCase(line, "article "))
    p = line + 8;
  else if (std::strncmp(line, "#! rnews ", 9) == 0)
    p = line + 9;
  else
    return false;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  if (line[0] == '#') return blankText(p);
  return startsWithNoCase(p, " of ") && p[4] > ' ';
}

// The separator between the messages of a digest in text (RFC 1153): 30
// dashes, or the 70 that end its table of contents.
bool digestSeparatorLine(const char* line) {
  const size_t n = std::strspn(line, "-");
  return (n == 30 || n == 70) && blankText(line + n);
}

}  // namespace

void HeaderBlock::openMessage() {
  state_ = State::Header;
  inSubject_ = false;
  inContentType_ = false;
  contentType_.clear();
  embedded_ = false;
}

void HeaderBlock::endContentType() {
  if (!inContentType_) return;
  inContentType_ = false;
  std::string lower = contentType_;
  for (char& c : lower) c = lowerAscii(c);
  const size_t type = lower.find_first_not_of(" \t\r\n", 13);
  const std::string_view value = type == std::string::npos ? std::string_view() : std::string_view(lower).substr(type);
  // A part of a digest is a message unless its header names another type.
  embedded_ = value.rfind("message/rfc822", 0) == 0 || value.rfind("message/news", 0) == 0;
  if (const std::uint64_t b = declaredBoundary(contentType_.c_str())) {
    declared_.keep(b);
    if (value.rfind("multipart/digest", 0) == 0) digests_.keep(b);
  }
  contentType_.clear();
}

void HeaderBlock::passInert() {
  afterBlank_ = false;
  endContentType();
  digestSeparator_ = false;
  if (state_ == State::Header || state_ == State::PartHeader) inSubject_ = false;
  state_ = State::Body;
}

bool HeaderBlock::numbersAllowed(const char* line) {
  const bool blank = blankText(line);
  const bool afterBlank = afterBlank_;
  afterBlank_ = blank;
  const bool folded = line[0] == ' ' || line[0] == '\t';
  if (inContentType_ && folded && !blank) {
    // Its parameters may stand on the lines it is folded over.
    if (contentType_.size() < 4096) contentType_ += line;
    return false;
  }
  endContentType();
  bool closing = false;
  if (!blank && line[0] == '-' && line[1] == '-') {
    if (const std::uint64_t b = namedBoundary(declared_, line, closing)) {
      // A part's header follows its boundary; behind the last one the
      // epilogue is text.
      state_ = closing ? State::Body : State::PartHeader;
      inSubject_ = false;
      embedded_ = !closing && digests_.has(b);
      return false;
    }
  }
  if (blank) {
    inSubject_ = false;
    if (state_ == State::Header || state_ == State::PartHeader) {
      // An embedded message's header begins behind the blank line.
      state_ = embedded_ ? State::Start : State::Body;
      embedded_ = false;
    } else if (state_ == State::Body && digestSeparator_) {
      state_ = State::Start;
    }
    digestSeparator_ = false;
    return true;
  }
  digestSeparator_ = false;
  // A mailbox's "From " separator line opens the header behind it.
  if ((state_ == State::Start || afterBlank) && std::strncmp(line, "From ", 5) == 0) {
    openMessage();
    return false;
  }
  if (state_ != State::Header && state_ != State::PartHeader && articleSeparator(line)) {
    state_ = State::Start;
    return false;
  }
  if (state_ == State::Body) {
    // Most lines of a file are body lines: they are measured no further.
    if (line[0] == '-' && digestSeparatorLine(line)) digestSeparator_ = true;
    // Another message's Subject, quoted in this one's body.
    return !startsWithNoCase(line, "subject:");
  }
  const size_t name = fieldNameLength(line);
  if (state_ == State::Header || state_ == State::PartHeader) {
    if (folded) return state_ == State::Header && inSubject_;
    if (!name) {
      // Not a header after all: the block ended without its blank line.
      state_ = State::Body;
      inSubject_ = false;
      return true;
    }
  } else if (state_ == State::Start && name && startsHeader(line, name)) {
    openMessage();
  } else {
    state_ = State::Body;
    if (digestSeparatorLine(line)) digestSeparator_ = true;
    return !(name == 7 && startsWithNoCase(line, "subject"));
  }
  if (name == 12 && startsWithNoCase(line, "content-type")) {
    inContentType_ = true;
    contentType_ = line;
  }
  inSubject_ = state_ == State::Header && name == 7 && startsWithNoCase(line, "subject");
  return inSubject_;
}

bool beginLineName(const char* buf, char* name, size_t size, int* modeDigits) {
  if (size == 0 || !startsWithNoCase(buf, "begin")) return false;
  char work[WorkSize];
  lowerCopy(buf, work);
  int from = 0, to = 0;
  if (!scanMode(work, "begin", from, to) && !scanMode(work, "begin-base64", from, to)) return false;
  // The name is the rest of the line, blanks and all ("Trip Report
  // 1997.doc"), its trailing blanks and line end aside.
  const char* p = work + to;
  if (*p != ' ' && *p != '\t') return false;
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = std::strcspn(p, "\r\n");
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
  if (n == 0) return false;
  if (modeDigits) *modeDigits = to - from;
  copyName(name, size, p, n);
  return true;
}

void copyName(char* out, size_t size, const char* name, size_t n) {
  if (size == 0) return;
  // The component first, then the cut: cutting first could drop the folder
  // and leave a legal name made of a part of the real one.
  size_t from = 0;
  for (size_t i = 0; i < n; ++i)
    if (name[i] == '/' || name[i] == '\\') from = i + 1;
  // "dir/" keeps its folder, and stays an illegal name.
  if (from == n) from = 0;
  n -= from;
  if (n > size - 1) n = size - 1;
  std::memcpy(out, name + from, n);
  out[n] = '\0';
}

void lastPathComponent(char* name) {
  const char* last = nullptr;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') last = p;
  // "dir/" keeps its folder, and stays an illegal name.
  if (!last || last[1] == '\0') return;
  std::memmove(name, last + 1, std::strlen(last + 1) + 1);
}

bool isBoundaryLine(const char* buf) {
  return buf[0] == '-' && buf[1] == '-' && buf[2] != '\0' && buf[2] != ' ' && buf[2] != '\t' && buf[2] != '\r' &&
         buf[2] != '\n';
}

bool isBase64Encoding(const char* line) {
  if (!startsWithNoCase(line, "content-transfer-encoding:")) return false;
  const char* p = line + 26;
  while (*p == ' ' || *p == '\t') ++p;
  return startsWithNoCase(p, "base64");
}

bool announcesBase64(const char* line) {
  const bool encoding = startsWithNoCase(line, "content-transfer-encoding:");
  if (!encoding && !startsWithNoCase(line, "content-type:") && !startsWithNoCase(line, "content-disposition:"))
    return false;
  char work[WorkSize];
  lowerCopy(line, work);
  return std::strstr(work, encoding ? "base64" : "name=") != nullptr;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 2047 encoded words in `in` decoded (B and Q), other text kept.
bool plainCharset(const std::string& charset) {
  std::string c;
  for (char ch : charset) c += lowerAscii(ch);
  return c.empty() || c == "utf-8" || c == "utf8" || c == "us-ascii" || c == "ascii";
}

// Stands in a name for bytes that are no text of their charset: a control
// character, so that the output name rule refuses the name (it is asked for
// or skipped) instead of writing a name of invalid UTF-8.
constexpr char Unconvertible = '\x1A';

// `bytes` as they are where they are UTF-8, each byte that is not replaced.
std::string utf8Only(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t k = 0; k < bytes.size();) {
    const size_t len = utf8SequenceLength(p + k, bytes.size() - k);
    if (len == 0) {
      out += Unconvertible;
      ++k;
    } else {
      out.append(bytes, k, len);
      k += len;
    }
  }
  return out;
}

// The bytes of a name in `charset`, as UTF-8. A byte that is not text of
// the charset, or any byte past ASCII where iconv does not know the
// charset, becomes `Unconvertible`.
std::string toUtf8(const std::string& charset, const std::string& bytes) {
  if (plainCharset(charset) || bytes.empty()) return utf8Only(bytes);
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::string out = bytes;
    for (char& c : out)
      if (static_cast<unsigned char>(c) >= 0x80) c = Unconvertible;
    return out;
  }
  std::string in = bytes;
  std::string out;
  char* ip = in.data();
  size_t il = in.size();
  char chunk[256];
  while (il > 0) {
    char* op = chunk;
    size_t ol = sizeof chunk;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(chunk, sizeof chunk - ol);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end: the byte is no
    // text of the charset; the conversion goes on behind it.
    out += Unconvertible;
    ++ip;
    --il;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  // What a converter passed through unchecked is checked here once more.
  return utf8Only(out);
}

}  // namespace

std::string decodeMimeWords(const std::string& in) { return decodeMimeWords(in, false); }

std::string decodeMimeWords(const std::string& in, bool utf8) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const size_t start = in.find("=?", i);
    if (start == std::string::npos) {
      out += in.substr(i);
      break;
    }
    const size_t q1 = in.find('?', start + 2);
    const size_t q2 = q1 == std::string::npos ? q1 : in.find('?', q1 + 1);
    const size_t end = q2 == std::string::npos ? q2 : in.find("?=", q2 + 1);
    if (end == std::string::npos || q2 != q1 + 2) {
      out += in.substr(i);
      break;
    }
    // Blanks between two encoded words belong to neither.
    std::string between = in.substr(i, start - i);
    if (!(i > 0 && between.find_first_not_of(" \t") == std::string::npos)) out += between;
    const char enc = lowerAscii(in[q1 + 1]);
    const std::string text = in.substr(q2 + 1, end - q2 - 1);
    // The word's bytes gather apart, to be read in its charset.
    const std::string charset = in.substr(start + 2, q1 - start - 2);
    const size_t wordStart = out.size();
    if (enc == 'q') {
      for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '_')
          out += ' ';
        else if (text[k] == '=' && k + 2 < text.size() + 0 && hexValue(text[k + 1]) >= 0 && hexValue(text[k + 2]) >= 0) {
          out += static_cast<char>(hexValue(text[k + 1]) * 16 + hexValue(text[k + 2]));
          k += 2;
        } else {
          out += text[k];
        }
      }
    } else {
      base64::Decoder d;
      std::string bytes(text.size() * 3 / 4 + 8, '\0');
      bytes.resize(d.decode(text.data(), text.size(), reinterpret_cast<unsigned char*>(bytes.data())));
      out += bytes;
    }
    if (utf8) {
      // RFC 2231's "charset*language" form names the language too.
      const std::string word = out.substr(wordStart);
      out.resize(wordStart);
      out += toUtf8(charset.substr(0, charset.find('*')), word);
    }
    i = end + 2;
  }
  return out;
}

namespace {

// `word` (in lower case) stands in `s`, letter case ignored.
bool containsNoCase(const char* s, const char* word) {
  for (; *s; ++s)
    if (lowerAscii(*s) == word[0] && startsWithNoCase(s, word)) return true;
  return false;
}

// The first place from `from` on where `key` (`klen` bytes, in lower case)
// stands in `field`, letter case aside; npos for none.
size_t findNoCase(std::string_view field, const char* key, size_t klen, size_t from) {
  for (size_t i = from; i + klen <= field.size(); ++i) {
    size_t k = 0;
    while (k < klen && lowerAscii(field[i + k]) == key[k]) ++k;
    if (k == klen) return i;
  }
  return std::string_view::npos;
}

// The value of parameter `key` (its name without '*', in lower case) in
// `field`, and whether it was in the RFC 2231 form. The field is read as it
// stands, with no copy in lower case: a part's header is read twice in a
// run, and only letters differ in such a copy.
bool parameter(std::string_view field, const char* key, std::string& value, bool& extended) {
  const size_t klen = std::strlen(key);
  for (size_t at = findNoCase(field, key, klen, 0); at != std::string_view::npos;
       at = findNoCase(field, key, klen, at + 1)) {
    // A whole parameter name: after ';' or a blank, not inside "filename".
    if (at > 0 && field[at - 1] != ';' && field[at - 1] != ' ' && field[at - 1] != '\t') continue;
    size_t p = at + klen;
    extended = false;
    if (p < field.size() && field[p] == '*') {
      extended = true;
      ++p;
      // "*0*" or "*0": the first piece of a continued value.
      if (p < field.size() && field[p] == '0') {
        ++p;
        extended = p < field.size() && field[p] == '*';
        if (extended) ++p;
      }
    }
    while (p < field.size() && (field[p] == ' ' || field[p] == '\t')) ++p;
    if (p >= field.size() || field[p] != '=') continue;
    ++p;
    while (p < field.size() && (field[p] == ' ' || field[p] == '\t')) ++p;
    value.clear();
    if (p < field.size() && field[p] == '"') {
      for (++p; p < field.size() && field[p] != '"'; ++p) {
        // A quoted pair escapes a quote or a backslash; before any other
        // character the backslash is the name's own ("C:\Temp\a.zip" as
        // mailers write Windows paths).
        if (field[p] == '\\' && p + 1 < field.size() && (field[p + 1] == '"' || field[p + 1] == '\\')) ++p;
        value += field[p];
      }
    } else {
      const size_t from = p;
      for (; p < field.size() && field[p] != ';' && field[p] != ' ' && field[p] != '\t' && field[p] != '\r' &&
             field[p] != '\n';
           ++p) {
      }
      value.assign(field.substr(from, p - from));
    }
    return !value.empty();
  }
  return false;
}

std::string percentDecoded(const std::string& v) {
  // charset'language'value
  const size_t a = v.find('\'');
  const size_t b = a == std::string::npos ? a : v.find('\'', a + 1);
  const std::string text = b == std::string::npos ? v : v.substr(b + 1);
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size() + 0 && hexValue(text[k + 1]) >= 0 && hexValue(text[k + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[k + 1]) * 16 + hexValue(text[k + 2]));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

}  // namespace

namespace {

// An RFC 2231 value continued over "key*0*=", "key*1*=", ... (or "key*0=",
// "key*1=" quoted), its pieces joined in their order, the extended ones
// percent-decoded and read in the charset the first names. False when the
// field has no continued value of `key`.
bool continuedParameter(const std::string& field, const char* key, std::string& name) {
  const size_t klen = std::strlen(key);
  std::string lower = field;
  for (char& c : lower) c = lowerAscii(c);
  std::map<int, std::pair<bool, std::string>> pieces;
  for (size_t at = lower.find(key); at != std::string::npos; at = lower.find(key, at + 1)) {
    if (at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' && lower[at - 1] != '\t') continue;
    size_t p = at + klen;
    if (p >= lower.size() || lower[p] != '*' || p + 1 >= lower.size() || lower[p + 1] < '0' || lower[p + 1] > '9')
      continue;
    int n = 0;
    for (++p; p < lower.size() && lower[p] >= '0' && lower[p] <= '9' && n < 10000; ++p) n = n * 10 + (lower[p] - '0');
    const bool extended = p < lower.size() && lower[p] == '*';
    // The piece's value, read as a parameter of its own name.
    const std::string own = lower.substr(at, p + (extended ? 1 : 0) - at);
    std::string value;
    bool ignored = false;
    if (!parameter(field.substr(at), own.c_str(), value, ignored)) continue;
    pieces.emplace(n, std::make_pair(extended, value));
  }
  if (pieces.empty() || pieces.begin()->first != 0) return false;
  std::string charset, bytes;
  for (const auto& [n, piece] : pieces) {
    const auto& [extended, value] = piece;
    if (!extended) {
      bytes += value;
      continue;
    }
    if (n == 0) {
      const size_t a = value.find('\'');
      if (a != std::string::npos) charset = value.substr(0, a);
    }
    bytes += percentDecoded(n == 0 ? value : "''" + value);
  }
  name = toUtf8(charset, bytes);
  return !name.empty();
}

}  // namespace

void mimeFileName(const char* field, char* out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  // Every form of the parameter has "name" in it ("filename" too).
  if (!containsNoCase(field, "name")) return;
  const std::string f = field;
  std::string value;
  bool extended = false;
  std::string continued;
  if (continuedParameter(f, "filename", continued) || continuedParameter(f, "name", continued)) {
    copyName(out, size, continued.data(), continued.size());
    return;
  }
  if (!parameter(f, "filename", value, extended) && !parameter(f, "name", value, extended)) return;
  if (extended) {
    // "name*=charset'language'%41...": read in its charset.
    const size_t a = value.find('\'');
    value = toUtf8(a == std::string::npos ? std::string() : value.substr(0, a), percentDecoded(value));
    extended = false;
    copyName(out, size, value.data(), value.size());
    return;
  }
  const std::string name = decodeMimeWords(value, true);
  copyName(out, size, name.data(), name.size());
}

bool mimeParameter(const char* field, const char* key, char* out, size_t size) {
  std::string value;
  bool extended = false;
  if (size == 0 || !parameter(field, key, value, extended)) return false;
  const size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return true;
}

std::uint64_t declaredBoundary(const char* field) {
  if (!startsWithNoCase(field, "content-type:")) return 0;
  const char* p = field + 13;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  if (!startsWithNoCase(p, "multipart/")) return 0;
  std::string value;
  bool extended = false;
  if (!parameter(field, "boundary", value, extended)) return 0;
  return membership::idHash(value.data(), value.size());
}

std::uint64_t namedBoundary(const Boundaries& boundaries, const char* line, bool& closing) {
  closing = false;
  if (!isBoundaryLine(line)) return 0;
  size_t n = std::strlen(line);
  while (n > 2 && (line[n - 1] == '\r' || line[n - 1] == '\n' || line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
  const char* b = line + 2;
  n -= 2;
  if (const std::uint64_t whole = membership::idHash(b, n); boundaries.has(whole)) return whole;
  // The closing delimiter, "--B--".
  if (n >= 2 && b[n - 1] == '-' && b[n - 2] == '-') {
    if (const std::uint64_t h = membership::idHash(b, n - 2); boundaries.has(h)) {
      closing = true;
      return h;
    }
  }
  return 0;
}

bool endsMimeBody(const Boundaries& boundaries, const char* line) {
  if (!isBoundaryLine(line)) return false;
  if (!boundaries.any()) return true;
  bool closing = false;
  return namedBoundary(boundaries, line, closing) != 0;
}
