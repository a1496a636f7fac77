// yEnc, as binaries on Usenet have been posted since about 2002: a
// "=ybegin" line (size, name, and part and total for a file in parts), for
// a part a "=ypart begin= end=" line, lines of escaped bytes, and a "=yend"
// line with the part's size and CRC-32s that the decoder checks.
#pragma once

#include <cstdint>
#include <cstdio>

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
// CheckFailed a size or CRC-32 did not match, -17 a write failed.
int decode(vykio::Reader* in, FILE* out);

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
