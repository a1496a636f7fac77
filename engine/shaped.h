// Lines of one shape taken in bulk straight from the reader's buffer: what
// the decoders that take them share.
#pragma once

#include <algorithm>
#include <cstddef>

#include "check.h"
#include "fastgroups.h"
#include "io.h"
#include "structs.h"

namespace shaped {

// Lines taken straight from the reader's buffer run the message pump once
// for this many instead of once each: often enough for the window to
// answer and a cancel to stop the run at once, rare enough to cost nothing.
constexpr size_t PumpLines = 64;

// The shape of the line readLine just put into buf, for the lines behind
// it that are taken from the reader's buffer; false for a line that sets
// no shape (a lone CR, a NUL, a cut line, a text too short for the wide
// tests to pay, or an input whose lines are unstuffed).
// `sameFirst`: the lines must begin with the same character as this one.
inline bool shapeOf(const vykio::Reader* in, const char* buf, const vykio::LineRead& line, bool sameFirst,
                    fastgroups::LineShape& shape) {
  if (in->wireFormat() || line.cut || line.nul || line.text < 16) return false;
  const long eol = line.bytes - line.text;
  if (eol == 1 ? buf[line.text] != '\n' : eol != 2) return false;
  shape.first = sameFirst ? buf[0] : 0;
  shape.text = line.text;
  shape.stride = static_cast<int>(line.bytes);
  shape.crlf = eol == 2;
  return true;
}

// Lines of `shape` taken from `in`'s buffer, at most PumpLines a step:
// `step(p, want)` decodes up to `want` whole lines at p into `out` and
// answers how many it took; the first it leaves, or that the buffer holds
// only in part, is left to the caller's per-line rules. 0, or 1 for a
// cancelled run, or 17 once a write failed.
template <typename Step>
int takeLines(vykio::Reader* in, vykio::OutBlock& out, const fastgroups::LineShape& shape, Step step) {
  for (;;) {
    size_t avail;
    const char* p = in->buffered(avail);
    const size_t want = std::min(avail / static_cast<size_t>(shape.stride), PumpLines);
    if (want == 0) return 0;
    const size_t lines = step(p, want);
    in->take(lines * static_cast<size_t>(shape.stride));
    if (out.failedWrite()) return 17;
    if (lines < want) return 0;
    if (messageQueueHook) messageQueueHook();
    if (stopDecoding) return 1;
  }
}

// Base64 lines of `shape`, all letters, as takeLines takes them: in one
// pass of whole groups where `aligned` (each line whole groups, and no bits
// carried over between lines), else by `line(p)`, which decodes the line
// at p and answers the bytes it put at out.room().
template <typename LineDecode>
int base64Lines(vykio::Reader* in, vykio::OutBlock& out, const fastgroups::LineShape& shape, bool aligned,
                LineDecode line) {
  return takeLines(in, out, shape, [&](const char* p, size_t want) {
    size_t lines;
    if (aligned) {
      const size_t groups = static_cast<size_t>(shape.text) / 4;
      unsigned char* o = out.room(PumpLines * 3 * groups + 8);
      lines =
          fastgroups::shapedDecode(fastgroups::Alphabet::Base64, p, want, shape, 0, groups, 3 * groups, o);
      out.add(lines * 3 * groups);
    } else {
      lines = fastgroups::shapedLines(fastgroups::Alphabet::Base64, p, want, shape);
      for (size_t k = 0; k < lines; ++k, p += shape.stride) out.add(line(p));
    }
    return lines;
  });
}

}  // namespace shaped
