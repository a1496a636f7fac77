#include "yenc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base64.h"
#include "charclass.h"
#include "check.h"
#include "decoder.h"
#include "fastgroups.h"
#include "io.h"
#include "parse.h"
#include "shaped.h"

namespace yenc {

namespace {

// Lines of any length the posters chose ("line=128" is usual, 256 and more
// are seen); a line longer than this is damage and fails the check.
constexpr int LineSize = 8192;

using shaped::PumpLines;

// Eight tables, so that the CRC takes eight bytes a step instead of one:
// table k gives the effect of a byte followed by k zero bytes.
struct CrcTable {
  std::uint32_t v[8][256];
  CrcTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[0][i] = c;
    }
    for (int t = 1; t < 8; ++t)
      for (int i = 0; i < 256; ++i) v[t][i] = (v[t - 1][i] >> 8) ^ v[0][v[t - 1][i] & 0xFF];
  }
};
const CrcTable table;

bool startsWith(const char* s, const char* word) { return std::strncmp(s, word, std::strlen(word)) == 0; }

// The keyword must stand at the start of a word: "part=" is not found in
// "ypart=".
const char* findKey(const char* buf, const char* key) {
  const size_t n = std::strlen(key);
  for (const char* p = std::strstr(buf, key); p; p = std::strstr(p + 1, key))
    if ((p == buf || p[-1] == ' ') && p[n] == '=') return p + n + 1;
  return nullptr;
}

bool hex32(const char* buf, const char* key, std::uint32_t& value) {
  const char* p = findKey(buf, key);
  if (!p) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(p, &end, 16);
  if (end == p) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

// What the parts of the output file being written have added up to so
// far: the whole file's CRC-32 and size are checked at its last part.
FileParts running;

}  // namespace

