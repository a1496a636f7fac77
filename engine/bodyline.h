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
Zeros zerosAhead(FILE* in);

// After a short line that was just read: do more data lines follow it, so
// that it lost its trailing blanks on the way? Reads ahead and comes back.
// `shorts` is the number of further short lines directly behind it, which
// the same answer covers. `count` is the short line's count character.
bool dataFollows(FILE* in, bool xx, char count, int& shorts);

}  // namespace bodyline
