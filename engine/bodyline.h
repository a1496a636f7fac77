// How a line reads inside a UU or XX body: data, a line that may have lost
// its trailing blanks, one of the lines that end a body, or text. The
// section decoder and the scanner judge body lines with the same rules.
#pragma once

#include <cstdio>

#include "io.h"

namespace bodyline {

// The longest text of a line that can be encoded data: what fits the
// decoders' 128-byte line buffers beside a line end. No UU or XX line comes
// near it; a longer line is text, whatever its characters.
constexpr int MaxEncodedText = 126;

enum class Kind {
  Data,       // a line of the format (exact length, or one check character more)
  Short,      // valid characters, fewer than the count announces; ends in no blank
  ZeroCount,  // the zero-count line that closes a body
  End,        // the "end" line (the word alone) that closes a body
  Stop,       // a zero count with more behind it: ends the body, as it always has
  Blank,      // nothing but a line end
  Text,       // anything else
};

// The number of characters after the first that are neither CR nor LF, as
// check4length measures, without letting window messages through.
int measure(const char* buf);

// The characters that carry `count` bytes in groups of four.
constexpr int announcedLength(int count) { return ((count + 2) / 3) * 4; }

// The byte count a UU (xx false) or XX line's count character announces.
int countOf(const char* buf, bool xx);

Kind judge(const char* buf, const vykio::LineRead& line, bool xx);

// The zero-count line of a UU body (1) or an XX body (2); 0 for any other.
inline int zeroCountType(const char* buf, const vykio::LineRead& line) {
  // Such a line has at most two characters (the text of a line without a
  // NUL is all before its line end): the scanner asks at every header line.
  if (line.cut || (!line.nul && line.text > 2)) return 0;
  if (judge(buf, line, false) == Kind::ZeroCount) return 1;
  return judge(buf, line, true) == Kind::ZeroCount ? 2 : 0;
}

// How a UU body writes the value 0: as a grave accent, so that none of its
// lines can lose trailing blanks, or as a blank, so that they may have lost
// them on the way. XX has no blank in its alphabet.
enum class Zeros { Unknown, Grave, Blank };

// What a data line shows of it (`text`: its length without the line end).
Zeros zerosOf(const char* buf, int text);

// What the body's data lines from the stream's position show of it, read
// ahead until one tells (a few dozen lines at most); the stream stays.
Zeros zerosAhead(vykio::Reader* in);

// After a short line that was just read: do more data lines follow it, so
// that it lost its trailing blanks on the way? Reads ahead and comes back.
// `shorts` is the number of further short lines directly behind it, which
// the same answer covers. `count` is the short line's count character.
bool dataFollows(vykio::Reader* in, bool xx, char count, int& shorts);

// The lost-blank rule: whether a short UU line (one judged Short) is a line
// of the body that lost its trailing blanks on the way, and is decoded as if
// they were there. The section decoder asks it of every short line of a
// body, from the line behind the begin line on; the scanner asks LinesAbove
// of the lines just above a continuation part's first full line.
class BlankRule {
 public:
  // A data line of the body was read. XX has no blank to lose.
  void data(const char* buf, const vykio::LineRead& line, bool xx) {
    fullCount_ = buf[0];
    if (!xx && zeros_ == Zeros::Unknown) zeros_ = zerosOf(buf, line.text);
  }
  // Whether further data lines with the same count character as the last
  // would change nothing here: the body's zeros are known (or it is XX).
  bool settled(bool xx) const { return xx || zeros_ != Zeros::Unknown; }
  // The short line just read lost its blanks: it has the count of the full
  // lines before it (as the last line of a part often has, with a signature
  // behind it; text rarely begins with the count character of a full line),
  // or more data follows it. Never in a body that writes grave accents.
  // `vouched` counts the short lines directly behind it that the answer
  // covers. Reads ahead and comes back.
  bool lostBlanks(vykio::Reader* in, const char* buf, int& vouched);

 private:
  char fullCount_ = 0;
  Zeros zeros_ = Zeros::Unknown;
};

// Short lines just above a body's first full line that have its count
// character: full lines (of zero bytes, often) that lost their blanks. They
// are the body's only where its lines write zeros as blanks; above a body
// that writes grave accents they are text ("MD5: D41D8CD9...").
class LinesAbove {
 public:
  // Every line above the body, in order.
  void note(const char* buf, const vykio::LineRead& line);
  void clear() { bytes_ = 0; }
  // The stream stands at the body's first full line, `first`: how many
  // bytes above it belong to the body.
  long above(vykio::Reader* in, const char* first) const;

 private:
  long bytes_ = 0;
  char count_ = 0;
};

}  // namespace bodyline