std::uint32_t crc32(std::uint32_t crc, const unsigned char* p, size_t n) {
  crc = ~crc;
  // Most of a line by carry-less multiplication where the processor has it.
  const size_t wide = fastgroups::crc32Wide(crc, p, n);
  p += wide;
  n -= wide;
  const auto& t = table.v;
  for (; n >= 8; p += 8, n -= 8) {
    // Little-endian words: the first four bytes meet the CRC itself.
    const std::uint32_t a = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^
          t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; ++p, --n) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Every encoder writes the name, and it comes last: "=ybegin and =yend are
// yEnc's words" in a text is no section.
bool isBeginLine(const char* buf) {
  // Asked of every line: most fail at their first byte.
  return buf[0] == '=' && buf[1] == 'y' && startsWith(buf, "=ybegin ") && std::strstr(buf + 7, " name=") != nullptr;
}

bool number(const char* buf, const char* key, long& value) {
  const char* p = findKey(buf, key);
  if (!p) return false;
  char* end = nullptr;
  const long v = std::strtol(p, &end, 10);
  if (end == p) return false;
  value = v;
  return true;
}

void name(const char* buf, char* out, size_t size) {
  out[0] = '\0';
  const char* p = std::strstr(buf, " name=");
  if (!p || size == 0) return;
  p += 6;
  size_t n = std::strcspn(p, "\r\n");
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
  copyName(out, size, p, n);
}

bool skipBody(vykio::Reader* in) {
  char buf[LineSize];
  vykio::LineRead line;
  while (!stopDecoding && in->readLine(buf, LineSize, line)) {
    if (startsWith(buf, "=yend")) return true;
  }
  return false;
}

PartPlace beginPart(FileParts& f, FILE* out, const Fnames& rec, bool ypart, long first, long last) {
  PartPlace p;
  // A part numbered by its "=ybegin part=" line; some encoders write no
  // "=ypart" line, and each part then starts where the one before ended.
  const bool numberedPart = rec.numbersFrom == NumbersYenc && rec.part >= 1;
  p.inParts = first >= 1 || numberedPart;
  // The first part of a file, or a file in one piece, starts the count of
  // the whole file; a later part goes on from where the one before ended.
  // An output the run began is begun by the run alone: a later part that
  // calls itself the first must not take the good parts' places.
  const bool firstOfFile = first >= 1 ? first == 1 : !numberedPart || rec.part == 1;
  if (f.out != out || (!f.owned && firstOfFile)) {
    f = FileParts{};
    f.out = out;
  }
  if (f.parts++ == 0) {
    f.size = rec.ySize;
    f.numbered = p.inParts;
    f.offsets = ypart;
    f.placed = ypart && rec.ySize > 0 && rec.ySize <= PlacedLimit;
  }
  p.start = std::ftell(out);
  if (!f.placed) return p;
  p.inParts = p.placed = true;
  // A range within the file that no good part holds: anything else would
  // write outside the file or over a good part.
  bool sound = ypart && first >= 1 && last >= first && last <= f.size;
  for (const Range& r : f.good)
    if (sound && first - 1 < r.to && last > r.from) sound = false;
  struct stat st;
  if (std::fflush(out) != 0 || fstat(fileno(out), &st) != 0) sound = false;
  p.before = sound ? static_cast<long>(st.st_size) : 0;
  if (sound && std::fseek(out, first - 1, SEEK_SET) != 0) sound = false;
  p.refused = !sound;
  p.room = sound ? last - first + 1 : 0;
  if (sound) p.start = first - 1;
  return p;
}

bool dropPart(FileParts& f, FILE* out, const PartPlace& p, long added) {
  f.bytes -= added;
  if (!p.placed) {
    // What the bad part wrote goes again: the kept file holds only parts
    // that passed their checks.
    if (p.start >= 0 && std::fflush(out) == 0 && ftruncate(fileno(out), p.start) == 0)
      std::fseek(out, p.start, SEEK_SET);
    return true;
  }
  f.broken = true;
  if (added <= 0) return true;
  if (std::fflush(out) != 0) return false;
  // Zeros over what it wrote within the file as it was; what it added
  // behind that is cut off again.
  const int fd = fileno(out);
  const long end = p.start + added;
  static const unsigned char zeros[64 * 1024] = {};
  for (long at = p.start; at < std::min(end, p.before);) {
    const size_t n =
        static_cast<size_t>(std::min<long>(static_cast<long>(sizeof zeros), std::min(end, p.before) - at));
    const ssize_t w = pwrite(fd, zeros, n, at);
    if (w <= 0) return false;
    at += w;
  }
  if (end > p.before && ftruncate(fd, p.before) != 0) return false;
  return std::fseek(out, 0, SEEK_END) == 0;
}

int endPart(FileParts& f, FILE* out, const Fnames& rec, const PartPlace& p, const char* buf, bool damaged,
            long count, long added, std::uint32_t crc, long first, long last) {
  if (!p.inParts) f.crc = crc;
  bool good = !damaged && !p.refused;
  long size = -1;
  std::uint32_t want = 0;
  if (number(buf, "size", size) && size != count) good = false;
  if (first >= 1 && last >= first && last - first + 1 != count) good = false;
  // Where the part before ended: an unplaced part must go on there; a
  // placed one that does not leaves the whole file's CRC-32 unknown.
  const bool follows = first < 1 || first == f.bytes - added + 1;
  if (!follows) {
    if (p.placed)
      f.broken = true;
    else
      good = false;
  }
  if (hex32(buf, "pcrc32", want) && want != crc) good = false;
  // The whole file: its size from the "=ybegin" line, its CRC-32 from
  // the last part's "=yend" line.
  const bool whole = p.placed ? good && !f.broken && f.bytes == f.size
                              : !p.inParts || (rec.ySize >= 0 && f.bytes >= rec.ySize);
  if (whole) {
    if (rec.ySize >= 0 && f.bytes != (p.placed ? f.size : rec.ySize)) good = false;
    if (hex32(buf, "crc32", want) && want != f.crc) good = false;
  }
  if (!good) return dropPart(f, out, p, added) ? CheckFailed : -17;
  if (p.placed)
    f.good.insert(std::upper_bound(f.good.begin(), f.good.end(), p.start,
                                   [](long at, const Range& r) { return at < r.from; }),
                  Range{p.start, p.start + count});
  else
    f.verified = f.bytes;
  return whole ? 1 : 0;
}

void startOutput(FILE* out) {
  running = FileParts{};
  running.out = out;
  running.owned = true;
}

void endOutputs() { running = FileParts{}; }

bool placesParts(FILE* out) {
  return running.owned && running.out == out && running.placed;
}

bool reachesEnd(FILE* out) {
  return placesParts(out) && !running.good.empty() && running.good.back().to == running.size;
}

Kept keepIncomplete(FILE* out, bool shape) {
  Kept k;
  const FileParts& f = running;
  if (!f.owned || f.out != out || f.parts == 0) return k;
  k.yenc = true;
  k.size = f.size;
  std::vector<Range> good = f.placed ? f.good : std::vector<Range>{};
  if (!f.placed && f.verified > 0) good.push_back({0, f.verified});
  long held = 0;
  for (const Range& r : good) held += r.to - r.from;
  const long bound = std::min(
      PlacedLimit, std::max(SmallSize, held > PlacedLimit / MaxSpread ? PlacedLimit : held * MaxSpread));
  const long lastEnd = good.empty() ? 0 : good.back().to;
  if (f.size > 0 && f.size <= bound && lastEnd <= f.size) {
    k.length = f.size;
  } else if (f.placed) {
    // Good parts spread thinly over a size that is not believed: the file
    // ends with the last one within the bound.
    while (!good.empty() && good.back().to > bound) good.pop_back();
    k.length = good.empty() ? 0 : good.back().to;
  } else {
    k.length = f.verified;
  }
  const long over = f.size > 0 ? std::max(f.size, k.length) : k.length;
  long at = 0;
  for (const Range& r : good) {
    if (r.from > at) k.missing.push_back({at, r.from});
    at = std::max(at, r.to);
  }
  if (at < over) k.missing.push_back({at, over});
  k.unplaced = !f.placed && f.numbered && !f.offsets && !k.missing.empty();
  if (shape && std::fflush(out) == 0) {
    // Unchecked bytes behind the good ones (a part cut short or cancelled)
    // go; a placed file holds zeros outside its good parts already.
    const int fd = fileno(out);
    if (ftruncate(fd, f.placed ? k.length : std::min(f.verified, k.length)) == 0 &&
        ftruncate(fd, k.length) == 0)
      std::fseek(out, 0, SEEK_END);
  }
  return k;
}

int decode(vykio::Reader* in, FILE* out) {
  Fnames* rec = fnames[pointer];
  rec->type = Type;
  char buf[LineSize];
  vykio::LineRead line;
  vykio::OutBlock block(out);
  std::uint32_t crc = 0;
  long count = 0;              // the bytes the part's lines hold
  long added = 0;              // of them, written
  long first = -1, last = -1;  // from "=ypart begin= end="
  bool ypart = false;
  bool damaged = false;
  bool started = false;
  PartPlace place;
  auto start = [&] {
    if (started) return;
    started = true;
    place = beginPart(running, out, *rec, ypart, first, last);
  };
  // The gathered bytes go to the stream, their CRC-32s taken a block at a
  // time; false once a write failed.
  auto handOver = [&] {
    if (const size_t k = block.pendingBytes()) {
      crc = crc32(crc, block.pending(), k);
      // A file in one piece has one CRC; only parts need the whole file's.
      if (place.inParts) running.crc = crc32(running.crc, block.pending(), k);
    }
    return block.flush() || !block.failedWrite();
  };
  // The part ends unchecked: a placed one is taken back.
  auto unchecked = [&](int result) {
    if (!handOver()) return -17;
    return started && place.placed && !dropPart(running, out, place, added) ? -17 : result;
  };
  // The bytes a data line gave, in the room the block gave them.
  auto commit = [&](size_t produced) {
    if (produced) {
      // A placed part writes no more than its range holds.
      size_t keep = produced;
      if (place.room >= 0 && static_cast<long>(keep) > place.room) {
        keep = static_cast<size_t>(place.room);
        damaged = true;
      }
      if (place.room >= 0) place.room -= static_cast<long>(keep);
      block.add(keep);
      count += static_cast<long>(produced);
      added += static_cast<long>(keep);
      running.bytes += static_cast<long>(keep);
    }
  };
  // Decodes the text of one data line: every byte is 42 more than it
  // stands for, an escaped one 64 more again. False once a write failed.
  auto decodeText = [&](const unsigned char* in8, size_t n) {
    // A line gives at most n bytes; the decoder may write 16 behind them.
    if (block.pendingBytes() + n + 16 > vykio::OutBlock::Size && !handOver()) return false;
    unsigned char* const bytes = block.room(n + 16);
    commit(fastgroups::yencLine(in8, n, bytes, damaged));
    return true;
  };
  // `more` lines taken behind `lines`: the message pump runs each time the
  // count passes a multiple of PumpLines. False once the run is cancelled.
  auto pump = [](size_t& lines, size_t more) {
    const size_t before = lines;
    lines += more;
    if (lines / PumpLines == before / PumpLines) return true;
    if (messageQueueHook) messageQueueHook();
    return !stopDecoding;
  };
  // The output room a pass of many lines is given at least.
  constexpr size_t Size = vykio::OutBlock::Size;
  constexpr size_t ManyRoom = Size / 4;
  while (in->readLine(buf, LineSize, line)) {
    if (stopDecoding) return unchecked(0);
    if (!started && startsWith(buf, "=ypart ")) {
      ypart = true;
      number(buf, "begin", first);
      number(buf, "end", last);
      continue;
    }
    if (startsWith(buf, "=yend")) {
      if (!handOver()) return -17;
      start();
      return endPart(running, out, *rec, place, buf, damaged, count, added, crc, first, last);
    }
    start();
    if (line.cut) damaged = true;
    // The text of the line, line end aside.
    const size_t n = line.cut ? std::strcspn(buf, "\r\n") : static_cast<size_t>(line.text);
    if (!decodeText(reinterpret_cast<const unsigned char*>(buf), n)) return -17;
    if (in->wireFormat()) continue;
    // The lines behind it, as far as the reader's buffer holds them whole,
    // are taken from there: data lines, until a control line.
    for (size_t lines = 1;;) {
      size_t avail;
      const char* p = in->buffered(avail);
      const auto* p8 = reinterpret_cast<const unsigned char*>(p);
      // A line that may be "=yend" goes to the line reader.
      if (avail >= 2 && p[0] == '=' && p[1] == 'y') break;
      // Many lines in one pass where the processor has it; the line it
      // stops at goes on as below.
      if (Size - block.pendingBytes() < ManyRoom && !handOver()) return -17;
      const size_t room = Size - block.pendingBytes();
      const fastgroups::YencLines many = fastgroups::yencLines(p8, avail, LineSize - 1, block.room(room),
                                                               room, PumpLines - lines % PumpLines);
      if (many.lines) {
        commit(many.produced);
        in->take(many.taken);
        if (!pump(lines, many.lines)) return unchecked(0);
        continue;
      }
      // A line as long as the line buffer holds, its line end included.
      const size_t look = std::min(avail, static_cast<size_t>(LineSize - 1));
      // The wide steps write up to 64 bytes behind a line's bytes; a line
      // longer than the block's room goes the plain way, which makes room.
      constexpr size_t spare = 64;
      if (block.pendingBytes() + spare + 256 > vykio::OutBlock::Size && !handOver()) return -17;
      const size_t space = vykio::OutBlock::Size - block.pendingBytes() - spare;
      size_t text = 0, produced = 0;
      bool broken = false;
      const bool decoded =
          fastgroups::yencLineAt(p8, avail, std::min(look, space), block.room(space + spare), text, produced, broken);
      if (!decoded) text = fastgroups::lineEnd(p, look);
      // No line end seen, or a CR whose LF may lie behind the buffer: the
      // line reader decides.
      if (text == look || (p[text] == '\r' && text + 1 == avail)) break;
      if (decoded) {
        if (broken) damaged = true;
        commit(produced);
      } else if (!decodeText(p8, text)) {
        return -17;
      }
      in->take(text + (p[text] == '\r' && p[text + 1] == '\n' ? 2 : 1));
      if (!pump(lines, 1)) return unchecked(0);
    }
  }
  return unchecked(-1);
}

bool isBase64BeginLine(const char* buf) { return vykio::startsWithNoCase(buf, "begin-base64 "); }

namespace {

// The text buf[0 .. n), without its line end, is base64 characters with
// padding only at the end.
bool base64Text(const char* buf, size_t n) {
  size_t pad = 0;
  while (pad < 2 && pad < n && buf[n - 1 - pad] == '=') ++pad;
  if (n == pad) return false;
  return fastgroups::allBase64(buf, static_cast<int>(n - pad));
}

}  // namespace

bool isBase64Line(const char* buf, const vykio::LineRead& line) {
  if (line.cut || vykio::isBlankLine(buf)) return false;
  // A NUL ends the text as it does for every line test.
  size_t n = std::strlen(buf);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) --n;
  return base64Text(buf, n);
}

