/*
 * Turns uuencoded, xxencoded, base64 and yEnc sections into bytes by plain loops over lines and
 * characters. Each section decoder works on the record fnames[pointer], reads lines through
 * readLine, tests them and writes to `out` as it goes. A line that belongs to what comes next is
 * given back by seeking back over line.bytes, so where the reader stands on return is part of the
 * result. check4length runs the message queue hook, which is why stopDecoding is looked at after
 * it. A failed write comes back as -17.
 */
#include "reference.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/bodyline.h"
#include "engine/check.h"
#include "engine/completeness.h"
#include "engine/parse.h"
#include "engine/structs.h"
#include "engine/yenc.h"
#include "reader_model.h"

namespace ref {

namespace {

constexpr int LineSize = 128;
constexpr int YencLineSize = 8192;

inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }

bool uuChar(unsigned char c) { return c >= 32 && c <= 96; }
bool xxChar(unsigned char c) {
  return c == '+' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool base64Char(unsigned char c) {
  return c == '+' || (c >= '/' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
template <bool (*One)(unsigned char)>
bool all(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (!One(uc(p[i]))) return false;
  return true;
}

const char xxSet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char b64Set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

unsigned uuValue(char c) { return (uc(c) - 32u) & 63u; }
// The high bit is dropped first. strchr also finds the set's closing NUL, so a character that
// masks to zero needs its own test or it would count as 64.
unsigned xxValue(char c) {
  const char* p = std::strchr(xxSet, uc(c) & 127);
  return p && (uc(c) & 127) ? static_cast<unsigned>(p - xxSet) : 0;
}
unsigned b64Value(char c) {
  if (uc(c) >= 128 || c == '\0') return 0;
  const char* p = std::strchr(b64Set, c);
  return p ? static_cast<unsigned>(p - b64Set) : 0;
}

void put(unsigned char* o, unsigned v0, unsigned v1, unsigned v2, unsigned v3) {
  const unsigned x = (v0 << 18) | (v1 << 12) | (v2 << 6) | v3;
  o[0] = static_cast<unsigned char>(x >> 16);
  o[1] = static_cast<unsigned char>(x >> 8);
  o[2] = static_cast<unsigned char>(x);
}

// Bytes are encoded in threes, rounded up: a count of 45 needs 60 characters, a count of 1 needs
// 4.
int announcedLength(int count) { return ((count + 2) / 3) * 4; }

int flushLine(const unsigned char* bytes, size_t n, FILE* out) {
  if (n) std::fwrite(bytes, 1, n, out);
  return std::ferror(out) ? 17 : 0;
}

}  // namespace

bool readLine(char* buf, int size, vykio::Reader* in, vykio::LineRead& line) {
  return plainReadLine(*in, buf, size, line);
}

// Counts the characters after the first, line ends left out, so a full uuencoded line with count M
// gives 60. An empty buffer gives -1. A stop gives 0 just as a bare line end does, so callers ask
// stopDecoding themselves.
int check4length(const char* buf) {
  if (messageQueueHook) messageQueueHook();
  if (stopDecoding) return 0;
  if (buf[0] == '\0') return -1;
  int n = 0;
  for (const char* p = buf + 1; *p; ++p)
    if (*p != '\r' && *p != '\n') ++n;
  return n;
}

bool containsBoundary(const char* s) { return std::strstr(s, "BOUNDARY") != nullptr; }

// Gives 0 when the length fits the count character, the size of the difference when it does not,
// and -1 when the line is refused. A lower-case count is folded first: m counts as M, 45.
int checkIfUUELine(const char* buf, int length) {
  const int c = uc(buf[0]);
  const int count = (((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c) - 32) & 63;
  const int announced = announcedLength(count);
  if (announced == 0) return -1;
  // Allows for one character after the data: 61 against 60 announced becomes a match, but 59
  // becomes 58 and differs by 2.
  if (detectCRC && length != announced) --length;
  if (!all<uuChar>(buf, length)) return -1;
  if (containsBoundary(buf)) return -1;
  const int diff = length - announced;
  return diff < 0 ? -diff : diff;
}

// The difference keeps its sign here, so a line one character short gives -1, the same as a line
// refused; 0 alone means a fit.
int checkIfXXELine(const char* buf, int length) {
  const int announced = announcedLength(static_cast<int>(xxValue(buf[0])));
  if (announced == 0) return -1;
  if (detectCRC && length != announced) --length;
  if (!all<xxChar>(buf, length)) return -1;
  return length - announced;
}

namespace {

// `length` is one less than the text. For "QQ==" it is 3: the first two characters must be in the
// alphabet and the third may be the pad.
int mimeCharacters(const char* buf, int length) {
  if (length < 0) return 0;
  if (length == 0) return -1;
  if (!all<base64Char>(buf, length - 1)) return -1;
  const char last = buf[length - 1];
  if (last != '=' && !base64Char(uc(last))) return -1;
  return 0;
}

}  // namespace

int checkIfMimeLine(const char* buf, int length) {
  if (!mimeDecoding) return -1;
  while (length > 0 && (buf[length] == ' ' || buf[length] == '\t')) --length;
  if (vykio::startsWithEnd(buf) && !(length + 1 >= 16 && (length + 1) % 4 == 0)) return -1;
  return mimeCharacters(buf, length);
}

int checkIfMimeBodyLine(const char* buf, int length) {
  if (!mimeDecoding) return -1;
  if (vykio::isEndLine(buf)) return -1;
  while (length > 0 && (buf[length] == ' ' || buf[length] == '\t')) --length;
  return mimeCharacters(buf, length);
}

void uuGroups(const char* p, size_t count, unsigned char* out) {
  for (size_t g = 0; g < count; ++g, p += 4, out += 3) put(out, uuValue(p[0]), uuValue(p[1]), uuValue(p[2]), uuValue(p[3]));
}
void xxGroups(const char* p, size_t count, unsigned char* out) {
  for (size_t g = 0; g < count; ++g, p += 4, out += 3) put(out, xxValue(p[0]), xxValue(p[1]), xxValue(p[2]), xxValue(p[3]));
}
void base64Groups(const char* p, size_t count, unsigned char* out) {
  for (size_t g = 0; g < count; ++g, p += 4, out += 3)
    put(out, b64Value(p[0]), b64Value(p[1]), b64Value(p[2]), b64Value(p[3]));
}

// The register is inverted on entry and exit, so calls chain: the result for one block, passed in
// with the next, gives the CRC of both. yencDecode relies on this, byte by byte.
std::uint32_t crc32(std::uint32_t crc, const unsigned char* p, size_t n) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

namespace {

// Goes by the count n, not by the line's length, so a line that lost its end must be filled up
// before the call. The last group writes what is left: n = 4 writes 3 bytes, then 1.
int decodeBodyLine(const char* buf, int n, bool xx, FILE* out) {
  unsigned char bytes[3];
  const char* p = buf + 1;
  for (; n > 0; p += 4, n -= 3) {
    if (xx)
      xxGroups(p, 1, bytes);
    else
      uuGroups(p, 1, bytes);
    if (const int r = flushLine(bytes, n < 3 ? static_cast<size_t>(n) : 3, out)) return r;
  }
  return 0;
}

// Type 1 is uuencode and 2 is xxencode. The first `trusted` lines are spared the skipping of
// leading blank lines and the lostBlanks test. Returns 1 when the section is over, at the end of
// input or on a stop.
int decodeSection(vykio::Reader* in, FILE* out, signed char firstType, int trusted) {
  using bodyline::Kind;
  Fnames* rec = fnames[pointer];
  rec->type = firstType;
  bool seenData = false;
  bodyline::BlankRule blanks;
  char buf[LineSize] = {};
  vykio::LineRead line;
  while (ref::readLine(buf, LineSize, in, line)) {
    const int m = check4length(buf);
    const bool vouched = trusted > 0;
    if (vouched) --trusted;
    if (stopDecoding) return 1;
    if (m <= 0 && !seenData && !vouched) continue;
    seenData = true;
    for (;;) {
      const bool xx = rec->type == 2;
      const int n = xx ? static_cast<int>(xxValue(buf[0])) : static_cast<int>(uuValue(buf[0]));
      const bool exact = !line.cut && n > 0 && !vykio::startsWithEnd(buf) &&
                         (xx ? checkIfXXELine(buf, m) == 0 : checkIfUUELine(buf, m) == 0);
      Kind k = exact ? Kind::Data : bodyline::judge(buf, line, xx);
      if (k == Kind::Short && !vouched && !blanks.lostBlanks(in, buf, trusted)) k = Kind::Text;
      switch (k) {
        case Kind::End:
        case Kind::ZeroCount:
        case Kind::Stop:
        case Kind::Blank:
          return 1;
        case Kind::Text:
          // line.bytes counts the line end and what did not fit the buffer, so this lands on the
          // line's first byte even when it was cut.
          in->fseek(-line.bytes, SEEK_CUR);
          return 1;
        case Kind::Data:
        case Kind::Short:
          break;
      }
      // The line misses its uuencode length but fits xxencode exactly, so the record changes type
      // for the rest of the section and the line is judged again. With type 2 this cannot happen
      // twice.
      if (!xx && !exact && k == Kind::Data && checkIfUUELine(buf, m) != 0 && checkIfXXELine(buf, m) == 0) {
        rec->type = 2;
        continue;
      }
      if (k == Kind::Short) {
        // Puts back trailing blanks the line lost: with n = 45 and m = 57, places 58 to 60 are
        // filled, over the line end if need be.
        const int announced = ((n + 2) / 3) * 4;
        for (int i = m + 1; i <= announced && i < LineSize - 1; ++i) buf[i] = ' ';
      } else {
        blanks.data(buf, line, xx);
      }
      const int r = decodeBodyLine(buf, n, xx, out);
      if (r != 0) return -r;
      break;
    }
  }
  return 1;
}

// Base64 a character at a time: letters carry six bits, the pad
// character ends a group, anything else carries nothing.
struct PlainBase64 {
  unsigned acc = 0;
  int bits = 0;
  size_t put(char ch, unsigned char* out) {
    if (ch == '=') {
      acc = 0;
      bits = 0;
      return 0;
    }
    const unsigned v = b64Value(ch);
    // Zero is both the value of 'A' and the answer for a character outside the alphabet.
    if (v == 0 && ch != 'A') return 0;
    acc = ((acc << 6) | v) & 0xFFFFFF;
    bits += 6;
    if (bits < 8) return 0;
    bits -= 8;
    *out = static_cast<unsigned char>(acc >> bits);
    return 1;
  }
};

int decodeLongLine(vykio::Reader* in, FILE* out) {
  PlainBase64 d;
  for (;;) {
    const int c = in->getc();
    if (c == EOF || c == '\n') break;
    if (c == '\r') {
      const int next = in->getc();
      if (next != '\n' && next != EOF) in->ungetc(next);
      break;
    }
    unsigned char b;
    if (d.put(static_cast<char>(c), &b) && flushLine(&b, 1, out) != 0) return 17;
  }
  return std::ferror(out) ? 17 : 0;
}


}  // namespace

int decode(vykio::Reader* in, FILE* out) { return decodeSection(in, out, 1, 0); }

namespace {

// The boundary test and the completeness rule are the engine's own, not
// fast paths: the plain code asks them too.
bool isBoundary(const char* buf) { return isBoundaryLine(buf); }
using completeness::Base64End;

// Looks past blank lines at the first other one, within 16 lines, and puts the reader back. Blank
// lines alone or the end of input answer false.
bool boundaryFollows(vykio::Reader* in, char* next) {
  const long back = in->ftell();
  vykio::LineRead line;
  bool found = false;
  for (int lines = 0; lines < 16 && ref::readLine(next, LineSize, in, line); ++lines) {
    if (vykio::isBlankLine(next)) continue;
    found = isBoundary(next);
    break;
  }
  in->fseek(back, SEEK_SET);
  return found;
}

// Answers true unless the next line that is not blank could go on as base64; the end of input and
// 16 blank lines count as an end.
bool messageEnds(vykio::Reader* in, char* next) {
  const long back = in->ftell();
  vykio::LineRead line;
  bool ends = true;
  for (int lines = 0; lines < 16 && ref::readLine(next, LineSize, in, line); ++lines) {
    if (vykio::isBlankLine(next)) continue;
    ends = std::strncmp(next, "From ", 5) == 0 || line.cut || !bareBase64Length(line.text) ||
           checkIfMimeBodyLine(next, check4length(next)) != 0;
    break;
  }
  in->fseek(back, SEEK_SET);
  return ends;
}

int ended(const Fnames& rec, Base64End how) {
  if (completeness::base64Complete(rec, how)) return 0;
  return how == Base64End::InputEnd ? -1 : 1;
}

}  // namespace

int mimeDecode(vykio::Reader* in, FILE* out) {
  bool decodedBefore = false;
  bool afterLongLine = false;
  int previous = 0;
  char buf[LineSize];
  vykio::LineRead line;
  const Fnames* rec = fnames[pointer];
  const bool named = rec->mimeName[0] || rec->outFname[0];
  while (ref::readLine(buf, LineSize, in, line)) {
    const int m = base64Measure(buf, check4length(buf));
    char next[LineSize];
    // A boundary ends the section only after data. It is given back for the caller, while a blank
    // line before it stays read.
    if (decodedBefore && !stopDecoding &&
        (isBoundary(buf) || (vykio::isBlankLine(buf) && boundaryFollows(in, next)))) {
      if (!vykio::isBlankLine(buf)) in->fseek(-line.bytes, SEEK_CUR);
      return ended(*rec, Base64End::Boundary);
    }
    if (afterLongLine && (vykio::isBlankLine(buf) || line.cut || checkIfMimeBodyLine(buf, m) != 0)) {
      if (!vykio::isBlankLine(buf) && !stopDecoding) in->fseek(-line.bytes, SEEK_CUR);
      return ended(*rec, Base64End::WidthChange);
    }
    if (vykio::isBlankLine(buf)) {
      const bool ends = messageEnds(in, next);
      return ended(*rec, decodedBefore && ends ? Base64End::MessageEnd : Base64End::Other);
    }
    // Only a named record takes a line longer than the buffer, and only if its first 126
    // characters are all in the alphabet. The seek back lets decodeLongLine read it whole.
    if (line.cut && named && !stopDecoding && all<base64Char>(buf, LineSize - 2)) {
      in->fseek(-line.bytes, SEEK_CUR);
      if (const int r = decodeLongLine(in, out)) return -r;
      afterLongLine = true;
      decodedBefore = true;
      continue;
    }
    if (line.cut || checkIfMimeBodyLine(buf, m) != 0) {
      if (!stopDecoding) in->fseek(-line.bytes, SEEK_CUR);
      return 1;
    }
    buf[m + 1] = '\0';
    const int textLen = static_cast<int>(std::strlen(buf));
    PlainBase64 line64;
    for (int i = 0; i < textLen; ++i) {
      unsigned char b;
      if (line64.put(buf[i], &b))
        if (const int r = flushLine(&b, 1, out)) return -r;
    }
    if (const int r = flushLine(nullptr, 0, out)) return -r;
    // Checked after the bytes are written, so a shorter last line is still decoded: after lines of
    // 76 and 76 characters, one of 40 is written and then ends the section, unless the record is
    // multipart.
    if (decodedBefore && m != previous && !rec->multipart) return ended(*rec, Base64End::WidthChange);
    // Padding ends the data.
    size_t n = std::strcspn(buf, "\r\n");
    if (n > 0 && buf[n - 1] == '=') return ended(*rec, Base64End::Padding);
    previous = m;
    decodedBefore = true;
  }
  return decodedBefore ? ended(*rec, Base64End::InputEnd) : -1;
}

namespace {

bool startsWith(const char* s, const char* word) { return std::strncmp(s, word, std::strlen(word)) == 0; }

// Laid out by the engine's rules, kept apart from the engine's own.
yenc::FileParts running;

}  // namespace

// Writes bytes as they come and leaves the verdict to yenc::endPart at =yend. Without that line it
// returns 0 on a stop and -1 at the end of input, once placed bytes have gone through dropPart.
int yencDecode(vykio::Reader* in, FILE* out) {
  Fnames* rec = fnames[pointer];
  rec->type = yenc::Type;
  char buf[YencLineSize];
  vykio::LineRead line;
  std::uint32_t crc = 0;
  long count = 0, added = 0;
  long first = -1, last = -1;
  bool ypart = false;
  bool damaged = false;
  bool started = false;
  yenc::PartPlace place;
  // Waits for the first line that is not =ypart, because beginPart needs the range given there;
  // later calls do nothing.
  auto start = [&] {
    if (started) return;
    started = true;
    place = yenc::beginPart(running, out, *rec, ypart, first, last);
  };
  auto unchecked = [&](int result) {
    return started && place.placed && !yenc::dropPart(running, out, place, added) ? -17 : result;
  };
  while (ref::readLine(buf, YencLineSize, in, line)) {
    check4length(buf);
    if (stopDecoding) return unchecked(0);
    if (!started && startsWith(buf, "=ypart ")) {
      ypart = true;
      yenc::number(buf, "begin", first);
      yenc::number(buf, "end", last);
      continue;
    }
    if (startsWith(buf, "=yend")) {
      start();
      return yenc::endPart(running, out, *rec, place, buf, damaged, count, added, crc, first, last);
    }
    start();
    if (line.cut) damaged = true;
    // line.text goes past NUL bytes, which are data here, where a string function would stop; for
    // a cut line it is larger than what the buffer holds.
    const size_t n = line.cut ? std::strcspn(buf, "\r\n") : static_cast<size_t>(line.text);
    for (size_t i = 0; i < n; ++i) {
      unsigned char b;
      if (buf[i] == '=') {
        if (i + 1 >= n) {
          damaged = true;
          break;
        }
        // The character after '=' is shifted by 64 more: "=}" gives 125 - 64 - 42 = 19. Results
        // below zero wrap into a byte.
        b = static_cast<unsigned char>(uc(buf[++i]) - 64 - 42);
      } else {
        b = static_cast<unsigned char>(uc(buf[i]) - 42);
      }
      ++count;
      // A placed part writes no more than its range holds.
      if (place.room == 0) {
        damaged = true;
        continue;
      }
      if (place.room > 0) --place.room;
      std::fwrite(&b, 1, 1, out);
      if (std::ferror(out)) return -17;
      crc = crc32(crc, &b, 1);
      if (place.inParts) running.crc = crc32(running.crc, &b, 1);
      ++added;
      ++running.bytes;
    }
  }
  return unchecked(-1);
}

// Unlike mimeDecode it carries unfinished groups from line to line. Returns 1 at the "====" line
// and 0 for any other end but a failed write.
int yencDecodeBase64(vykio::Reader* in, FILE* out) {
  Fnames* rec = fnames[pointer];
  rec->type = yenc::Base64Type;
  char buf[YencLineSize];
  vykio::LineRead line;
  unsigned acc = 0;
  int bits = 0;
  while (ref::readLine(buf, YencLineSize, in, line)) {
    check4length(buf);
    if (stopDecoding) return 0;
    if (std::strncmp(buf, "====", 4) == 0) return 1;
    if (!yenc::isBase64Line(buf, line)) {
      if (!vykio::isBlankLine(buf)) in->fseek(-line.bytes, SEEK_CUR);
      return 0;
    }
    const size_t n = std::strcspn(buf, "=\r\n");
    for (size_t i = 0; i < n; ++i) {
      acc = (acc << 6) | b64Value(static_cast<char>(uc(buf[i]) & 0x7F));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        const unsigned char b = static_cast<unsigned char>(acc >> bits);
        std::fwrite(&b, 1, 1, out);
        if (std::ferror(out)) return -17;
      }
    }
    // A pad closes the group, so the bits left over are dropped and the next line starts afresh.
    if (std::strchr(buf, '=')) bits = 0;
  }
  return 0;
}

}  // namespace ref
