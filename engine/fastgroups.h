// Whole runs of groups decoded at once: four characters of six bits each
// become three bytes, sixteen characters a step where the processor has
// SSSE3 (asked once, at run time), group by group through the tables
// otherwise. Each gives, for any bytes at all, what the group decoders of
// groups.h give group by group.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fastgroups {

// Decodes `count` groups from p[0 .. 4 * count) into out[0 .. 3 * count).
// Reads nothing outside the groups; may write up to 4 bytes behind them,
// so `out` must have room for 3 * count + 4 bytes.
void uu(const char* p, size_t count, unsigned char* out);
void xx(const char* p, size_t count, unsigned char* out);
// Values of ascii_to_base64, 0 for bytes from 128 up.
void base64(const char* p, size_t count, unsigned char* out);

// charclass::allXX: every byte of p[0 .. n) is of the XX alphabet.
bool allXX(const char* p, int n);
// charclass::allBase64.
bool allBase64(const char* p, int n);

// yEnc: the bytes of p[0 .. n) each 42 less, up to the first '=' (or n).
// Answers how many were written to out, which must have room for n + 16.
size_t yencRun(const unsigned char* p, size_t n, unsigned char* out);

// Lines of one shape, as a reader's buffer holds them one behind the other:
// `stride` bytes each, the text's `text` bytes (the first of them `first`,
// unless that is 0) and then the line end, LF or (`crlf`) CR LF.
struct LineShape {
  char first = 0;
  int text = 0;
  int stride = 0;
  bool crlf = false;
};

enum class Alphabet { UU, XX, Base64 };

// How many of the `lines` lines at p, counted from the first, have the
// shape with every character of their text in the alphabet; for UU, none
// holding "BOUNDARY" either. These are the lines the line tests take as
// exact lines of the format without looking further.
size_t shapedLines(Alphabet a, const char* p, size_t lines, const LineShape& shape);

// The text of one yEnc line, p[0 .. n): each byte 42 less, and a byte
// behind the escape '=' 64 less again, the escape itself dropped (the byte
// behind it taken whatever it is). A text that ends in the escape gives
// the bytes before it and sets `damaged`. Answers how many bytes it wrote
// to out, which must have room for n + 16.
size_t yencLine(const unsigned char* p, size_t n, unsigned char* out, bool& damaged);

// shapedLines and the decoding of the lines it takes in one: each line's
// `groups` groups from its byte `skip` on (UU, XX) or from its first
// (base64) go to out, `advance` bytes a line; the groups of the last line
// may write up to 4 bytes behind its own. Answers the lines decoded.
size_t shapedDecode(Alphabet a, const char* p, size_t lines, const LineShape& shape, size_t skip, size_t groups,
                    size_t advance, unsigned char* out);

// yencLine and the search for the line's end in one, for a line that
// begins at p, of which `avail` bytes are at hand: the text ends at the
// first CR or LF, which must lie before p + limit (limit <= avail). Answers
// false where it leaves the line to lineEnd and yencLine (no line end
// before the limit, too few bytes behind the text for a whole step, or an
// escaped escape); otherwise `text` is the text's length and the bytes
// written to out (room for text + 64) are `produced`.
bool yencLineAt(const unsigned char* p, size_t avail, size_t limit, unsigned char* out, size_t& text,
                size_t& produced, bool& damaged);

// Whole yEnc lines one behind the other from p, `avail` bytes at hand, each
// decoded as yencLineAt decodes one, into out (room for `space` bytes).
// Stops before the first line that begins with "=y", holds an escaped
// escape, ends in an escape, may have a text of `limit` bytes or more
// (limit > 64), or whose line end is not at hand; and once it has taken
// `maxLines` lines or its output could outgrow `space`. A CR is a line end
// of its own: a CR LF ends a line and an empty one, which gives nothing.
// Takes no line where the processor lacks the steps for it.
struct YencLines {
  size_t taken = 0;     // the bytes of the lines taken, their line ends included
  size_t produced = 0;  // the bytes written to out
  size_t lines = 0;     // the line ends taken
};
YencLines yencLines(const unsigned char* p, size_t avail, size_t limit, unsigned char* out, size_t space,
                    size_t maxLines);

// The first CR or LF in p[0 .. n), or n.
size_t lineEnd(const char* p, size_t n);

// Whether the wide paths are in use (the tests run both ways).
bool wide();
// Switches the wide paths off (false) or back to what the processor
// offers (true).
void setWide(bool on);
// The widest paths in use, for the tests to run each: 0 the plain tables,
// 1 SSSE3 (and PCLMULQDQ), 2 AVX2 as well, 3 AVX-512 as well; never wider
// than the processor offers. widest() is the widest it offers.
void setWidth(int level);
int widest();

// CRC-32 (the one of zlib and yEnc) over a prefix of p[0 .. n), sixty-four
// bytes a step with PCLMULQDQ. `state` is the register (the CRC inverted),
// going on from where it is; answers how many bytes it took: a multiple of
// 16, or 0 (fewer than 64 bytes, or no such instruction) for the tables to
// do all.
size_t crc32Wide(std::uint32_t& state, const unsigned char* p, size_t n);

}  // namespace fastgroups
