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

// Base64 lines of `shape`, all letters, decoded from `in`'s buffer into
// `out`: in one pass of whole groups where `aligned` (each line whole
// groups, and no bits carried over between lines), else by `line(p)`, which
// decodes the line at p and answers the bytes it put at out.room(). The
// first line that differs, or that the buffer holds only in part, is left
// to the caller's per-line rules. 0, or 1 for a cancelled run, or 17 once a
// write failed.
template <typename LineDecode>
int base64Lines(vykio::Reader* in, vykio::OutBlock& out, const fastgroups::LineShape& shape, bool aligned,
                LineDecode line) {
  for (;;) {
    size_t avail;
    const char* p = in->buffered(avail);
    const size_t want = std::min(avail / static_cast<size_t>(shape.stride), PumpLines);
    if (want == 0) return 0;
    size_t lines;
    if (aligned) {
      const size_t groups = static_cast<size_t>(shape.text) / 4;
      unsigned char* o = out.room(PumpLines * 3 * groups + 8);
      lines = fastgroups::shapedDecode(fastgroups::Alphabet::Base64, p, want, shape, 0, groups, 3 * groups, o);
      out.add(lines * 3 * groups);
    } else {
      lines = fastgroups::shapedLines(fastgroups::Alphabet::Base64, p, want, shape);
      for (size_t k = 0; k < lines; ++k, p += shape.stride) out.add(line(p));
    }
    in->take(lines * static_cast<size_t>(shape.stride));
    if (out.failedWrite()) return 17;
    if (lines < want) return 0;
    if (messageQueueHook) messageQueueHook();
    if (stopDecoding) return 1;
  }
}

}  // namespace shaped
