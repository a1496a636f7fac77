// Quoted-printable (RFC 2045, 6.7), as mailers write a MIME part with
// "Content-Transfer-Encoding: quoted-printable": a named part (a file name
// in its Content-Disposition or Content-Type) is an attachment, decoded to
// its bytes with MIME detection on; a part without a name is text, and
// stays so.
//
// The rules of decoding, as uudeview decodes (and Python's email package
// and munpack agree where a mail is stored with LF line ends):
//   "=XY", X and Y hex digits of either case, is the byte XY;
//   blanks and tabs at the end of a line are dropped (the transport added
//     them);
//   "=" at the end of a line (behind what was dropped) is a soft line
//     break: the line goes on in the next, no line end written;
//   every other line end of the body is a hard line break, written as
//     "\n", whether the input has LF, CRLF or CR there (a binary file's CR
//     and LF bytes are encoded, "=0D=0A");
//   any other "=" ("=G1", "= " inside a line, "=4" at the end) is kept as
//     written;
//   the line end in front of the boundary that ends the body belongs to
//     the boundary, and is not written.
// Lines are decoded however long they are.
#pragma once

#include <cstddef>
#include <cstdio>

#include "io.h"
#include "structs.h"

namespace qp {

// The record type of a quoted-printable attachment.
constexpr signed char Type = 7;

// "Content-Transfer-Encoding: quoted-printable" (any letter case).
bool isEncoding(const char* line);

// Decodes `len` bytes of a line's text (its line end not included, NUL
// bytes and all) into `out`, which has room for `len` bytes; answers how
// many were written. `soft` tells whether the line ended in a soft line
// break. Trailing blanks and tabs are dropped first.
size_t decodeLine(const char* text, size_t len, unsigned char* out, bool& soft);

// Decodes a body from the stream's position, the line behind its part's
// header block, to its end into `out`: in a multipart mail (rec.multipart)
// the boundary that ends it, which is left to be read; otherwise the end
// of the input, or a blank line behind which the next mail of a mailbox
// begins ("From "). Answers 1 complete, 0 ended where the file is not
// complete (the next mail of a mailbox before a multipart body's boundary),
// -1 the input ended where the file is not complete, -17 a write failed.
// Complete or not is completeness::base64Complete's rule, the one rule of a
// MIME body's end.
int decode(vykio::Reader* in, FILE* out, const Fnames& rec);

// Reads past a body, as decode would end it, and writes nothing.
void skipBody(vykio::Reader* in, const Fnames& rec);

}  // namespace qp
