#include "qp.h"

#include <cstring>

#include "check.h"
#include "completeness.h"
#include "io.h"
#include "parse.h"

namespace qp {

namespace {

// Lines reach the decoder whole up to this size; a longer one is read
// again from the stream, a piece at a time.
constexpr int LineSize = 1024;
constexpr size_t Piece = 4096;

inline bool blank(char c) { return c == ' ' || c == '\t'; }

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes t[0, n), trailing blanks already dropped. `final`: the line's
// text ends at n; otherwise it goes on, and an "=" too near n to be judged
// is left for the next piece. `used` tells how far the text was taken;
// answers the bytes written to `out` (at most n).
size_t decodeSpan(const char* t, size_t n, bool final, unsigned char* out, size_t& used, bool& soft) {
  size_t i = 0, o = 0;
  soft = false;
  while (i < n) {
    const void* eq = std::memchr(t + i, '=', n - i);
    const size_t run = eq ? static_cast<size_t>(static_cast<const char*>(eq) - (t + i)) : n - i;
    std::memcpy(out + o, t + i, run);
    o += run;
    i += run;
    if (i == n) break;
    // t[i] is "=".
    if (i + 2 >= n && !final) break;
    if (i + 1 == n) {
      soft = true;
      i = n;
      break;
    }
    const int hi = i + 2 < n ? hexValue(t[i + 1]) : -1;
    const int lo = hi >= 0 ? hexValue(t[i + 2]) : -1;
    if (lo >= 0) {
      out[o++] = static_cast<unsigned char>(hi * 16 + lo);
      i += 3;
    } else {
      // Not an encoded byte: kept as written.
      out[o++] = '=';
      ++i;
    }
  }
  used = i;
  return o;
}

enum class End { Boundary, MessageEnd, InputEnd, Cancelled };

void emit(vykio::OutBlock* block, const unsigned char* p, size_t n) {
  if (!block || n == 0) return;
  std::memcpy(block->room(n), p, n);
  block->add(n);
}

// A line longer than the buffer, of `text` bytes and `bytes` with its line
// end, just read past: read again from the stream in pieces, once to find
// where its trailing blanks begin and once to decode it. The stream ends
// behind the line.
bool decodeLongLine(vykio::Reader* in, long text, long bytes, vykio::OutBlock& block) {
  const long end = in->ftell();
  const long start = end - bytes;
  char piece[Piece + 2];
  long keep = 0;
  in->seekTo(start);
  for (long at = 0; at < text;) {
    const size_t want = static_cast<size_t>(text - at < static_cast<long>(Piece) ? text - at : static_cast<long>(Piece));
    const size_t got = in->fread(piece, want);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i)
      if (!blank(piece[i])) keep = at + static_cast<long>(i) + 1;
    at += static_cast<long>(got);
  }
  bool soft = false;
  in->seekTo(start);
  size_t carry = 0;
  for (long done = 0; done < keep;) {
    const size_t want = static_cast<size_t>(keep - done < static_cast<long>(Piece) ? keep - done : static_cast<long>(Piece));
    const size_t got = in->fread(piece + carry, want);
    if (got == 0) break;
    done += static_cast<long>(got);
    const size_t have = carry + got;
    size_t used = 0;
    bool s = false;
    unsigned char* out = block.room(have);
    block.add(decodeSpan(piece, have, done == keep, out, used, s));
    if (done == keep) soft = s;
    carry = have - used;
    std::memmove(piece, piece + used, carry);
  }
  in->seekTo(end);
  return soft;
}

// Behind a blank line: the next mail of a mailbox begins. The stream stays.
bool nextMailFollows(vykio::Reader* in) {
  char next[16];
  vykio::LineRead line;
  if (!in->readLine(next, sizeof next, line)) return false;
  in->stepBack(line.bytes);
  return std::strncmp(next, "From ", 5) == 0;
}

// Reads a body to its end, decoding it into `block` unless it is null.
End readBody(vykio::Reader* in, const Fnames& rec, vykio::OutBlock* block) {
  char buf[LineSize];
  vykio::LineRead line;
  // The hard line break of the line before, written once a line of the
  // body follows it: the one in front of the boundary is the boundary's.
  bool hardBreak = false;
  static const unsigned char newline = '\n';
  for (;;) {
    if (messageQueueHook) messageQueueHook();
    if (stopDecoding) return End::Cancelled;
    if (!in->readLine(buf, LineSize, line)) {
      if (hardBreak) emit(block, &newline, 1);
      return End::InputEnd;
    }
    if (rec.multipart && !line.cut && endsMimeBody(rec.boundaries, buf)) {
      in->stepBack(line.bytes);
      return End::Boundary;
    }
    if (vykio::isBlankLine(buf) && nextMailFollows(in)) {
      // The blank line parts the mails of a mailbox.
      if (hardBreak) emit(block, &newline, 1);
      return End::MessageEnd;
    }
    if (hardBreak) emit(block, &newline, 1);
    bool soft = false;
    if (!block) {
      // Only where the body ends matters.
      soft = false;
    } else if (line.cut) {
      soft = decodeLongLine(in, line.text, line.bytes, *block);
    } else {
      const size_t n = static_cast<size_t>(line.text);
      unsigned char* out = block->room(n);
      block->add(decodeLine(buf, n, out, soft));
    }
    hardBreak = !soft;
  }
}

}  // namespace

bool isEncoding(const char* line) {
  if (!vykio::startsWithNoCase(line, "content-transfer-encoding:")) return false;
  const char* p = line + 26;
  while (*p == ' ' || *p == '\t') ++p;
  return vykio::startsWithNoCase(p, "quoted-printable");
}

size_t decodeLine(const char* text, size_t len, unsigned char* out, bool& soft) {
  while (len > 0 && blank(text[len - 1])) --len;
  size_t used = 0;
  return decodeSpan(text, len, true, out, used, soft);
}

int decode(vykio::Reader* in, FILE* out, const Fnames& rec) {
  vykio::OutBlock block(out);
  const End end = readBody(in, rec, &block);
  block.flush();
  if (block.failedWrite()) return -17;
  using completeness::Base64End;
  switch (end) {
    case End::Cancelled:
      return 0;
    case End::Boundary:
      return completeness::base64Complete(rec, Base64End::Boundary) ? 1 : 0;
    case End::MessageEnd:
      return completeness::base64Complete(rec, Base64End::MessageEnd) ? 1 : 0;
    case End::InputEnd:
      return completeness::base64Complete(rec, Base64End::InputEnd) ? 1 : -1;
  }
  return 0;
}

void skipBody(vykio::Reader* in, const Fnames& rec) { readBody(in, rec, nullptr); }

}  // namespace qp
