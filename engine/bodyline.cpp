#include "bodyline.h"

#include <cstring>

#include "charclass.h"
#include "check.h"
#include "decoder.h"
#include "structs.h"

namespace bodyline {

namespace {

inline unsigned char uc(char c) { return static_cast<unsigned char>(c); }

constexpr int LineSize = 128;

size_t textLength(const char* buf) {
  size_t n = std::strlen(buf);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) --n;
  return n;
}

}  // namespace

int measure(const char* buf) {
  if (buf[0] == '\0') return -1;
  int n = 0;
  for (const char* p = buf + 1; *p; ++p)
    if (*p != '\r' && *p != '\n') ++n;
  return n;
}

int countOf(const char* buf, bool xx) { return xx ? table[uc(buf[0]) & 127] : ((uc(buf[0]) - 32) & 63); }

Kind judge(const char* buf, const vykio::LineRead& line, bool xx) {
  if (line.cut || line.text > MaxEncodedText) return Kind::Text;
  if (vykio::isBlankLine(buf)) return Kind::Blank;
  const int m = measure(buf);
  // An XX line of 42 bytes has the count character 'e'; its next two
  // characters may be "nd".
  if (vykio::isEndLine(buf)) return Kind::End;
  if (vykio::startsWithEnd(buf) && checkIfXXELine(buf, m) == 0) return Kind::Data;
  const int n = countOf(buf, xx);
  if (n <= 0) return textLength(buf) <= 2 ? Kind::ZeroCount : Kind::Stop;
  if (!xx && checkIfUUELine(buf, m) == 0) return Kind::Data;
  // Exact XX: the body's own format, or a UU section that turns out XX.
  if (checkIfXXELine(buf, m) == 0) return Kind::Data;
  const int announced = announcedLength(n);
  int length = m;
  if (detectCRC && length != announced) --length;
  if (length < 0) length = 0;
  // Every character present must be the format's, the last one included.
  const int present = static_cast<int>(textLength(buf));
  const int examined = detectCRC && length != m ? present - 1 : present;
  if (xx ? !charclass::allXX(buf, examined) : !charclass::allUU(buf, examined)) return Kind::Text;
  if (charclass::containsBoundary(buf)) return Kind::Text;
  // One character more is a check character, which is never decoded.
  if (length > announced) return length - announced == 1 ? Kind::Data : Kind::Text;
  // XX has no blank in its alphabet, so no XX line lost any: a short XX
  // line is text or damage.
  if (xx) return Kind::Text;
  // Blanks lost on the way leave no blank at the end of the line.
  if (present > 0 && buf[present - 1] == ' ') return Kind::Text;
  return Kind::Short;
}

Zeros zerosOf(const char* buf, int text) {
  for (int i = 1; i < text; ++i) {
    if (buf[i] == '`') return Zeros::Grave;
    if (buf[i] == ' ') return Zeros::Blank;
  }
  return Zeros::Unknown;
}

Zeros zerosAhead(vykio::Reader* in) {
  const long back = in->ftell();
  if (back < 0) return Zeros::Unknown;
  char buf[LineSize];
  vykio::LineRead line;
  Zeros zeros = Zeros::Unknown;
  // A line of 60 characters shows a zero value with a chance of three in
  // five: a few dozen lines tell all but the rarest bodies.
  for (int lines = 0; zeros == Zeros::Unknown && lines < 48 && in->readLine(buf, LineSize, line); ++lines) {
    if (judge(buf, line, false) != Kind::Data) break;
    zeros = zerosOf(buf, line.text);
  }
  in->seekTo(back);
  return zeros;
}

bool dataFollows(vykio::Reader* in, bool xx, char count, int& shorts) {
  shorts = 0;
  const long back = in->ftell();
  if (back < 0) return false;
  char buf[LineSize];
  vykio::LineRead line;
  bool data = false;
  bool sameCount = true;  // every short line so far has `count`
  bool blanks = false;
  for (;;) {
    if (!in->readLine(buf, LineSize, line)) {
      // The end of the input: a body ends in its zero-count line, and a
      // part before the last in a full line. Short lines here are text.
      break;
    }
    const Kind k = judge(buf, line, xx);
    if (blanks) {
      // A zero-count line of a space that lost its space reads as a blank
      // line; "end" behind it shows that.
      if (k == Kind::Blank) continue;
      data = k == Kind::End;
      break;
    }
    if (k == Kind::Short) {
      ++shorts;
      if (buf[0] != count) sameCount = false;
      continue;
    }
    if (k == Kind::Blank) {
      blanks = true;
      continue;
    }
    // A short line in the middle of a body is a full line that lost its
    // blanks, so it has the count of the full line behind it.
    if (k == Kind::Data) data = sameCount && buf[0] == count;
    else data = k == Kind::ZeroCount || k == Kind::End;
    break;
  }
  in->seekTo(back);
  return data;
}

bool BlankRule::lostBlanks(vykio::Reader* in, const char* buf, int& vouched) {
  vouched = 0;
  if (zeros_ == Zeros::Unknown) zeros_ = zerosAhead(in);
  if (zeros_ == Zeros::Grave) return false;
  return buf[0] == fullCount_ || dataFollows(in, false, buf[0], vouched);
}

void LinesAbove::note(const char* buf, const vykio::LineRead& line) {
  if (judge(buf, line, false) != Kind::Short) {
    bytes_ = 0;
    return;
  }
  if (bytes_ == 0 || buf[0] != count_) bytes_ = 0;
  bytes_ += line.bytes;
  count_ = buf[0];
}

long LinesAbove::above(vykio::Reader* in, const char* first) const {
  if (bytes_ == 0 || first[0] != count_) return 0;
  return zerosAhead(in) == Zeros::Blank ? bytes_ : 0;
}

}  // namespace bodyline
