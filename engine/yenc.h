// yEnc, as binaries on Usenet have been posted since about 2002: a
// "=ybegin" line (size, name, and part and total for a file in parts), for
// a part a "=ypart begin= end=" line, lines of escaped bytes, and a "=yend"
// line with the part's size and CRC-32s that the decoder checks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "io.h"
#include "structs.h"

namespace yenc {

// The record type of a yEnc section.
constexpr signed char Type = 5;

// mainDecode's answer for a part whose size or CRC-32 does not match.
constexpr int CheckFailed = -3;

// Does the line begin a yEnc section ("=ybegin ... name=")?
bool isBeginLine(const char* buf);

// A keyword's number on a yEnc control line ("part=3"); false when the
// line does not hold it.
bool number(const char* buf, const char* key, long& value);

// The name of a "=ybegin" line: everything behind " name=" to the end of
// the line, trailing blanks and the line end aside, as the poster wrote it
// (letter case kept). Empty when there is none.
void name(const char* buf, char* out, size_t size);

// Reads the rest of a yEnc section past its "=yend" line; false at the end
// of the input first.
bool skipBody(vykio::Reader* in);

// Decodes one part from the line behind its "=ybegin" line into `out`:
// 1 the file is complete and every check held, 0 this part is good and the
// file goes on in another, -1 the input ended inside the part,
// CheckFailed a size or CRC-32 did not match (or the part has no sound
// place in its file), -17 a write failed.
//
// A file whose first part has a "=ypart" line and whose "=ybegin" line
// gives a size of at most PlacedLimit has its parts placed: each is
// written at its own offset ("=ypart begin=1" is offset 0), never more
// bytes than its range holds, and one whose range is unsound (begin 0,
// begin behind end, end behind the size, overlapping a good part, or no
// range at all) is not written. A placed part that fails, is cut short or
// is cancelled leaves zeros where it was written, so that the output holds
// only good parts, each at its place. The parts of a file without "=ypart"
// lines each go behind the one before; a part that fails is taken back.
int decode(vykio::Reader* in, FILE* out);

// The largest file whose parts are placed, and the largest an incomplete
// output is made: posted files are far smaller, and a hostile size must
// not make a file of its own size.
constexpr long PlacedLimit = 64L << 30;
// An incomplete output is made its full size only when the parts that
// passed their checks hold at least 1/MaxSpread of it (or it is at most
// SmallSize): a file of which less arrived cannot be repaired, and a few
// bytes must not make an output of gigabytes.
constexpr long MaxSpread = 16;
constexpr long SmallSize = 1L << 20;

// The bytes [from, to) of a file, counted from 0.
struct Range {
  long from, to;
};

// The run begins every output file with this: the yEnc parts decoded into
// `out` from now on are laid out in it alone.
void startOutput(FILE* out);

// The run has ended: the layout of its last output goes with it, so that a
// stream opened later at the same address is no continuation of it.
void endOutputs();

// The parts decoded into `out` are placed (see decode): a part that is
// missing or failed leaves a gap, and the parts behind it still have their
// places.
bool placesParts(FILE* out);

// The good parts placed in `out` reach the end of the file: no later part
// has room behind them.
bool reachesEnd(FILE* out);

// The layout of one output's parts, as decode keeps it (the plain
// reference decoder of the tests keeps one of its own by the same rules).
struct FileParts {
  FILE* out = nullptr;
  // Begun by startOutput: only that begins the file anew, whatever a
  // part's numbers say.
  bool owned = false;
  int parts = 0;          // parts begun in it
  bool placed = false;    // see decode
  bool numbered = false;  // a file in parts
  bool offsets = false;   // its first part had a "=ypart" line
  long size = -1;         // from its first part's "=ybegin" line
  // The bytes written in order of the parts, the part being decoded
  // included, and their CRC-32: the whole file's, while nothing is
  // missing.
  std::uint32_t crc = 0;
  long bytes = 0;
  long verified = 0;  // not placed: the good parts' bytes, from offset 0
  // Placed: a part failed, or one did not begin where the one before
  // ended; the file cannot be whole.
  bool broken = false;
  std::vector<Range> good;  // placed: the good parts, by offset
};

// Where one part's bytes go.
struct PartPlace {
  bool inParts = false;  // a part of a file in parts
  bool placed = false;   // at its own offset
  bool refused = false;  // placed file, but no sound range: written nowhere
  long start = -1;       // the offset of its first byte
  long room = -1;        // the bytes its range holds; -1 no bound
  long before = 0;       // placed: the file's length before it
};

// A part's first data line (or its "=yend" line) is reached, its "=ypart"
// numbers (first and last, -1 when absent) read: where its bytes go. A
// placed part's stream is moved to its offset.
PartPlace beginPart(FileParts& f, FILE* out, const Fnames& rec, bool ypart, long first, long last);
// The part's "=yend" line `yend`: its checks, its place kept or the part
// taken back. `count` bytes its lines held, `added` of them were written,
// their CRC-32 `crc`. Answers as decode does.
int endPart(FileParts& f, FILE* out, const Fnames& rec, const PartPlace& place, const char* yend,
            bool damaged, long count, long added, std::uint32_t crc, long first, long last);
// The part ends unchecked or failed: a placed one leaves zeros where it
// was written, an unplaced one is cut off. False when a write failed.
bool dropPart(FileParts& f, FILE* out, const PartPlace& place, long added);

// What an incomplete output of yEnc parts holds.
struct Kept {
  bool yenc = false;  // yEnc parts were decoded into it
  long size = -1;     // the size its "=ybegin" line gives; -1 none
  long length = 0;    // its length as kept
  // Its parts are numbered but its first carries no offsets: none behind
  // a gap could be placed.
  bool unplaced = false;
  // The bytes of [0, size) (of [0, length) for no size) that no good part
  // holds, in order; they hold zeros in the kept file.
  std::vector<Range> missing;
};

// `out` is left incomplete: what it holds. With `shape` the file is made
// so: only its good parts' bytes (unchecked ones become zeros), and its
// full size where that is at most PlacedLimit and the good parts hold
// enough of it (MaxSpread); otherwise it ends with the last good part that
// lies within that bound.
Kept keepIncomplete(FILE* out, bool shape);

// A "begin-base64 MODE NAME" section (what `uuencode -m` writes): base64
// lines up to a "====" line, decoded whatever the MIME switch says.
constexpr signed char Base64Type = 6;
bool isBase64BeginLine(const char* buf);
// A base64 line of such a section (not "====").
bool isBase64Line(const char* buf, const vykio::LineRead& line);
// Reads the rest of the section past its "====" line or to the first line
// that is not base64 (left to be read again).
void skipBase64Body(vykio::Reader* in);
// Decodes one part: 1 the section ended at "====", 0 it ended at the end
// of the input or at a line of text (it goes on in another part), -17 a
// write failed.
int decodeBase64(vykio::Reader* in, FILE* out);

std::uint32_t crc32(std::uint32_t crc, const unsigned char* p, size_t n);

}  // namespace yenc
