// BinHex 4.0 (.hqx), as Macintosh files travelled by mail and news: an
// optional first line of text ("(This file must be converted with BinHex
// 4.0)"), then a body framed by ':' in lines of 64 characters (of any length
// here) of a 6-bit alphabet. The body's bytes, run-length coded with 0x90,
// hold a header (name, type, creator, flags, the forks' lengths, a CRC-16),
// the data fork and its CRC-16, the resource fork and its CRC-16.
//
// Every byte is the input's: the lengths of the header are never trusted
// beyond what the body holds, and nothing is allocated by them.
#pragma once

#include <array>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io.h"
#include "structs.h"

namespace binhex {

// The record type of a BinHex section.
constexpr signed char Type = 8;

// mainDecode's answer for a file whose CRC-16s or lengths do not match the
// bytes its body holds (the value yEnc's failed check has: the run says so
// and never calls the file finished).
constexpr int CheckFailed = -3;

// The longest name the header may give (a Macintosh file name).
constexpr int MaxName = 63;

// What a section's header says.
struct Header {
  // The name as the header gives it, Mac Roman turned into UTF-8 (a name
  // that is UTF-8 already is kept), without a last path component rule.
  char name[FnameSize] = "";
  char type[5] = "", creator[5] = "";
  std::uint16_t flags = 0;
  std::uint32_t dataLength = 0, resourceLength = 0;
};

// The character of the 6-bit alphabet, or -1.
int digit(unsigned char c);

// Whether `c` is a letter of the 6-bit alphabet (digit(c) >= 0), by a table
// of its own: asked of the first characters of every line a scan reads.
inline bool isLetter(unsigned char c) {
  static const auto letters = [] {
    std::array<bool, 256> a{};
    for (int i = 0; i < 256; ++i) a[static_cast<size_t>(i)] = digit(static_cast<unsigned char>(i)) >= 0;
    return a;
  }();
  return letters[c];
}

// CRC-16 as BinHex takes it: CCITT, polynomial 0x1021, start 0 (XMODEM).
std::uint16_t crc16(std::uint16_t crc, const unsigned char* p, size_t n);

// Does a BinHex section start at the stream's position: a line that begins
// with ':' whose decoded header passes its CRC-16? The stream stays. Reads
// a few lines at most.
bool startsHere(vykio::Reader* in, Header* header = nullptr);

// The same for the line `buf` that was just read from `in`, `lineBytes`
// long (the stream stands behind it, and stays there).
bool isStartLine(const char* buf, vykio::Reader* in, long lineBytes);

// The name of the section that starts at the stream's position, through
// the engine's name rule (its last path component); empty when none does.
// The stream stays.
void name(vykio::Reader* in, char* out, size_t size);

// A line that goes on with a BinHex body begun in an earlier part: nothing
// but the alphabet (trailing blanks aside), long enough not to be a word,
// or such a line closed by ':'.
bool isBodyLine(const char* buf, const vykio::LineRead& line);

// The same line where no BinHex body is known to be open: at least 40
// characters with one of the alphabet's marks among them (no run of letters
// and digits, no hex digest), and the next line one like it of the same
// width or the body's closing line. `in` stands behind the line, and stays.
bool isBodyRun(const char* buf, const vykio::LineRead& line, vykio::Reader* in);

// Reads past a section from its ':' line (or from a line that goes on
// with one) to its closing ':'; a line that is no part of the body is left
// to be read again. False when it took no line of a body.
bool skipBody(vykio::Reader* in);

// The resource fork's stream of the file whose data fork goes to
// `dataOut`, opened when it is first asked for; null to leave the fork
// unwritten. Where nobody set it, resource forks are not written.
using ResourceFork = FILE* (*)(FILE* dataOut);
extern ResourceFork resourceFork;

// A body stopped before its end in the part just decoded, and waits for
// the part that goes on with it (which may follow in the same input).
bool awaitsNextPart();
// The file being written is over: a body left open goes on in no part.
void endBody();

// Decodes one part from the stream's position into `out` (the data fork)
// and, where the header says it is not empty, into the resource fork's
// stream: 1 the body closed and every CRC-16 and length held, 0 the body
// stops before its end in a part of a series before the last (or a run
// being cancelled), -1 the input ended (or text came) inside the body,
// CheckFailed a CRC-16 or length did not hold, -17 a write failed. A part
// that goes on with a body begun in an earlier part to the same `out`
// takes up where it stopped.
int decode(vykio::Reader* in, FILE* out);

}  // namespace binhex