void skipBase64Body(vykio::Reader* in) {
  char buf[LineSize];
  vykio::LineRead line;
  while (!stopDecoding && in->readLine(buf, LineSize, line)) {
    if (std::strncmp(buf, "====", 4) == 0) return;
    if (!isBase64Line(buf, line)) {
      in->stepBack(line.bytes);
      return;
    }
  }
}

namespace {

// Base64 lines of one shape, all letters, decoded straight from the
// reader's buffer as decodeBase64Into decodes such a line; the first that
// differs, or that the buffer holds only in part, is left to it. 0, or 1
// for a cancelled run, or 17 once a write failed.
int decodeShapedBase64(vykio::Reader* in, vykio::OutBlock& out, base64::Decoder& decoder,
                       const fastgroups::LineShape& shape) {
  const size_t text = static_cast<size_t>(shape.text);
  // Whole groups a line, and no bits left over between them; else groups
  // run across lines and the decoder carries their bits.
  return shaped::base64Lines(in, out, shape, text % 4 == 0 && decoder.aligned(),
                             [&](const char* p) { return decoder.decode(p, text, out.room(LineSize), text); });
}

int decodeBase64Into(vykio::Reader* in, vykio::OutBlock& block) {
  char buf[LineSize];
  vykio::LineRead line;
  // Groups may run across lines: bits carry over.
  base64::Decoder decoder;
  while (in->readLine(buf, LineSize, line)) {
    if (stopDecoding) return 0;
    if (std::strncmp(buf, "====", 4) == 0) return 1;
    // Without a NUL in it, the line's text is what readLine measured and
    // holds no line end: the tests need not measure it again.
    const bool plain = !line.cut && !line.nul;
    if (!(plain ? base64Text(buf, static_cast<size_t>(line.text)) : isBase64Line(buf, line))) {
      // A signature or the next part's text: this part is over.
      if (!vykio::isBlankLine(buf)) in->stepBack(line.bytes);
      return 0;
    }
    // The line's text; the line test let only base64 letters stand before
    // its first '=', and padding only behind them.
    const size_t n = plain ? static_cast<size_t>(line.text) : std::strcspn(buf, "\r\n");
    const char* eq = static_cast<const char*>(std::memchr(buf, '=', n));
    const size_t letters = eq ? static_cast<size_t>(eq - buf) : n;
    block.add(decoder.decode(buf, n, block.room(LineSize), letters));
    if (block.failedWrite()) return -17;
    // The lines behind it of its length, all letters, pass every test
    // above: taken straight from the reader's buffer.
    fastgroups::LineShape shape;
    if (shaped::shapeOf(in, buf, line, false, shape)) {
      if (const int f = decodeShapedBase64(in, block, decoder, shape)) return f == 17 ? -17 : 0;
    }
  }
  return 0;
}

}  // namespace

int decodeBase64(vykio::Reader* in, FILE* out) {
  fnames[pointer]->type = Base64Type;
  vykio::OutBlock block(out);
  const int r = decodeBase64Into(in, block);
  block.flush();
  return r >= 0 && block.failedWrite() ? -17 : r;
}


}  // namespace yenc
